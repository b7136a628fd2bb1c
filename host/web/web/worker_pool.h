#pragma once
// The site's workers: a fixed number of threads taking tasks from one bounded queue, so that no number of
// requests makes more threads or more waiting work than the host can carry. A request whose task cannot
// be queued is answered 503 at once. Delayed tasks (the sampler's rounds and reads) wait on the steady
// clock; one idle worker at a time waits for the earliest of them, so that thousands of them a second
// wake one thread each, not every idle one.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/site_work.h"

namespace web {

class WorkerPool final : public shell::Executor {
  public:
    // threads workers; at most queueLimit tasks waiting for one.
    WorkerPool(std::size_t threads, std::size_t queueLimit);
    // Runs every task still queued (not those still waiting for their time), then joins the workers.
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    using shell::Executor::TrySubmit;
    bool TrySubmit(std::vector<Task> tasks) override;
    void Follow(Task task) override;
    void PostDelayed(std::chrono::milliseconds delay, Task task) override;

    // Workers for a machine of this many cores: node transactions mostly wait for the channel, so a few
    // per core, within bounds.
    static std::size_t ThreadsFor(unsigned cores);
    static constexpr std::size_t kDefaultQueueLimit = 256;

  private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::multimap<std::chrono::steady_clock::time_point, Task> delayed_;
    std::size_t queueLimit_;
    bool stopping_ = false;
    bool timing_ = false;  // an idle worker waits for the earliest delayed task
    std::vector<std::thread> threads_;
};

}  // namespace web
