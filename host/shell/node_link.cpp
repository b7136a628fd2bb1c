/*
 * Carries a plug-in's reads, writes and name queries to one node and logs each call, failed and
 * refused ones too. NodeLink goes through the channel when it has one and straight to the node
 * otherwise. Each call fills a CallRecord, whose CallBytes keep short values inline and longer
 * ones on the heap. Record then hands it to CallLog, a ring behind a mutex that overwrites its
 * oldest record when full and is read in pages by call number.
 */
#include "shell/node_link.h"

#include <algorithm>
#include <cstring>

#include "shell/channel.h"
#include "ui/ansi.h"

namespace shell {

static_assert(sizeof(CallRecord) == 48, "a full log of records should stay small");

std::string_view CallOpName(CallOp op) {
    switch (op) {
        case CallOp::Read:
            return "read";
        case CallOp::Write:
            return "write";
        case CallOp::Name:
            return "name";
    }
    return "?";
}

CallBytes::CallBytes(CallBytes&& other) noexcept {
    Take(other);
}

// Free must come before Assign, which overwrites bytes_ and would lose a heap pointer kept there.
// The self check keeps it from freeing the bytes it is about to copy.
CallBytes& CallBytes::operator=(const CallBytes& other) {
    if (this != &other) {
        Free();
        Assign(other.data(), other.size());
    }
    return *this;
}

CallBytes& CallBytes::operator=(CallBytes&& other) noexcept {
    if (this != &other) {
        Free();
        Take(other);
    }
    return *this;
}

bool CallBytes::operator==(const CallBytes& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

bool CallBytes::operator==(const sim::Bytes& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

// Expects to own nothing yet. size_ has 16 bits, so 70000 bytes are cut to 65535. Above kInline,
// bytes_ holds a pointer to a heap copy instead of the data, and size_ alone tells the two forms
// apart. The pointer goes in and out by memcpy because bytes_ is a plain byte array.
void CallBytes::Assign(const std::uint8_t* data, std::size_t size) {
    size_ = static_cast<std::uint16_t>(std::min<std::size_t>(size, UINT16_MAX));
    std::uint8_t* to = bytes_;
    if (size_ > kInline) {
        to = new std::uint8_t[size_];
        std::memcpy(bytes_, &to, sizeof to);
    }
    if (size_ > 0) std::memcpy(to, data, size_);
}

// Moves the other's bytes (or the pointer to them) here and leaves it empty.
void CallBytes::Take(CallBytes& other) {
    size_ = other.size_;
    std::memcpy(bytes_, other.bytes_, size_ > kInline ? sizeof(std::uint8_t*) : size_);
    // With size 0 the other's Free deletes nothing, so a heap block has one owner.
    other.size_ = 0;
}

void CallBytes::Free() {
    if (size_ > kInline) delete[] Heap();
    size_ = 0;
}

std::uint8_t* CallBytes::Heap() const {
    std::uint8_t* p = nullptr;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
}

// With a limit of 3, calls 1 to 3 are appended; call 4 then replaces slot 0 and oldest_ becomes 1.
// limit_ must be at least 1. nextSeq_ also counts the calls since overwritten.
void CallLog::Add(CallRecord r) {
    const std::lock_guard lock(mutex_);
    ++nextSeq_;
    if (ring_.size() < limit_) {
        // Grows by doubling up to the limit exactly, so a full log holds no spare room.
        if (ring_.size() == ring_.capacity())
            ring_.reserve(std::min(limit_, std::max<std::size_t>(64, ring_.size() * 2)));
        ring_.push_back(std::move(r));
        return;
    }
    ring_[oldest_] = std::move(r);
    oldest_ = (oldest_ + 1) % ring_.size();
}

std::size_t CallLog::Clear() {
    // Declared before the lock, so the records are freed after the mutex is released and callers
    // do not wait for it. nextSeq_ is left alone: numbering goes on, and a reader's last number
    // stays valid.
    std::vector<CallRecord> dropped;
    const std::lock_guard lock(mutex_);
    dropped.swap(ring_);
    oldest_ = 0;
    return dropped.size();
}

// Returns up to limit calls numbered above after, oldest first. With nextSeq_ 11 and 4 calls kept,
// first is 7: after 8 gives calls 9 and 10, while after 3 starts at 7, and firstSeq shows the
// reader the gap.
CallLog::Page CallLog::Read(std::uint64_t after, std::size_t limit) const {
    Page page;
    const std::lock_guard lock(mutex_);
    if (after >= nextSeq_ - 1) return page;               // nothing newer
    const std::uint64_t first = nextSeq_ - ring_.size();  // the number of the oldest kept call
    const std::uint64_t from = std::max(first, after + 1);
    const std::size_t skip = static_cast<std::size_t>(from - first);
    const std::size_t n = std::min(limit, ring_.size() - skip);
    page.firstSeq = from;
    page.more = skip + n < ring_.size();
    page.records.reserve(n);
    for (std::size_t i = skip; i < skip + n; ++i) page.records.push_back(ring_[(oldest_ + i) % ring_.size()]);
    return page;
}

std::int32_t NodeLink::Record(CallRecord r) {
    const std::int32_t result = r.result;
    log_.Add(std::move(r));
    return result;
}

std::int32_t NodeLink::ReadNv(std::int32_t index, std::uint8_t* buffer, std::int32_t maxLen) {
    CallRecord r{index, maxLen, 0, CallOp::Read, {}};
    if (buffer == nullptr || maxLen < 0) {
        r.result = kBadArgument;
    } else if (channel_ != nullptr) {
        sim::Bytes value;
        // The copy below goes by the value's own size, so the channel must return no more than
        // maxLen bytes. An injected fault is passed along for the channel to carry out.
        if (channel_->Read(Who().c_str(), index, value, static_cast<std::size_t>(maxLen),
                           faults.read.count(index) != 0)) {
            std::memcpy(buffer, value.data(), value.size());
            r.data = CallBytes(value.data(), value.size());
        } else {
            r.result = kFailed;
        }
    } else if (faults.read.count(index)) {
        r.result = kFailed;
    } else if (auto value = node_.Read(index)) {
        const std::size_t n = std::min(value->size(), static_cast<std::size_t>(maxLen));
        std::memcpy(buffer, value->data(), n);
        r.data = CallBytes(value->data(), n);
    } else {
        r.result = kFailed;
    }
    return Record(std::move(r));
}

std::int32_t NodeLink::WriteNv(std::int32_t index, const std::uint8_t* data, std::int32_t len) {
    CallRecord r{index, len, 0, CallOp::Write, {}};
    // Turned down before the bytes are looked at, so the record keeps the length but no data.
    if (data == nullptr || len < 0 || len > 256) {
        r.result = kBadArgument;
    } else if (actor_ != nullptr && !actor_->mayWrite) {
        // A viewer's click: the call is logged as made and failed, and nothing goes to the node.
        r.data = CallBytes(data, static_cast<std::size_t>(len));
        r.result = kRefused;
    } else {
        const sim::Bytes bytes(data, data + len);
        r.data = CallBytes(data, bytes.size());
        const bool fail = faults.write.count(index) != 0;
        // With a channel the fault travels with the write; without one it keeps the node from
        // being written at all.
        if (channel_ != nullptr ? !channel_->Write(Who().c_str(), index, bytes, fail)
                                : fail || !node_.Write(index, bytes))
            r.result = kFailed;
    }
    return Record(std::move(r));
}

std::string NodeLink::Who() const {
    // Qualified, because the member function hides the free one.
    return shell::Who(actor_ != nullptr ? actor_->name : std::string(), "plug-in");
}

// Asks the channel only whether it is offline; the name itself comes straight from the node. The
// caller must go by len: a 12-byte name in a 12-byte buffer has no terminator.
std::int32_t NodeLink::GetNodeName(char* buffer, std::int32_t len) {
    CallRecord r{0, len, 0, CallOp::Name, {}};
    if (buffer == nullptr || len <= 0) {
        r.result = kBadArgument;
    } else if (faults.name || (channel_ != nullptr && channel_->Offline())) {
        r.result = kFailed;
    } else {
        // The name in the plug-in's code page, as window text is there (UTF-8 here), zero-terminated
        // when it is shorter than the buffer.
        const std::string name = ui::Utf8ToAnsi(node_.Name());
        const std::size_t size = static_cast<std::size_t>(len);
        const std::size_t n = std::min(name.size(), size);
        std::memcpy(buffer, name.data(), n);
        if (n < size) buffer[n] = '\0';
        r.data = CallBytes(reinterpret_cast<const std::uint8_t*>(name.data()), n);
    }
    return Record(std::move(r));
}

}  // namespace shell
