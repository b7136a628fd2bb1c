#pragma once
// Looking up the RX4_2c's network variables (device/rx4_2c/nv.h describes them: index, name, length,
// and whether each is a kept setting, a measured value or a command), and the groups of settings that a
// technician applies together.
#include <vector>

#include "rx4_2c/nv.h"

namespace sim {

// The entry of an index; null when the device type has no such NV.
const rx4_2c::NvInfo* Rx4Nv(int index);
// The NV's name, or "" for an index the device does not have.
const char* Rx4NvName(int index);

// Named groups of stored NVs.
struct NvGroup {
    const char* name;  // "calendars", "temperature", ...
    std::vector<int> indices;
};
const std::vector<NvGroup>& Rx4NvGroups();

}  // namespace sim
