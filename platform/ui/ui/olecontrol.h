#pragma once
// Control hosting: the control base class (reference counted, embedded through IOleObject, verbs
// routed through the message map) and the class factory that creates controls by run-time class.
#include <span>

#include "com/dispatch.h"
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
    // Runs the verb through the message map, in the control's module state; OLEIVERB_PROPERTIES falls
    // back to OnProperties.
    com::HRESULT STDMETHODCALLTYPE DoVerb(std::int32_t verb) override;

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

  private:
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
    // The dispatch map's entry of a DISPID, searched from the most derived class to its bases; null for
    // none.
    const DispEntry* FindDispEntry(com::DISPID id) const;

    XDispatch m_xDispatch{this};
    XViewObject m_xViewObject{this};
    com::ULONG m_refs = 1;
    const com::IID* m_piidPrimary = nullptr;
    const com::IID* m_piidEvents = nullptr;
    com::IOleClientSite* m_pClientSite = nullptr;
};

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
