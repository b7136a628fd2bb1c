// Control hosting on Windows. A container speaks the system's interfaces: the control answers for
// IOleObject, IDispatch (and its own dispatch interface), IViewObject2, IOleInPlaceObject,
// IOleInPlaceActiveObject, IOleControl, IPersistStreamInit, IPersistPropertyBag, IProvideClassInfo2 and
// IConnectionPointContainer with parts that share its reference count and call its framework operations;
// its in-place window is a child window of the site's, painted by OnDraw. The platform's reduced views of
// those interfaces remain for code that holds a platform pointer.
#include "winapi.h"
// The platform headers after the system's.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/systypes.h"
#include "ui/olecontrol.h"
#include "windows_internal.h"

namespace ui {

namespace {
// Views a platform IID as the system's without copying it. The assertion checks only that the
// sizes agree; the cast also relies on both types laying out their fields alike.
const ::IID& Sys(const com::IID& iid) {
    static_assert(sizeof(::IID) == sizeof(com::IID));
    return reinterpret_cast<const ::IID&>(iid);
}

// A UTF-8 text as a wide string the caller frees with CoTaskMemFree; null for an empty text.
LPOLESTR TaskString(const std::string& text) {
    if (text.empty()) return nullptr;
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    auto* out = static_cast<LPOLESTR>(::CoTaskMemAlloc(static_cast<SIZE_T>(n) * sizeof(wchar_t)));
    if (out != nullptr) ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out, n);
    return out;
}

// A system type info behind a platform one, with a reference of its own; null when there is none.
::ITypeInfo* SystemOf(com::ITypeInfo* ours) {
    ::ITypeInfo* info = nullptr;
    if (auto* sys = dynamic_cast<win::SystemTypeInfo*>(ours)) {
        info = sys->System();
        info->AddRef();
    }
    ours->Release();
    return info;
}

// An enumerator over a list it holds, counting its own references.
template <class Enum, class Item, const ::IID& Iid>
class ListEnum : public Enum {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        if (object == nullptr) return com::E_POINTER;
        *object = nullptr;
        if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, Iid)) return com::E_NOINTERFACE;
        *object = static_cast<Enum*>(this);
        AddRef();
        return com::S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* items, ULONG* fetched) override {
        if (items == nullptr || (count > 1 && fetched == nullptr)) return com::E_POINTER;
        ULONG n = 0;
        for (; n < count && next_ < Size(); ++n, ++next_) items[n] = Get(next_);
        if (fetched != nullptr) *fetched = n;
        return n == count ? com::S_OK : com::S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        const bool all = next_ + count <= Size();
        next_ = std::min<std::size_t>(next_ + count, Size());
        return all ? com::S_OK : com::S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return com::S_OK;
    }

  protected:
    virtual ~ListEnum() = default;
    virtual std::size_t Size() const = 0;
    // Item i, as the caller then owns it.
    virtual Item Get(std::size_t i) const = 0;
    std::size_t next_ = 0;

  private:
    ULONG refs_ = 1;
};

class VerbEnum final : public ListEnum<::IEnumOLEVERB, ::OLEVERB, IID_IEnumOLEVERB> {
  public:
    explicit VerbEnum(std::vector<com::OLEVERB> verbs) : verbs_(std::move(verbs)) {}
    HRESULT STDMETHODCALLTYPE Clone(::IEnumOLEVERB** copy) override {
        if (copy == nullptr) return com::E_POINTER;
        auto* e = new VerbEnum(verbs_);
        e->next_ = next_;
        *copy = e;
        return com::S_OK;
    }

  private:
    std::size_t Size() const override { return verbs_.size(); }
    ::OLEVERB Get(std::size_t i) const override {
        const com::OLEVERB& v = verbs_[i];
        return {v.lVerb, TaskString(v.name), v.fuFlags, v.grfAttribs};
    }
    std::vector<com::OLEVERB> verbs_;
};

class PointEnum final
    : public ListEnum<::IEnumConnectionPoints, ::IConnectionPoint*, IID_IEnumConnectionPoints> {
  public:
    explicit PointEnum(::IConnectionPoint* point) : point_(point) {
        if (point_ != nullptr) point_->AddRef();
    }
    ~PointEnum() override {
        if (point_ != nullptr) point_->Release();
    }
    HRESULT STDMETHODCALLTYPE Clone(::IEnumConnectionPoints** copy) override {
        if (copy == nullptr) return com::E_POINTER;
        auto* e = new PointEnum(point_);
        e->next_ = next_;
        *copy = e;
        return com::S_OK;
    }

  private:
    std::size_t Size() const override { return point_ != nullptr ? 1 : 0; }
    ::IConnectionPoint* Get(std::size_t) const override {
        point_->AddRef();
        return point_;
    }
    ::IConnectionPoint* point_;
};

