// The cost of a simulated room: one node through an hour of site time, read as the trend sampling
// reads it (the eleven sampled values and the clock each round), every 10 s of site time (the sampling
// at --speed 1) and every 250 s (the sampling at --speed 1000, four rounds a second of real time).
// At 250 s, "cores_10k_at_1000" is what 10,000 such nodes at --speed 1000 would take of the machine:
// the hour's cost times 1000/3600 hours a second times 10,000 nodes, in cores (Google Benchmark shows
// it as seconds: seconds of CPU each second).
#include <benchmark/benchmark.h>

#include "rx4_2c/nv.h"
#include "sim/sim_node.h"

namespace {

namespace nv = rx4_2c::nv;

constexpr std::int64_t kHour = 3600 * 1000;
constexpr int kSampled[] = {nv::kRoomTemperature,     nv::kRoomHumidity,  nv::kDewPoint,
                            nv::kLuxInput3,           nv::kLuxInput4,     nv::kConfigBlock1,
                            nv::kAlarmSetpoint,       nv::kAlarmDeadband, nv::kHighTemperatureAlarm,
                            nv::kLowTemperatureAlarm, nv::kLuxOutput,     nv::kNodeClock};

void RoomHour(benchmark::State& state) {
    const std::int64_t every = state.range(0) * 1000;
    sim::Millis now{0};
    std::tm start{};
    start.tm_year = 2026 - 1900, start.tm_mon = 5, start.tm_mday = 15;  // a Monday in June
    sim::SimNode node(
        "RX4 Room 101", [&] { return now; }, start);
    node.SetSeed(sim::NodeSeed(1, "RX4 Room 101"));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::int64_t end = now.count() + kHour;
        for (std::int64_t t = now.count() + every; t <= end; t += every) {
            now = sim::Millis(t);
            for (int index : kSampled) bytes += node.Read(index)->size();
        }
        now = sim::Millis(end);
    }
    benchmark::DoNotOptimize(bytes);
    if (every != 250 * 1000) return;
    constexpr double kNodeHoursPerSecond = 10000 * 1000.0 / 3600;  // 10,000 nodes at --speed 1000
    state.counters["cores_10k_at_1000"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / kNodeHoursPerSecond,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RoomHour)->Arg(10)->Arg(250)->ArgName("readEverySeconds")->Unit(benchmark::kMicrosecond);

}  // namespace
