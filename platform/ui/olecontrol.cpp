// Control hosting over the platform's COM: the control answers for the platform's IOleObject, IDispatch,
// IViewObject and the reduced in-place, persistence and connection-point interfaces itself, and its
// in-place window is a record of the window model whose picture OnDraw paints. What both backends share
// is in olecontrol_core.cpp.
#include "ui/olecontrol.h"

#include <strings.h>

#include <map>

namespace ui {

namespace {
// What each in-place window of a control shows: a canvas as large as the window, painted by OnDraw.
std::map<HWND, gdi::HDC>& Pictures() {
    static std::map<HWND, gdi::HDC> pictures;
    return pictures;
}

void DropPicture(HWND hwnd) {
    // The canvas is deleted before its entry, as erasing the entry only forgets the handle. A
    // window without a picture is left alone.
    if (const auto it = Pictures().find(hwnd); it != Pictures().end()) {
        gdi::DeleteDC(it->second);
        Pictures().erase(it);
    }
}

// The platform's IOleInPlaceSite as the shared activation speaks to it.
class PlatformInPlaceSite final : public COleControl::InPlaceSite {
  public:
    // Takes over the reference the caller got from QueryInterface, so there is no AddRef here; the
    // destructor gives it back.
    explicit PlatformInPlaceSite(com::IOleInPlaceSite* site) : site_(site) {}
    ~PlatformInPlaceSite() override { site_->Release(); }
    com::HRESULT CanInPlaceActivate() override { return site_->CanInPlaceActivate(); }
    com::HRESULT OnInPlaceActivate() override { return site_->OnInPlaceActivate(); }
    com::HRESULT GetWindow(com::WindowHandle* window) override { return site_->GetWindow(window); }
    com::HRESULT GetWindowContext(CRect* position, CRect* clip) override {
        com::RECT pos, cl;
        const com::HRESULT hr = site_->GetWindowContext(&pos, &cl);
        *position = {pos.left, pos.top, pos.right, pos.bottom};
        *clip = {cl.left, cl.top, cl.right, cl.bottom};
        return hr;
    }
    com::HRESULT OnUIActivate() override { return site_->OnUIActivate(); }
    // FALSE tells the site that there is no undo state to keep.
    com::HRESULT OnUIDeactivate() override { return site_->OnUIDeactivate(FALSE); }
    com::HRESULT OnInPlaceDeactivate() override { return site_->OnInPlaceDeactivate(); }

  private:
    com::IOleInPlaceSite* site_;
};
}  // namespace

// Null when the window has no picture. The bitmap belongs to the canvas, which MoveInPlaceWindow
// replaces, so look it up again after a move or resize rather than keep the pointer.
const gdi::Bitmap* ControlWindowPicture(HWND hwnd) {
    const auto it = Pictures().find(hwnd);
    return it != Pictures().end() ? gdi::CurrentBitmap(it->second) : nullptr;
}

COleControl::COleControl() : m_pModuleState(AfxGetModuleState()) {
    // Counts this control among the module's live objects; the destructor takes it off again.
    ++m_pModuleState->counts.objects;
}

COleControl::~COleControl() {
    // Runs while the client site is still held; the site's reference is given up only afterwards.
    ReleaseContainerState();
    if (m_pClientSite != nullptr) m_pClientSite->Release();
    --m_pModuleState->counts.objects;
}

// IUnknown and IOleObject give the same pointer, as COM requires one identity per object. Most
// other interfaces are members of the control, each handed out by its own address, and the
// reference is counted on the control as a whole. The control's primary interface is answered by
// the same member as IDispatch.
com::HRESULT STDMETHODCALLTYPE COleControl::QueryInterface(com::REFIID iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IOleObject) {
        *object = static_cast<com::IOleObject*>(this);
    } else if (iid == com::IID_IDispatch || (m_piidPrimary != nullptr && iid == *m_piidPrimary)) {
        *object = &m_xDispatch;
    } else if (iid == com::IID_IViewObject) {
        *object = &m_xViewObject;
    } else if (iid == com::IID_IOleInPlaceObject || iid == com::IID_IOleWindow) {
        *object = &m_xInPlaceObject;
    } else if (iid == com::IID_IOleInPlaceActiveObject) {
        *object = &m_xInPlaceActiveObject;
    } else if (iid == com::IID_IOleControl) {
        *object = &m_xOleControl;
    } else if (iid == com::IID_IPersistStreamInit || iid == com::IID_IPersist) {
        *object = &m_xPersistStreamInit;
    } else if (iid == com::IID_IPersistPropertyBag) {
        *object = &m_xPersistPropertyBag;
    } else if (iid == com::IID_IProvideClassInfo || iid == com::IID_IProvideClassInfo2) {
        *object = &m_xProvideClassInfo;
    } else if (iid == com::IID_IConnectionPointContainer) {
        *object = &m_xConnectionPointContainer;
    } else {
        // Returns past the AddRef below, so QueryExtraInterface has to count the reference for
        // whatever it hands out.
        return QueryExtraInterface(iid, object);
    }
    AddRef();
    return com::S_OK;
}

