/*
 * Carries reads and writes to one node's NVs, first waiting out a set latency, and fails them when
 * asked to or when offline. Read, ReadMany and Write pass their attempts to the audit log if there
 * is one. A PendingRead splits a read in two: Begin counts it as in flight, and Finish does the
 * reading, without waiting or logging. Write also records its outcome under the mutex for
 * GetLastWrite and RecentWrites. The in-flight count is shared by all channels.
 */
#include "shell/channel.h"

#include <cstdio>
#include <random>
#include <utility>

#include "shell/decode.h"

namespace shell {

namespace {
std::atomic<int> g_inFlight{0};

// Counts an operation for the whole scope, the latency included, however the scope is left.
struct Flight {
    Flight() { ++g_inFlight; }
    ~Flight() { --g_inFlight; }
};

// 128 random bits in hex: an audit entry's reference, unique among the log's.
std::string NewRef() {
    // Each thread has its own generator, seeded at its first call, so no lock is needed.
    thread_local std::mt19937_64 random([] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }());
    // Two numbers padded to 16 digits each, and the closing zero: 33 characters.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return text;
}
}  // namespace

int Channel::InFlight() {
    return g_inFlight.load();
}

void Channel::Wait() const {
    if (const long long ms = latencyMs_.load(); ms > 0) clock_.Wait(std::chrono::milliseconds(ms));
}

// Fills the entry but leaves logging to the caller, so that Read can add one entry and ReadMany a
// whole batch.
bool Channel::ReadOne(const char* who, int index, sim::Bytes& out, std::size_t maxLen, bool fail,
                      AuditEntry& entry) {
    Flight flight;
    Wait();
    return ReadNow(who, index, out, maxLen, fail, entry);
}

bool Channel::ReadNow(const char* who, int index, sim::Bytes& out, std::size_t maxLen, bool fail,
                      AuditEntry& entry) {
    out.clear();
    bool ok = !fail && !offline_;
    if (ok) {
        if (std::optional<sim::Bytes> value = node_.Read(index)) {
            // A longer value is cut and the read still succeeds: of a 10-byte NV with maxLen 4,
            // out and the entry's bytes get 4 bytes, while the entry's length says 10.
            out.assign(value->begin(),
                       value->begin() + static_cast<std::ptrdiff_t>(std::min(value->size(), maxLen)));
        } else {
            ok = false;
        }
    }
    // The NV's own length, whatever the buffer; 0 for an NV the node does not have.
    const sim::NvInfo* info = node_.Has(index);
    entry = {0,          NowMillis(), id_,         who, "read", index, info != nullptr ? info->length : 0,
             ok ? 0 : 1, out,         std::nullopt};
    return ok;
}

// The channel and the text at who are held by pointer, so both must outlive the pending read.
Channel::PendingRead::PendingRead(Channel& channel, const char* who, int index, std::size_t maxLen)
    : channel_(&channel), who_(who), index_(index), maxLen_(maxLen) {
    ++g_inFlight;
}

// The count passes to the new object: the old one is left without a channel, so its destructor
// does not count down a second time.
Channel::PendingRead::PendingRead(PendingRead&& other) noexcept
    : channel_(std::exchange(other.channel_, nullptr)),
      who_(other.who_),
      index_(other.index_),
      maxLen_(other.maxLen_) {}

Channel::PendingRead::~PendingRead() {
    if (channel_ != nullptr) --g_inFlight;
}

// Works once: a second call, or one on a moved-from object, returns false and leaves out
// untouched. The value and the offline state are those at this moment, not at Begin.
bool Channel::PendingRead::Finish(sim::Bytes& out) {
    if (channel_ == nullptr) return false;
    AuditEntry entry;
    const bool ok = channel_->ReadNow(who_, index_, out, maxLen_, false, entry);
    channel_ = nullptr;
    --g_inFlight;
    return ok;
}

Channel::PendingRead Channel::Begin(const char* who, int index, std::size_t maxLen) {
    return PendingRead(*this, who, index, maxLen);
}

