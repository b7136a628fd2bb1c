/*
 * Loads a shared library as an in-process server and keeps its entry points. Load yields either a
 * Module with all four exports found, or null with error set.
 */
#include "shell/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

namespace shell {

std::unique_ptr<Module> Module::Load(const std::string& given, std::string& error) {
    char resolved[PATH_MAX];
    // dlopen searches the library path for a name without a slash; the absolute path from realpath
    // names one exact file. Links are resolved too, so path_ holds the real location.
    if (given.empty() || realpath(given.c_str(), resolved) == nullptr) {
        error = "cannot load module " + given + ": " + std::strerror(errno);
        return nullptr;
    }
    const std::string path = resolved;
    // RTLD_NOW makes missing symbols fail here and not in a later call. RTLD_LOCAL keeps the
    // exports, which have the same names in every module, out of other libraries' symbol lookup.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "cannot load module " + path + ": " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    auto reg = reinterpret_cast<RegisterFn>(dlsym(handle, "DllRegisterServer"));
    auto unreg = reinterpret_cast<RegisterFn>(dlsym(handle, "DllUnregisterServer"));
    if (getClassObject == nullptr || canUnloadNow == nullptr || reg == nullptr || unreg == nullptr) {
        error = "module " + path +
                " is not an in-process server: it must export DllGetClassObject, DllCanUnloadNow, "
                "DllRegisterServer "
                "and DllUnregisterServer";
        dlclose(handle);
        return nullptr;
    }
    std::unique_ptr<Module> m(new Module);
    m->path_ = path;
    m->register_ = reg;
    m->unregister_ = unreg;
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
