#include "ui/olecontrol.h"

#include <algorithm>

namespace ui {

const CRuntimeClass COleControl::kRuntimeClass{"COleControl", &CWnd::kRuntimeClass, nullptr};
const MessageMap COleControl::kMessageMap{&CWnd::kMessageMap, {}};

COleControl::COleControl() : m_pModuleState(AfxGetModuleState()) { ++m_pModuleState->counts.objects; }

COleControl::~COleControl() {
    if (m_pClientSite != nullptr) m_pClientSite->Release();
    --m_pModuleState->counts.objects;
}

com::HRESULT COleControl::QueryInterface(com::REFIID iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IOleObject) {
        *object = static_cast<com::IOleObject*>(this);
        AddRef();
        return com::S_OK;
    }
    return QueryExtraInterface(iid, object);
}

com::ULONG COleControl::AddRef() { return ++m_refs; }

com::ULONG COleControl::Release() {
    const com::ULONG refs = --m_refs;
    if (refs == 0) {
        ModuleStateGuard guard(m_pModuleState);
        delete this;
    }
    return refs;
}

com::HRESULT COleControl::SetClientSite(com::IOleClientSite* site) {
    if (site != nullptr) site->AddRef();
    if (m_pClientSite != nullptr) m_pClientSite->Release();
    m_pClientSite = site;
    return com::S_OK;
}

com::HRESULT COleControl::GetClientSite(com::IOleClientSite** site) {
    if (site == nullptr) return com::E_POINTER;
    *site = m_pClientSite;
    if (m_pClientSite != nullptr) m_pClientSite->AddRef();
    return com::S_OK;
}

com::HRESULT COleControl::DoVerb(std::int32_t verb) {
    ModuleStateGuard guard(m_pModuleState);
    AddRef();  // the control stays alive while its verb runs
    std::optional<INT_PTR> handled = Dispatch(WM_OLEVERB, 0, verb, 0);
    if (!handled && verb == com::OLEIVERB_PROPERTIES) handled = OnProperties(nullptr, 0, nullptr);
    Release();
    return handled ? com::S_OK : com::E_NOTIMPL;
}

BOOL COleControl::OnProperties(void*, HWND, const Rect*) { return FALSE; }

// ---- class factory ----------------------------------------------------------------------------------------

COleObjectFactory::COleObjectFactory(ModuleState& module, const com::CLSID& clsid, const CRuntimeClass* cls,
                                     bool multipleInstances, const char* progId)
    : m_module(module), m_clsid(clsid), m_pRuntimeClass(cls), m_bMultiInstance(multipleInstances), m_progId(progId) {
    m_module.factories.push_back(this);
}

COleObjectFactory::~COleObjectFactory() { std::erase(m_module.factories, this); }

com::HRESULT COleObjectFactory::QueryInterface(com::REFIID iid, void** object) {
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
com::ULONG COleObjectFactory::AddRef() { return 2; }
com::ULONG COleObjectFactory::Release() { return 1; }

com::HRESULT COleObjectFactory::CreateInstance(com::IUnknown* outer, com::REFIID iid, void** object) {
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

com::HRESULT COleObjectFactory::LockServer(BOOL lock) {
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

}  // namespace ui
