// The web view's cost per change against the size of the site: one input typed into an edit box until
// its acknowledging frame is sent, and one node's write until its node-list entry is sent, for sites of
// 100, 1,000 and 10,000 nodes. Neither may grow with the site: the view reads only the nodes that changed.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bench_files.h"
#include "registry/registry.h"
#include "shell/host_app.h"
#include "ui/loop.h"
#include "ui/window.h"
#include "web/view.h"

namespace {

// A site of n RX4_2c nodes (without a registered plug-in: the view's cost is the same) and a view with one
// browser, on a test clock, with a dialog holding one edit box.
struct ViewSite {
    explicit ViewSite(int n) : dir("bench-view") {
        ui::SetClock(&clock);
        reg::SetStorePath((dir.Path() / "registry.db").string());
        shell::HostOptions options;
        for (int i = 0; i < n; ++i)
            options.site.push_back({"Room " + std::to_string(i + 1), sim::kRx4ProgramId, {}, {}});
        app = std::make_unique<shell::HostApp>(options);
        view = std::make_unique<web::WebView>(*app, [this](web::ClientId, std::string text, std::string) {
            bytes += text.size();
            ++frames;
        });
        ui::SetDisplay(view.get());
        view->ClientConnected(1);
        ui::WindowRec d;
        d.kind = ui::WindowKind::Dialog;
        const ui::HWND dialog = ui::CreateWindowRec(d);
        ui::WindowRec e;
        e.kind = ui::WindowKind::Edit;
        e.parent = dialog;
        e.id = 300;
        edit = ui::CreateWindowRec(e);
        ui::Loop().RunPending();
        bytes = frames = 0;  // the snapshot and the dialog are not what is measured
    }
    ~ViewSite() {
        for (ui::HWND h : ui::GetTopLevelWindows()) ui::DestroyWindowRec(h);
        ui::Loop().RunPending();
        ui::SetDisplay(nullptr);
        view.reset();
        app.reset();
        reg::SetStorePath("");
        ui::SetClock(nullptr);
    }
    ViewSite(const ViewSite&) = delete;
    ViewSite& operator=(const ViewSite&) = delete;

    BenchFolder dir;
    ui::TestClock clock;
    std::unique_ptr<shell::HostApp> app;
    std::unique_ptr<web::WebView> view;
    ui::HWND edit = 0;
    std::size_t bytes = 0, frames = 0;
};

void BM_InputRoundTrip(benchmark::State& state) {
    ViewSite site(static_cast<int>(state.range(0)));
    std::int64_t seq = 0;
    for (auto _ : state) {
        ++seq;
        const nlohmann::json input = {
            {"type", "text"}, {"hwnd", site.edit}, {"text", seq % 2 ? "7:30" : "8:00"}, {"seq", seq}};
        site.view->ClientMessage(1, input.dump());
        ui::Loop().RunPending();
    }
    state.counters["bytes_per_input"] =
        benchmark::Counter(static_cast<double>(site.bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InputRoundTrip)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_OneNodesWrite(benchmark::State& state) {
    ViewSite site(static_cast<int>(state.range(0)));
    shell::Channel& channel = *site.app->FindNode(static_cast<int>(state.range(0)) / 2)->channel;
    bool fail = false;
    for (auto _ : state) {
        // Alternately kept and failed, so that every write changes the node's entry.
        channel.Write("bench", 35, {0x08, 0x34}, fail = !fail);
        site.view->NodesChanged();
        site.view->Flush();
    }
    state.counters["bytes_per_write"] =
        benchmark::Counter(static_cast<double>(site.bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneNodesWrite)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A browser connecting: the snapshot it is sent, most of which, on a large site, is the node list.
void BM_Snapshot(benchmark::State& state) {
    ViewSite site(static_cast<int>(state.range(0)));
    web::ClientId client = 1;
    for (auto _ : state) {
        site.view->ClientConnected(++client);
        site.view->ClientDisconnected(client);
    }
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(site.bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Snapshot)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
