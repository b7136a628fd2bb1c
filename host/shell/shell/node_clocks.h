#pragma once
// Each node's clock against the PC clock, as the sampler last read it, for the node list. Thread-safe:
// the sampler sets it on its own thread, the node list reads it on the UI thread. The clocks tick in
// whole seconds, so a reading may be a second off either way: a new offset is taken only when it
// moves by two seconds or more, or across the minute beyond which the list warns, so the list stays
// quiet while a clock keeps time. When the node was last read is kept from every reading, without a
// word to the list: the list reads it with the node's next change (going offline, say).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "shell/node_changes.h"

namespace shell {

struct NodeClock {
    std::int64_t offset = 0;    // seconds the node's clock is ahead of the PC clock (negative: behind);
                                // of the site's clock when the site runs faster than real time
    std::int64_t pcOffset = 0;  // seconds the PC clock is ahead of this machine's clock
    std::int64_t readAt = 0;    // when it was read: ms since 1970 on this machine's clock
    bool operator==(const NodeClock&) const = default;
};

class NodeClocks {
  public:
    static constexpr std::int64_t kWarnAfter = 60;  // seconds: the list warns beyond this

    // Takes a reading; true when the node's shown clock changed.
    bool Update(int node, NodeClock reading) {
        {
            std::lock_guard lock(mutex_);
            auto it = shown_.find(node);
            if (it != shown_.end() && !Moved(it->second, reading)) {
                it->second.readAt = reading.readAt;
                return false;
            }
            shown_[node] = reading;
        }
        if (changes_ != nullptr) changes_->Mark(node);
        return true;
    }
    std::optional<NodeClock> Get(int node) const {
        std::lock_guard lock(mutex_);
        auto it = shown_.find(node);
        return it == shown_.end() ? std::nullopt : std::optional<NodeClock>(it->second);
    }

    // Where a node whose shown clock changed is marked, for the node list; set before the sampler starts.
    void ReportChangesTo(NodeChanges* changes) { changes_ = changes; }

  private:
    static bool Moved(const NodeClock& was, const NodeClock& now) {
        const auto warns = [](std::int64_t s) { return std::llabs(s) > kWarnAfter; };
        return std::llabs(now.offset - was.offset) >= 2 || std::llabs(now.pcOffset - was.pcOffset) >= 2 ||
               warns(now.offset) != warns(was.offset);
    }

    mutable std::mutex mutex_;
    std::map<int, NodeClock> shown_;
    NodeChanges* changes_ = nullptr;
};

}  // namespace shell
