#pragma once
// Control hosting: the control base class (reference counted, embedded through IOleObject, verbs
// routed through the message map) and the class factory that creates controls by run-time class.
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "com/dispatch.h"
#include "com/ole.h"
#include "gdi/gdi.h"
#include "ui/registration.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace ui {

// A rectangle by its edges, as drawing takes it.
struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Swaps the edges where needed so that left <= right and top <= bottom.
    void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    friend bool operator==(const CRect&, const CRect&) = default;
};

// A device context handle of platform/gdi, as the framework passes it to drawing code.
class CDC {
  public:
    explicit CDC(gdi::HDC dc) : m_hDC(dc) {}
    gdi::HDC m_hDC;
};

// Persistent properties: which way they go and with which version.
class CPropExchange {
  public:
    explicit CPropExchange(bool loading, std::uint32_t version = 0)
        : m_bLoading(loading), m_dwVersion(version) {}
    bool IsLoading() const { return m_bLoading; }
    std::uint32_t GetVersion() const { return m_dwVersion; }
    // Saving writes defaultVersion when convert is set; loading gives the stored version.
    void ExchangeVersion(std::uint32_t& loadedVersion, std::uint32_t defaultVersion, BOOL convert) {
        if (m_bLoading) {
            loadedVersion = m_dwVersion != 0 ? m_dwVersion : defaultVersion;
        } else {
            m_dwVersion = convert ? defaultVersion : loadedVersion;
        }
    }

  private:
    bool m_bLoading;
    std::uint32_t m_dwVersion;
};

class COleControl;

// The methods a control offers through IDispatch, by name and DISPID.
struct DispEntry {
    const char* name;
    com::DISPID dispid;
    void (*thunk)(COleControl& control);
};
struct DispatchMap {
    const DispatchMap* base;
    std::span<const DispEntry> entries;
};
template <auto Fn>
constexpr DispEntry DispMethod(const char* name, com::DISPID dispid) {
    return {name, dispid, [](COleControl& c) { (static_cast<detail::ClassOf<Fn>&>(c).*Fn)(); }};
}

class COleControl : public CWnd, public com::IOleObject {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    COleControl();
    ~COleControl() override;

    // IUnknown
    com::HRESULT STDMETHODCALLTYPE QueryInterface(com::REFIID iid, void** object) override;
    com::ULONG STDMETHODCALLTYPE AddRef() override;
    com::ULONG STDMETHODCALLTYPE Release() override;
    // IOleObject
    com::HRESULT STDMETHODCALLTYPE SetClientSite(com::IOleClientSite* site) override;
    com::HRESULT STDMETHODCALLTYPE GetClientSite(com::IOleClientSite** site) override;
    // Runs the verb through the message map, in the control's module state; without an entry,
    // OLEIVERB_PROPERTIES falls back to OnProperties, OLEIVERB_INPLACEACTIVATE activates the control in
    // place, and OLEIVERB_PRIMARY, OLEIVERB_SHOW and OLEIVERB_UIACTIVATE activate it and its user interface.
    com::HRESULT STDMETHODCALLTYPE DoVerb(std::int32_t verb) override;
    com::HRESULT STDMETHODCALLTYPE EnumVerbs(std::vector<com::OLEVERB>* verbs) override;
    com::HRESULT STDMETHODCALLTYPE SetExtent(std::uint32_t aspect, const com::SIZEL* size) override;
    com::HRESULT STDMETHODCALLTYPE GetExtent(std::uint32_t aspect, com::SIZEL* size) override;
    com::HRESULT STDMETHODCALLTYPE Close(std::uint32_t saveOption) override;

    // The client site the container gave, without a new reference; null before SetClientSite.
    com::IOleClientSite* GetClientSite() const { return m_pClientSite; }

    // The Properties verb; the base shows nothing and answers FALSE.
    virtual BOOL OnProperties(void* message, HWND parent, const Rect* rect);

