#include "ui/olecontrol.h"

#include <strings.h>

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

}  // namespace ui
