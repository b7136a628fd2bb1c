// Headless timings of the tabs' Write buttons against the simulated node through the host's client
// site: each iteration is one click, with every read and write it makes to the node.
#include <benchmark/benchmark.h>

#include "sim_control.h"
#include "ui/input.h"
#include "ui/window.h"

namespace {

// Opens the sheet on a simulated node, chooses tab `tab`, then clicks control `button` of the page once
// per iteration; `prepare` runs before each click (untimed) and `check` once at the end.
void ClickOnTab(benchmark::State& state, int tab, int button, const std::function<void(int)>& prepare,
                const std::function<std::string(const sim::SimNode&)>& check) {
    SimControl sim;
    sim.display.Then([&] {
        const ui::HWND sheet = ui::GetTopLevelWindows().front();
        ui::input::SelectTab(sheet, tab);
        ui::HWND page = 0;
        for (ui::HWND h : ui::GetChildren(sheet)) {
            if (ui::GetWindow(h)->kind == ui::WindowKind::Page && ui::GetWindow(h)->visible) page = h;
        }
        const ui::HWND target = ui::FindChild(page, button);
        int i = 0;
        for (auto _ : state) {
            state.PauseTiming();
            prepare(i++);
            sim.link.ClearLog();
            state.ResumeTiming();
            if (const std::string err = ui::input::Click(target); !err.empty())
                state.SkipWithError(err.c_str());
        }
        if (const std::string err = check(sim.node); !err.empty()) state.SkipWithError(err.c_str());
        ui::input::Click(ui::FindChild(sheet, ui::IDOK));
    });
    sim.control->DoVerb(com::OLEIVERB_PROPERTIES);
}

ui::HWND Control(int id) {
    for (const ui::WindowRec* w : ui::AllWindows()) {
        if (w->id == id && w->kind != ui::WindowKind::Page && ui::GetWindow(w->parent)->visible)
            return w->hwnd;
    }
    return 0;
}

// "Temperature": six settings written, six read back.
void BM_TemperatureWrite(benchmark::State& state) {
    ClickOnTab(
        state, 4, 207, [](int i) { ui::input::TypeText(Control(203), i % 2 ? "22.5" : "21.5"); },
        [](const sim::SimNode& node) {
            const sim::Bytes v = *node.Read(35);
            return v == sim::Bytes{0x08, 0xCA} || v == sim::Bytes{0x08, 0x66}
                       ? ""
                       : "the setpoint was not written";
        });
}
BENCHMARK(BM_TemperatureWrite)->Unit(benchmark::kMicrosecond);

// "Cal. 1 setting": NV 10 and NV 11 each read, patched and written, then both read back.
void BM_Calendar1SettingWrite(benchmark::State& state) {
    ClickOnTab(
        state, 6, 204, [](int i) { ui::input::TypeText(Control(242), i % 2 ? "33.5" : "12"); },
        [](const sim::SimNode& node) {
            const std::uint8_t v = (*node.Read(11))[7];
            return v == 67 || v == 24 ? "" : "period 2 was not written";
        });
}
BENCHMARK(BM_Calendar1SettingWrite)->Unit(benchmark::kMicrosecond);

// "Calender 1": 30 fields tested and coded, the record written, then read back into the fields.
void BM_CalendarWrite(benchmark::State& state) {
    ClickOnTab(
        state, 1, 204, [](int i) { ui::input::TypeText(Control(325), i % 2 ? "7:45" : "8:00"); },
        [](const sim::SimNode& node) {
            const std::uint8_t v = (*node.Read(15))[6];
            return v == 31 || v == 32 ? "" : "Monday's start was not written";
        });
}
BENCHMARK(BM_CalendarWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
