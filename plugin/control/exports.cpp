// The module's exports. Each switches to the module's own framework state first.
#include "control/rx4_3d5_ctrl.h"

// C linkage keeps the names unmangled, so that a loader can look them up by name; default
// visibility exports them even from a build that hides its symbols.
#define RX4_EXPORT extern "C" __attribute__((visibility("default")))

RX4_EXPORT com::HRESULT DllGetClassObject(com::REFCLSID clsid, com::REFIID iid, void** object) {
    ui::ModuleStateGuard guard(&rx4::ModuleState());
    return ui::COleObjectFactory::DllGetClassObject(rx4::ModuleState(), clsid, iid, object);
}

RX4_EXPORT com::HRESULT DllCanUnloadNow() {
    ui::ModuleStateGuard guard(&rx4::ModuleState());
    return ui::COleObjectFactory::DllCanUnloadNow(rx4::ModuleState());
}

RX4_EXPORT com::HRESULT DllRegisterServer() {
    // The state switch happens inside rx4::RegisterServer, so no guard is needed here.
    return rx4::RegisterServer();
}

RX4_EXPORT com::HRESULT DllUnregisterServer() {
    return rx4::UnregisterServer();
}
