// The module's exports. Each switches to the module's own framework state first. They are called as COM
// calls them (STDMETHODCALLTYPE: __stdcall on 32-bit Windows), by their plain names.
#include "control/rx4_3d5_ctrl.h"

// C linkage keeps the names unmangled, so that a loader can look them up by name; default
// visibility exports them even from a build that hides its symbols.
#define RX4_EXPORT extern "C" __attribute__((visibility("default")))

RX4_EXPORT com::HRESULT STDMETHODCALLTYPE DllGetClassObject(com::REFCLSID clsid, com::REFIID iid,
                                                            void** object) {
    ui::ModuleStateGuard guard(&rx4::ModuleState());
    return ui::COleObjectFactory::DllGetClassObject(rx4::ModuleState(), clsid, iid, object);
}

RX4_EXPORT com::HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    ui::ModuleStateGuard guard(&rx4::ModuleState());
    return ui::COleObjectFactory::DllCanUnloadNow(rx4::ModuleState());
}

RX4_EXPORT com::HRESULT STDMETHODCALLTYPE DllRegisterServer() {
    return rx4::RegisterServer();
}

RX4_EXPORT com::HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
    return rx4::UnregisterServer();
}
