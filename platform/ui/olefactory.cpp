// The class factory that creates controls by run-time class. Serves every backend.
#include <algorithm>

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
    // Joins the module's list, which DllGetClassObject and UpdateRegistryAll search; the
    // destructor takes the factory out again, so the list holds no pointer to a destroyed one.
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
    // A constant, as nothing is counted; Release likewise returns a nonzero value, so a caller
    // does not see the count reach zero.
    return 2;
}
com::ULONG STDMETHODCALLTYPE COleObjectFactory::Release() {
    return 1;
}

com::HRESULT STDMETHODCALLTYPE COleObjectFactory::CreateInstance(com::IUnknown* outer, com::REFIID iid,
                                                                 void** object) {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    // Aggregation is not supported, so an outer object is refused before anything is created.
    if (outer != nullptr) return com::CLASS_E_NOAGGREGATION;
    ModuleStateGuard guard(&m_module);
    auto* control = DynamicDowncast<COleControl>(m_pRuntimeClass->CreateObject());
    if (control == nullptr) return com::E_OUTOFMEMORY;
    // If the interface is not supported, the control has no reference but the creation one, and
    // the Release below deletes it.
    const com::HRESULT hr = control->QueryInterface(iid, object);
    control->Release();  // the creation reference; the caller's, if any, keeps it alive
    return hr;
}

com::HRESULT STDMETHODCALLTYPE COleObjectFactory::LockServer(BOOL lock) {
    if (lock) {
        // Locks are counted per module, and a surplus unlock is ignored at zero.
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
    // The first factory with the class id answers; the reference it returns needs no balancing for
    // its lifetime.
    for (COleObjectFactory* f : module.factories) {
        if (f->m_clsid == clsid) return f->QueryInterface(iid, object);
    }
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

com::HRESULT COleObjectFactory::DllCanUnloadNow(const ModuleState& module) {
    // S_FALSE means "not yet" and is a success code, so callers must compare with S_OK.
    return module.counts.CanUnload() ? com::S_OK : com::S_FALSE;
}

BOOL COleObjectFactory::UpdateRegistryAll(ModuleState& module, BOOL registering) {
    for (COleObjectFactory* f : module.factories) {
        // Stops at the first failure, leaving the factories before it updated. An empty list gives
        // TRUE.
        if (!f->UpdateRegistry(registering)) return FALSE;
    }
    return TRUE;
}

}  // namespace ui
