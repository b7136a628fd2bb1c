/*
 * Turns the query text of a URL into decoded name and value pairs, kept in the order sent, and
 * cuts a path into its segments. Parse splits at the separators before anything is decoded, so
 * "%26" or "%3D" ends up inside a name or value and divides nothing. A repeated name is kept: Find
 * gives its first value, Last its last.
 */
#include "web/query.h"

#include <algorithm>

namespace web {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A name or value as a browser's form encoding sends it: "+" is a space and "%XX" the byte XX; a "%" not
// followed by two hex digits stands for itself.
std::string Decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // "%4" at the end of the text fails the length test and stays as it is. The second digit
        // is read only after the first proved valid. "%2B" gives 2 * 16 + 11 = 43, a "+" that is
        // pushed directly and so never becomes a space.
        const int high = c == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c == '+' ? ' ' : c);
        }
    }
    return out;
}

}  // namespace

Query Query::Parse(std::string_view text) {
    Query q;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const std::size_t eq = pair.find('=');
        // "a" and "a=" both give an empty value, "a=b=c" gives "b=c", and the gap in "a&&b" gives
        // a pair with an empty name.
        q.params.emplace_back(Decoded(pair.substr(0, eq)),
                              eq == std::string_view::npos ? std::string() : Decoded(pair.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return q;
}

const std::string* Query::Find(std::string_view name) const {
    for (const auto& [key, value] : params) {
        // The pointer goes into params, so it holds only until params is changed.
        if (key == name) return &value;
    }
    return nullptr;
}

std::map<std::string, std::string> Query::Last() const {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : params) out[key] = value;
    return out;
}

void Query::Remove(std::string_view name) {
    std::erase_if(params, [&](const auto& p) { return p.first == name; });
}

std::vector<std::string_view> PathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        // Leading, doubled and trailing slashes give no segment: "/api//nodes/" is "api", "nodes".
        // The parts are views into the caller's text, which must outlive them.
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    return parts;
}

}  // namespace web
