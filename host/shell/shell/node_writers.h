#pragma once
// One writer per node: while a node's property sheet is open, the sheet alone changes the node's
// settings, and while a restore or an apply is writing a node, its sheet does not open. Otherwise a Write
// in a sheet opened before a restore would put the sheet's stale values back over the restored ones,
// unseen. Thread-safe: the sheet opens and closes on the UI thread, the site's workers write the nodes on
// theirs. Several site jobs may write one node at once, as they always could; it is the sheet that they
// exclude, and that excludes them.
#include <map>
#include <mutex>

namespace shell {

class NodeWriters {
  public:
    // The sheet of the node opens: false, and nothing changes, while a site job is writing the node.
    bool OpenSheet(int node) {
        std::lock_guard lock(mutex_);
        if (jobs_.count(node) != 0) return false;
        sheet_ = node;
        return true;
    }
    void CloseSheet() {
        std::lock_guard lock(mutex_);
        sheet_ = 0;
    }
    // A site job starts writing the node: false, and nothing changes, while the node's sheet is open.
    bool StartJob(int node) {
        std::lock_guard lock(mutex_);
        if (sheet_ == node) return false;
        ++jobs_[node];
        return true;
    }
    void EndJob(int node) {
        std::lock_guard lock(mutex_);
        if (auto it = jobs_.find(node); it != jobs_.end() && --it->second == 0) jobs_.erase(it);
    }
    bool SheetOpen(int node) const {
        std::lock_guard lock(mutex_);
        return node != 0 && sheet_ == node;
    }

  private:
    mutable std::mutex mutex_;
    int sheet_ = 0;            // the node whose sheet is open, or 0: one sheet at a time
    std::map<int, int> jobs_;  // site jobs writing each node
};

// A site job's hold on a node for as long as it writes it.
class JobOnNode {
  public:
    JobOnNode(NodeWriters& writers, int node)
        : writers_(writers), node_(node), held_(writers.StartJob(node)) {}
    ~JobOnNode() {
        if (held_) writers_.EndJob(node_);
    }
    JobOnNode(const JobOnNode&) = delete;
    JobOnNode& operator=(const JobOnNode&) = delete;
    // False when the node's sheet is open: the job must leave the node alone.
    bool Held() const { return held_; }

  private:
    NodeWriters& writers_;
    int node_;
    bool held_;
};

}  // namespace shell
