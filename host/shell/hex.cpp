/*
 * Turns bytes into upper-case hex text and back, two digits to a byte with nothing between them.
 */
#include "shell/hex.h"

#include <charconv>

namespace shell {

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789ABCDEF";
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
}

std::string HexOf(std::span<const std::uint8_t> bytes) {
    std::string out;
    AppendHex(out, bytes);
    return out;
}

// An odd length is refused before out is touched, but a bad digit returns false with the earlier
// bytes already in out. Empty text succeeds with an empty vector.
bool ParseHex(std::string_view text, std::vector<std::uint8_t>& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        // from_chars stops quietly at the first non-digit: "1G" parses as 1 with p one short, so
        // the end must be checked too.
        if (ec != std::errc() || p != text.data() + i + 2) return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

}  // namespace shell
