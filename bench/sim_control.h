#pragma once
// The plug-in's control on a simulated node, created through its class factory and given the host's
// client site, with a test clock and a scripted display, for the headless benchmarks.
#include <ctime>

#include "control/rx4_3d5_ctrl.h"
#include "shell/client_site.h"
#include "ui/display.h"
#include "ui/loop.h"

struct SimControl {
    SimControl() {
        ui::SetClock(&clock);
        ui::SetDisplay(&display);
        void* factory = nullptr;
        ui::COleObjectFactory::DllGetClassObject(rx4::ModuleState(), rx4::CLSID_Rx4_3d5,
                                                 com::IID_IClassFactory, &factory);
        void* object = nullptr;
        static_cast<com::IClassFactory*>(factory)->CreateInstance(nullptr, com::IID_IOleObject, &object);
        control = static_cast<com::IOleObject*>(object);
        control->SetClientSite(&site);
    }
    ~SimControl() {
        control->Release();
        ui::SetDisplay(nullptr);
        ui::SetClock(nullptr);
    }
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    ui::TestClock clock;
    ui::ScriptedDisplay display;
    sim::SimNode node{"RX4 Room 101", [] { return ui::Millis(0); }, std::tm{}};
    shell::NodeLink link{node};
    shell::ClientSite site{link, shell::Offer::Both};
    com::IOleObject* control = nullptr;
};
