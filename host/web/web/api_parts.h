#pragma once
// What the diagnostics API and the site's API both build their answers from.
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "web/api.h"

namespace web {

// JSON text of a value; text that is not UTF-8 is replaced rather than refused.
std::string JsonText(const nlohmann::json& j);
// A JSON answer, 200.
HttpResult JsonOk(const nlohmann::json& j);
// An answer of 503 Service Unavailable with Retry-After: the host's workers have more than they can queue.
HttpResult Busy(const std::string& what);

// Appends a number's decimal digits, for answers too long to build as JSON values.
template <typename Number>
void AppendNumber(std::string& out, Number n) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, end);
}

}  // namespace web
