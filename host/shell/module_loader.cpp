#include "shell/module_loader.h"

#include <dlfcn.h>

namespace shell {

std::unique_ptr<Module> Module::Load(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "cannot load module " + path + ": " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    if (getClassObject == nullptr || canUnloadNow == nullptr) {
        error = "module " + path + " does not export DllGetClassObject and DllCanUnloadNow";
        dlclose(handle);
        return nullptr;
    }
    std::unique_ptr<Module> m(new Module);
    m->path_ = path;
    m->handle_ = handle;
    m->getClassObject_ = getClassObject;
    m->canUnloadNow_ = canUnloadNow;
    return m;
}

Module::~Module() {
    // A module whose objects still live stays loaded.
    if (handle_ != nullptr && canUnloadNow_() == com::S_OK) dlclose(handle_);
}

}  // namespace shell
