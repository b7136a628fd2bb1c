// The class factory that creates controls by run-time class, and the registration of a control class
// and its type library. Written over the registry and type-library calls of platform/registry and
// platform/com, so it serves every backend.
#include <algorithm>

#include "registry/registry.h"
#include "ui/olecontrol.h"

namespace ui {

// ---- class factory ----------------------------------------------------------------------------------------

COleObjectFactory::COleObjectFactory(ModuleState& module, const com::CLSID& clsid, const CRuntimeClass* cls,
                                     bool multipleInstances, const char* progId)
    : m_module(module),
      m_clsid(clsid),
      m_pRuntimeClass(cls),
      m_bMultiInstance(multipleInstances),
      m_progId(progId) {
    m_module.factories.push_back(this);
}

COleObjectFactory::~COleObjectFactory() {
    std::erase(m_module.factories, this);
}

com::HRESULT STDMETHODCALLTYPE COleObjectFactory::QueryInterface(com::REFIID iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IClassFactory) {
        *object = static_cast<com::IClassFactory*>(this);
        AddRef();
        return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
}

// The factory is a static object of its module: references do not end it.
com::ULONG STDMETHODCALLTYPE COleObjectFactory::AddRef() {
    return 2;
}
com::ULONG STDMETHODCALLTYPE COleObjectFactory::Release() {
    return 1;
}

com::HRESULT STDMETHODCALLTYPE COleObjectFactory::CreateInstance(com::IUnknown* outer, com::REFIID iid,
                                                                 void** object) {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return com::CLASS_E_NOAGGREGATION;
    ModuleStateGuard guard(&m_module);
    auto* control = DynamicDowncast<COleControl>(m_pRuntimeClass->CreateObject());
    if (control == nullptr) return com::E_OUTOFMEMORY;
    const com::HRESULT hr = control->QueryInterface(iid, object);
    control->Release();  // the creation reference; the caller's, if any, keeps it alive
    return hr;
}

com::HRESULT STDMETHODCALLTYPE COleObjectFactory::LockServer(BOOL lock) {
    if (lock) {
        ++m_module.counts.locks;
    } else if (m_module.counts.locks > 0) {
        --m_module.counts.locks;
    }
    return com::S_OK;
}

com::HRESULT COleObjectFactory::DllGetClassObject(ModuleState& module, com::REFCLSID clsid, com::REFIID iid,
                                                  void** object) {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    for (COleObjectFactory* f : module.factories) {
        if (f->m_clsid == clsid) return f->QueryInterface(iid, object);
    }
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

com::HRESULT COleObjectFactory::DllCanUnloadNow(const ModuleState& module) {
    return module.counts.CanUnload() ? com::S_OK : com::S_FALSE;
}

BOOL COleObjectFactory::UpdateRegistryAll(ModuleState& module, BOOL registering) {
    for (COleObjectFactory* f : module.factories) {
        if (!f->UpdateRegistry(registering)) return FALSE;
    }
    return TRUE;
}

// ---- registration ---------------------------------------------------------------------------------------

namespace {
// Removes a key and its subtree; a key that is not there is fine.
bool DeleteTree(const std::string& path) {
    const reg::LONG rc = reg::RegDeleteTree(reg::HKEY_CLASSES_ROOT, path.c_str());
    return rc == reg::ERROR_SUCCESS || rc == reg::ERROR_FILE_NOT_FOUND;
}
}  // namespace

BOOL AfxOleRegisterControlClass(const ModuleState& module, com::REFCLSID clsid, const char* progId,
                                UINT idTypeName, UINT idBitmap, int flags, std::uint32_t miscStatus,
                                const com::GUID& tlid, com::WORD major, com::WORD minor) {
    std::string typeName;
    LoadString(&module, static_cast<int>(idTypeName), typeName);
    const std::string path = AfxGetModuleFileName(&module);
    const std::string key = "CLSID\\" + com::GuidToString(clsid);
    bool ok = reg::SetDefaultValue(key, typeName) && reg::SetDefaultValue(key + "\\InprocServer32", path) &&
              reg::SetNamedValue(key + "\\InprocServer32", "ThreadingModel",
                                 (flags & afxRegApartmentThreading) != 0 ? "Apartment" : "Single") &&
              reg::SetDefaultValue(key + "\\ToolboxBitmap32", path + ", " + std::to_string(idBitmap)) &&
              reg::SetDefaultValue(key + "\\MiscStatus", "0") &&
              reg::SetDefaultValue(key + "\\MiscStatus\\1", std::to_string(miscStatus)) &&
              reg::SetDefaultValue(key + "\\TypeLib", com::GuidToString(tlid)) &&
              reg::SetDefaultValue(key + "\\Version", std::to_string(major) + "." + std::to_string(minor)) &&
              reg::SetDefaultValue(key + "\\Control", "");
    if (ok && (flags & afxRegInsertable) != 0) ok = reg::SetDefaultValue(key + "\\Insertable", "");
    if (ok && progId != nullptr) {
        ok = reg::SetDefaultValue(key + "\\ProgID", progId) && reg::SetDefaultValue(progId, typeName) &&
             reg::SetDefaultValue(std::string(progId) + "\\CLSID", com::GuidToString(clsid));
    }
    return ok ? TRUE : FALSE;
}

BOOL AfxOleUnregisterClass(com::REFCLSID clsid, const char* progId) {
    bool ok = DeleteTree("CLSID\\" + com::GuidToString(clsid));
    if (progId != nullptr) ok = DeleteTree(progId) && ok;
    return ok ? TRUE : FALSE;
}

BOOL AfxOleRegisterTypeLib(const ModuleState& module, const com::GUID& tlid) {
    if (module.resources == nullptr || module.resources->typelib == nullptr ||
        module.resources->typelib->libid != tlid) {
        return FALSE;
    }
    return com::SUCCEEDED(com::RegisterTypeLib(*module.resources->typelib, AfxGetModuleFileName(&module)))
               ? TRUE
               : FALSE;
}

BOOL AfxOleUnregisterTypeLib(const com::GUID& tlid, com::WORD major, com::WORD minor, com::LCID lcid) {
    return com::SUCCEEDED(com::UnRegisterTypeLib(tlid, major, minor, lcid)) ? TRUE : FALSE;
}

}  // namespace ui
