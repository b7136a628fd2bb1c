#pragma once
// The sampler: as tasks on the site's executor, every interval of site time, it reads each RX4_2c node's
// measured values straight through the node's channel (not through the plug-in) and keeps them as one
// trend row per node, with NULLs where a value could not be read. It also reads each node's clock
// against the PC clock for the node list. The audit log gets one entry per node and round (who
// "sampling", NV AuditLog::kSamplingRound), which says how many NVs were read and which one failed, and
// one entry (who "alarm") each time a node's high or low temperature alarm is found on where it was off
// or off where it was on, stamped with the site time of the sample that found it.
//
// A round reads up to kParallel nodes at a time, one read at a time per node (a node answers one
// transaction at a time). No thread waits for a read's latency: the nodes whose reads have begun wait
// together, one delayed task for all whose channels have the same latency, which makes their reads once
// it has passed and begins each node's next read, or the next node's first. The round ends when its last
// node is done.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/channel.h"
#include "shell/node_clocks.h"
#include "shell/sampling_status.h"
#include "shell/site_work.h"
#include "shell/trend_store.h"
#include "sim/site_clock.h"

namespace shell {

class HostApp;

// A node to sample.
struct SampleTarget {
    int id = 0;
    Channel* channel = nullptr;
    bool rx4 = false;  // of the RX4_2c: the others are not sampled
};

// The node, when the NV 13 record holds a date and time, as seconds since 1970 of the node's local time.
std::optional<std::int64_t> NodeClockSeconds(const sim::Bytes& record);
// A node's clock (as NodeClockSeconds gives it) against the PC clock now, or against the site's clock
// (site: its time now) on a site that runs faster than real time, and the PC clock against this
// machine's: all three as local times read at (nearly) the same moment.
NodeClock ClockAgainstPc(std::int64_t nodeSeconds, std::optional<std::time_t> site = std::nullopt);

class Sampler {
  public:
    // The real interval is never shorter than this, however fast the site's time runs.
    static constexpr std::chrono::milliseconds kShortest{250};
    // Nodes read at a time. A node's reads take 12 × the latency: over a 30 ms channel 0.36 s, so that 64
    // nodes at a time read 1,000 nodes in 5.8 s and keep a 10 s interval up to about 1,700 nodes. The
    // nodes waiting for their latency hold no thread, only a delayed task each.
    static constexpr std::size_t kParallel = 64;

    // every is the interval in site milliseconds. clockChanged is called (on the executor) after a round
    // in which a node's shown clock changed. The rounds run on executor, timed by workClock, the clock its
    // delayed tasks keep. status, when given, hears how each round kept up; parallel is how many nodes a
    // round reads at a time (at least 1).
    Sampler(std::vector<SampleTarget> targets, TrendStore& store, const sim::SiteClock& clock,
            std::int64_t every, NodeClocks& clocks, std::function<void()> clockChanged, Executor& executor,
            WorkClock& workClock, SamplingStatus* status = nullptr, std::size_t parallel = kParallel);
    // Stops the rounds.
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // The nodes of the host, taken on the UI thread (the node list never changes once built).
    static std::vector<SampleTarget> Targets(HostApp& app);

    // Starts the rounds: one now, then one every interval.
    void Start();
    // Stops the rounds: a round under way begins no more nodes, and the stop waits for the nodes under way
    // and the end of the round; may be called more than once.
    void Stop();
    // Whether Stop has been called (it may still be waiting); any thread.
    bool Stopping() const { return stop_; }
    // One round on the caller's thread, its nodes one after another, each read waiting for the latency.
    void Round();
    std::chrono::milliseconds RealInterval() const;

  private:
    // Whether the rounds go on, shared with the round waiting on the executor, which may outlive the
    // sampler.
    struct Control {
        std::mutex mutex;
        std::condition_variable idle;
        bool stopped = false;
        bool running = false;  // a round is under way
    };
    struct RoundWork;
    struct NodeWork;
    // Queues a round on the executor after delay; the round queues the next.
    void Queue(std::chrono::milliseconds delay);
    std::shared_ptr<RoundWork> NewRound(bool queued);
    // The round's next node to read, or null when there is none or the sampler stops.
    std::shared_ptr<NodeWork> TakeNode(RoundWork& round);
    // Makes the node's read under way, if any, and begins its next; false when the node is done.
    bool Advance(NodeWork& node);
    // Reads on with the nodes whose reads are done: each begins its next read, or makes way for the round's
    // next node. Those whose reads take as long wait in one delayed task, which steps them on; the step
    // that ends the last chain of reads ends the round.
    void Step(const std::shared_ptr<RoundWork>& round, std::vector<std::shared_ptr<NodeWork>> nodes);
    // Keeps a node's row, audit entry and clock in the round.
    void NodeDone(RoundWork& round, const NodeWork& node);
    // The entries of the node's alarms that changed since its last reading.
    std::vector<AuditEntry> AlarmChanges(const NodeWork& node);
    // Keeps the round's rows and audit entries, tells of moved clocks and of how the round kept up.
    void EndRound(RoundWork& round);

    std::vector<SampleTarget> targets_;
    TrendStore& store_;
    const sim::SiteClock& clock_;
    std::int64_t every_;
    NodeClocks& clocks_;
    std::function<void()> clockChanged_;
    Executor& executor_;
    WorkClock& workClock_;
    SamplingStatus* status_;
    std::size_t parallel_;
    int rounds_ = 0;  // finished, for the status; one round at a time touches it
    std::shared_ptr<Control> control_ = std::make_shared<Control>();
    std::atomic<bool> stop_{false};
    bool started_ = false;
    std::chrono::milliseconds next_{0};  // on the work clock
    // Each target's high and low alarm as last read, to find where they change.
    std::mutex alarmsMutex_;
    std::vector<std::array<std::optional<sim::Bytes>, 2>> alarms_;
};

}  // namespace shell
