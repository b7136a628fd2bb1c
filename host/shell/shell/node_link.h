#pragma once
// The host's path to one node: every call a plug-in makes is logged, and calls can be made to fail.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "shell/actor.h"
#include "sim/sim_node.h"

namespace shell {

class Channel;

enum class CallOp : std::uint8_t { Read, Write, Name };

// "read", "write" or "name".
std::string_view CallOpName(CallOp op);
inline bool operator==(CallOp op, std::string_view name) {
    return CallOpName(op) == name;
}

// The bytes of one call. Every NV and a usual node name fit in the record itself; only longer ones (a
// malformed write, a long name) take memory of their own.
class CallBytes {
  public:
    static constexpr std::size_t kInline = 32;
    using value_type = std::uint8_t;
    using const_iterator = const std::uint8_t*;
    using iterator = const_iterator;

    CallBytes() = default;
    CallBytes(const std::uint8_t* data, std::size_t size) { Assign(data, size); }
    CallBytes(const CallBytes& other) { Assign(other.data(), other.size()); }
    CallBytes(CallBytes&& other) noexcept;
    CallBytes& operator=(const CallBytes& other);
    CallBytes& operator=(CallBytes&& other) noexcept;
    ~CallBytes() { Free(); }

    const std::uint8_t* data() const { return size_ > kInline ? Heap() : bytes_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    bool operator==(const CallBytes& other) const;
    bool operator==(const sim::Bytes& other) const;

  private:
    void Assign(const std::uint8_t* data, std::size_t size);
    void Take(CallBytes& other);
    void Free();
    // Longer bytes are on the heap, and bytes_ holds where; bytes_ is left unaligned so that a record
    // takes 48 bytes.
    std::uint8_t* Heap() const;

    std::uint16_t size_ = 0;  // a call carries at most 256 bytes
    std::uint8_t bytes_[kInline];
};

struct CallRecord {
    int index = 0;  // NV index (0 for "name")
    int len = 0;    // maxLen of a read, len of a write, buffer size of a name
    int result = 0;
    CallOp op = CallOp::Read;
    CallBytes data;  // bytes delivered (read, name) or sent (write)
};

// The newest calls up to a limit, numbered from 1 in the order they were made; a number stays with its
// call when older ones are dropped or the log is cleared, so a reader can go on from the last one it saw.
// The UI thread adds; any thread may read.
class CallLog {
  public:
    explicit CallLog(std::size_t limit) : limit_(limit) {}

    void Add(CallRecord r);
    // Drops every call; answers how many there were. The numbering goes on.
    std::size_t Clear();

    struct Page {
        std::vector<CallRecord> records;  // oldest first
        std::uint64_t firstSeq = 0;       // the number of records[0]; the rest follow one by one
        bool more = false;                // newer calls remain after the page
    };
    // At most limit calls numbered after `after`, oldest first.
    Page Read(std::uint64_t after, std::size_t limit) const;

  private:
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::vector<CallRecord> ring_;  // grows up to limit_, then the newest call replaces the oldest
    std::size_t oldest_ = 0;        // where in ring_ the oldest call is
    std::uint64_t nextSeq_ = 1;     // the number the next call gets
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
    // Whom the plug-in's calls are made for, as the UI thread has it at the time of each call: the audit
    // log names them, and one who may not write has every WriteNv refused (kRefused) before it reaches
    // the node. None: no one named, and writes go.
    void UseActor(const Actor* actor) { actor_ = actor; }
    // The log, which the network thread reads while the plug-in adds to it on the UI thread.
    CallLog& Calls() { return log_; }
    // A copy of every logged call, oldest first.
    std::vector<CallRecord> Log() const { return log_.Read(0, kLogLimit).records; }
    std::size_t ClearLog() { return log_.Clear(); }
    Faults faults;

    // The log keeps the newest calls up to this many; a page that refreshes every second adds a few
    // hundred thousand a day.
    static constexpr std::size_t kLogLimit = 100000;

    // Result codes of failed calls.
    static constexpr std::int32_t kFailed = 1;
    static constexpr std::int32_t kBadArgument = 2;
    static constexpr std::int32_t kRefused = 3;  // a write by one who may not write

  private:
    std::int32_t Record(CallRecord r);
    // "anna via plug-in", or "plug-in".
    std::string Who() const;

    sim::SimNode& node_;
    Channel* channel_ = nullptr;
    const Actor* actor_ = nullptr;
    CallLog log_{kLogLimit};
};

}  // namespace shell
