#pragma once
// The plug-in's control created through the module's class factory, as a host creates it.
#include <gtest/gtest.h>

#include "control/rx4_3d5_ctrl.h"

// A new control with one reference, given site as its client site when site is not null.
inline com::IOleObject* CreateRx4Control(com::IOleClientSite* site) {
    void* factory = nullptr;
    EXPECT_EQ(ui::COleObjectFactory::DllGetClassObject(rx4::ModuleState(), rx4::CLSID_Rx4_3d5,
                                                       com::IID_IClassFactory, &factory),
              com::S_OK);
    void* object = nullptr;
    EXPECT_EQ(
        static_cast<com::IClassFactory*>(factory)->CreateInstance(nullptr, com::IID_IOleObject, &object),
        com::S_OK);
    auto* control = static_cast<com::IOleObject*>(object);
    if (control != nullptr && site != nullptr) control->SetClientSite(site);
    return control;
}
