#pragma once
// The host's path to one node: every call a plug-in makes is logged, and calls can be made to fail.
#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "sim/sim_node.h"

namespace shell {

class Channel;

struct CallRecord {
    std::string op;  // "read", "write" or "name"
    int index = 0;   // NV index (0 for "name")
    int len = 0;     // maxLen of a read, len of a write, buffer size of a name
    int result = 0;
    sim::Bytes data;  // bytes delivered (read, name) or sent (write)
};

struct Faults {
    std::set<int> read, write;
    bool name = false;
};

class NodeLink {
public:
    explicit NodeLink(sim::SimNode& node) : node_(node) {}

    std::int32_t ReadNv(std::int32_t index, std::uint8_t* buffer, std::int32_t maxLen);
    std::int32_t WriteNv(std::int32_t index, const std::uint8_t* data, std::int32_t len);
    std::int32_t GetNodeName(char* buffer, std::int32_t len);

    sim::SimNode& Node() { return node_; }
    // The node's channel, through which the plug-in's reads and writes then go (with its latency, its
    // offline state and the audit log).
    void UseChannel(Channel* channel) { channel_ = channel; }
    const std::deque<CallRecord>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    Faults faults;

    // The log keeps the newest calls up to this many; a page that refreshes every second adds a few
    // hundred thousand a day.
    static constexpr std::size_t kLogLimit = 100000;

    // Result codes of failed calls.
    static constexpr std::int32_t kFailed = 1;
    static constexpr std::int32_t kBadArgument = 2;

private:
    void Record(CallRecord r);

    sim::SimNode& node_;
    Channel* channel_ = nullptr;
    std::deque<CallRecord> log_;
};

}  // namespace shell
