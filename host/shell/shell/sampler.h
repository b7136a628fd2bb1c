#pragma once
// The sampler: as a task on the site's executor, every interval of site time, it reads each RX4_2c node's
// measured values straight through the node's channel (not through the plug-in; the audit log marks
// the reads as the host's "sampling") and keeps them as one trend row per node, with NULLs where a
// value could not be read. It also reads each node's clock against the PC clock for the node list.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/channel.h"
#include "shell/node_clocks.h"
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

class Sampler {
  public:
    // The real interval is never shorter than this, however fast the site's time runs.
    static constexpr std::chrono::milliseconds kShortest{250};

    // every is the interval in site milliseconds. clockChanged is called (on the executor) after a round
    // in which a node's shown clock changed. The rounds run on executor, timed by workClock, the clock its
    // delayed tasks keep.
    Sampler(std::vector<SampleTarget> targets, TrendStore& store, const sim::SiteClock& clock,
            std::int64_t every, NodeClocks& clocks, std::function<void()> clockChanged, Executor& executor,
            WorkClock& workClock);
    // Stops the rounds.
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // The nodes of the host, taken on the UI thread (the node list never changes once built).
    static std::vector<SampleTarget> Targets(HostApp& app);

    // Starts the rounds: one now, then one every interval.
    void Start();
    // Stops the rounds, within the node under way of a round, which it waits for; may be called more than
    // once.
    void Stop();
    // One round on the caller's thread.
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
    // Queues a round on the executor after delay; the round queues the next.
    void Queue(std::chrono::milliseconds delay);

    std::vector<SampleTarget> targets_;
    TrendStore& store_;
    const sim::SiteClock& clock_;
    std::int64_t every_;
    NodeClocks& clocks_;
    std::function<void()> clockChanged_;
    Executor& executor_;
    WorkClock& workClock_;
    std::shared_ptr<Control> control_ = std::make_shared<Control>();
    std::atomic<bool> stop_{false};
    bool started_ = false;
    std::chrono::milliseconds next_{0};  // on the work clock
};

}  // namespace shell
