#pragma once
// Reading numbers from outside input, and quoting what was refused. Every number of the APIs (a path's
// node id, a query's limit, a body's NV index, a backup's version) goes through one parser: the whole
// text or JSON value must be a whole number, and one within the range the caller allows, so that 2^32 + 35
// is refused rather than taken as 35. An error repeats a refused value only in part, so that an answer
// never grows with what a client sent.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// An error quotes at most this many characters of a refused value.
constexpr std::size_t kEchoLimit = 100;

// The value as an error quotes it: whole when short, else its first kEchoLimit characters (never half
// a UTF-8 character) and "…".
std::string Echo(std::string_view value);

// The range a number may take.
struct NumberRange {
    std::int64_t min = 0;
    std::int64_t max = std::numeric_limits<int>::max();
};

// A decimal whole number that is the whole text ("-" allowed, no "+", no spaces), within range.
std::optional<std::int64_t> NumberOf(std::string_view text, NumberRange range = {});
// A JSON integer within range: 35 is, "35", 35.0 and true are not.
std::optional<std::int64_t> NumberOf(const nlohmann::json& value, NumberRange range = {});

// As NumberOf, with the reason when it fails: "\"field\" must be a whole number from 1 to 64, not 65".
bool ReadNumber(std::string_view text, const std::string& field, NumberRange range, std::int64_t& out,
                std::string& error);
bool ReadNumber(const nlohmann::json& value, const std::string& field, NumberRange range, std::int64_t& out,
                std::string& error);

inline bool ReadNumber(const std::string& text, const std::string& field, NumberRange range,
                       std::int64_t& out, std::string& error) {
    return ReadNumber(std::string_view(text), field, range, out, error);
}

// The same for an int, whose range lies within int's.
template <typename Input>
bool ReadNumber(const Input& in, const std::string& field, NumberRange range, int& out, std::string& error) {
    std::int64_t n = 0;
    if (!ReadNumber(in, field, range, n, error)) return false;
    out = static_cast<int>(n);
    return true;
}

}  // namespace shell
