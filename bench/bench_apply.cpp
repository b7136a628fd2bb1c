// Applying the calendars and the temperature settings of one backup to 50 nodes over a channel of
// 30 ms a transaction, as the site API runs it (worker threads, a bounded number of nodes at a time,
// every write read back, every transaction in the audit log). The floor is what the channel allows:
// transactions per node × 30 ms × nodes ÷ parallelism.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/config.h"
#include "shell/host_app.h"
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
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "rx4-bench-apply";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string error;
    auto audit = shell::AuditLog::Open((dir / "audit.db").string(), error);
    shell::HostOptions options;
    for (int i = 0; i <= kNodes; ++i)
        options.site.push_back({"Room " + std::to_string(i), sim::kRx4ProgramId, {}, {}});
    options.audit = audit.get();
    shell::HostApp app(options);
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
    for (auto _ : state) {
        const int id = json::parse(Call(api, "POST", "/api/apply", request.dump()).body)["job"];
        json job;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            job = json::parse(Call(api, "GET", "/api/jobs/" + std::to_string(id)).body);
        } while (!job["finished"].get<bool>());
        if (!job["success"].get<bool>()) state.SkipWithError("the job did not succeed");
        perNode = 2 * job["nodes"][0]["nvs"].size();  // a write and its read-back for each NV
    }
    const double floorMs = static_cast<double>(perNode) * kLatencyMs * kNodes / parallel;
    state.counters["floor_ms"] = floorMs;
    state.counters["transactions_per_node"] = static_cast<double>(perNode);
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(ApplyCalendarsAndTemperature)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