    // Painting: the container's device context and the control's bounds; the base paints nothing.
    virtual void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid);
    virtual void DoPropExchange(CPropExchange* px);
    virtual void OnResetState() {}
    virtual com::HRESULT GetClassID(com::CLSID* clsid);
    virtual UINT GetUserTypeNameID() { return 0; }
    virtual std::uint32_t GetMiscStatus() { return 0; }
    // Automation: the number of type infos and the type library they come from.
    virtual UINT GetTypeInfoCount() { return 0; }
    virtual com::HRESULT GetTypeLib(com::LCID lcid, com::ITypeLib** lib);
    virtual const DispatchMap* GetDispatchMap() const { return &kDispatchMap; }
    // Runs the dispatch map's method id, in the control's module state, for IDispatch::Invoke with flags
    // and argCount arguments: DISP_E_MEMBERNOTFOUND for no such method (or no DISPATCH_METHOD in flags),
    // DISP_E_BADPARAMCOUNT for any argument (the methods take none).
    com::HRESULT InvokeMethod(com::DISPID id, com::WORD flags, com::UINT argCount);
    // The persisted property-set version that DoPropExchange last exchanged.
    std::uint32_t m_dwVersionLoaded = 0;
    void ExchangeVersion(CPropExchange* px, std::uint32_t defaultVersion, BOOL convert = TRUE) {
        px->ExchangeVersion(m_dwVersionLoaded, defaultVersion, convert);
    }

    // Interfaces beyond IUnknown and IOleObject that a derived control offers.
    virtual com::HRESULT QueryExtraInterface(com::REFIID, void** object) {
        *object = nullptr;
        return com::E_NOINTERFACE;
    }

    // The control's dispatch and event interfaces.
    void InitializeIIDs(const com::IID* dispatch, const com::IID* events) {
        m_piidPrimary = dispatch;
        m_piidEvents = events;
    }
    const com::IID* GetPrimaryIID() const { return m_piidPrimary; }
    const com::IID* GetEventIID() const { return m_piidEvents; }

    ModuleState* m_pModuleState;

    static const DispatchMap kDispatchMap;

    // ---- what a container drives: shared by both backends, whose interfaces map onto it ----

    // Loaded (created, or closed), running (initialised or loaded from a stream or bag), in-place active
    // (its window is a child of the site's window) and UI active (the site has been told it owns the UI).
    enum class OleState { Loaded, Running, InPlaceActive, UIActive };
    OleState GetOleState() const { return m_state; }
    // The control's window while it is in-place active, else 0; and its position in the site's window.
    com::WindowHandle GetInPlaceWindow() const { return m_hInPlaceWnd; }
    const CRect& GetPositionRect() const { return m_rcPos; }

    // The verbs a container lists: OLEIVERB_PRIMARY, SHOW, INPLACEACTIVATE and UIACTIVATE, then the verbs
    // of the message maps (Properties among them), each named by its verb-name string.
    std::vector<com::OLEVERB> GetVerbs() const;
    // Activation through the client site's in-place site: CanInPlaceActivate, OnInPlaceActivate,
    // GetWindow, GetWindowContext, the window created at the position rectangle, then (uiActivate)
    // OnUIActivate. S_OK when already so active.
    com::HRESULT InPlaceActivate(bool uiActivate);
    // OnUIDeactivate; the control stays in-place active.
    com::HRESULT UIDeactivate();
    // UIDeactivate, the window destroyed, OnInPlaceDeactivate; the control is running again.
    com::HRESULT InPlaceDeactivate();
    // Moves the control's window, when there is one, to the position rectangle (the site's pixels).
    com::HRESULT SetObjectRects(const CRect& position);

    // Persistence. The stream holds the property-set version as four little-endian bytes; the property
    // bag holds nothing, as the control has no properties of its own. Each runs DoPropExchange.
    com::HRESULT InitNew();
    com::HRESULT LoadState(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> SaveState(bool clearDirty);
    static constexpr std::uint32_t kStateSize = 4;
    com::HRESULT LoadFromPropertyBag();
    com::HRESULT SaveToPropertyBag(bool clearDirty);
    // S_OK when the properties changed since they were last loaded or saved, else S_FALSE.
    com::HRESULT IsDirty() const { return m_bModified ? com::S_OK : com::S_FALSE; }

    // The event interface's connection point: each sink is held with the event interface (or
    // IDispatch) it answers for, until Unadvise or the control's end.
    com::HRESULT AdviseEvents(com::IUnknown* sink, com::DWORD* cookie);
    com::HRESULT UnadviseEvents(com::DWORD cookie);
    std::size_t GetEventSinkCount() const { return m_sinks.size(); }
    // FreezeEvents counts; events are held while the count is above 0.
    com::HRESULT FreezeEvents(BOOL freeze);
    bool AreEventsFrozen() const { return m_nFreezeEvents > 0; }
    // The coclass's type info from the type library, and the event interface as the default source.
    com::HRESULT GetClassInfo(com::ITypeInfo** info);
    com::HRESULT GetClassGUID(com::DWORD kind, com::GUID* guid) const;

    // The container's in-place site, as the activation above speaks to it; each backend adapts its
    // system's (or the platform's) IOleInPlaceSite to it.
    class InPlaceSite {
      public:
        virtual ~InPlaceSite() = default;
        virtual com::HRESULT CanInPlaceActivate() = 0;
        virtual com::HRESULT OnInPlaceActivate() = 0;
        virtual com::HRESULT GetWindow(com::WindowHandle* window) = 0;
        virtual com::HRESULT GetWindowContext(CRect* position, CRect* clip) = 0;
        virtual com::HRESULT OnUIActivate() = 0;
        virtual com::HRESULT OnUIDeactivate() = 0;
        virtual com::HRESULT OnInPlaceDeactivate() = 0;
    };

  private:
    // ---- what each backend provides (its olecontrol.cpp) ----
    // The client site's in-place site, or null when it offers none.
    std::unique_ptr<InPlaceSite> ConnectInPlaceSite();
    // The control's window as a child of parent at position, painted with OnDraw; false when the system
    // refuses it.
    bool CreateInPlaceWindow(com::WindowHandle parent, const CRect& position);
    void MoveInPlaceWindow(const CRect& position);
    void DestroyInPlaceWindow();
    // The control's end: its window goes, the in-place site and the event sinks are released.
    void ReleaseContainerState();

    com::HRESULT UIActivate();
    // DoPropExchange loading the given stored version (0: none, the default), or saving; the control is
    // then running and not dirty (saving: when clearDirty is set). Saving answers the version written.
    void ExchangeLoaded(std::uint32_t version);
    std::uint32_t ExchangeSaved(bool clearDirty);

    OleState m_state = OleState::Loaded;
    std::unique_ptr<InPlaceSite> m_pInPlaceSite;
    com::WindowHandle m_hInPlaceWnd = 0;
    CRect m_rcPos;
    com::SIZEL m_sizeExtent{794, 794};  // 30 pixels at 96 dpi, in HIMETRIC
    bool m_bModified = false;
    int m_nFreezeEvents = 0;
    std::vector<std::pair<com::DWORD, com::IUnknown*>> m_sinks;
    com::DWORD m_dwNextCookie = 1;

    // IDispatch and IViewObject as parts of the control, sharing its reference count.
    class XDispatch : public com::InterfacePart<com::IDispatch, COleControl> {
      public:
        explicit XDispatch(COleControl* c) : InterfacePart(*c), c_(c) {}
        com::HRESULT STDMETHODCALLTYPE GetTypeInfoCount(com::UINT* count) override;
        com::HRESULT STDMETHODCALLTYPE GetTypeInfo(com::UINT index, com::LCID lcid,
                                                   com::ITypeInfo** info) override;
        com::HRESULT STDMETHODCALLTYPE GetIDsOfNames(com::REFIID iid, const char* const* names,
                                                     com::UINT count, com::LCID lcid,
                                                     com::DISPID* ids) override;
        com::HRESULT STDMETHODCALLTYPE Invoke(com::DISPID id, com::REFIID iid, com::LCID lcid,
                                              com::WORD flags, com::DISPPARAMS* params, com::VARIANT* result,
                                              void* excepInfo, com::UINT* argErr) override;

      private:
        COleControl* c_;
    };
    class XViewObject : public com::InterfacePart<com::IViewObject, COleControl> {
      public:
        explicit XViewObject(COleControl* c) : InterfacePart(*c), c_(c) {}
        com::HRESULT STDMETHODCALLTYPE Draw(void* hdc, int left, int top, int right, int bottom) override;

      private:
        COleControl* c_;
    };
    // The platform's in-place, control, persistence, class-information and connection-point interfaces.
    class XInPlaceObject : public com::InterfacePart<com::IOleInPlaceObject, COleControl> {
      public:
        explicit XInPlaceObject(COleControl* c) : InterfacePart(*c), c_(c) {}
        com::HRESULT STDMETHODCALLTYPE GetWindow(com::WindowHandle* window) override;
        com::HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return c_->InPlaceDeactivate(); }
        com::HRESULT STDMETHODCALLTYPE UIDeactivate() override { return c_->UIDeactivate(); }
        com::HRESULT STDMETHODCALLTYPE SetObjectRects(const com::RECT* position,
                                                      const com::RECT* clip) override;

      private:
        COleControl* c_;
    };
    class XInPlaceActiveObject : public com::InterfacePart<com::IOleInPlaceActiveObject, COleControl> {
      public:
        explicit XInPlaceActiveObject(COleControl* c) : InterfacePart(*c), c_(c) {}
        com::HRESULT STDMETHODCALLTYPE GetWindow(com::WindowHandle* window) override;
        com::HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return com::S_OK; }
        com::HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return com::S_OK; }

      private:
        COleControl* c_;
    };
    class XOleControl : public com::InterfacePart<com::IOleControl, COleControl> {
      public:
        explicit XOleControl(COleControl* c) : InterfacePart(*c), c_(c) {}
        com::HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(com::DISPID) override { return com::S_OK; }
        com::HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override { return c_->FreezeEvents(freeze); }

      private:
        COleControl* c_;
    };
    class XPersistStreamInit : public com::InterfacePart<com::IPersistStreamInit, COleControl> {
      public:
        explicit XPersistStreamInit(COleControl* c) : InterfacePart(*c), c_(c) {}
        com::HRESULT STDMETHODCALLTYPE GetClassID(com::CLSID* clsid) override;
        com::HRESULT STDMETHODCALLTYPE IsDirty() override { return c_->IsDirty(); }
        com::HRESULT STDMETHODCALLTYPE Load(com::IStream* stream) override;
        com::HRESULT STDMETHODCALLTYPE Save(com::IStream* stream, BOOL clearDirty) override;
        com::HRESULT STDMETHODCALLTYPE GetSizeMax(std::uint64_t* size) override;
        com::HRESULT STDMETHODCALLTYPE InitNew() override { return c_->InitNew(); }

      private:
        COleControl* c_;
    };
    class XPersistPropertyBag : public com::InterfacePart<com::IPersistPropertyBag, COleControl> {
      public:
        explicit XPersistPropertyBag(COleControl* c) : InterfacePart(*c), c_(c) {}
        com::HRESULT STDMETHODCALLTYPE GetClassID(com::CLSID* clsid) override;
        com::HRESULT STDMETHODCALLTYPE InitNew() override { return c_->InitNew(); }
        com::HRESULT STDMETHODCALLTYPE Load(com::IPropertyBag* bag) override;
        com::HRESULT STDMETHODCALLTYPE Save(com::IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

      private:
        COleControl* c_;
    };
    class XProvideClassInfo : public com::InterfacePart<com::IProvideClassInfo2, COleControl> {
      public:
        explicit XProvideClassInfo(COleControl* c) : InterfacePart(*c), c_(c) {}
        com::HRESULT STDMETHODCALLTYPE GetClassInfo(com::ITypeInfo** info) override {
            return c_->GetClassInfo(info);
        }
        com::HRESULT STDMETHODCALLTYPE GetGUID(com::DWORD kind, com::GUID* guid) override {
            return c_->GetClassGUID(kind, guid);
        }

      private:
        COleControl* c_;
    };
    // The event interface's connection point: an object of its own (it answers QueryInterface for
    // IConnectionPoint) that shares the control's reference count.
    class XConnectionPoint : public com::IConnectionPoint {
      public:
        explicit XConnectionPoint(COleControl* c) : c_(c) {}
        com::HRESULT STDMETHODCALLTYPE QueryInterface(com::REFIID iid, void** object) override;
        com::ULONG STDMETHODCALLTYPE AddRef() override { return c_->AddRef(); }
        com::ULONG STDMETHODCALLTYPE Release() override { return c_->Release(); }
        com::HRESULT STDMETHODCALLTYPE GetConnectionInterface(com::IID* iid) override;
        com::HRESULT STDMETHODCALLTYPE Advise(com::IUnknown* sink, com::DWORD* cookie) override {
            return c_->AdviseEvents(sink, cookie);
        }
        com::HRESULT STDMETHODCALLTYPE Unadvise(com::DWORD cookie) override {
            return c_->UnadviseEvents(cookie);
        }

      private:
        COleControl* c_;
    };
    class XConnectionPointContainer : public com::InterfacePart<com::IConnectionPointContainer, COleControl> {
      public:
        explicit XConnectionPointContainer(COleControl* c) : InterfacePart(*c), c_(c) {}
        com::HRESULT STDMETHODCALLTYPE
        EnumConnectionPoints(std::vector<com::IConnectionPoint*>* points) override;
        com::HRESULT STDMETHODCALLTYPE FindConnectionPoint(com::REFIID iid,
                                                           com::IConnectionPoint** point) override;

      private:
        COleControl* c_;
    };

    // The dispatch map's entry of a DISPID, searched from the most derived class to its bases; null for
    // none.
    const DispEntry* FindDispEntry(com::DISPID id) const;

    XDispatch m_xDispatch{this};
    XViewObject m_xViewObject{this};
    XInPlaceObject m_xInPlaceObject{this};
    XInPlaceActiveObject m_xInPlaceActiveObject{this};
    XOleControl m_xOleControl{this};
    XPersistStreamInit m_xPersistStreamInit{this};
    XPersistPropertyBag m_xPersistPropertyBag{this};
    XProvideClassInfo m_xProvideClassInfo{this};
    XConnectionPoint m_xConnectionPoint{this};
    XConnectionPointContainer m_xConnectionPointContainer{this};
    com::ULONG m_refs = 1;
    const com::IID* m_piidPrimary = nullptr;
    const com::IID* m_piidEvents = nullptr;
    com::IOleClientSite* m_pClientSite = nullptr;
};

