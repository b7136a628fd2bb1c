/*
 * Reads a configuration block, or reads it, lets the caller patch the copy and sends the whole of
 * it back.
 */
#include "pages/config_block.h"

#include <algorithm>

#include "nodeaccess/sheet.h"

namespace rx4 {

bool ReadBlock(const ui::CWnd& page, std::int32_t nv, ConfigBlock& block) {
    std::uint8_t buffer[32] = {};
    if (ReadNv(page, nv, buffer, sizeof buffer) != 0) return false;
    std::copy_n(buffer, ConfigBlock::kSize, block.bytes.begin());
    return true;
}

bool UpdateBlock(const ui::CWnd& page, std::int32_t nv, const std::function<void(ConfigBlock&)>& patch) {
    ConfigBlock block;
    // Stopping here keeps bytes that were never read from going to the node.
    if (ReadNv(page, nv, block.bytes.data(), static_cast<std::int32_t>(ConfigBlock::kSize)) != 0)
        return false;
    patch(block);
    WriteNv(page, nv, block.bytes.data(), static_cast<std::int32_t>(ConfigBlock::kSize));
    return true;
}

}  // namespace rx4
