#pragma once
// The RX4_2c room controller as the network sees it: its program ID, every network variable with its
// index, length and kind, and the byte layouts of its records. The plug-in that configures the device
// and the host's simulated node both speak of the device in these names; nothing here knows either.
// Values are most significant byte first.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace rx4_2c {

// The device type's program ID, as the node reports it and as the plug-in registers it.
inline constexpr const char* kProgramId = "94 52 58 34 5F 32 63 2E";

// NV indices.
namespace nv {
constexpr std::int32_t kTimeSet = 4;                // date and time record: sets the node's clock
constexpr std::int32_t kConfigBlock1 = 10;          // output actions of inputs 6 to 8, lux settings
constexpr std::int32_t kConfigBlock2 = 11;          // output actions of the calendars
constexpr std::int32_t kAlarmFlags = 12;            // nci03Config: the alarm flags of input 1
constexpr std::int32_t kNodeClock = 13;             // date and time record: the node's clock
constexpr std::int32_t kSchedule1 = 15;             // calendar 1's week
constexpr std::int32_t kSchedule2 = 17;             // calendar 2's week
constexpr std::int32_t kCalendar2Status = 18;       // CalendarStatus, two bytes
constexpr std::int32_t kCalendar1Status = 19;       // CalendarStatus, two bytes
constexpr std::int32_t kTemperatureOffset = 21;     // hundredths of a degree
constexpr std::int32_t kHumidityMin = 26;           // humidity sensor's minimum, units of 0.005 %
constexpr std::int32_t kHumidityMax = 27;           // humidity sensor's maximum, units of 0.005 %
constexpr std::int32_t kHumidityOffset = 28;        // units of 0.005 %
constexpr std::int32_t kAlarmSetpoint = 35;         // temperature alarm, hundredths of a degree
constexpr std::int32_t kAlarmDeadband = 36;         // hundredths of a degree
constexpr std::int32_t kLowTemperatureAlarm = 46;   // switch pair
constexpr std::int32_t kHighTemperatureAlarm = 47;  // switch pair
constexpr std::int32_t kLuxMode = 48;               // one byte, LuxMode
constexpr std::int32_t kLuxOutput = 49;             // switch pair
constexpr std::int32_t kLuxInput4 = 50;             // lux
constexpr std::int32_t kLuxInput3 = 51;             // lux
constexpr std::int32_t kRoomTemperature = 52;       // hundredths of a degree
constexpr std::int32_t kRoomHumidity = 53;          // units of 0.005 %
constexpr std::int32_t kDewPoint = 54;              // hundredths of a degree
}  // namespace nv

enum class NvKind {
    Stored,  // configuration: keeps what is written
    Live,    // computed by the node; not writable over the network
    Input,   // written to make the node act (the time-set record)
};

struct NvInfo {
    std::int32_t index;
    std::int32_t length;  // bytes, exactly as a write must send them
    NvKind kind;
    const char* name;  // how backups, comparisons and the audit log name it
};

