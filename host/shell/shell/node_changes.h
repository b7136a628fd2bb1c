#pragma once
// Which nodes' entries in the node list may have changed since the view last looked: their channel's
// last write or offline state, their clock offsets, whether their sheet is open. Whoever changes one of
// these marks the node after the change; the view takes the marks and reads only those nodes, so what
// it sends costs what changed, not the size of the site. Thread-safe: writes and faults mark from the
// site's workers and the network's tasks, the sampler from its own thread, the view takes on the UI
// thread.
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace shell {

class NodeChanges {
  public:
    void Mark(int node) {
        std::lock_guard lock(mutex_);
        if (marked_.insert(node).second) order_.push_back(node);
    }
    // The nodes marked since the last Take, each once, in the order they were first marked.
    std::vector<int> Take() {
        std::lock_guard lock(mutex_);
        marked_.clear();
        return std::exchange(order_, {});
    }

  private:
    std::mutex mutex_;
    std::unordered_set<int> marked_;
    std::vector<int> order_;
};

}  // namespace shell
