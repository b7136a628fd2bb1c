#pragma once
// What the site's work runs on: an executor of tasks and a clock. SiteApi's requests and jobs and the
// sampler's rounds are tasks on the executor; a node transaction's latency and the sampler's interval pass
// on the clock. In the host they are the bounded pool of workers (web::WorkerPool) and the steady clock;
// the tests give a queued executor that runs its tasks when told, on a virtual clock
// (tests/support/site_work.h).
#include <chrono>
#include <functional>
#include <vector>

namespace shell {

class WorkClock {
  public:
    virtual ~WorkClock() = default;
    virtual std::chrono::milliseconds Now() const = 0;
    // Lets d pass on the calling thread, as a node transaction's latency does.
    virtual void Wait(std::chrono::milliseconds d) = 0;
};

// The machine's monotonic clock; Wait sleeps.
class SteadyWorkClock final : public WorkClock {
  public:
    std::chrono::milliseconds Now() const override;
    void Wait(std::chrono::milliseconds d) override;
};
// The one the host uses.
WorkClock& Steady();

class Executor {
  public:
    using Task = std::function<void()>;
    virtual ~Executor() = default;

    // Queues all of the tasks, or none of them when there is not room for all: false then.
    virtual bool TrySubmit(std::vector<Task> tasks) = 0;
    bool TrySubmit(Task task) {
        std::vector<Task> one;
        one.push_back(std::move(task));
        return TrySubmit(std::move(one));
    }
    // Queues a task that takes the place of the one calling it (the next step of the same work), behind
    // what is already waiting: it is never refused, and the queue does not grow by it for long.
    virtual void Follow(Task task) = 0;
    // Queues a task once delay has passed on the executor's clock; never refused. A task still waiting
    // when the executor ends is dropped.
    virtual void PostDelayed(std::chrono::milliseconds delay, Task task) = 0;
};

}  // namespace shell
