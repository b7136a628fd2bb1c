/*
 * Splits query strings into ordered name and value pairs and paths into segments, taking the bytes
 * as they stand without decoding escapes.
 */
#include "web/query.h"

#include <algorithm>

namespace web {

Query Query::Parse(std::string_view text) {
    Query q;
    // "a=1&&b" gives (a, 1), an empty pair and (b, empty); a trailing & adds nothing, as the text
    // is empty by then.
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const std::size_t eq = pair.find('=');
        q.params.emplace_back(pair.substr(0, eq),
                              eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return q;
}

// For "a=1&a=2" this finds 1, the first, where Last gives 2. The pointer holds only until params
// changes.
const std::string* Query::Find(std::string_view name) const {
    for (const auto& [key, value] : params) {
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

// The parts are views into path, whose text must outlive them. Empty segments vanish: "/a//b/"
// gives a and b.
std::vector<std::string_view> PathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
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
