/*
 * Turns a text table, one node and value to a line, into encoded setting bytes by node id.
 * ReadValueTable cuts the text into lines, SplitRow parts each into name and value, nodeNamed
 * finds the id and EncodeRoomSetting makes the bytes. The first bad row ends the reading with its
 * number and the reason in why, and out is set only when every row has passed.
 */
#include "shell/value_table.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "shell/input.h"

namespace shell {

namespace {

// The result is a view into the caller's text. Trimming a line also takes off the carriage return
// of a Windows line end.
std::string_view Trim(std::string_view s) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A line split at its first separator into a node and a value; false with why when it holds none.
bool SplitRow(std::string_view line, std::string& node, std::string& value, std::string& why) {
    char separator = 0;
    // The order decides, not the place in the line: "Room 1;21,5" is split at the semicolon and
    // keeps "21,5" as its value.
    for (const char c : {'\t', ';', ','}) {
        if (line.find(c) != std::string_view::npos) {
            separator = c;
            break;
        }
    }
    if (separator == 0) {
        why = "a row is a node and a value, as \"Room 1,21.5\"";
        return false;
    }
    const std::string_view trimmed = line;
    std::size_t rest = 0;
    node.clear();
    if (!trimmed.empty() && trimmed.front() == '"') {
        // A quoted name, "" standing for a quote within it.
        std::size_t i = 1;
        // Ends with i on the closing quote. A doubled quote adds one and skips its second half, so
        // "Room ""A""" gives Room "A".
        for (;; ++i) {
            if (i >= trimmed.size()) {
                why = "the node's name has no closing quote";
                return false;
            }
            if (trimmed[i] != '"') {
                node += trimmed[i];
            } else if (i + 1 < trimmed.size() && trimmed[i + 1] == '"') {
                node += '"';
                ++i;
            } else {
                break;
            }
        }
        const std::size_t at = trimmed.find(separator, i + 1);
        if (at == std::string_view::npos || !Trim(trimmed.substr(i + 1, at - i - 1)).empty()) {
            why = "a quoted name is followed by the separator and the value";
            return false;
        }
        rest = at + 1;
    } else {
        // The separator was found in this line above, so at is a valid position here.
        const std::size_t at = trimmed.find(separator);
        node = Trim(trimmed.substr(0, at));
        rest = at + 1;
    }
    value = Trim(trimmed.substr(rest));
    if (node.empty()) {
        why = "no node";
        return false;
    }
    return true;
}

}  // namespace

bool ReadValueTable(std::string_view text, const RoomSetting& setting, const NodeNamed& nodeNamed,
                    std::map<int, sim::Bytes>& out, std::string& why) {
    std::map<int, sim::Bytes> values;
    std::map<int, int> rowOf;  // the row that named each node
    bool heading = true;       // the first row may be a heading
    int row = 0;
    // A last line without a newline puts start one past the size, which ends the loop. Text that
    // ends in a newline gives one more, empty line, which is skipped.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(start, end - start));
        start = end + 1;
        // Blank lines count too, so that the number in a message is the line's number in the text.
        ++row;
        if (line.empty()) continue;
        std::string node, value, fault;
        if (!SplitRow(line, node, value, fault)) {
            why = "row " + std::to_string(row) + ": " + fault;
            return false;
        }
        // The exchange clears the flag at the first row that is not blank, so a later row named
        // "node" is looked up like any other.
        if (std::exchange(heading, false) && Lower(node) == "node") continue;
        const int id = nodeNamed(node);
        if (id == 0) {
            why = "row " + std::to_string(row) + ": no node \"" + Echo(node) + "\"";
            return false;
        }
        // Compared by id and not by name, so two spellings that nodeNamed takes for one node are
        // still a duplicate.
        if (const auto it = rowOf.find(id); it != rowOf.end()) {
            why = "row " + std::to_string(row) + ": node \"" + Echo(node) +
                  "\" has a value already, in row " + std::to_string(it->second);
            return false;
        }
        sim::Bytes bytes;
        if (!EncodeRoomSetting(setting, value, bytes, fault)) {
            why = "row " + std::to_string(row) + ": " + fault;
            return false;
        }
        rowOf[id] = row;
        values[id] = std::move(bytes);
    }
    // A table with nothing but a heading ends here as well.
    if (values.empty()) {
        why = "the table has no rows";
        return false;
    }
    out = std::move(values);
    return true;
}

}  // namespace shell
