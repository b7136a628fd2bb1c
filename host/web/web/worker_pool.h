#pragma once
// The site's workers: a fixed number of threads taking tasks from one bounded queue, so that no number of
// requests makes more threads or more waiting work than the host can carry. A request whose task cannot
// be queued is answered 503 at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace web {

class WorkerPool {
  public:
    using Task = std::function<void()>;

    // threads workers; at most queueLimit tasks waiting for one.
    WorkerPool(std::size_t threads, std::size_t queueLimit);
    // Runs every task still queued, then joins the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues all of the tasks, or none of them when there is not room for all: false then.
    bool TrySubmit(std::vector<Task> tasks);
    bool TrySubmit(Task task);
    // Queues a task that takes the place of the one calling it (the next step of the same work), behind
    // what is already waiting: it is never refused, and the queue does not grow by it for long.
    void Follow(Task task);

    // Workers for a machine of this many cores: node transactions mostly wait for the channel, so a few
    // per core, within bounds.
    static std::size_t ThreadsFor(unsigned cores);
    static constexpr std::size_t kDefaultQueueLimit = 256;

  private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::size_t queueLimit_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace web
