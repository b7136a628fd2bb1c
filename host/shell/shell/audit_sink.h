#pragma once
// What a node transaction leaves for the audit: one entry, and the sink that keeps it. The channel speaks
// to the sink only, so that code with a channel needs no particular log; the host's is the SQLite file of
// shell::AuditLog.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_node.h"

namespace shell {

struct AuditEntry {
    std::int64_t id = 0;
    std::int64_t time = 0;  // milliseconds since 1970 (UTC)
    int node = 0;
    // The tool: "plug-in", "restore", "apply", "api", "sampling", ...; an entry added as "NAME via TOOL"
    // (shell::Who) is kept as its tool and its user.
    std::string who;
    std::string op;  // "read" or "write"
    int nv = 0;
    int length = 0;
    int result = 0;                    // 0 for success
    sim::Bytes bytes;                  // delivered by a read, sent by a write
    std::optional<sim::Bytes> before;  // for a write: what the node held before, when known
    std::string ref = {};              // a write kept with its value: unique, and the entry is kept once
    std::string nodeKey = {};          // the node's key; empty: that of node
    std::string user = {};             // the person it was made for; empty: none known
    // The site's time when it was made (ms since 1970): the time of the trends it belongs beside. The log
    // works it out when it is not given; unknown for an entry of an earlier run.
    std::optional<std::int64_t> site = std::nullopt;
};

// Where entries go. Thread-safe: node transactions run on the UI thread and on worker threads.
class AuditSink {
  public:
    // Adds an entry; its time is now when it has none. A failure to keep it is the sink's to report: the
    // node's transaction has happened either way.
    virtual void Add(AuditEntry entry) = 0;
    // Adds entries as Add does each, all or none; false when they could not be kept.
    virtual bool AddBatch(std::vector<AuditEntry> entries) = 0;

  protected:
    ~AuditSink() = default;
};

// The wall clock in milliseconds since 1970 (UTC).
inline std::int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace shell
