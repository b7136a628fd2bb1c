#pragma once
// The site's work in tests: a virtual clock and a queued executor. Tasks wait in the queue until the test
// runs them (RunUntilIdle) on its own thread; delayed tasks run as FastForwardBy lets their time pass; a
// node transaction's latency moves the clock on at once. Nothing sleeps, and everything is in the order
// the test chose.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "shell/site_work.h"

namespace test {

using std::chrono::milliseconds;

class VirtualWorkClock final : public shell::WorkClock {
  public:
    milliseconds Now() const override { return now_; }
    void Wait(milliseconds d) override {
        now_ += d;
        if (onWait) onWait();
    }
    void AdvanceTo(milliseconds t) {
        if (t > now_) now_ = t;
    }
    // Called after each wait, as if while the transaction was under way: a test acts there.
    std::function<void()> onWait;

  private:
    milliseconds now_{0};
};

class QueuedExecutor final : public shell::Executor {
  public:
    explicit QueuedExecutor(VirtualWorkClock& clock, std::size_t queueLimit = 256)
        : clock_(clock), queueLimit_(queueLimit) {}

    using shell::Executor::TrySubmit;
    bool TrySubmit(std::vector<Task> tasks) override {
        if (queue_.size() + tasks.size() > queueLimit_) return false;
        for (Task& t : tasks) queue_.push_back(std::move(t));
        return true;
    }
    void Follow(Task task) override { queue_.push_back(std::move(task)); }
    void PostDelayed(milliseconds delay, Task task) override {
        delayed_.emplace(clock_.Now() + delay, std::move(task));
    }

    // Runs the tasks that are due, and those they queue, until none is; answers how many ran.
    int RunUntilIdle() {
        int ran = 0;
        for (;;) {
            while (!delayed_.empty() && delayed_.begin()->first <= clock_.Now()) {
                queue_.push_back(std::move(delayed_.begin()->second));
                delayed_.erase(delayed_.begin());
            }
            if (queue_.empty()) return ran;
            Task t = std::move(queue_.front());
            queue_.pop_front();
            t();
            ++ran;
        }
    }
    // Lets d pass step by step: each delayed task runs at its time, after what was due before it.
    void FastForwardBy(milliseconds d) {
        const milliseconds end = clock_.Now() + d;
        RunUntilIdle();
        while (!delayed_.empty() && delayed_.begin()->first <= end) {
            clock_.AdvanceTo(delayed_.begin()->first);
            RunUntilIdle();
        }
        clock_.AdvanceTo(end);
        RunUntilIdle();
    }
    std::size_t Waiting() const { return queue_.size() + delayed_.size(); }

  private:
    VirtualWorkClock& clock_;
    std::size_t queueLimit_;
    std::deque<Task> queue_;
    std::multimap<milliseconds, Task> delayed_;
};

}  // namespace test
