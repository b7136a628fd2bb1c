#pragma once
// Control hosting: the control base class (reference counted, embedded through IOleObject, verbs
// routed through the message map) and the class factory that creates controls by run-time class.
#include "com/unknown.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace ui {

class COleControl : public CWnd, public com::IOleObject {
public:
    COleControl();
    ~COleControl() override;

    const CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const MessageMap* GetMessageMap() const override { return &kMessageMap; }

    // IUnknown
    com::HRESULT QueryInterface(com::REFIID iid, void** object) override;
    com::ULONG AddRef() override;
    com::ULONG Release() override;
    // IOleObject
    com::HRESULT SetClientSite(com::IOleClientSite* site) override;
    com::HRESULT GetClientSite(com::IOleClientSite** site) override;
    // Runs the verb through the message map, in the control's module state; OLEIVERB_PROPERTIES falls
    // back to OnProperties.
    com::HRESULT DoVerb(std::int32_t verb) override;

    // The client site the container gave, without a new reference; null before SetClientSite.
    com::IOleClientSite* GetClientSite() const { return m_pClientSite; }

    // The Properties verb; the base shows nothing and answers FALSE.
    virtual BOOL OnProperties(void* message, HWND parent, const Rect* rect);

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

    static const CRuntimeClass kRuntimeClass;
    static const MessageMap kMessageMap;

private:
    com::ULONG m_refs = 1;
    const com::IID* m_piidPrimary = nullptr;
    const com::IID* m_piidEvents = nullptr;
    com::IOleClientSite* m_pClientSite = nullptr;
};

class COleObjectFactory : public com::IClassFactory {
public:
    // Registers the factory with module; objects are created from cls, which must derive from
    // COleControl and be dynamically creatable.
    COleObjectFactory(ModuleState& module, const com::CLSID& clsid, const CRuntimeClass* cls, bool multipleInstances,
                      const char* progId);
    ~COleObjectFactory();

    com::HRESULT QueryInterface(com::REFIID iid, void** object) override;
    com::ULONG AddRef() override;
    com::ULONG Release() override;
    com::HRESULT CreateInstance(com::IUnknown* outer, com::REFIID iid, void** object) override;
    com::HRESULT LockServer(BOOL lock) override;

    const com::CLSID& GetClassID() const { return m_clsid; }
    const char* GetProgID() const { return m_progId; }

    // The framework's class-object look-up and unload test over a module's factories.
    static com::HRESULT DllGetClassObject(ModuleState& module, com::REFCLSID clsid, com::REFIID iid, void** object);
    static com::HRESULT DllCanUnloadNow(const ModuleState& module);

private:
    ModuleState& m_module;
    com::CLSID m_clsid;
    const CRuntimeClass* m_pRuntimeClass;
    bool m_bMultiInstance;
    const char* m_progId;
};

}  // namespace ui