// Every network variable of the device, by index.
inline constexpr std::array<NvInfo, 24> kNvTable = {{
    {nv::kTimeSet, 7, NvKind::Input, "timeSet"},
    {nv::kConfigBlock1, 31, NvKind::Stored, "configBlock1"},
    {nv::kConfigBlock2, 31, NvKind::Stored, "configBlock2"},
    {nv::kAlarmFlags, 2, NvKind::Stored, "alarmFlags"},
    {nv::kNodeClock, 7, NvKind::Live, "nodeClock"},
    {nv::kSchedule1, 31, NvKind::Stored, "calendar1"},
    {nv::kSchedule2, 31, NvKind::Stored, "calendar2"},
    {nv::kCalendar2Status, 2, NvKind::Live, "calendar2Status"},
    {nv::kCalendar1Status, 2, NvKind::Live, "calendar1Status"},
    {nv::kTemperatureOffset, 2, NvKind::Stored, "temperatureOffset"},
    {nv::kHumidityMin, 2, NvKind::Stored, "humidityMinimum"},
    {nv::kHumidityMax, 2, NvKind::Stored, "humidityMaximum"},
    {nv::kHumidityOffset, 2, NvKind::Stored, "humidityOffset"},
    {nv::kAlarmSetpoint, 2, NvKind::Stored, "alarmSetpoint"},
    {nv::kAlarmDeadband, 2, NvKind::Stored, "alarmDeadband"},
    {nv::kLowTemperatureAlarm, 2, NvKind::Live, "lowTemperatureAlarm"},
    {nv::kHighTemperatureAlarm, 2, NvKind::Live, "highTemperatureAlarm"},
    {nv::kLuxMode, 1, NvKind::Stored, "luxMode"},
    {nv::kLuxOutput, 2, NvKind::Live, "luxOutput"},
    {nv::kLuxInput4, 2, NvKind::Live, "luxLevelInput4"},
    {nv::kLuxInput3, 2, NvKind::Live, "luxLevelInput3"},
    {nv::kRoomTemperature, 2, NvKind::Live, "temperature"},
    {nv::kRoomHumidity, 2, NvKind::Live, "humidity"},
    {nv::kDewPoint, 2, NvKind::Live, "dewPoint"},
}};

// ---- numbers: how the node's two-byte values read ------------------------------------------------

// A two-byte value at at, most significant byte first.
constexpr int Word(const std::uint8_t* at) {
    return (at[0] << 8) | at[1];
}

// A signed quantity as the node codes it in two bytes: raw values above highestPositive stand for
// negative ones (raw - 65536), in steps of unit.
struct SignedWord {
    int highestPositive;
    double unit;
    constexpr int Signed(int raw) const { return raw > highestPositive ? raw - 65536 : raw; }
    constexpr double Value(int raw) const { return Signed(raw) * unit; }
};
// A value in the node's steps of 1 / scale (10 or 100 a unit): the product, cut toward zero to a whole
// number of steps, unchecked for range. A decimal number is seldom exact in binary, and the product of one
// written with no more decimals than the steps keep often falls a hair short of the whole number meant
// (0.29 × 100 is 28.999999999999996, 16.4 × 100 is 1639.9999999999998): a product that close to a whole
// number is that number, so that what was typed is what is stored. Further decimals are dropped (12.34 in
// tenths is 123).
inline double WholeSteps(double x, double scale) {
    const double steps = x * scale;
    const double whole = std::round(steps);
    return std::fabs(steps - whole) <= 1e-6 ? whole : std::trunc(steps);
}
// Temperatures (NV 21, 35, 36, 52 and 54): hundredths of a degree, in °C.
inline constexpr SignedWord kTemperature{10000, 0.01};
// Humidities (NV 26, 27, 28 and 53): units of 0.005 %, in %.
inline constexpr SignedWord kHumidity{32766, 0.005};

// ---- record layouts: byte offsets ------------------------------------------------------------------

// NV 4 and NV 13: the date and time record.
namespace date_time {
constexpr std::size_t kYear = 0;  // 2 bytes
constexpr std::size_t kMonth = 2;
constexpr std::size_t kDay = 3;
constexpr std::size_t kHour = 4;
constexpr std::size_t kMinute = 5;
constexpr std::size_t kSecond = 6;
constexpr std::size_t kSize = 7;
// The record's date and time, broken down as std::tm has it (years from 1900, months from 0), neither
// checked nor normalised.
inline std::tm ToTm(const std::uint8_t* record) {
    std::tm tm{};
    tm.tm_year = Word(record + kYear) - 1900;
    tm.tm_mon = record[kMonth] - 1;
    tm.tm_mday = record[kDay];
    tm.tm_hour = record[kHour];
    tm.tm_min = record[kMinute];
    tm.tm_sec = record[kSecond];
    return tm;
}
}  // namespace date_time