bool Channel::Read(const char* who, int index, sim::Bytes& out, std::size_t maxLen, bool fail) {
    AuditEntry entry;
    const bool ok = ReadOne(who, index, out, maxLen, fail, entry);
    if (audit_ != nullptr) audit_->Add(std::move(entry));
    return ok;
}

std::vector<std::optional<sim::Bytes>> Channel::ReadMany(const char* who, const std::vector<int>& indices,
                                                         std::size_t maxLen) {
    std::vector<std::optional<sim::Bytes>> values(indices.size());
    std::vector<AuditEntry> entries;
    entries.reserve(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        sim::Bytes out;
        entries.emplace_back();
        // The first failure ends the run. If the second of three indices fails, only the first
        // value is set, and two entries are logged, the failed one included.
        if (!ReadOne(who, indices[i], out, maxLen, false, entries.back())) break;
        values[i] = std::move(out);
    }
    if (audit_ != nullptr) audit_->AddBatch(std::move(entries));
    return values;
}

bool Channel::Write(const char* who, int index, const sim::Bytes& value, bool fail, std::string* why,
                    std::string* ref) {
    Flight flight;
    Wait();
    // A stored value's entry is kept with the value, in one commit; any other write is logged here. Either
    // way under a reference made here, so that the writer can find its entry again.
    sim::WriteRecord record{who};
    if (audit_ != nullptr) record.ref = NewRef();
    // Handed out before the outcome is known, so a failed write can be looked up too; it is empty
    // when there is no audit log.
    if (ref != nullptr) *ref = record.ref;
    sim::KeepFailure notKept;
    const bool sent = !fail && !offline_;
    const bool ok = sent && node_.Write(index, value, &notKept, &record);
    // The node was not asked to write, so the old value is fetched here for the entry and the
    // change text.
    if (!sent) record.before = node_.Read(index);
    if (!ok && why != nullptr) {
        // Being offline gives kNoAnswer, but a requested failure counts as a refusal even then:
        // for index 5 the text begins "refused NV 5".
        if (!sent && !fail)
            *why = kNoAnswer;
        else
            *why =
                "refused NV " + std::to_string(index) + (notKept.reason.empty() ? "" : ": " + notKept.reason);
    }
    std::string change;
    // Fields are compared only between values of equal size; otherwise the new value's fields are
    // all listed, as "name value; name value".
    if (record.before && record.before->size() == value.size()) {
        change = ShortChange(ChangedFields(index, *record.before, value));
    } else {
        for (const FieldValue& f : FieldsOfValue(index, value))
            change += (change.empty() ? "" : "; ") + f.name + " " + f.value;
    }
    {
        std::lock_guard lock(mutex_);
        // Failed writes are numbered too, from 1, so two writes with the same content still
        // differ.
        const std::uint64_t seq = lastWrite_ ? lastWrite_->seq + 1 : 1;
        lastWrite_ =
            LastWrite{index, ok, NowMillis(), who, std::move(notKept.reason), std::move(change), seq};
        // The text was moved into lastWrite_, so it is tested there. A successful write with an
        // empty change text becomes the last write but does not push an older one out of the
        // recent list.
        if (!ok || !lastWrite_->change.empty()) {
            recent_.push_front(*lastWrite_);
            if (recent_.size() > kRecentWrites) recent_.pop_back();
        }
    }
    MarkChanged();
    // An entry already kept with the value is not added again. A time of 0 is replaced by the log
    // with the current time.
    if (audit_ != nullptr && !record.kept)
        audit_->Add({0, record.time, id_, who, "write", index, static_cast<int>(value.size()), ok ? 0 : 1,
                     value, record.before, record.ref});
    return ok;
}

std::optional<Channel::LastWrite> Channel::GetLastWrite() const {
    std::lock_guard lock(mutex_);
    return lastWrite_;
}

// Returns a copy made under the lock, newest first.
std::vector<Channel::LastWrite> Channel::RecentWrites() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

}  // namespace shell