// The system's interfaces of one control.
struct Parts;
// Holds the parts outside the control, keyed by its address, from its constructor to its
// destructor. Each Parts sits on the heap, so the interface pointers handed to containers stay
// valid while other controls come and go. The map has no lock of its own.
std::map<const COleControl*, std::unique_ptr<Parts>>& AllParts() {
    static std::map<const COleControl*, std::unique_ptr<Parts>> parts;
    return parts;
}

class OleObject final : public ::IOleObject {
  public:
    explicit OleObject(COleControl* c) : c_(c) {}
    // Every part sends its queries back to the control, so asking any of them for IUnknown gives
    // the same pointer, as COM's identity rule requires. AddRef and Release go the same way: a
    // part has no lifetime of its own.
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
    HRESULT STDMETHODCALLTYPE Close(DWORD option) override { return c_->Close(option); }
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
        if (verbs == nullptr) return com::E_POINTER;
        *verbs = new VerbEnum(c_->GetVerbs());
        return com::S_OK;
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
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, ::SIZEL* size) override {
        if (size == nullptr) return com::E_POINTER;
        const com::SIZEL ours{size->cx, size->cy};
        return c_->SetExtent(aspect, &ours);
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, ::SIZEL* size) override {
        if (size == nullptr) return com::E_POINTER;
        com::SIZEL ours;
        const HRESULT hr = c_->GetExtent(aspect, &ours);
        if (com::SUCCEEDED(hr)) *size = {ours.cx, ours.cy};
        return hr;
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
        *info = SystemOf(ours);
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
    explicit ViewObject(COleControl* c) : c_(c) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        return c_->QueryInterface(reinterpret_cast<const com::IID&>(iid), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return c_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return c_->Release(); }

    HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdc, LPCRECTL bounds,
                                   LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
        if (aspect != DVASPECT_CONTENT) return com::DV_E_DVASPECT;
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
        if (aspect != DVASPECT_CONTENT) return com::DV_E_DVASPECT;
        com::SIZEL ours;
        c_->GetExtent(com::DVASPECT_CONTENT, &ours);
        *size = {ours.cx, ours.cy};
        return com::S_OK;
    }

  private:
    COleControl* c_;
};

// The parts below answer IUnknown through the control, as OleObject does.
template <class I>
class Part : public I {
  public:
    explicit Part(COleControl* c) : c_(c) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        return c_->QueryInterface(reinterpret_cast<const com::IID&>(iid), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return c_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return c_->Release(); }

  protected:
    ~Part() = default;
    COleControl* c_;
};

HRESULT WindowOf(const COleControl* c, ::HWND* window) {
    if (window == nullptr) return com::E_POINTER;
    *window = reinterpret_cast<::HWND>(c->GetInPlaceWindow());
    return *window != nullptr ? com::S_OK : com::E_FAIL;
}

class InPlaceObject final : public Part<::IOleInPlaceObject> {
  public:
    using Part::Part;
    HRESULT STDMETHODCALLTYPE GetWindow(::HWND* window) override { return WindowOf(c_, window); }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return c_->InPlaceDeactivate(); }
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return c_->UIDeactivate(); }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT) override {
        if (position == nullptr) return com::E_POINTER;
        return c_->SetObjectRects({position->left, position->top, position->right, position->bottom});
    }
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return INPLACE_E_NOTUNDOABLE; }
};

class InPlaceActiveObject final : public Part<::IOleInPlaceActiveObject> {
  public:
    using Part::Part;
    HRESULT STDMETHODCALLTYPE GetWindow(::HWND* window) override { return WindowOf(c_, window); }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return com::E_NOTIMPL; }
    // The control has no keys of its own.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG) override { return com::S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, ::IOleInPlaceUIWindow*, BOOL) override {
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return com::S_OK; }
};

