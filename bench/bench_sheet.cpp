// The headless sheet open: the control's Properties verb until the first tab is initialised and shows
// the node's name, then "Exit", against the simulated node through the host's client site.
#include <benchmark/benchmark.h>

#include "control/rx4_3d5_ctrl.h"
#include "shell/client_site.h"
#include "ui/display.h"
#include "ui/input.h"
#include "ui/loop.h"
#include "ui/window.h"

namespace {

void BM_SheetOpen(benchmark::State& state) {
    ui::TestClock clock;
    ui::ScriptedDisplay display;
    ui::SetClock(&clock);
    ui::SetDisplay(&display);
    sim::SimNode node("RX4 Room 101", [] { return ui::Millis(0); }, std::tm{});
    shell::NodeLink link(node);
    shell::ClientSite site(link, shell::Offer::Both);

    void* factory = nullptr;
    ui::COleObjectFactory::DllGetClassObject(rx4::ModuleState(), rx4::CLSID_Rx4_3d5, com::IID_IClassFactory, &factory);
    void* object = nullptr;
    static_cast<com::IClassFactory*>(factory)->CreateInstance(nullptr, com::IID_IOleObject, &object);
    auto* control = static_cast<com::IOleObject*>(object);
    control->SetClientSite(&site);

    std::string name;
    for (auto _ : state) {
        display.Then([&] {
            for (const ui::WindowRec* w : ui::AllWindows()) {
                if (w->id == 343) name = w->text;
            }
            for (ui::HWND sheet : ui::GetTopLevelWindows()) ui::input::Click(ui::FindChild(sheet, ui::IDOK));
        });
        control->DoVerb(com::OLEIVERB_PROPERTIES);
        link.ClearLog();
    }
    if (name != "RX4 Room 101") state.SkipWithError("the node name was not shown");
    control->Release();
    ui::SetDisplay(nullptr);
    ui::SetClock(nullptr);
}
BENCHMARK(BM_SheetOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
