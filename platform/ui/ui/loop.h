#pragma once
// The event loop of the UI thread and the clock its timers run on. The loop takes posted tasks, due
// timers and input, one at a time; a modal dialog or message box runs a nested loop until it ends.
// Post may be called from any thread; everything else belongs to the UI thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace ui {

using Millis = std::chrono::milliseconds;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Millis Now() const = 0;
    // A virtual clock never sleeps: the loop moves it forward to the next due timer instead.
    virtual bool IsVirtual() const { return false; }
    virtual void AdvanceTo(Millis) {}
};

class SteadyClock : public Clock {
  public:
    Millis Now() const override;
};

// Virtual time for tests: a 2000 ms refresh happens as soon as the loop has nothing else to do.
class TestClock : public Clock {
  public:
    Millis Now() const override { return now_; }
    bool IsVirtual() const override { return true; }
    void AdvanceTo(Millis t) override {
        if (t > now_) now_ = t;
    }
    void Advance(Millis d) { now_ += d; }

  private:
    Millis now_{0};
};

// For tests on a TestClock: lets d pass step by step. Each timer fires at every time it falls due
// within d (a 2000 ms timer fast-forwarded by 6000 ms fires three times), and the tasks that a step
// posts run before the next step. TestClock::Advance, by contrast, jumps: a timer then fires once.
void FastForwardBy(TestClock& clock, Millis d);

class EventLoop {
  public:
    using Task = std::function<void()>;

    // Thread-safe: queues a task for the UI thread and wakes the loop.
    void Post(Task task);

    // Runs tasks, due timers and input until done() is true or Quit() was called.
    void RunUntil(const std::function<bool()>& done);

    // Runs whatever is ready now (tasks, due timers) without waiting; returns the number of steps run.
    int RunPending();

    // Makes every running loop, nested ones included, return; thread-safe.
    void Quit();
    bool QuitRequested() const;

  private:
    bool RunOne();
    Task PopTask();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool quit_ = false;
};

// The UI thread's loop and clock. The clock can be replaced (tests use a TestClock); the default is a
// SteadyClock.
EventLoop& Loop();
Clock& GetClock();
void SetClock(Clock* clock);

}  // namespace ui
