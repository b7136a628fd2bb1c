#include "shell/node_link.h"

#include "shell/channel.h"

#include <algorithm>
#include <cstring>

namespace shell {

void NodeLink::Record(CallRecord r) {
    log_.push_back(std::move(r));
    if (log_.size() > kLogLimit) log_.pop_front();
}

std::int32_t NodeLink::ReadNv(std::int32_t index, std::uint8_t* buffer, std::int32_t maxLen) {
    CallRecord r{"read", index, maxLen, 0, {}};
    if (buffer == nullptr || maxLen < 0) {
        r.result = kBadArgument;
    } else if (channel_ != nullptr) {
        if (channel_->Read("plug-in", index, r.data, static_cast<std::size_t>(maxLen), faults.read.count(index) != 0))
            std::memcpy(buffer, r.data.data(), r.data.size());
        else
            r.result = kFailed;
    } else if (faults.read.count(index)) {
        r.result = kFailed;
    } else if (auto value = node_.Read(index)) {
        const std::size_t n = std::min(value->size(), static_cast<std::size_t>(maxLen));
        std::memcpy(buffer, value->data(), n);
        r.data.assign(value->begin(), value->begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        r.result = kFailed;
    }
    const std::int32_t result = r.result;
    Record(std::move(r));
    return result;
}

std::int32_t NodeLink::WriteNv(std::int32_t index, const std::uint8_t* data, std::int32_t len) {
    CallRecord r{"write", index, len, 0, {}};
    if (data == nullptr || len < 0 || len > 256) {
        r.result = kBadArgument;
    } else {
        r.data.assign(data, data + len);
        const bool fail = faults.write.count(index) != 0;
        if (channel_ != nullptr ? !channel_->Write("plug-in", index, r.data, fail) : fail || !node_.Write(index, r.data))
            r.result = kFailed;
    }
    const std::int32_t result = r.result;
    Record(std::move(r));
    return result;
}

std::int32_t NodeLink::GetNodeName(char* buffer, std::int32_t len) {
    CallRecord r{"name", 0, len, 0, {}};
    if (buffer == nullptr || len <= 0) {
        r.result = kBadArgument;
    } else if (faults.name || (channel_ != nullptr && channel_->Offline())) {
        r.result = kFailed;
    } else {
        // The name, zero-terminated when it is shorter than the buffer.
        const std::string& name = node_.Name();
        const std::size_t size = static_cast<std::size_t>(len);
        const std::size_t n = std::min(name.size(), size);
        std::memcpy(buffer, name.data(), n);
        if (n < size) buffer[n] = '\0';
        r.data.assign(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const std::int32_t result = r.result;
    Record(std::move(r));
    return result;
}

}  // namespace shell
