/*
 * Turns numbers given as text or JSON into 64-bit integers within a range, and words the refusal
 * when they do not fit. NumberOf decides and ReadNumber wraps it, setting out only on success and
 * error only on failure.
 */
#include "shell/input.h"

#include <charconv>

namespace shell {

std::string Echo(std::string_view value) {
    std::size_t end = 0, characters = 0;
    while (end < value.size() && characters < kEchoLimit) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are taken along with its
        // first byte. "é" is two bytes but counts once, and the cut never splits it.
        ++end;
        while (end < value.size() && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) ++end;
        ++characters;
    }
    if (end == value.size()) return std::string(value);
    return std::string(value.substr(0, end)) + "…";
}

std::optional<std::int64_t> NumberOf(std::string_view text, NumberRange range) {
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be used up: "12a", " 12" and "+12" are refused, and so is a number too
    // big for 64 bits.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (n < range.min || n > range.max) return std::nullopt;
    return n;
}

std::optional<std::int64_t> NumberOf(const nlohmann::json& value, NumberRange range) {
    if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        // A negative maximum must be caught first: cast to unsigned, -1 would become the largest
        // value and let everything through.
        if (range.max < 0 || u > static_cast<std::uint64_t>(range.max)) return std::nullopt;
        const auto n = static_cast<std::int64_t>(u);
        return n < range.min ? std::nullopt : std::optional(n);
    }
    if (value.is_number_integer()) {
        const std::int64_t n = value.get<std::int64_t>();
        return n < range.min || n > range.max ? std::nullopt : std::optional(n);
    }
    // Fractions, even 5.0, end here, as do strings and booleans.
    return std::nullopt;
}

namespace {
std::string Why(const std::string& field, NumberRange range, std::string_view given) {
    return "\"" + field + "\" must be a whole number from " + std::to_string(range.min) + " to " +
           std::to_string(range.max) + ", not " + Echo(given);
}
}  // namespace

bool ReadNumber(std::string_view text, const std::string& field, NumberRange range, std::int64_t& out,
                std::string& error) {
    const auto n = NumberOf(text, range);
    if (!n) {
        error = Why(field, range, text.empty() ? std::string_view("nothing") : text);
        return false;
    }
    out = *n;
    return true;
}

bool ReadNumber(const nlohmann::json& value, const std::string& field, NumberRange range, std::int64_t& out,
                std::string& error) {
    const auto n = NumberOf(value, range);
    if (!n) {
        // With the replace handler, invalid UTF-8 in the value is substituted; by default dump
        // would throw.
        error = Why(field, range, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return false;
    }
    out = *n;
    return true;
}

}  // namespace shell