// NV 15 and NV 17: a calendar's week. Byte 0 is not used; then four quarter-hour codes a day, Sunday
// first (period 1 stop, period 1 start, period 2 stop, period 2 start), then the holiday's stop and
// start. A code of 0 is a time that is not set.
namespace schedule {
constexpr std::size_t kSize = 31;
constexpr std::size_t kFirstCode = 1;  // codes are bytes 1 to 30
constexpr std::size_t kCodes = 30;
enum Day : std::size_t { kSunday, kMonday, kTuesday, kWednesday, kThursday, kFriday, kSaturday, kDays };
constexpr std::size_t Period1Stop(std::size_t day) {
    return 1 + 4 * day;
}
constexpr std::size_t Period1Start(std::size_t day) {
    return 2 + 4 * day;
}
constexpr std::size_t Period2Stop(std::size_t day) {
    return 3 + 4 * day;
}
constexpr std::size_t Period2Start(std::size_t day) {
    return 4 + 4 * day;
}
constexpr std::size_t kHolidayStop = 29;
constexpr std::size_t kHolidayStart = 30;
}  // namespace schedule

// NV 18 and NV 19: a calendar's status.
enum CalendarStatus : int { kOff, kPeriod1Active, kPeriod2Active, kHolidayInactive, kHolidayActive };

// NV 10 and NV 11: the configuration blocks, 31 bytes each. Byte 0 is not interpreted.
namespace block {
constexpr std::size_t kSize = 31;
}
// NV 10: the actions of inputs 6 to 8 with the lux settings in the gaps, and calendar 1's period 1.
namespace block1 {
constexpr std::size_t kInput6Action = 1;
constexpr std::size_t kLuxSetpoint = 7;  // lux, 2 bytes
constexpr std::size_t kInput7Action = 9;
constexpr std::size_t kLuxOkTime = 15;  // tenths of a second, 2 bytes
constexpr std::size_t kInput8Action = 17;
constexpr std::size_t kLuxLowTime = 23;  // tenths of a second, 2 bytes
constexpr std::size_t kCal1Period1Action = 25;
}  // namespace block1
// NV 11: the other five calendar actions.
namespace block2 {
constexpr std::size_t kCal1CommonAction = 1;
constexpr std::size_t kCal1Period2Action = 7;
constexpr std::size_t kCal2Period1Action = 13;
constexpr std::size_t kCal2CommonAction = 19;
constexpr std::size_t kCal2Period2Action = 25;
}  // namespace block2

// An output action: 6 bytes inside a block, from the action's offset.
namespace action {
constexpr std::size_t kEnableValue = 0;  // switch value, half percent
constexpr std::size_t kEnableState = 1;  // switch state: 0 off, 1 on, -1 auto
constexpr std::size_t kDisableValue = 2;
constexpr std::size_t kDisableState = 3;
constexpr std::size_t kEnableOccupancy = 4;  // occupancy mode: 0..3, -1 none
constexpr std::size_t kDisableOccupancy = 5;
constexpr std::size_t kSize = 6;
}  // namespace action

// A switch state byte's null value: "auto" for a switch state, "none" for an occupancy mode.
constexpr std::uint8_t kNullState = 0xFF;

// NV 46, 47 and 49: a switch pair, (value in half percent, state).
namespace switch_pair {
constexpr std::size_t kValue = 0;
constexpr std::size_t kState = 1;
}  // namespace switch_pair

// NV 12: byte 0 holds the flags for input 1 set, byte 1 those for input 1 unset; flags B0 to B6 are
// the masks 0x01 to 0x40, and B7 is not one of them.
namespace alarm_flags {
constexpr std::size_t kInput1Set = 0;
constexpr std::size_t kInput1Unset = 1;
constexpr std::size_t kSize = 2;
constexpr int kFlags = 7;
}  // namespace alarm_flags

// NV 48: 0 switches the lux output on calendar 1 and the lux level; any other value on the lux level
// only.
namespace lux_mode {
constexpr std::uint8_t kCalendarAndLux = 0;
constexpr std::uint8_t kLuxOnly = 1;
}  // namespace lux_mode

}  // namespace rx4_2c
