#pragma once
// NV values as text: pairs of upper-case hex digits, as the API, backups, the audit log and site files
// show and take them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes);
std::string HexOf(std::span<const std::uint8_t> bytes);
// Pairs of hex digits of either case into bytes; false (and out undefined) for anything else.
bool ParseHex(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace shell
