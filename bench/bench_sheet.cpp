// The headless sheet open: the control's Properties verb until the first tab is initialised and shows
// the node's name, then "Exit", against the simulated node through the host's client site.
#include <benchmark/benchmark.h>

#include "sim_control.h"
#include "ui/input.h"
#include "ui/window.h"

namespace {

void BM_SheetOpen(benchmark::State& state) {
    SimControl sim;
    std::string name;
    for (auto _ : state) {
        sim.display.Then([&] {
            for (const ui::WindowRec* w : ui::AllWindows()) {
                if (w->id == 343) name = w->text;
            }
            for (ui::HWND sheet : ui::GetTopLevelWindows()) ui::input::Click(ui::FindChild(sheet, ui::IDOK));
        });
        sim.control->DoVerb(com::OLEIVERB_PROPERTIES);
        sim.link.ClearLog();
    }
    if (name != "RX4 Room 101") state.SkipWithError("the node name was not shown");
}
BENCHMARK(BM_SheetOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
