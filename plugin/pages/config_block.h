#pragma once
// NV 10 and NV 11: the two 31-byte configuration records that the output-action tabs and the lux tab
// share. No tab owns a whole block: each one patches only its own bytes into a copy read from the
// node just before the write, so every other byte (byte 0 included) goes back as the node holds it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "ui/window.h"

namespace rx4 {

struct ConfigBlock {
    static constexpr std::size_t kSize = 31;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t& operator[](std::size_t offset) { return bytes[offset]; }
    int operator[](std::size_t offset) const { return bytes[offset]; }
};

// NV 10: the actions of inputs 6 to 8 with the lux settings in the gaps, and calendar 1's period 1.
namespace nv10 {
constexpr std::int32_t kIndex = 10;
constexpr std::size_t kInput6Action = 1;
constexpr std::size_t kLuxSetpoint = 7;  // lux, 2 bytes
constexpr std::size_t kInput7Action = 9;
constexpr std::size_t kLuxOkTime = 15;  // tenths of a second, 2 bytes
constexpr std::size_t kInput8Action = 17;
constexpr std::size_t kLuxLowTime = 23;  // tenths of a second, 2 bytes
constexpr std::size_t kCal1Period1Action = 25;
}  // namespace nv10

// NV 11: the other five calendar actions.
namespace nv11 {
constexpr std::int32_t kIndex = 11;
constexpr std::size_t kCal1CommonAction = 1;
constexpr std::size_t kCal1Period2Action = 7;
constexpr std::size_t kCal2Period1Action = 13;
constexpr std::size_t kCal2CommonAction = 19;
constexpr std::size_t kCal2Period2Action = 25;
}  // namespace nv11

// An output action: 6 bytes inside a block, from the action's offset.
struct OutputAction {
    static constexpr std::size_t kEnableValue = 0;  // switch value, half percent
    static constexpr std::size_t kEnableState = 1;  // switch state: 0 off, 1 on, -1 auto
    static constexpr std::size_t kDisableValue = 2;
    static constexpr std::size_t kDisableState = 3;
    static constexpr std::size_t kEnableOccupancy = 4;  // occupancy mode: 0..3, -1 none
    static constexpr std::size_t kDisableOccupancy = 5;
    static constexpr std::size_t kSize = 6;
};

// Display read: ReadNv with a maximum of 32; true when the node answered 0.
bool ReadBlock(const ui::CWnd& page, std::int32_t nv, ConfigBlock& block);

// Update: ReadNv with a maximum of 31, then patch, then WriteNv of all 31 bytes. A failed read skips
// the block: nothing is written. Returns whether the block was sent.
bool UpdateBlock(const ui::CWnd& page, std::int32_t nv, const std::function<void(ConfigBlock&)>& patch);

}  // namespace rx4
