#include "ui/olecontrol.h"

#include <strings.h>

#include <algorithm>

#include "registry/registry.h"

namespace ui {

const CRuntimeClass COleControl::kRuntimeClass{"COleControl", &CWnd::kRuntimeClass, nullptr};
const MessageMap COleControl::kMessageMap{&CWnd::kMessageMap, {}};
const DispatchMap COleControl::kDispatchMap{nullptr, {}};

COleControl::COleControl() : m_pModuleState(AfxGetModuleState()) {
    ++m_pModuleState->counts.objects;
}

COleControl::~COleControl() {
    if (m_pClientSite != nullptr) m_pClientSite->Release();
    --m_pModuleState->counts.objects;
}

com::HRESULT COleControl::QueryInterface(com::REFIID iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IOleObject) {
        *object = static_cast<com::IOleObject*>(this);
    } else if (iid == com::IID_IDispatch || (m_piidPrimary != nullptr && iid == *m_piidPrimary)) {
        *object = &m_xDispatch;
    } else if (iid == com::IID_IViewObject) {
        *object = &m_xViewObject;
    } else {
        return QueryExtraInterface(iid, object);
    }
    AddRef();
    return com::S_OK;
}

com::ULONG COleControl::AddRef() {
    return ++m_refs;
}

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

BOOL COleControl::OnProperties(void*, HWND, const Rect*) {
    return FALSE;
}

void COleControl::OnDraw(CDC*, const CRect&, const CRect&) {}

void COleControl::DoPropExchange(CPropExchange*) {}

com::HRESULT COleControl::GetClassID(com::CLSID* clsid) {
    if (clsid != nullptr) *clsid = {};
    return com::E_NOTIMPL;
}

com::HRESULT COleControl::GetTypeLib(com::LCID, com::ITypeLib** lib) {
    if (lib != nullptr) *lib = nullptr;
    return com::E_NOTIMPL;
}

const DispEntry* COleControl::FindDispEntry(com::DISPID id) const {
    for (const DispatchMap* map = GetDispatchMap(); map != nullptr; map = map->base) {
        for (const DispEntry& e : map->entries) {
            if (e.dispid == id) return &e;
        }
    }
    return nullptr;
}

com::HRESULT COleControl::XDispatch::GetTypeInfoCount(com::UINT* count) {
    if (count == nullptr) return com::E_POINTER;
    *count = c_->GetTypeInfoCount();
    return com::S_OK;
}

com::HRESULT COleControl::XDispatch::GetTypeInfo(com::UINT index, com::LCID lcid, com::ITypeInfo** info) {
    if (info == nullptr) return com::E_POINTER;
    *info = nullptr;
    if (index >= c_->GetTypeInfoCount() || c_->m_piidPrimary == nullptr) return com::E_INVALIDARG;
    ModuleStateGuard guard(c_->m_pModuleState);
    com::ITypeLib* lib = nullptr;
    if (const com::HRESULT hr = c_->GetTypeLib(lcid, &lib); com::FAILED(hr)) return hr;
    const com::HRESULT hr = lib->GetTypeInfoOfGuid(*c_->m_piidPrimary, info);
    lib->Release();
    return hr;
}

com::HRESULT COleControl::XDispatch::GetIDsOfNames(com::REFIID, const char* const* names, com::UINT count,
                                                   com::LCID, com::DISPID* ids) {
    if (names == nullptr || ids == nullptr || count == 0) return com::E_INVALIDARG;
    for (const DispatchMap* map = c_->GetDispatchMap(); map != nullptr; map = map->base) {
        for (const DispEntry& e : map->entries) {
            if (strcasecmp(e.name, names[0]) != 0) continue;
            ids[0] = e.dispid;
            for (com::UINT i = 1; i < count; ++i) ids[i] = -1;  // methods here take no named arguments
            return count == 1 ? com::S_OK : com::DISP_E_UNKNOWNNAME;
        }
    }
    for (com::UINT i = 0; i < count; ++i) ids[i] = -1;
    return com::DISP_E_UNKNOWNNAME;
}

com::HRESULT COleControl::XDispatch::Invoke(com::DISPID id, com::REFIID iid, com::LCID, com::WORD flags,
                                            com::DISPPARAMS* params, com::VARIANT* result, void*,
                                            com::UINT*) {
    if (iid != com::IID_NULL) return com::E_INVALIDARG;
    const DispEntry* e = c_->FindDispEntry(id);
    if (e == nullptr || (flags & com::DISPATCH_METHOD) == 0) return com::DISP_E_MEMBERNOTFOUND;
    if (params != nullptr && params->cArgs != 0) return com::DISP_E_BADPARAMCOUNT;
    ModuleStateGuard guard(c_->m_pModuleState);
    c_->AddRef();  // the control stays alive while its method runs
    e->thunk(*c_);
    c_->Release();
    if (result != nullptr) *result = {};
    return com::S_OK;
}

com::HRESULT COleControl::XViewObject::Draw(void* hdc, int left, int top, int right, int bottom) {
    if (hdc == nullptr) return com::E_INVALIDARG;
    ModuleStateGuard guard(c_->m_pModuleState);
    CDC dc(static_cast<gdi::HDC>(hdc));
    const CRect bounds{left, top, right, bottom};
    c_->OnDraw(&dc, bounds, bounds);
    return com::S_OK;
}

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
com::ULONG COleObjectFactory::AddRef() {
    return 2;
}
com::ULONG COleObjectFactory::Release() {
    return 1;
}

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
