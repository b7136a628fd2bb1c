#pragma once
// What the bytes of an RX4_2c network variable mean, field by field, in the words and units of the tab
// that edits or shows them. Compare, the audit log, its CSV and the "Last writes" strip all name fields
// and values through this one table, so that they never tell one value two ways.
#include <string>
#include <string_view>
#include <vector>

#include "shell/audit_sink.h"
#include "sim/sim_node.h"

namespace shell {

// One field of a value: its name, its value as the tab shows it, and its bytes as hex. A byte that is not
// one of the field's values shows as what it is ("FF (not a valid value)"), never as a valid one.
struct FieldValue {
    std::string name, value, hex;
};

// A field whose value differs between two values of one NV.
struct FieldChange {
    std::string name;
    std::string before, after;        // as the tab shows them
    std::string beforeHex, afterHex;  // the field's bytes
};

// Every field of a value of NV nv; an NV without fields of its own is one field named after the NV, its
// value the hex. Bytes beyond the value's length are not shown.
std::vector<FieldValue> FieldsOfValue(int nv, const sim::Bytes& value);

// The fields that differ between a and b (of equal length), in the order of the record; differing bytes
// or bits that no field names come last as "byte i". Empty when a and b are equal or differ in length.
std::vector<FieldChange> ChangedFields(int nv, const sim::Bytes& a, const sim::Bytes& b);

// "Alarm setpoint, 21.5 °C (0866) → 18.0 °C (0708)" for a write with its value before, "Room
// temperature, 21.53 °C (0869)" for a read; fields are joined by "; ". A write that landed and changed
// nothing says "unchanged" after its value. The sampling's round entries (NV 0) say how the round went.
// Empty for a failed read.
std::string DescribeEntry(const AuditEntry& e);

// A change as the "Last writes" strip tells it: "Alarm setpoint 21.5 → 18.0 °C"; fields joined by "; ".
std::string ShortChange(const std::vector<FieldChange>& changes);

// A single-value setting that a person sets room by room, as the Temperature tab edits it: its NV, its
// name and unit in the tab's words, and the lowest and highest values its two bytes hold.
struct RoomSetting {
    int nv;
    std::string name, unit;
    double lowest, highest;
};

// The settings that a table of values per node may set, in the order the page offers them.
const std::vector<RoomSetting>& RoomSettings();

// The setting of NV nv; null when a table may not set it.
const RoomSetting* RoomSettingOf(int nv);

// The two bytes the tab writes for text typed in the setting's field: a plain decimal number with a point
// ("18.5", "-2", " 21.25 "), scaled and truncated toward zero as the tab does (18.555 is stored as 18.55).
// False with why for text that is not such a number (a decimal comma included, which the tab would read
// as the whole number before it) and for a value the setting's bytes cannot hold, which the tab would
// wrap into another value.
bool EncodeRoomSetting(const RoomSetting& setting, std::string_view text, sim::Bytes& out, std::string& why);

}  // namespace shell
