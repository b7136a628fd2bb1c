#pragma once
// The channel to one node, as every transaction with it goes: whoever makes it (the plug-in, a restore,
// an apply, the API), it takes the channel's latency, fails while the node is offline, and is kept in
// the audit log. Thread-safe: the plug-in's calls come from the UI thread (and block it for the
// latency, as on a real channel), restore and apply run on worker threads. The latency passes on the
// site's work clock (shell/site_work.h): the steady clock in the host, a virtual one in tests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/audit_sink.h"
#include "shell/node_changes.h"
#include "shell/site_work.h"
#include "sim/sim_node.h"

namespace shell {

class Channel {
  public:
    Channel(int nodeId, sim::SimNode& node, AuditSink* audit, WorkClock& clock = Steady())
        : id_(nodeId), node_(node), audit_(audit), clock_(clock) {}

    // A read of the NV's value (at most maxLen bytes); fail makes it fail as an injected fault. False when
    // it failed. Its audit entry gives the NV's length, not maxLen.
    bool Read(const char* who, int index, sim::Bytes& out, std::size_t maxLen = 32, bool fail = false);
    // Reads the NVs in turn, each a transaction of its own, and stops at the first that fails: a node
    // that does not answer one read is not asked the rest. The audit log keeps them in one go. One value
    // per index, nullopt for a read that failed or was not made.
    std::vector<std::optional<sim::Bytes>> ReadMany(const char* who, const std::vector<int>& indices,
                                                    std::size_t maxLen = 32);
    // A read whose latency its maker lets pass without a thread waiting for it (the sampler's, as a delayed
    // task): it counts as under way from Begin until it is made or dropped, and is made by Finish once
    // Latency() has passed. Finish fails while the node is offline, as Read does; the read is not in the
    // audit log, whose entry for it is its maker's to keep.
    class PendingRead {
      public:
        PendingRead(PendingRead&&) noexcept;
        PendingRead& operator=(PendingRead&&) = delete;
        PendingRead(const PendingRead&) = delete;
        PendingRead& operator=(const PendingRead&) = delete;
        ~PendingRead();
        // False when it failed; once only.
        bool Finish(sim::Bytes& out);

      private:
        friend class Channel;
        PendingRead(Channel& channel, const char* who, int index, std::size_t maxLen);
        Channel* channel_;
        const char* who_;
        int index_;
        std::size_t maxLen_;
    };
    PendingRead Begin(const char* who, int index, std::size_t maxLen = 32);
    // Where this channel's entries go; null when nowhere.
    AuditSink* Audit() const { return audit_; }

    // A write of the whole value; false when the node refused it or it failed, with why in words when
    // asked ("offline: no answer from the node", "refused NV 35: ..."). Its audit entry says what the node
    // held before, and for a stored value it is kept in the same commit as the value (see
    // sim::StateStore). ref, when given, is set to the reference the entry is kept under in the audit
    // log (AuditLog::ByRefs finds it again), or "" when the channel keeps no log.
    bool Write(const char* who, int index, const sim::Bytes& value, bool fail = false,
               std::string* why = nullptr, std::string* ref = nullptr);
    // Why a transaction fails while the node is offline.
    static constexpr const char* kNoAnswer = "offline: no answer from the node";

    // A node that has dropped off the channel: every transaction fails.
    void SetOffline(bool offline) {
        if (offline_.exchange(offline) != offline) MarkChanged();
    }
    bool Offline() const { return offline_; }

    struct LastWrite {
        int nv = 0;
        bool ok = false;
        std::int64_t time = 0;  // ms since 1970
        std::string who;
        std::string why;  // why a value written could not be kept, when that made it fail
        // The fields it changed and their values, "Alarm setpoint 21.5 → 18.0 °C"; when what the node
        // held before is not known, the fields written and their values. Empty when nothing changed.
        std::string change;
        std::uint64_t seq = 0;  // counts this channel's writes from 1
    };
    std::optional<LastWrite> GetLastWrite() const;
    // The newest writes that changed a value or failed, newest first, at most kRecentWrites: a Write of
    // a tab that sends several NVs, only one of them changed, keeps that one in view.
    std::vector<LastWrite> RecentWrites() const;
    static constexpr std::size_t kRecentWrites = 6;

    // Where a change of the last write or the offline state is marked, for the node list; set before the
    // channel is shared. None: nowhere.
    void ReportChangesTo(NodeChanges* changes) { changes_ = changes; }

    int NodeId() const { return id_; }
    sim::SimNode& Node() { return node_; }

    // Every transaction on this channel takes this long.
    void SetLatency(std::chrono::milliseconds latency) { latencyMs_ = latency.count(); }
    std::chrono::milliseconds Latency() const { return std::chrono::milliseconds(latencyMs_.load()); }
    // Transactions under way, on all channels.
    static int InFlight();

  private:
    void Wait() const;
    void MarkChanged() {
        if (changes_ != nullptr) changes_->Mark(id_);
    }
    // One read after its latency, not yet in the audit log.
    bool ReadNow(const char* who, int index, sim::Bytes& out, std::size_t maxLen, bool fail,
                 AuditEntry& entry);
    // One read, not yet in the audit log.
    bool ReadOne(const char* who, int index, sim::Bytes& out, std::size_t maxLen, bool fail,
                 AuditEntry& entry);

    int id_;
    sim::SimNode& node_;
    AuditSink* audit_;
    WorkClock& clock_;
    NodeChanges* changes_ = nullptr;
    std::atomic<long long> latencyMs_{0};
    std::atomic<bool> offline_{false};
    mutable std::mutex mutex_;
    std::optional<LastWrite> lastWrite_;
    std::deque<LastWrite> recent_;  // newest first
};

}  // namespace shell
