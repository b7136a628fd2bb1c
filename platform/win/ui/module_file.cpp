// The file of a module, as the system's loader knows it.
#include "winapi.h"
// The platform headers after the system's.
#include "ui/resources.h"
#include "windows_internal.h"

namespace ui {

std::string AfxGetModuleFileName(const ModuleState* state) {
    HMODULE module = state != nullptr ? detail::ModuleInstance(state) : nullptr;
    if (module == nullptr) return {};
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(module, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

}  // namespace ui
