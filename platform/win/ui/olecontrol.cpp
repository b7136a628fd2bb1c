// Control hosting on Windows. A container speaks the system's interfaces: the control answers for
// IOleObject, IDispatch (and its own dispatch interface) and IViewObject2 with parts that share its
// reference count and call its framework operations. The platform's reduced views of those interfaces
// remain for code that holds a platform pointer.
#include "winapi.h"
// The platform headers after the system's.
#include <map>
#include <memory>
#include <string>

#include "com/systypes.h"
#include "ui/olecontrol.h"

namespace ui {

namespace {
const ::IID& Sys(const com::IID& iid) {
    static_assert(sizeof(::IID) == sizeof(com::IID));
    return reinterpret_cast<const ::IID&>(iid);
}

// The system's interfaces of one control.
struct Parts;
std::map<const COleControl*, std::unique_ptr<Parts>>& AllParts() {
    static std::map<const COleControl*, std::unique_ptr<Parts>> parts;
    return parts;
}

class OleObject final : public ::IOleObject {
  public:
    explicit OleObject(COleControl* c) : c_(c) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        return c_->QueryInterface(reinterpret_cast<const com::IID&>(iid), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return c_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return c_->Release(); }

    // The container's site is reached only through IUnknown, whose table the platform's shares.
    HRESULT STDMETHODCALLTYPE SetClientSite(::IOleClientSite* site) override {
        return c_->SetClientSite(reinterpret_cast<com::IOleClientSite*>(site));
    }
    HRESULT STDMETHODCALLTYPE GetClientSite(::IOleClientSite** site) override {
        return c_->GetClientSite(reinterpret_cast<com::IOleClientSite**>(site));
    }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker != nullptr) *moniker = nullptr;
        return com::E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** data) override {
        if (data != nullptr) *data = nullptr;
        return com::E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, ::IOleClientSite*, LONG, ::HWND, LPCRECT) override {
        return c_->DoVerb(verb);
    }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) override {
        if (verbs != nullptr) *verbs = nullptr;
        return OLEOBJ_E_NOVERBS;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override {
        if (clsid == nullptr) return com::E_POINTER;
        return c_->GetClassID(reinterpret_cast<com::CLSID*>(clsid));
    }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* name) override {
        if (name == nullptr) return com::E_POINTER;
        *name = nullptr;
        std::string text;
        if (!LoadString(c_->m_pModuleState, static_cast<int>(c_->GetUserTypeNameID()), text))
            return OLE_S_USEREG;
        const int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
        *name = static_cast<LPOLESTR>(::CoTaskMemAlloc(static_cast<SIZE_T>(n) * sizeof(wchar_t)));
        if (*name == nullptr) return com::E_OUTOFMEMORY;
        ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, *name, n);
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override {
        if (size == nullptr) return com::E_POINTER;
        if (aspect != DVASPECT_CONTENT) return com::E_FAIL;
        extent = *size;
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override {
        if (size == nullptr) return com::E_POINTER;
        if (aspect != DVASPECT_CONTENT) return com::E_FAIL;
        *size = extent;
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD* connection) override {
        if (connection != nullptr) *connection = 0;
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return OLE_E_NOCONNECTION; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advise) override {
        if (advise != nullptr) *advise = nullptr;
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
        if (status == nullptr) return com::E_POINTER;
        *status = c_->GetMiscStatus();
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return com::E_NOTIMPL; }

    SIZEL extent{794, 794};  // 30 pixels at 96 dpi, in HIMETRIC

  private:
    COleControl* c_;
};

class Dispatch final : public ::IDispatch {
  public:
    explicit Dispatch(COleControl* c) : c_(c) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        return c_->QueryInterface(reinterpret_cast<const com::IID&>(iid), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return c_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return c_->Release(); }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return com::E_POINTER;
        *count = c_->GetTypeInfoCount();
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ::ITypeInfo** info) override {
        if (info == nullptr) return com::E_POINTER;
        *info = nullptr;
        if (index >= c_->GetTypeInfoCount() || c_->GetPrimaryIID() == nullptr) return DISP_E_BADINDEX;
        ModuleStateGuard guard(c_->m_pModuleState);
        com::ITypeLib* lib = nullptr;
        if (const com::HRESULT hr = c_->GetTypeLib(lcid, &lib); com::FAILED(hr)) return hr;
        com::ITypeInfo* ours = nullptr;
        const com::HRESULT hr = lib->GetTypeInfoOfGuid(*c_->GetPrimaryIID(), &ours);
        lib->Release();
        if (com::FAILED(hr)) return hr;
        if (auto* sys = dynamic_cast<win::SystemTypeInfo*>(ours)) {
            *info = sys->System();
            (*info)->AddRef();
        }
        ours->Release();
        return *info != nullptr ? com::S_OK : com::E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(const ::IID&, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (names == nullptr || ids == nullptr || count == 0) return com::E_INVALIDARG;
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        for (const DispatchMap* map = c_->GetDispatchMap(); map != nullptr; map = map->base) {
            for (const DispEntry& e : map->entries) {
                wchar_t name[128];
                if (::MultiByteToWideChar(CP_ACP, 0, e.name, -1, name, 128) == 0) continue;
                if (::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name, -1, names[0], -1) != CSTR_EQUAL)
                    continue;
                ids[0] = e.dispid;
                // The methods here take no named arguments.
                return count == 1 ? com::S_OK : com::DISP_E_UNKNOWNNAME;
            }
        }
        return com::DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, const ::IID& iid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT*) override {
        if (!::IsEqualGUID(iid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        const com::HRESULT hr = c_->InvokeMethod(id, flags, params != nullptr ? params->cArgs : 0);
        if (com::SUCCEEDED(hr) && result != nullptr) ::VariantInit(result);
        return hr;
    }

  private:
    COleControl* c_;
};

class ViewObject final : public ::IViewObject2 {
  public:
    ViewObject(COleControl* c, const OleObject* object) : c_(c), object_(object) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        return c_->QueryInterface(reinterpret_cast<const com::IID&>(iid), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return c_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return c_->Release(); }

    HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdc, LPCRECTL bounds,
                                   LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
        if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
        if (hdc == nullptr || bounds == nullptr) return com::E_INVALIDARG;
        ModuleStateGuard guard(c_->m_pModuleState);
        CDC dc(reinterpret_cast<gdi::HDC>(hdc));
        const CRect rect{static_cast<int>(bounds->left), static_cast<int>(bounds->top),
                         static_cast<int>(bounds->right), static_cast<int>(bounds->bottom)};
        c_->OnDraw(&dc, rect, rect);
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                          LOGPALETTE** colours) override {
        if (colours != nullptr) *colours = nullptr;
        return com::S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAdvise(DWORD, DWORD, IAdviseSink*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
        if (size == nullptr) return com::E_POINTER;
        if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
        *size = object_->extent;
        return com::S_OK;
    }

  private:
    COleControl* c_;
    const OleObject* object_;
};

struct Parts {
    explicit Parts(COleControl* c) : object(c), dispatch(c), view(c, &object) {}
    OleObject object;
    Dispatch dispatch;
    ViewObject view;
};

Parts& PartsOf(const COleControl* c) {
    return *AllParts().at(c);
}
}  // namespace

