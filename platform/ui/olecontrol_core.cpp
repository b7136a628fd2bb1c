// What both backends' controls share: reference counting, the client site, verbs, the states of in-place
// activation, the extent, persistence, connection points and the defaults of the framework's overridables.
// Each backend's olecontrol.cpp answers the interfaces a container asks for, reaches the container's
// in-place site and creates the control's window on its system.
#include <algorithm>

#include "ui/olecontrol.h"

namespace ui {

const CRuntimeClass COleControl::kRuntimeClass{"COleControl", &CWnd::kRuntimeClass, nullptr};
const MessageMap COleControl::kMessageMap{&CWnd::kMessageMap, {}};
// The null base ends the walk that FindDispEntry makes from the most derived class's map up
// through its bases.
const DispatchMap COleControl::kDispatchMap{nullptr, {}};

com::ULONG STDMETHODCALLTYPE COleControl::AddRef() {
    return ++m_refs;
}

// Deletes the control when the last reference goes. The new count is kept in a local because
// m_refs is gone after the delete, and the guard makes the control's module current while the
// destructors run.
com::ULONG STDMETHODCALLTYPE COleControl::Release() {
    const com::ULONG refs = --m_refs;
    if (refs == 0) {
        ModuleStateGuard guard(m_pModuleState);
        delete this;
    }
    return refs;
}

com::HRESULT STDMETHODCALLTYPE COleControl::SetClientSite(com::IOleClientSite* site) {
    // The new site is referenced before the old one is released: if the container sets the same
    // site again, releasing first could drop the last reference to the object about to be stored.
    if (site != nullptr) site->AddRef();
    if (m_pClientSite != nullptr) m_pClientSite->Release();
    m_pClientSite = site;
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::GetClientSite(com::IOleClientSite** site) {
    if (site == nullptr) return com::E_POINTER;
    *site = m_pClientSite;
    // The caller receives a reference of its own to release. Without a site the result is null and
    // still S_OK.
    if (m_pClientSite != nullptr) m_pClientSite->AddRef();
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::DoVerb(std::int32_t verb) {
    ModuleStateGuard guard(m_pModuleState);
    AddRef();  // the control stays alive while its verb runs
    com::HRESULT hr = com::S_OK;
    // The message map gets the verb first, so a handler there replaces the built-in behaviour and
    // the result stays S_OK. The switch covers only verbs that no handler took.
    if (!Dispatch(WM_OLEVERB, 0, verb, 0)) {
        switch (verb) {
            case com::OLEIVERB_PROPERTIES:
                OnProperties(nullptr, 0, nullptr);
                break;
            case com::OLEIVERB_INPLACEACTIVATE:
                hr = InPlaceActivate(false);
                break;
            case com::OLEIVERB_PRIMARY:
            case com::OLEIVERB_SHOW:
            case com::OLEIVERB_UIACTIVATE:
                // These verbs also ask for the user interface, so they raise a control that is
                // already in-place active to UIActive.
                hr = InPlaceActivate(true);
                break;
            default:
                hr = com::E_NOTIMPL;
        }
    }
    // This may delete the control, so only the local hr is used afterwards. The guard's destructor
    // restores a pointer it holds itself and does not touch the control.
    Release();
    return hr;
}

// Lists the fixed verbs, then those of the message maps, then Properties. A verb already listed is
// skipped, so a map entry for OLEIVERB_PRIMARY changes what DoVerb runs but not the name or flags
// given here.
std::vector<com::OLEVERB> COleControl::GetVerbs() const {
    const auto name = [this](UINT id) {
        std::string text;
        // LoadString falls back to the framework's strings, so a module without its own text for
        // AFX_IDS_VERB_EDIT gets "&Edit". An id found in neither table leaves the name empty.
        if (id != 0) LoadString(m_pModuleState, static_cast<int>(id), text);
        return text;
    };
    constexpr com::DWORD kOnMenu = com::OLEVERBATTRIB_NEVERDIRTIES | com::OLEVERBATTRIB_ONCONTAINERMENU;
    std::vector<com::OLEVERB> verbs{
        {com::OLEIVERB_PRIMARY, name(AFX_IDS_VERB_EDIT), 0, kOnMenu},
        {com::OLEIVERB_SHOW, "", 0, com::OLEVERBATTRIB_NEVERDIRTIES},
        {com::OLEIVERB_INPLACEACTIVATE, "", 0, com::OLEVERBATTRIB_NEVERDIRTIES},
        {com::OLEIVERB_UIACTIVATE, "", 0, com::OLEVERBATTRIB_NEVERDIRTIES},
    };
    const auto listed = [&verbs](std::int32_t verb) {
        return std::any_of(verbs.begin(), verbs.end(),
                           [verb](const com::OLEVERB& v) { return v.lVerb == verb; });
    };
    // The message maps' verbs, the most derived class's first; the base's Properties when none has it.
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (const MsgMapEntry& e : map->entries) {
            // In a WM_OLEVERB entry, id is the verb's number and code is the string id of its menu
            // text. If a derived class and its base both define verb 1, the derived entry is met
            // first and the base's is skipped.
            if (e.message == WM_OLEVERB && !listed(e.id)) verbs.push_back({e.id, name(e.code), 0, kOnMenu});
        }
    }
    if (!listed(com::OLEIVERB_PROPERTIES))
        verbs.push_back({com::OLEIVERB_PROPERTIES, name(AFX_IDS_VERB_PROPERTIES), 0, kOnMenu});
    return verbs;
}

com::HRESULT STDMETHODCALLTYPE COleControl::EnumVerbs(std::vector<com::OLEVERB>* verbs) {
    if (verbs == nullptr) return com::E_POINTER;
    *verbs = GetVerbs();
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::SetExtent(std::uint32_t aspect, const com::SIZEL* size) {
    if (size == nullptr) return com::E_POINTER;
    if (aspect != com::DVASPECT_CONTENT) return com::E_FAIL;
    // The size is only remembered for GetExtent; the in-place window follows SetObjectRects
    // instead.
    m_sizeExtent = *size;
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::GetExtent(std::uint32_t aspect, com::SIZEL* size) {
    if (size == nullptr) return com::E_POINTER;
    if (aspect != com::DVASPECT_CONTENT) return com::E_FAIL;
    *size = m_sizeExtent;
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::Close(std::uint32_t) {
    // There is nothing to save: the control's properties never change.
    InPlaceDeactivate();
    // Set only after InPlaceDeactivate, which does nothing below InPlaceActive: with Loaded set
    // earlier, the window and the site would stay held.
    m_state = OleState::Loaded;
    return com::S_OK;
}

// ---- in-place activation -----------------------------------------------------------------------------

com::HRESULT COleControl::InPlaceActivate(bool uiActivate) {
    // The comparison relies on the order of OleState, with UIActive above InPlaceActive. An active
    // control keeps its site and window and at most gains the user interface.
    if (m_state >= OleState::InPlaceActive) return uiActivate ? UIActivate() : com::S_OK;
    if (m_pClientSite == nullptr) return com::E_UNEXPECTED;
    std::unique_ptr<InPlaceSite> site = ConnectInPlaceSite();
    // The test is for S_OK itself because S_FALSE, which means no, is a success code too.
    if (site == nullptr || site->CanInPlaceActivate() != com::S_OK) return com::OLE_E_NOT_INPLACEACTIVE;
    if (const com::HRESULT hr = site->OnInPlaceActivate(); com::FAILED(hr)) return hr;
    com::WindowHandle parent = 0;
    CRect position, clip;
    com::HRESULT hr = site->GetWindow(&parent);
    if (com::SUCCEEDED(hr)) hr = site->GetWindowContext(&position, &clip);
    if (com::SUCCEEDED(hr) && (parent == 0 || !CreateInPlaceWindow(parent, position))) hr = com::E_FAIL;
    // The site has already accepted OnInPlaceActivate, so a failure after it is balanced with
    // OnInPlaceDeactivate. The members are not set yet: m_state keeps its old value and the local
    // site object is freed on return.
    if (com::FAILED(hr)) {
        site->OnInPlaceDeactivate();
        return hr;
    }
    // The members are set before UIActivate, which calls through m_pInPlaceSite. If the site
    // refuses there, its error is returned but the control stays in-place active with its window.
    m_pInPlaceSite = std::move(site);
    m_rcPos = position;
    m_state = OleState::InPlaceActive;
    return uiActivate ? UIActivate() : com::S_OK;
}

// Needs m_pInPlaceSite, so the control must be in-place active already. The state rises only once
// the site agrees; after a refusal a later call can try again.
com::HRESULT COleControl::UIActivate() {
    if (m_state == OleState::UIActive) return com::S_OK;
    if (const com::HRESULT hr = m_pInPlaceSite->OnUIActivate(); com::FAILED(hr)) return hr;
    m_state = OleState::UIActive;
    return com::S_OK;
}

com::HRESULT COleControl::UIDeactivate() {
    if (m_state != OleState::UIActive) return com::S_OK;
    // The state drops before the site is told, so a nested call from the site returns at once
    // instead of sending the notice twice.
    m_state = OleState::InPlaceActive;
    m_pInPlaceSite->OnUIDeactivate();
    return com::S_OK;
}

// Undoes the activation in reverse: the user interface, then the window, then the site. Below
// InPlaceActive there is nothing to undo, so a repeated call just returns S_OK.
com::HRESULT COleControl::InPlaceDeactivate() {
    if (m_state < OleState::InPlaceActive) return com::S_OK;
    UIDeactivate();
    DestroyInPlaceWindow();
    m_state = OleState::Running;
    // The local keeps the site object alive until its last notice has returned. By then m_state is
    // Running, so a nested call from the site ends at the first check and does not reach the
    // emptied member.
    const std::unique_ptr<InPlaceSite> site = std::move(m_pInPlaceSite);
    site->OnInPlaceDeactivate();
    return com::S_OK;
}

com::HRESULT COleControl::SetObjectRects(const CRect& position) {
    // The position is kept even when there is no window to move.
    m_rcPos = position;
    if (m_hInPlaceWnd != 0) MoveInPlaceWindow(position);
    return com::S_OK;
}

// Drops the window, the in-place site and the event sinks without sending the site a deactivation
// notice; m_pClientSite and m_state are left as they are. Releasing a sink balances the reference
// AdviseEvents got from QueryInterface.
void COleControl::ReleaseContainerState() {
    if (m_hInPlaceWnd != 0) DestroyInPlaceWindow();
    m_pInPlaceSite.reset();
    for (const auto& [cookie, sink] : m_sinks) sink->Release();
    m_sinks.clear();
}

// ---- persistence ------------------------------------------------------------------------------------

void COleControl::ExchangeLoaded(std::uint32_t version) {
    ModuleStateGuard guard(m_pModuleState);
    CPropExchange px(true, version);
    DoPropExchange(&px);
    // Cleared after the exchange, so that changes made while loading do not count as
    // modifications.
    m_bModified = false;
    // Only a Loaded control moves on to Running; one that is already active keeps its state when
    // it is loaded again.
    if (m_state == OleState::Loaded) m_state = OleState::Running;
}

std::uint32_t COleControl::ExchangeSaved(bool clearDirty) {
    ModuleStateGuard guard(m_pModuleState);
    CPropExchange px(false);
    DoPropExchange(&px);
    if (clearDirty) m_bModified = false;
    // Read after the exchange, because DoPropExchange receives px by pointer and can set its
    // version.
    return px.GetVersion();
}

com::HRESULT COleControl::InitNew() {
    {
        ModuleStateGuard guard(m_pModuleState);
        // The reset comes before the exchange, so it cannot undo what the exchange loads.
        OnResetState();
    }
    ExchangeLoaded(0);
    return com::S_OK;
}

com::HRESULT COleControl::LoadState(std::span<const std::uint8_t> bytes) {
    // Too few bytes fail before anything in the control changes; bytes beyond the version are
    // ignored.
    if (bytes.size() < kStateSize) return com::STG_E_READFAULT;
    // The version is stored lowest byte first: 2, 0, 1, 0 gives 0x00010002, or 65538. The top byte
    // is made unsigned before its shift, since as an int a value of 0x80 or more would run into
    // the sign bit.
    ExchangeLoaded(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24);
    return com::S_OK;
}

std::vector<std::uint8_t> COleControl::SaveState(bool clearDirty) {
    const std::uint32_t v = ExchangeSaved(clearDirty);
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// A bag names no version: the properties load as the current version's.
com::HRESULT COleControl::LoadFromPropertyBag() {
    ExchangeLoaded(0);
    return com::S_OK;
}

com::HRESULT COleControl::SaveToPropertyBag(bool clearDirty) {
    ExchangeSaved(clearDirty);
    return com::S_OK;
}

// ---- events and class information ----------------------------------------------------------------------

com::HRESULT COleControl::AdviseEvents(com::IUnknown* sink, com::DWORD* cookie) {
    if (cookie == nullptr) return com::E_POINTER;
    *cookie = 0;
    if (sink == nullptr) return com::E_POINTER;
    void* events = nullptr;
    // The sink is asked for the control's event interface, and for IDispatch only if that fails.
    // The successful query leaves a reference that m_sinks owns until UnadviseEvents or
    // ReleaseContainerState gives it back. On refusal the cookie stays 0.
    if (m_piidEvents == nullptr ||
        (com::FAILED(sink->QueryInterface(*m_piidEvents, &events)) &&
         com::FAILED(sink->QueryInterface(com::IID_IDispatch, &events))) ||
        events == nullptr)
        return com::CONNECT_E_CANNOTCONNECT;
    *cookie = m_dwNextCookie++;
    m_sinks.emplace_back(*cookie, static_cast<com::IUnknown*>(events));
    return com::S_OK;
}

com::HRESULT COleControl::UnadviseEvents(com::DWORD cookie) {
    const auto it =
        std::find_if(m_sinks.begin(), m_sinks.end(), [cookie](const auto& s) { return s.first == cookie; });
    if (it == m_sinks.end()) return com::CONNECT_E_NOCONNECTION;
    com::IUnknown* sink = it->second;
    // The entry leaves the list before the release, so a sink that calls back meanwhile cannot
    // find it again. The pointer was copied first because erase invalidates the iterator.
    m_sinks.erase(it);
    sink->Release();
    return com::S_OK;
}

// Freezes are counted: two freezes and one thaw leave the count at 1. A surplus thaw is ignored,
// so the count cannot fall below zero.
com::HRESULT COleControl::FreezeEvents(BOOL freeze) {
    if (freeze) {
        ++m_nFreezeEvents;
    } else if (m_nFreezeEvents > 0) {
        --m_nFreezeEvents;
    }
    return com::S_OK;
}

// Looks up the control's class id in its type library. The base versions of GetClassID and
// GetTypeLib return E_NOTIMPL, so a class must override both; until then the caller gets that
// error and a null info.
com::HRESULT COleControl::GetClassInfo(com::ITypeInfo** info) {
    if (info == nullptr) return com::E_POINTER;
    *info = nullptr;
    ModuleStateGuard guard(m_pModuleState);
    com::CLSID clsid{};
    if (const com::HRESULT hr = GetClassID(&clsid); com::FAILED(hr)) return hr;
    com::ITypeLib* lib = nullptr;
    if (const com::HRESULT hr = GetTypeLib(0, &lib); com::FAILED(hr)) return hr;
    const com::HRESULT hr = lib->GetTypeInfoOfGuid(clsid, info);
    // Gives back the reference from GetTypeLib whether or not the lookup succeeded.
    lib->Release();
    return hr;
}

com::HRESULT COleControl::GetClassGUID(com::DWORD kind, com::GUID* guid) const {
    if (guid == nullptr) return com::E_POINTER;
    *guid = {};
    // Only the default event interface can be asked for, the same one the connection point offers.
    // Otherwise the caller gets a zeroed guid with the error.
    if (kind != com::GUIDKIND_DEFAULT_SOURCE_DISP_IID || m_piidEvents == nullptr) return com::E_INVALIDARG;
    *guid = *m_piidEvents;
    return com::S_OK;
}

// ---- the platform's interfaces -----------------------------------------------------------------------

namespace {
CRect FromRect(const com::RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}
}  // namespace

com::HRESULT STDMETHODCALLTYPE COleControl::XInPlaceObject::GetWindow(com::WindowHandle* window) {
    if (window == nullptr) return com::E_POINTER;
    *window = c_->m_hInPlaceWnd;
    return *window != 0 ? com::S_OK : com::E_FAIL;
}

com::HRESULT STDMETHODCALLTYPE COleControl::XInPlaceObject::SetObjectRects(const com::RECT* position,
                                                                           const com::RECT*) {
    if (position == nullptr) return com::E_POINTER;
    // The second rectangle, the clip, is not used.
    return c_->SetObjectRects(FromRect(*position));
}

com::HRESULT STDMETHODCALLTYPE COleControl::XInPlaceActiveObject::GetWindow(com::WindowHandle* window) {
    if (window == nullptr) return com::E_POINTER;
    *window = c_->m_hInPlaceWnd;
    return *window != 0 ? com::S_OK : com::E_FAIL;
}

com::HRESULT STDMETHODCALLTYPE COleControl::XPersistStreamInit::GetClassID(com::CLSID* clsid) {
    if (clsid == nullptr) return com::E_POINTER;
    return c_->GetClassID(clsid);
}

com::HRESULT STDMETHODCALLTYPE COleControl::XPersistStreamInit::Load(com::IStream* stream) {
    if (stream == nullptr) return com::E_POINTER;
    std::uint8_t bytes[kStateSize] = {};
    com::ULONG read = 0;
    // A short read fails even when Read reports success, so LoadState is not given a partly filled
    // buffer.
    if (com::FAILED(stream->Read(bytes, sizeof bytes, &read)) || read != sizeof bytes)
        return com::STG_E_READFAULT;
    return c_->LoadState(bytes);
}

com::HRESULT STDMETHODCALLTYPE COleControl::XPersistStreamInit::Save(com::IStream* stream, BOOL clearDirty) {
    if (stream == nullptr) return com::E_POINTER;
    const std::vector<std::uint8_t> bytes = c_->SaveState(clearDirty != 0);
    com::ULONG written = 0;
    const com::HRESULT hr = stream->Write(bytes.data(), static_cast<com::ULONG>(bytes.size()), &written);
    if (com::FAILED(hr)) return hr;
    return written == bytes.size() ? com::S_OK : com::E_FAIL;
}

com::HRESULT STDMETHODCALLTYPE COleControl::XPersistStreamInit::GetSizeMax(std::uint64_t* size) {
    if (size == nullptr) return com::E_POINTER;
    *size = kStateSize;
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::XPersistPropertyBag::GetClassID(com::CLSID* clsid) {
    if (clsid == nullptr) return com::E_POINTER;
    return c_->GetClassID(clsid);
}

com::HRESULT STDMETHODCALLTYPE COleControl::XPersistPropertyBag::Load(com::IPropertyBag* bag) {
    if (bag == nullptr) return com::E_POINTER;
    return c_->LoadFromPropertyBag();
}

com::HRESULT STDMETHODCALLTYPE COleControl::XPersistPropertyBag::Save(com::IPropertyBag* bag, BOOL clearDirty,
                                                                      BOOL) {
    if (bag == nullptr) return com::E_POINTER;
    return c_->SaveToPropertyBag(clearDirty != 0);
}

com::HRESULT STDMETHODCALLTYPE COleControl::XConnectionPoint::QueryInterface(com::REFIID iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    // The connection point answers for its own interfaces only and does not forward other requests
    // to the control.
    if (iid != com::IID_IUnknown && iid != com::IID_IConnectionPoint) return com::E_NOINTERFACE;
    *object = static_cast<com::IConnectionPoint*>(this);
    AddRef();
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE COleControl::XConnectionPoint::GetConnectionInterface(com::IID* iid) {
    if (iid == nullptr) return com::E_POINTER;
    if (c_->m_piidEvents == nullptr) return com::E_UNEXPECTED;
    *iid = *c_->m_piidEvents;
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE
COleControl::XConnectionPointContainer::EnumConnectionPoints(std::vector<com::IConnectionPoint*>* points) {
    if (points == nullptr) return com::E_POINTER;
    points->clear();
    // Without an event interface the list is empty, which is not an error. Otherwise its one point
    // carries a reference for the caller to release.
    if (c_->m_piidEvents == nullptr) return com::S_OK;
    c_->m_xConnectionPoint.AddRef();
    points->push_back(&c_->m_xConnectionPoint);
    return com::S_OK;
}

com::HRESULT STDMETHODCALLTYPE
COleControl::XConnectionPointContainer::FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) {
    if (point == nullptr) return com::E_POINTER;
    *point = nullptr;
    // The null test must come first, because the comparison dereferences m_piidEvents.
    if (c_->m_piidEvents == nullptr || iid != *c_->m_piidEvents) return com::CONNECT_E_NOCONNECTION;
    c_->m_xConnectionPoint.AddRef();
    *point = &c_->m_xConnectionPoint;
    return com::S_OK;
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
    // Searches from the most derived map to the base, so a derived entry hides a base entry with
    // the same id.
    for (const DispatchMap* map = GetDispatchMap(); map != nullptr; map = map->base) {
        for (const DispEntry& e : map->entries) {
            if (e.dispid == id) return &e;
        }
    }
    return nullptr;
}

com::HRESULT COleControl::InvokeMethod(com::DISPID id, com::WORD flags, com::UINT argCount) {
    const DispEntry* e = FindDispEntry(id);
    // Only methods without parameters can be called. A known id asked for without DISPATCH_METHOD
    // counts as not found, and a single argument is refused before the thunk runs.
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
    // Describes the primary interface, whereas GetClassInfo describes the class itself.
    const com::HRESULT hr = lib->GetTypeInfoOfGuid(*c_->m_piidPrimary, info);
    lib->Release();
    return hr;
}

}  // namespace ui
