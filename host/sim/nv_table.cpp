/*
 * Looks up network variables by scanning the device's table for the index, so the entries need no
 * particular order, and keeps the fixed groups of settings.
 */
#include "sim/nv_table.h"

#include <algorithm>

namespace sim {

const rx4_2c::NvInfo* Rx4Nv(int index) {
    const auto& t = rx4_2c::kNvTable;
    auto it = std::find_if(t.begin(), t.end(), [&](const rx4_2c::NvInfo& i) { return i.index == index; });
    // The pointer refers to the table's own entry; the caller must not free it.
    return it == t.end() ? nullptr : &*it;
}

const char* Rx4NvName(int index) {
    const rx4_2c::NvInfo* nv = Rx4Nv(index);
    return nv != nullptr ? nv->name : "";
}

const std::vector<NvGroup>& Rx4NvGroups() {
    namespace nv = rx4_2c::nv;
    // Built once, on the first call; later calls return the same vector, so references to it stay
    // valid.
    static const std::vector<NvGroup> groups = {
        {"calendars", {nv::kSchedule1, nv::kSchedule2}},
        {"temperature",
         {nv::kTemperatureOffset, nv::kHumidityMin, nv::kHumidityMax, nv::kHumidityOffset, nv::kAlarmSetpoint,
          nv::kAlarmDeadband}},
        {"actions", {nv::kConfigBlock1, nv::kConfigBlock2}},
        {"alarm", {nv::kAlarmFlags}},
        {"lux", {nv::kLuxMode}},
    };
    return groups;
}

}  // namespace sim
