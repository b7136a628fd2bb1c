#pragma once
// A table of one setting's values, a value per node, as a person pastes it from a spreadsheet or loads
// it from a CSV file: a row "node,value" a line.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/decode.h"

namespace shell {

// The node a table's row names (its name as the node list shows it, else its number); 0 for none.
using NodeNamed = std::function<int(std::string_view)>;

// The bytes of setting for each node of the table, by node. A row is a node and a value apart by a tab,
// a semicolon or a comma (the first of these the line holds); a node's name may be quoted as in CSV
// ("Room 1, east"), and a first row "node,value" is a heading. Blank lines are left out. Every row is
// checked before any is taken: false with why, "row 3: ..." by the row's line, for a row that names no
// node, names a node a row before it named, or holds a value the setting refuses; nothing is returned then.
bool ReadValueTable(std::string_view text, const RoomSetting& setting, const NodeNamed& nodeNamed,
                    std::map<int, sim::Bytes>& out, std::string& why);

}  // namespace shell
