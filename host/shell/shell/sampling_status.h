#pragma once
// How the sampling keeps up: the interval its rounds are asked to keep and what the last round really
// took. Thread-safe: the sampler sets it on the site's workers at the end of each round, the trend route
// reads it there and the activity route on the network thread.
#include <cstdint>
#include <mutex>

namespace shell {

struct SamplingReport {
    std::int64_t interval = 0;  // site ms between the rounds' starts, as asked (0: no sampling)
    int rounds = 0;             // rounds finished since the start
    int nodes = 0;              // nodes the last round read
    std::int64_t took = 0;      // real ms the last round took
    std::int64_t span = 0;      // site ms the last round spanned
    bool behind = false;        // the last round took longer than the interval: the next came late
};

class SamplingStatus {
  public:
    void Set(const SamplingReport& report) {
        std::lock_guard lock(mutex_);
        report_ = report;
    }
    SamplingReport Get() const {
        std::lock_guard lock(mutex_);
        return report_;
    }

  private:
    mutable std::mutex mutex_;
    SamplingReport report_;
};

}  // namespace shell
