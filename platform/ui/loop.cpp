/*
 * Runs posted tasks and due timers on one shared loop, with a replaceable clock. Post and Quit
 * change the state under mutex_ and wake a waiting RunUntil, which tries a task, then a timer,
 * then the display's idle work before it waits.
 */
#include "ui/loop.h"

#include "ui/display.h"
#include "ui/window.h"

namespace ui {

Millis SteadyClock::Now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

namespace {
SteadyClock g_steady;
Clock* g_clock = &g_steady;
}  // namespace

EventLoop& Loop() {
    static EventLoop loop;
    return loop;
}
Clock& GetClock() {
    return *g_clock;
}
void SetClock(Clock* clock) {
    // Null brings back the steady clock; a clock set here must outlive its use.
    g_clock = clock != nullptr ? clock : &g_steady;
}

void EventLoop::Post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void EventLoop::Quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

bool EventLoop::QuitRequested() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

// Takes the task out under the lock but leaves running it to the caller, so a task may post others
// or run a nested loop without a deadlock.
EventLoop::Task EventLoop::PopTask() {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return {};
    Task t = std::move(tasks_.front());
    tasks_.pop_front();
    return t;
}

bool EventLoop::RunOne() {
    if (Task t = PopTask()) {
        t();
        return true;
    }
    return detail::FireDueTimer(GetClock().Now());
}

int EventLoop::RunPending() {
    int n = 0;
    while (!QuitRequested() && RunOne()) ++n;
    return n;
}

void EventLoop::RunUntil(const std::function<bool()>& done) {
    while (!done() && !QuitRequested()) {
        if (RunOne()) continue;
        if (Display* d = GetDisplay(); d != nullptr && d->Idle()) continue;
        const auto due = detail::NextTimerDue();
        Clock& clock = GetClock();
        // Virtual time does not pass by itself, so the clock jumps to the next timer.
        if (clock.IsVirtual()) {
            if (!due)
                throw std::logic_error("the loop would wait forever: nothing is posted and no timer runs");
            clock.AdvanceTo(*due);
            continue;
        }
        std::unique_lock lock(mutex_);
        // Checked under the lock before sleeping, so a task posted since RunOne is not missed.
        const auto ready = [this] { return !tasks_.empty() || quit_; };
        if (due) {
            const auto wait = *due - clock.Now();
            if (wait > Millis(0)) wake_.wait_for(lock, wait, ready);
        } else {
            wake_.wait(lock, ready);
        }
    }
}

// Stops at each timer on the way so that it fires at its own time: with timers due in 30 and 120
// ms and d = 100, the clock goes to 30, fires the first, then to 100, and the second stays
// pending.
void FastForwardBy(TestClock& clock, Millis d) {
    const Millis end = clock.Now() + d;
    for (;;) {
        while (Loop().RunPending() > 0) {
        }
        const auto due = detail::NextTimerDue();
        if (!due || *due > end || Loop().QuitRequested()) break;
        clock.AdvanceTo(*due);
    }
    clock.AdvanceTo(end);
    while (Loop().RunPending() > 0) {
    }
}

}  // namespace ui