COleControl::COleControl() : m_pModuleState(AfxGetModuleState()) {
    AllParts()[this] = std::make_unique<Parts>(this);
    ++m_pModuleState->counts.objects;
}

COleControl::~COleControl() {
    if (m_pClientSite != nullptr) m_pClientSite->Release();
    AllParts().erase(this);
    --m_pModuleState->counts.objects;
}

// The control's identity is its IOleObject.
com::HRESULT STDMETHODCALLTYPE COleControl::QueryInterface(com::REFIID iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    Parts& parts = PartsOf(this);
    const ::IID& sys = Sys(iid);
    if (::IsEqualIID(sys, IID_IUnknown) || ::IsEqualIID(sys, IID_IOleObject)) {
        *object = static_cast<::IOleObject*>(&parts.object);
    } else if (::IsEqualIID(sys, IID_IDispatch) || (m_piidPrimary != nullptr && iid == *m_piidPrimary)) {
        *object = static_cast<::IDispatch*>(&parts.dispatch);
    } else if (::IsEqualIID(sys, IID_IViewObject) || ::IsEqualIID(sys, IID_IViewObject2)) {
        *object = static_cast<::IViewObject2*>(&parts.view);
    } else {
        return QueryExtraInterface(iid, object);
    }
    AddRef();
    return com::S_OK;
}

// The platform's views answer through the system's parts.
com::HRESULT STDMETHODCALLTYPE COleControl::XDispatch::GetTypeInfoCount(com::UINT* count) {
    return PartsOf(c_).dispatch.GetTypeInfoCount(count);
}

com::HRESULT STDMETHODCALLTYPE COleControl::XDispatch::GetIDsOfNames(com::REFIID iid,
                                                                     const char* const* names,
                                                                     com::UINT count, com::LCID lcid,
                                                                     com::DISPID* ids) {
    if (names == nullptr || ids == nullptr || count == 0) return com::E_INVALIDARG;
    std::vector<std::wstring> wide;
    std::vector<LPOLESTR> pointers;
    for (com::UINT i = 0; i < count; ++i) {
        const int n = ::MultiByteToWideChar(CP_ACP, 0, names[i], -1, nullptr, 0);
        std::wstring w(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
        ::MultiByteToWideChar(CP_ACP, 0, names[i], -1, w.data(), n);
        wide.push_back(std::move(w));
    }
    for (std::wstring& w : wide) pointers.push_back(w.data());
    return PartsOf(c_).dispatch.GetIDsOfNames(Sys(iid), pointers.data(), count, lcid,
                                              reinterpret_cast<::DISPID*>(ids));
}

com::HRESULT STDMETHODCALLTYPE COleControl::XDispatch::Invoke(com::DISPID id, com::REFIID iid, com::LCID lcid,
                                                              com::WORD flags, com::DISPPARAMS* params,
                                                              com::VARIANT* result, void*, com::UINT*) {
    // The platform's arguments are never more than a count: a method here takes none.
    if (params != nullptr && params->cArgs != 0) return com::DISP_E_BADPARAMCOUNT;
    const com::HRESULT hr =
        PartsOf(c_).dispatch.Invoke(id, Sys(iid), lcid, flags, nullptr, nullptr, nullptr, nullptr);
    if (com::SUCCEEDED(hr) && result != nullptr) *result = {};
    return hr;
}

com::HRESULT STDMETHODCALLTYPE COleControl::XViewObject::Draw(void* hdc, int left, int top, int right,
                                                              int bottom) {
    const RECTL bounds{left, top, right, bottom};
    return PartsOf(c_).view.Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, static_cast<HDC>(hdc),
                                 &bounds, nullptr, nullptr, 0);
}

}  // namespace ui
