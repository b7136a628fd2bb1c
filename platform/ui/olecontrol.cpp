// Control hosting over the platform's COM: the control answers for the platform's IOleObject, IDispatch
// and IViewObject itself. What both backends share is in olecontrol_core.cpp.
#include "ui/olecontrol.h"

#include <strings.h>

namespace ui {

COleControl::COleControl() : m_pModuleState(AfxGetModuleState()) {
    ++m_pModuleState->counts.objects;
}

COleControl::~COleControl() {
    if (m_pClientSite != nullptr) m_pClientSite->Release();
    --m_pModuleState->counts.objects;
}

com::HRESULT STDMETHODCALLTYPE COleControl::QueryInterface(com::REFIID iid, void** object) {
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

com::HRESULT STDMETHODCALLTYPE COleControl::XDispatch::GetTypeInfoCount(com::UINT* count) {
    if (count == nullptr) return com::E_POINTER;
    *count = c_->GetTypeInfoCount();
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::XDispatch::GetIDsOfNames(com::REFIID, const char* const* names,
                                                                     com::UINT count, com::LCID,
                                                                     com::DISPID* ids) {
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

com::HRESULT STDMETHODCALLTYPE COleControl::XDispatch::Invoke(com::DISPID id, com::REFIID iid, com::LCID,
                                                              com::WORD flags, com::DISPPARAMS* params,
                                                              com::VARIANT* result, void*, com::UINT*) {
    if (iid != com::IID_NULL) return com::E_INVALIDARG;
    const com::HRESULT hr = c_->InvokeMethod(id, flags, params != nullptr ? params->cArgs : 0);
    if (com::SUCCEEDED(hr) && result != nullptr) *result = {};
    return hr;
}

com::HRESULT STDMETHODCALLTYPE COleControl::XViewObject::Draw(void* hdc, int left, int top, int right,
                                                              int bottom) {
    if (hdc == nullptr) return com::E_INVALIDARG;
    ModuleStateGuard guard(c_->m_pModuleState);
    CDC dc(static_cast<gdi::HDC>(hdc));
    const CRect bounds{left, top, right, bottom};
    c_->OnDraw(&dc, bounds, bounds);
    return com::S_OK;
}

}  // namespace ui
