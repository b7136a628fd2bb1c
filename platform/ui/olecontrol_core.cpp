// What both backends' controls share: reference counting, the client site, verbs and the defaults of the
// framework's overridables. Each backend's olecontrol.cpp answers the interfaces a container asks for.
#include "ui/olecontrol.h"

namespace ui {

const CRuntimeClass COleControl::kRuntimeClass{"COleControl", &CWnd::kRuntimeClass, nullptr};
const MessageMap COleControl::kMessageMap{&CWnd::kMessageMap, {}};
const DispatchMap COleControl::kDispatchMap{nullptr, {}};

com::ULONG STDMETHODCALLTYPE COleControl::AddRef() {
    return ++m_refs;
}

com::ULONG STDMETHODCALLTYPE COleControl::Release() {
    const com::ULONG refs = --m_refs;
    if (refs == 0) {
        ModuleStateGuard guard(m_pModuleState);
        delete this;
    }
    return refs;
}

com::HRESULT STDMETHODCALLTYPE COleControl::SetClientSite(com::IOleClientSite* site) {
    if (site != nullptr) site->AddRef();
    if (m_pClientSite != nullptr) m_pClientSite->Release();
    m_pClientSite = site;
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::GetClientSite(com::IOleClientSite** site) {
    if (site == nullptr) return com::E_POINTER;
    *site = m_pClientSite;
    if (m_pClientSite != nullptr) m_pClientSite->AddRef();
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::DoVerb(std::int32_t verb) {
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

com::HRESULT COleControl::InvokeMethod(com::DISPID id, com::WORD flags, com::UINT argCount) {
    const DispEntry* e = FindDispEntry(id);
    if (e == nullptr || (flags & com::DISPATCH_METHOD) == 0) return com::DISP_E_MEMBERNOTFOUND;
    if (argCount != 0) return com::DISP_E_BADPARAMCOUNT;
    ModuleStateGuard guard(m_pModuleState);
    AddRef();  // the control stays alive while its method runs
    e->thunk(*this);
    Release();
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::XDispatch::GetTypeInfo(com::UINT index, com::LCID lcid,
                                                                   com::ITypeInfo** info) {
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

}  // namespace ui
