#pragma once
// The one reading of a request's path and query, for the route table and the token alike.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

// The parameters of a query string in the order sent: "a=1&b&c=" gives a=1, b="" and c="". Names and
// values are decoded as a browser's form encoding writes them ("who=anna+via+restore", "name=Room%20101").
struct Query {
    std::vector<std::pair<std::string, std::string>> params;

    static Query Parse(std::string_view text);
    // The value of the first parameter of that name, or null.
    const std::string* Find(std::string_view name) const;
    // Each name once, with the last value given for it.
    std::map<std::string, std::string> Last() const;
    // Takes every parameter of that name out.
    void Remove(std::string_view name);
};

// The segments of a path, leaving out empty ones: "/api/nodes/1" gives api, nodes, 1.
std::vector<std::string_view> PathParts(std::string_view path);

}  // namespace web