class OleControl final : public Part<::IOleControl> {
  public:
    using Part::Part;
    // No mnemonics.
    HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override {
        if (info == nullptr) return com::E_POINTER;
        info->hAccel = nullptr;
        info->cAccel = 0;
        info->dwFlags = 0;
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnMnemonic(LPMSG) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override { return c_->FreezeEvents(freeze); }
};

class PersistStreamInit final : public Part<::IPersistStreamInit> {
  public:
    using Part::Part;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
        if (clsid == nullptr) return com::E_POINTER;
        return c_->GetClassID(reinterpret_cast<com::CLSID*>(clsid));
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return c_->IsDirty(); }
    HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) override {
        if (stream == nullptr) return com::E_POINTER;
        std::uint8_t bytes[COleControl::kStateSize] = {};
        ULONG read = 0;
        if (com::FAILED(stream->Read(bytes, sizeof bytes, &read)) || read != sizeof bytes)
            return com::STG_E_READFAULT;
        return c_->LoadState(bytes);
    }
    HRESULT STDMETHODCALLTYPE Save(LPSTREAM stream, BOOL clearDirty) override {
        if (stream == nullptr) return com::E_POINTER;
        const std::vector<std::uint8_t> bytes = c_->SaveState(clearDirty != 0);
        ULONG written = 0;
        const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        if (com::FAILED(hr)) return hr;
        return written == bytes.size() ? com::S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
        if (size == nullptr) return com::E_POINTER;
        size->QuadPart = COleControl::kStateSize;
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE InitNew() override { return c_->InitNew(); }
};

class PersistPropertyBag final : public Part<::IPersistPropertyBag> {
  public:
    using Part::Part;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
        if (clsid == nullptr) return com::E_POINTER;
        return c_->GetClassID(reinterpret_cast<com::CLSID*>(clsid));
    }
    HRESULT STDMETHODCALLTYPE InitNew() override { return c_->InitNew(); }
    HRESULT STDMETHODCALLTYPE Load(::IPropertyBag* bag, ::IErrorLog*) override {
        if (bag == nullptr) return com::E_POINTER;
        return c_->LoadFromPropertyBag();
    }
    HRESULT STDMETHODCALLTYPE Save(::IPropertyBag* bag, BOOL clearDirty, BOOL) override {
        if (bag == nullptr) return com::E_POINTER;
        return c_->SaveToPropertyBag(clearDirty != 0);
    }
};

