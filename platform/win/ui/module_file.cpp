// The file of a module, as the system's loader knows it: its wide name, so that a folder whose name is
// outside the ANSI code page (C:\Пути, say) keeps that name.
#include "winapi.h"
// The platform headers after the system's.
#include <vector>

#include "ui/resources.h"
#include "windows_internal.h"

namespace ui {

std::string AfxGetModuleFileName(const ModuleState* state) {
    HMODULE module = state != nullptr ? detail::ModuleInstance(state) : nullptr;
    if (module == nullptr) return {};
    // A path longer than the buffer comes back cut to its size: try again with a larger one.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::vector<wchar_t> path(size);
        const DWORD n = ::GetModuleFileNameW(module, path.data(), size);
        if (n == 0) return {};
        if (n < size) return win::WideToUtf8(path.data());
    }
    return {};
}

}  // namespace ui