std::unique_ptr<COleControl::InPlaceSite> COleControl::ConnectInPlaceSite() {
    void* site = nullptr;
    if (m_pClientSite == nullptr ||
        com::FAILED(m_pClientSite->QueryInterface(com::IID_IOleInPlaceSite, &site)) || site == nullptr)
        return nullptr;
    // The reference from QueryInterface passes to the wrapper, which releases it when the caller
    // drops the pointer.
    return std::make_unique<PlatformInPlaceSite>(static_cast<com::IOleInPlaceSite*>(site));
}

// The window is a record of the window model, placed in its parent's pixels, and attached to the control.
bool COleControl::CreateInPlaceWindow(com::WindowHandle parent, const CRect& position) {
    CRect pos = position;
    // Puts swapped edges in order, so that width and height are not negative: left 110 and right
    // 10 become 10 and 110, a width of 100.
    pos.NormalizeRect();
    if (!IsWindow(static_cast<HWND>(parent))) return false;
    WindowRec rec;
    rec.parent = static_cast<HWND>(parent);
    rec.kind = WindowKind::Static;
    rec.rect = {pos.left, pos.top, pos.Width(), pos.Height()};
    const HWND hwnd = CreateWindowRec(rec);
    Attach(hwnd);
    // Must be set before MoveInPlaceWindow, which finds the window through this member and paints
    // its first picture.
    m_hInPlaceWnd = hwnd;
    MoveInPlaceWindow(position);
    return true;
}

// Every move also repaints: the old canvas is dropped and a new one of the new size is drawn. A
// position of (10, 20) to (110, 70) gives the record {10, 20, 100, 50} in the parent, while OnDraw
// gets {0, 0, 100, 50}, since the canvas has its own origin.
void COleControl::MoveInPlaceWindow(const CRect& position) {
    const HWND hwnd = static_cast<HWND>(m_hInPlaceWnd);
    CRect pos = position;
    pos.NormalizeRect();
    ModifyWindow(hwnd, [&](WindowRec& w) { w.rect = {pos.left, pos.top, pos.Width(), pos.Height()}; });
    DropPicture(hwnd);
    // The window's picture: OnDraw over the whole client area, on an empty canvas.
    gdi::HDC canvas = gdi::CreateCanvas(pos.Width(), pos.Height(), 0);
    Pictures()[hwnd] = canvas;
    // The control's module state is current while OnDraw runs and is put back when the guard goes.
    ModuleStateGuard guard(m_pModuleState);
    CDC dc(canvas);
    const CRect client{0, 0, pos.Width(), pos.Height()};
    OnDraw(&dc, client, client);
}

void COleControl::DestroyInPlaceWindow() {
    // The handle is kept in a local because the member is cleared first. The picture and the
    // attachment go before the record, and Detach is skipped if the control is by now attached to
    // another window.
    const HWND hwnd = static_cast<HWND>(m_hInPlaceWnd);
    m_hInPlaceWnd = 0;
    DropPicture(hwnd);
    if (m_hWnd == hwnd) Detach();
    DestroyWindowRec(hwnd);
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
    // The search runs from the control's own map to those of its bases, so a derived entry hides a
    // base entry of the same name. Case does not matter.
    for (const DispatchMap* map = c_->GetDispatchMap(); map != nullptr; map = map->base) {
        for (const DispEntry& e : map->entries) {
            if (strcasecmp(e.name, names[0]) != 0) continue;
            ids[0] = e.dispid;
            for (com::UINT i = 1; i < count; ++i) ids[i] = -1;  // methods here take no named arguments
            // names[0] is the method and the rest would be argument names. Asking for any of those
            // fails as a whole, although ids[0] already holds the method's valid id.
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
    // Only the number of arguments is passed on, with null params counting as none. On success the
    // result is set to an empty VARIANT, so the caller never reads an old value.
    const com::HRESULT hr = c_->InvokeMethod(id, flags, params != nullptr ? params->cArgs : 0);
    if (com::SUCCEEDED(hr) && result != nullptr) *result = {};
    return hr;
}

// Paints straight onto the caller's device context and leaves the in-place window's stored picture
// alone. The whole bounds serve as both the control's area and the part to redraw.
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