class ProvideClassInfo final : public Part<::IProvideClassInfo2> {
  public:
    using Part::Part;
    // IProvideClassInfo::GetClassInfo, as the system's header names it (winapi.h).
    HRESULT STDMETHODCALLTYPE GetClassInfoA(::ITypeInfo** info) override {
        if (info == nullptr) return com::E_POINTER;
        *info = nullptr;
        com::ITypeInfo* ours = nullptr;
        if (const HRESULT hr = c_->GetClassInfo(&ours); com::FAILED(hr)) return hr;
        *info = SystemOf(ours);
        return *info != nullptr ? com::S_OK : com::E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override {
        return c_->GetClassGUID(kind, reinterpret_cast<com::GUID*>(guid));
    }
};

// The event interface's connection point: an object of its own identity that shares the control's count.
class ConnectionPoint final : public ::IConnectionPoint {
  public:
    ConnectionPoint(COleControl* c, ::IConnectionPointContainer* container) : c_(c), container_(container) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        if (object == nullptr) return com::E_POINTER;
        *object = nullptr;
        if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IConnectionPoint))
            return com::E_NOINTERFACE;
        *object = static_cast<::IConnectionPoint*>(this);
        AddRef();
        return com::S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return c_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return c_->Release(); }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(::IID* iid) override {
        if (iid == nullptr) return com::E_POINTER;
        if (c_->GetEventIID() == nullptr) return com::E_UNEXPECTED;
        *iid = Sys(*c_->GetEventIID());
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(::IConnectionPointContainer** container) override {
        if (container == nullptr) return com::E_POINTER;
        container_->AddRef();
        *container = container_;
        return com::S_OK;
    }
    // The sink's IUnknown table is the platform's.
    HRESULT STDMETHODCALLTYPE Advise(::IUnknown* sink, DWORD* cookie) override {
        return c_->AdviseEvents(reinterpret_cast<com::IUnknown*>(sink),
                                reinterpret_cast<com::DWORD*>(cookie));
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override { return c_->UnadviseEvents(cookie); }
    HRESULT STDMETHODCALLTYPE EnumConnections(::IEnumConnections** connections) override {
        if (connections != nullptr) *connections = nullptr;
        return com::E_NOTIMPL;
    }

  private:
    COleControl* c_;
    ::IConnectionPointContainer* container_;
};

class ConnectionPointContainer final : public Part<::IConnectionPointContainer> {
  public:
    explicit ConnectionPointContainer(COleControl* c) : Part(c), point_(c, this) {}
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(::IEnumConnectionPoints** points) override {
        if (points == nullptr) return com::E_POINTER;
        *points = new PointEnum(c_->GetEventIID() != nullptr ? &point_ : nullptr);
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(const ::IID& iid, ::IConnectionPoint** point) override {
        if (point == nullptr) return com::E_POINTER;
        *point = nullptr;
        if (c_->GetEventIID() == nullptr || !::IsEqualIID(iid, Sys(*c_->GetEventIID())))
            return com::CONNECT_E_NOCONNECTION;
        point_.AddRef();
        *point = &point_;
        return com::S_OK;
    }

  private:
    ConnectionPoint point_;
};

struct Parts {
    explicit Parts(COleControl* c)
        : object(c),
          dispatch(c),
          view(c),
          inPlace(c),
          active(c),
          control(c),
          stream(c),
          bag(c),
          classInfo(c),
          points(c) {}
    OleObject object;
    Dispatch dispatch;
    ViewObject view;
    InPlaceObject inPlace;
    InPlaceActiveObject active;
    OleControl control;
    PersistStreamInit stream;
    PersistPropertyBag bag;
    ProvideClassInfo classInfo;
    ConnectionPointContainer points;
};

Parts& PartsOf(const COleControl* c) {
    return *AllParts().at(c);
}

// The system's IOleInPlaceSite as the shared activation speaks to it. The frame and the document window
// that GetWindowContext gives are told of the UI-active object while the control is UI active.
class SystemInPlaceSite final : public COleControl::InPlaceSite {
  public:
    SystemInPlaceSite(::IOleInPlaceSite* site, ::IOleInPlaceActiveObject* active)
        : site_(site), active_(active) {}
    ~SystemInPlaceSite() override {
        if (frame_ != nullptr) frame_->Release();
        if (document_ != nullptr) document_->Release();
        site_->Release();
    }
    com::HRESULT CanInPlaceActivate() override { return site_->CanInPlaceActivate(); }
    com::HRESULT OnInPlaceActivate() override { return site_->OnInPlaceActivate(); }
    com::HRESULT GetWindow(com::WindowHandle* window) override {
        ::HWND hwnd = nullptr;
        const com::HRESULT hr = site_->GetWindow(&hwnd);
        *window = reinterpret_cast<com::WindowHandle>(hwnd);
        return hr;
    }
    com::HRESULT GetWindowContext(CRect* position, CRect* clip) override {
        ::RECT pos{}, cl{};
        OLEINPLACEFRAMEINFO info{};
        info.cb = sizeof info;
        const com::HRESULT hr = site_->GetWindowContext(&frame_, &document_, &pos, &cl, &info);
        *position = {pos.left, pos.top, pos.right, pos.bottom};
        *clip = {cl.left, cl.top, cl.right, cl.bottom};
        return hr;
    }
    com::HRESULT OnUIActivate() override {
        const com::HRESULT hr = site_->OnUIActivate();
        if (com::FAILED(hr)) return hr;
        if (frame_ != nullptr) frame_->SetActiveObject(active_, nullptr);
        if (document_ != nullptr) document_->SetActiveObject(active_, nullptr);
        return hr;
    }
    com::HRESULT OnUIDeactivate() override {
        if (frame_ != nullptr) frame_->SetActiveObject(nullptr, nullptr);
        if (document_ != nullptr) document_->SetActiveObject(nullptr, nullptr);
        return site_->OnUIDeactivate(FALSE);
    }
    com::HRESULT OnInPlaceDeactivate() override { return site_->OnInPlaceDeactivate(); }

  private:
    ::IOleInPlaceSite* site_;
    ::IOleInPlaceActiveObject* active_;
    ::IOleInPlaceFrame* frame_ = nullptr;
    ::IOleInPlaceUIWindow* document_ = nullptr;
};

constexpr wchar_t kWindowClass[] = L"Rx4OleControlWindow";

// The control's window paints what OnDraw draws over its client area, and nothing else.
LRESULT CALLBACK ControlWindowProc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<COleControl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC hdc = ::BeginPaint(hwnd, &ps);
            if (control != nullptr) {
                ModuleStateGuard guard(control->m_pModuleState);
                ::RECT client{};
                ::GetClientRect(hwnd, &client);
                CDC dc(reinterpret_cast<gdi::HDC>(hdc));
                const CRect bounds{client.left, client.top, client.right, client.bottom};
                const CRect invalid{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom};
                control->OnDraw(&dc, bounds, invalid);
            }
            ::EndPaint(hwnd, &ps);
            return 0;
        }
        default:
            return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The window class, registered once for the module that holds this code.
bool RegisterControlWindowClass(HINSTANCE instance) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (::GetClassInfoExW(instance, kWindowClass, &existing)) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &ControlWindowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&wc) != 0;
}
}  // namespace

