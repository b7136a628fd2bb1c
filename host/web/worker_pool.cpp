#include "web/worker_pool.h"

#include <algorithm>

namespace web {

WorkerPool::WorkerPool(std::size_t threads, std::size_t queueLimit) : queueLimit_(queueLimit) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::size_t WorkerPool::ThreadsFor(unsigned cores) {
    // No cores reported counts as one: 0 or 1 gives 4, raised to 8; 4 gives 16; 32 gives 128, cut
    // to 64.
    return std::clamp<std::size_t>(std::size_t{4} * std::max(cores, 1u), 8, 64);
}

bool WorkerPool::TrySubmit(std::vector<Task> tasks) {
    {
        std::lock_guard lock(mutex_);
        // All or nothing: with 250 waiting and a limit of 256, six tasks fit and seven are refused
        // together.
        if (stopping_ || queue_.size() + tasks.size() > queueLimit_) return false;
        for (Task& t : tasks) queue_.push_back(std::move(t));
    }
    wake_.notify_all();
    return true;
}

void WorkerPool::Follow(Task task) {
    {
        std::lock_guard lock(mutex_);
        // Neither the limit nor stopping_ is checked, so a running task can still queue its next
        // step during shutdown.
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::PostDelayed(std::chrono::milliseconds delay, Task task) {
    const auto due = std::chrono::steady_clock::now() + delay;
    bool earliest = false;
    {
        std::lock_guard lock(mutex_);
        earliest = delayed_.empty() || due < delayed_.begin()->first;
        delayed_.emplace(due, std::move(task));
    }
    // Only a task due before every other changes how long the worker keeping the time waits.
    if (earliest) wake_.notify_all();
}

void WorkerPool::Work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            bool timed = false;  // this worker kept the time
            for (;;) {
                // A delayed task that is due joins the queue's end.
                const auto now = std::chrono::steady_clock::now();
                while (!delayed_.empty() && delayed_.begin()->first <= now) {
                    queue_.push_back(std::move(delayed_.begin()->second));
                    delayed_.erase(delayed_.begin());
                }
                // Stopping, the workers still empty the queue: every request queued gets its answer.
                if (!queue_.empty() || stopping_) break;
                if (delayed_.empty() || (timing_ && !timed)) {
                    if (timed) timing_ = timed = false;
                    wake_.wait(lock);
                } else {
                    timing_ = timed = true;
                    wake_.wait_until(lock, delayed_.begin()->first);
                }
            }
            if (timed) timing_ = false;
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
            // Another worker takes what else is queued, or keeps the time while none does.
            if (!queue_.empty() || (!timing_ && !delayed_.empty())) wake_.notify_one();
        }
        task();
    }
}

}  // namespace web
