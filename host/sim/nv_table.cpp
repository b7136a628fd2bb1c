#include "sim/nv_table.h"

#include <algorithm>

namespace sim {

const std::vector<NvInfo>& Rx4NvTable() {
    static const std::vector<NvInfo> table = {
        {4, 7, NvKind::Input, "timeSet"},
        {10, 31, NvKind::Stored, "configBlock1"},
        {11, 31, NvKind::Stored, "configBlock2"},
        {12, 2, NvKind::Stored, "alarmFlags"},
        {13, 7, NvKind::Live, "nodeClock"},
        {15, 31, NvKind::Stored, "calendar1"},
        {17, 31, NvKind::Stored, "calendar2"},
        {18, 2, NvKind::Live, "calendar2Status"},
        {19, 2, NvKind::Live, "calendar1Status"},
        {21, 2, NvKind::Stored, "temperatureOffset"},
        {26, 2, NvKind::Stored, "humidityMinimum"},
        {27, 2, NvKind::Stored, "humidityMaximum"},
        {28, 2, NvKind::Stored, "humidityOffset"},
        {35, 2, NvKind::Stored, "alarmSetpoint"},
        {36, 2, NvKind::Stored, "alarmDeadband"},
        {46, 2, NvKind::Live, "lowTemperatureAlarm"},
        {47, 2, NvKind::Live, "highTemperatureAlarm"},
        {48, 1, NvKind::Stored, "luxMode"},
        {49, 2, NvKind::Live, "luxOutput"},
        {50, 2, NvKind::Live, "luxLevelInput4"},
        {51, 2, NvKind::Live, "luxLevelInput3"},
        {52, 2, NvKind::Live, "temperature"},
        {53, 2, NvKind::Live, "humidity"},
        {54, 2, NvKind::Live, "dewPoint"},
    };
    return table;
}

const NvInfo* Rx4Nv(int index) {
    const auto& t = Rx4NvTable();
    auto it = std::find_if(t.begin(), t.end(), [&](const NvInfo& i) { return i.index == index; });
    return it == t.end() ? nullptr : &*it;
}

const std::vector<NvGroup>& Rx4NvGroups() {
    static const std::vector<NvGroup> groups = {
        {"calendars", {15, 17}}, {"temperature", {21, 26, 27, 28, 35, 36}},
        {"actions", {10, 11}},   {"alarm", {12}},
        {"lux", {48}},
    };
    return groups;
}

}  // namespace sim