std::unique_ptr<COleControl::InPlaceSite> COleControl::ConnectInPlaceSite() {
    ::IOleInPlaceSite* site = nullptr;
    if (m_pClientSite == nullptr ||
        com::FAILED(
            m_pClientSite->QueryInterface(com::IID_IOleInPlaceSite, reinterpret_cast<void**>(&site))) ||
        site == nullptr)
        return nullptr;
    return std::make_unique<SystemInPlaceSite>(site, &PartsOf(this).active);
}

bool COleControl::CreateInPlaceWindow(com::WindowHandle parent, const CRect& position) {
    const HINSTANCE instance = detail::ModuleInstance(m_pModuleState);
    if (!RegisterControlWindowClass(instance)) return false;
    CRect pos = position;
    pos.NormalizeRect();
    const ::HWND hwnd = ::CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                          pos.left, pos.top, pos.Width(), pos.Height(),
                                          reinterpret_cast<::HWND>(parent), nullptr, instance, nullptr);
    if (hwnd == nullptr) return false;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_hInPlaceWnd = reinterpret_cast<com::WindowHandle>(hwnd);
    ::InvalidateRect(hwnd, nullptr, FALSE);
    return true;
}

void COleControl::MoveInPlaceWindow(const CRect& position) {
    CRect pos = position;
    pos.NormalizeRect();
    ::MoveWindow(reinterpret_cast<::HWND>(m_hInPlaceWnd), pos.left, pos.top, pos.Width(), pos.Height(), TRUE);
}

void COleControl::DestroyInPlaceWindow() {
    const auto hwnd = reinterpret_cast<::HWND>(m_hInPlaceWnd);
    m_hInPlaceWnd = 0;
    if (::IsWindow(hwnd)) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd);
    }
}

// Captures the module state current at construction; later calls from a container are run under
// it. The object count raised here is lowered by the destructor.
COleControl::COleControl() : m_pModuleState(AfxGetModuleState()) {
    AllParts()[this] = std::make_unique<Parts>(this);
    ++m_pModuleState->counts.objects;
}

COleControl::~COleControl() {
    ReleaseContainerState();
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
    } else if (::IsEqualIID(sys, IID_IOleInPlaceObject) || ::IsEqualIID(sys, IID_IOleWindow)) {
        *object = static_cast<::IOleInPlaceObject*>(&parts.inPlace);
    } else if (::IsEqualIID(sys, IID_IOleInPlaceActiveObject)) {
        *object = static_cast<::IOleInPlaceActiveObject*>(&parts.active);
    } else if (::IsEqualIID(sys, IID_IOleControl)) {
        *object = static_cast<::IOleControl*>(&parts.control);
    } else if (::IsEqualIID(sys, IID_IPersistStreamInit) || ::IsEqualIID(sys, IID_IPersist)) {
        *object = static_cast<::IPersistStreamInit*>(&parts.stream);
    } else if (::IsEqualIID(sys, IID_IPersistPropertyBag)) {
        *object = static_cast<::IPersistPropertyBag*>(&parts.bag);
    } else if (::IsEqualIID(sys, IID_IProvideClassInfo) || ::IsEqualIID(sys, IID_IProvideClassInfo2)) {
        *object = static_cast<::IProvideClassInfo2*>(&parts.classInfo);
    } else if (::IsEqualIID(sys, IID_IConnectionPointContainer)) {
        *object = static_cast<::IConnectionPointContainer*>(&parts.points);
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
