// The file of a module, as the dynamic loader knows it.
#include <dlfcn.h>

#include "ui/resources.h"

namespace ui {

std::string AfxGetModuleFileName(const ModuleState* state) {
    Dl_info info{};
    if (state == nullptr || dladdr(state, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

}  // namespace ui
