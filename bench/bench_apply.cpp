// Applying the calendars and the temperature settings of one backup to 50 nodes over a channel of
// 30 ms a transaction, as the site API runs it in rx4host: worker threads, a bounded number of nodes at
// a time, every write read back, every stored value kept in a state file and every transaction in the
// audit log beside it, both on the disk the build is on. Nodes go through in waves of `parallel`, so
// the floor is what the channel allows for whole waves: ceil(nodes ÷ parallel) × transactions per node
// × 30 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "bench_files.h"
#include "shell/config.h"
#include "shell/host_app.h"
#include "sim/state_store.h"
#include "web/site_api.h"
#include "web/worker_pool.h"

namespace {

using nlohmann::json;

constexpr int kNodes = 50;
constexpr int kLatencyMs = 30;

web::HttpResult Call(web::SiteApi& api, const char* method, const std::string& path,
                     const std::string& body = {}) {
    web::ApiRequest r;
    r.method = method;
    r.path = path;
    r.body = body;
    std::promise<web::HttpResult> answer;
    api.Handle(r, [&answer](web::HttpResult h) { answer.set_value(std::move(h)); });
    return answer.get_future().get();
}

void ApplyCalendarsAndTemperature(benchmark::State& state) {
    const int parallel = static_cast<int>(state.range(0));
    const BenchFolder dir("bench-apply");
    if (!dir.Why().empty()) {
        state.SkipWithError(dir.Why().c_str());
        return;
    }
    // The files as rx4host opens them: the state file, and the audit log beside it.
    std::string error;
    auto store = sim::StateStore::Open((dir.Path() / "state.db").string(), error);
    auto audit = store ? shell::AuditLog::Open((dir.Path() / "audit.db").string(), error) : nullptr;
    if (!audit) {
        state.SkipWithError(error.c_str());
        return;
    }
    shell::HostOptions options;
    for (int i = 0; i <= kNodes; ++i)
        options.site.push_back({"Room " + std::to_string(i), sim::kRx4ProgramId, {}, {}});
    options.state = store.get();
    options.audit = audit.get();
    shell::HostApp app(options);
    if (!app.StartError().empty()) {
        state.SkipWithError(app.StartError().c_str());
        return;
    }
    web::WorkerPool pool(web::WorkerPool::ThreadsFor(std::thread::hardware_concurrency()),
                         web::WorkerPool::kDefaultQueueLimit);
    web::SiteApi api(app, nullptr, pool);
    const json backup = json::parse(Call(api, "GET", "/api/nodes/1/config").body);
    json nodes = json::array();
    for (int i = 2; i <= kNodes + 1; ++i) nodes.push_back(i);
    const json request = {{"backup", backup},
                          {"nodes", nodes},
                          {"groups", {"calendars", "temperature"}},
                          {"parallel", parallel}};
    for (shell::HostNode& n : app.Nodes()) n.channel->SetLatency(std::chrono::milliseconds(kLatencyMs));
    std::size_t perNode = 0;
    double measuredMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int id = json::parse(Call(api, "POST", "/api/apply", request.dump()).body)["job"];
        json job;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            job = json::parse(Call(api, "GET", "/api/jobs/" + std::to_string(id)).body);
        } while (!job["finished"].get<bool>());
        measuredMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!job["success"].get<bool>()) state.SkipWithError("the job did not succeed");
        perNode = 2 * job["nodes"][0]["nvs"].size();  // a write and its read-back for each NV
    }
    measuredMs /= static_cast<double>(state.iterations());
    const int waves = (kNodes + parallel - 1) / parallel;
    const double floorMs = static_cast<double>(waves) * static_cast<double>(perNode) * kLatencyMs;
    state.counters["measured_ms"] = measuredMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["measured_per_floor"] = measuredMs / floorMs;
    state.counters["waves"] = waves;
    state.counters["transactions_per_node"] = static_cast<double>(perNode);
}

}  // namespace

BENCHMARK(ApplyCalendarsAndTemperature)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
