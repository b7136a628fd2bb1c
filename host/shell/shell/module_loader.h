#pragma once
// An in-process server module loaded by path, with its four exports.
#include <memory>
#include <string>

#include "com/unknown.h"

namespace shell {

class Module {
  public:
    using GetClassObjectFn = com::HRESULT (*)(com::REFCLSID, com::REFIID, void**);
    using CanUnloadNowFn = com::HRESULT (*)();
    using RegisterFn = com::HRESULT (*)();

    // Loads the module by its absolute path (a relative one is made absolute first; a bare name is
    // never searched for); on failure error says which module and why.
    static std::unique_ptr<Module> Load(const std::string& path, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    com::HRESULT GetClassObject(const com::CLSID& clsid, const com::IID& iid, void** object) const {
        return getClassObject_(clsid, iid, object);
    }
    com::HRESULT CanUnloadNow() const { return canUnloadNow_(); }
    com::HRESULT RegisterServer() const { return register_(); }
    com::HRESULT UnregisterServer() const { return unregister_(); }
    const std::string& Path() const { return path_; }

  private:
    Module() = default;
    std::string path_;
    void* handle_ = nullptr;
    GetClassObjectFn getClassObject_ = nullptr;
    CanUnloadNowFn canUnloadNow_ = nullptr;
    RegisterFn register_ = nullptr;
    RegisterFn unregister_ = nullptr;
};

}  // namespace shell