// Linux: what a control's in-place window shows (OnDraw's painting at the window's size); null for a
// window that is no control's.
const gdi::Bitmap* ControlWindowPicture(HWND hwnd);

class COleObjectFactory : public com::IClassFactory {
  public:
    // Registers the factory with module; objects are created from cls, which must derive from
    // COleControl and be dynamically creatable.
    COleObjectFactory(ModuleState& module, const com::CLSID& clsid, const CRuntimeClass* cls,
                      bool multipleInstances, const char* progId);
    ~COleObjectFactory();

    com::HRESULT STDMETHODCALLTYPE QueryInterface(com::REFIID iid, void** object) override;
    com::ULONG STDMETHODCALLTYPE AddRef() override;
    com::ULONG STDMETHODCALLTYPE Release() override;
    com::HRESULT STDMETHODCALLTYPE CreateInstance(com::IUnknown* outer, com::REFIID iid,
                                                  void** object) override;
    com::HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    const com::CLSID& GetClassID() const { return m_clsid; }
    const char* GetProgID() const { return m_progId; }
    ModuleState& GetModule() const { return m_module; }

    // Writes (register) or removes the class's registry entries; the base has none and answers TRUE.
    virtual BOOL UpdateRegistry(BOOL registering) {
        (void)registering;
        return TRUE;
    }
    // UpdateRegistry of every factory of the module; FALSE when one fails.
    static BOOL UpdateRegistryAll(ModuleState& module, BOOL registering);

    // The framework's class-object look-up and unload test over a module's factories.
    static com::HRESULT DllGetClassObject(ModuleState& module, com::REFCLSID clsid, com::REFIID iid,
                                          void** object);
    static com::HRESULT DllCanUnloadNow(const ModuleState& module);

  private:
    ModuleState& m_module;
    com::CLSID m_clsid;
    const CRuntimeClass* m_pRuntimeClass;
    bool m_bMultiInstance;
    const char* m_progId;
};

}  // namespace ui
