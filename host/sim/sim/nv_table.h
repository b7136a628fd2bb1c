#pragma once
// The RX4_2c's network variables, described once: each NV's index, name, length, and whether it is a
// setting the node keeps, a value the node measures or computes, or a command (the time-set record).
// The simulated node is built from this table, and backup, restore, compare and apply work from it.
#include <string>
#include <vector>

namespace sim {

enum class NvKind {
    Stored,  // configuration: keeps what is written
    Live,    // computed by the node; not writable over the network
    Input,   // written to make the node act (the time-set record); reads give the last record written
};

struct NvInfo {
    int index;
    int length;
    NvKind kind;
    const char* name = "";
};

// Every NV of the device type, by index.
const std::vector<NvInfo>& Rx4NvTable();
// The entry of an index; null when the device type has no such NV.
const NvInfo* Rx4Nv(int index);

// Named groups of stored NVs that a technician applies together.
struct NvGroup {
    const char* name;  // "calendars", "temperature", ...
    std::vector<int> indices;
};
const std::vector<NvGroup>& Rx4NvGroups();

}  // namespace sim
