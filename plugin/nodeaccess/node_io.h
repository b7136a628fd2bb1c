#pragma once
// How a page reaches the node: through the sheet that is its parent window, which holds the host's
// node-access interfaces. A missing interface (or a page outside a sheet) is a failed read and an
// unsent write. Pages include this, not the sheet, so that a change to one page rebuilds only it.
#include <cstdint>
#include <functional>

#include "rx4_2c/nv.h"
#include "ui/window.h"

namespace rx4 {

namespace nv = ::rx4_2c::nv;

constexpr std::int32_t kNoInterface = -1;
std::int32_t ReadNv(const ui::CWnd& page, std::int32_t index, std::uint8_t* buffer, std::int32_t maxLen);
std::int32_t GetNodeName(const ui::CWnd& page, char* buffer, std::int32_t len);
void WriteNv(const ui::CWnd& page, std::int32_t index, const std::uint8_t* data, std::int32_t len);

// An NV's value as a page reads it: a 32-byte buffer, most significant byte first.
struct NvValue {
    static constexpr std::int32_t kCapacity = 32;
    std::uint8_t bytes[kCapacity] = {};

    std::uint8_t& operator[](std::size_t offset) { return bytes[offset]; }
    int operator[](std::size_t offset) const { return bytes[offset]; }
};

// A plain read: at most 32 bytes; true when the node answered 0.
bool ReadNv(const ui::CWnd& page, std::int32_t index, NvValue& out);

// Read, patch, write: reads at most 31 bytes, lets patch change its own bytes and writes the first len
// bytes back, so that every byte the page does not own goes back as the node holds it. A failed read
// writes nothing. Returns whether the write was sent.
bool UpdateNv(const ui::CWnd& page, std::int32_t index, std::int32_t len,
              const std::function<void(NvValue&)>& patch);

}  // namespace rx4
