#pragma once
// The numbers that bind the code to the module's resources: dialog templates with their title strings
// (page n is CPage<n>PropPage on IDD_PROPPAGE<n>; the first page is IDD_PROPPAGE_RX4_3D5), and the
// control IDs of each template, one namespace per template. The templates, the pages and the tests of
// the DOM contract all rest on these numbers: change none of them.
#include <array>
#include <cstddef>

#include "rx4_2c/nv.h"

namespace rx4 {

// String and template IDs.
constexpr int IDS_RX4_3D5 = 1;
constexpr int IDS_RX4_3D5_PPG = 2;
constexpr int IDD_ABOUTBOX_RX4_3D5 = 1;
constexpr int IDB_RX4_3D5 = 1;
constexpr int IDI_ABOUTDLL = 1;
// A page's template and its tab title share a number.
constexpr int IDD_PROPPAGE_RX4_3D5 = 200;
constexpr int IDD_PROPPAGE2 = 201;
constexpr int IDD_PROPPAGE3 = 202;
constexpr int IDD_PROPPAGE4 = 203;
constexpr int IDD_PROPPAGE5 = 204;
constexpr int IDD_PROPPAGE6 = 205;
constexpr int IDD_PROPPAGE7 = 206;
constexpr int IDD_PROPPAGE8 = 207;
constexpr int IDD_PROPPAGE9 = 208;
constexpr int IDD_PROPPAGE10 = 209;
constexpr int IDD_PROPPAGE11 = 210;

namespace ctl {

// Template 200, "Node Information".
namespace node_info {
constexpr int kNodeName = 343;
}

// Templates 201 and 202, "Calender 1" and "Calender 2".
namespace calendar {
constexpr int kRead = 203;
constexpr int kWrite = 204;
constexpr int kDefault = 323;
constexpr int kReset = 324;
constexpr int kStatus = 326;
constexpr int kNodeDate = 333;
constexpr int kNodeTime = 334;
// The edit box of each quarter-hour code of the schedule record: kScheduleField[b] shows byte b
// (bytes 1 to 30; byte 0 has no field).
inline constexpr std::array<int, rx4_2c::schedule::kSize> kScheduleField = {
    0,                   //
    367, 359, 383, 375,  // Sunday: period 1 stop, start; period 2 stop, start
    361, 325, 377, 369,  // Monday
    362, 354, 378, 370,  // Tuesday
    363, 355, 379, 371,  // Wednesday
    364, 356, 380, 372,  // Thursday
    365, 357, 381, 373,  // Friday
    366, 358, 382, 374,  // Saturday
    368, 360,            // Holiday: stop, start
};
}  // namespace calendar

// Template 203, "Set Time".
namespace set_time {
constexpr int kPcTime = 331;
constexpr int kPcDate = 332;
constexpr int kNodeDate = 333;
constexpr int kNodeTime = 334;
constexpr int kSync = 335;
}  // namespace set_time

// Template 204, "Temperature".
namespace temperature {
constexpr int kTemperature = 201;
constexpr int kTemperatureOffset = 202;
constexpr int kAlarmSetpoint = 203;
constexpr int kAlarmDeadband = 204;
constexpr int kHighAlarm = 205;
constexpr int kRead = 206;
constexpr int kWrite = 207;
constexpr int kHumidityMin = 208;
constexpr int kHumidityMax = 209;
constexpr int kLowAlarm = 210;
constexpr int kHumidityOffset = 211;
constexpr int kDewPoint = 333;
constexpr int kHumidity = 334;
}  // namespace temperature

// Templates 205, 206 and 207, "Input 6-8", "Cal. 1 setting" and "Cal. 2 setting": three rows of an
// output action each, top to bottom.
namespace actions {
constexpr int kRead = 203;
constexpr int kWrite = 204;
struct Row {
    int enableValue, disableValue;  // edit boxes
    int enableState, disableState;  // combo boxes: OFF / "ON " / Auto
    int enableOccupancy, disableOccupancy;
};
inline constexpr std::array<Row, 3> kInputRows = {{
    {290, 293, 286, 283, 280, 281},  // Input 6
    {212, 215, 282, 287, 284, 285},  // Input 7
    {218, 221, 291, 292, 288, 289},  // Input 8
}};
inline constexpr std::array<Row, 3> kCalendar1Rows = {{
    {206, 209, 321, 322, 304, 305},  // Period 1
    {242, 245, 323, 324, 309, 307},  // Period 2
    {218, 221, 325, 326, 306, 308},  // Common period 1 or 2
}};
inline constexpr std::array<Row, 3> kCalendar2Rows = {{
    {230, 233, 327, 328, 310, 311},  // Period 1
    {266, 269, 329, 330, 312, 313},  // Period 2
    {254, 257, 331, 332, 314, 315},  // Common period 1 or 2
}};
// Identifiers that the pages' message maps route to a handler that does nothing, though no control of
// the templates sends their clicks (291 and 292 are combo boxes).
inline constexpr std::array<int, 12> kInputUnused = {213, 214, 216, 217, 219, 220,
                                                     222, 223, 291, 292, 294, 295};
inline constexpr std::array<int, 12> kCalendar1Unused = {207, 208, 210, 211, 219, 220,
                                                         222, 223, 243, 244, 246, 247};
inline constexpr std::array<int, 12> kCalendar2Unused = {231, 232, 234, 235, 255, 256,
                                                         258, 259, 267, 268, 270, 271};
}  // namespace actions

// Template 208, "Lux".
namespace lux {
constexpr int kLuxInput3 = 206;
constexpr int kLuxInput4 = 207;
constexpr int kOutputStatus = 208;
constexpr int kRead = 209;
constexpr int kWrite = 210;
constexpr int kSetpoint = 312;
constexpr int kOkTime = 313;
constexpr int kLowTime = 314;
constexpr int kCalendarMode = 319;  // output when calendar 1 is on and the level is under the setpoint
constexpr int kLuxOnlyMode = 320;   // output when the level is under the setpoint
}  // namespace lux

// Template 209, "Alarm": a pair of option buttons for each flag of NV 12, in the column of its byte
// ("Set (tilkoblet)" byte 0, "UnSet (frakoblet)" byte 1). The one stands for the flag being 1, the
// zero for its being 0.
namespace alarm {
constexpr int kRead = 203;
constexpr int kWrite = 204;
constexpr int kFirstOption = 317;
constexpr int kLastOption = 348;
struct Pair {
    int one, zero;
};
// [byte][flag Bn]; the rows are calendar, PIR hold time, alert, ordinary mode, light override on,
// light override off, light ordinary mode.
inline constexpr Pair kFlagOptions[rx4_2c::alarm_flags::kSize][rx4_2c::alarm_flags::kFlags] = {
    {{317, 318}, {322, 321}, {325, 326}, {334, 333}, {338, 337}, {342, 341}, {346, 345}},
    {{319, 320}, {324, 323}, {327, 328}, {336, 335}, {340, 339}, {344, 343}, {348, 347}},
};
}  // namespace alarm

}  // namespace ctl
}  // namespace rx4
