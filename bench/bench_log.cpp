// The call log when full (100,000 calls): a plug-in call that adds to it, a page of it as the API
// answers it on the network thread, and plug-in calls without (0) and while (1) another thread reads the
// whole log page after page, with the longest time one call took and how many took over 1 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "shell/node_link.h"
#include "web/api.h"

namespace {

struct FullLog {
    FullLog() {
        for (std::size_t i = 0; i < shell::NodeLink::kLogLimit; ++i) Call(i);
    }
    void Call(std::size_t i) {
        std::uint8_t buffer[32];
        link.ReadNv(i % 2 ? 10 : 52, buffer, 32);
    }
    sim::SimNode node{"RX4 Room 101", [] { return sim::Millis(0); }, std::tm{}};
    shell::NodeLink link{node};
    web::CallLogs logs{{1, &link.Calls()}};
};

void BM_CallOnAFullLog(benchmark::State& state) {
    FullLog log;
    std::size_t i = 0;
    for (auto _ : state) log.Call(i++);
}
BENCHMARK(BM_CallOnAFullLog);

void BM_LogPage(benchmark::State& state) {
    FullLog log;
    const std::string query = "after=1000&limit=" + std::to_string(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto page = web::ReadCallLog(log.logs, "GET", "/api/nodes/1/log", query);
        bytes = page->body.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LogPage)
    ->Arg(static_cast<int>(web::kDefaultLogPage))
    ->Arg(static_cast<int>(web::kMaxLogPage))
    ->Unit(benchmark::kMicrosecond);

void BM_CallWhileTheLogIsRead(benchmark::State& state) {
    FullLog log;
    std::atomic<bool> reading = state.range(0) != 0;
    std::atomic<int> pages = 0;
    std::thread reader([&] {
        while (reading) {
            std::string after = "0";
            for (bool more = true; more && reading; ++pages) {
                const auto page = web::ReadCallLog(log.logs, "GET", "/api/nodes/1/log", "after=" + after);
                more = false;
                for (const auto& [name, value] : page->headers) {
                    if (name == "X-Next-After") {
                        after = value;
                        more = true;
                    }
                }
            }
        }
    });
    std::size_t i = 0;
    std::chrono::nanoseconds longest{0};
    int slow = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        log.Call(i++);
        const auto took = std::chrono::steady_clock::now() - t0;
        longest = std::max(longest, took);
        slow += took > std::chrono::milliseconds(1);
    }
    reading = false;
    reader.join();
    state.counters["longest_us"] = static_cast<double>(longest.count()) / 1000;
    state.counters["over_1ms"] = slow;
    state.counters["pages_read"] = pages.load();
}
BENCHMARK(BM_CallWhileTheLogIsRead)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
