#pragma once
// NV 10 and NV 11: the two 31-byte configuration records that the output-action tabs and the lux tab
// share. No tab owns a whole block: each one patches only its own bytes into a copy read from the
// node just before the write (UpdateBlock), so every other byte (byte 0 included) goes back as the
// node holds it. The layouts are the device's (rx4_2c::block1, block2 and action).
#include <functional>

#include "nodeaccess/node_io.h"

namespace rx4 {

using ConfigBlock = NvValue;
namespace block1 = ::rx4_2c::block1;
namespace block2 = ::rx4_2c::block2;
namespace action = ::rx4_2c::action;

// Update: read, patch, then write all 31 bytes; a failed read skips the block. Returns whether the
// block was sent.
inline bool UpdateBlock(const ui::CWnd& page, std::int32_t nv,
                        const std::function<void(ConfigBlock&)>& patch) {
    return UpdateNv(page, nv, static_cast<std::int32_t>(rx4_2c::block::kSize), patch);
}

}  // namespace rx4
