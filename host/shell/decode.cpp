#include "shell/decode.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "shell/hex.h"

namespace shell {

namespace {

namespace nv = rx4_2c::nv;

// How the tab shows the bytes of a field that starts at at.
using Show = std::function<std::string(const sim::Bytes& b, std::size_t at)>;

// A field of a value: where it is (a mask picks bits of its one byte), what the tab calls it, and how
// the tab shows its bytes.
struct Field {
    std::size_t offset, width;
    std::string name;
    Show show;
    std::uint8_t mask = 0;  // 0: the whole bytes
};

std::string Printf(const char* fmt, double v) {
    char text[48];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

// A fixed-point value with as many decimals as it needs, one at least: 23.0, 21.53, 50.005.
std::string Exact(double v, int decimals) {
    char fmt[8];
    std::snprintf(fmt, sizeof fmt, "%%.%df", decimals);
    std::string text = Printf(fmt, v);
    while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    return text;
}

int Word(const sim::Bytes& b, std::size_t at) {
    return rx4_2c::Word(b.data() + at);
}

std::string Hex(std::uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string Invalid(std::uint8_t byte) {
    return Hex(byte) + " (not a valid value)";
}

std::string Percent(const sim::Bytes& b, std::size_t at) {
    return Printf("%.1f %%", b[at] * 0.5);
}
// The switch states the tabs offer: OFF, ON and Auto (the null state, FF).
std::string State(const sim::Bytes& b, std::size_t at) {
    switch (b[at]) {
        case 0:
            return "OFF";
        case 1:
            return "ON";
        case rx4_2c::kNullState:
            return "Auto";
        default:
            return Invalid(b[at]);
    }
}
// An occupancy in the words of the tab: the Input 6-8 tab's differ from the calendar tabs'.
Show Occupancy(const std::array<const char*, 4>& names) {
    return [names](const sim::Bytes& b, std::size_t at) -> std::string {
        if (b[at] < names.size()) return names[b[at]];
        return b[at] == rx4_2c::kNullState ? "none" : Invalid(b[at]);
    };
}
constexpr std::array<const char*, 4> kInputOccupancy = {"Occupancy", "Unoccupancy", "Bypass", "Standby"};
constexpr std::array<const char*, 4> kCalendarOccupancy = {"Occupied", "Unoccupied", "Bypass", "Standby"};

std::string Lux(const sim::Bytes& b, std::size_t at) {
    return std::to_string(Word(b, at)) + " lx";
}
std::string Tenths(const sim::Bytes& b, std::size_t at) {
    return Printf("%.1f s", Word(b, at) * 0.1);
}
std::string Celsius(const sim::Bytes& b, std::size_t at) {
    return Exact(rx4_2c::kTemperature.Value(Word(b, at)), 2) + " °C";
}
std::string Humidity(const sim::Bytes& b, std::size_t at) {
    return Exact(rx4_2c::kHumidity.Value(Word(b, at)), 3) + " %";
}
// A quarter-hour code: 0 to 96 (24:00).
std::string TimeOfDay(const sim::Bytes& b, std::size_t at) {
    const int q = b[at];
    if (q > 96) return Invalid(b[at]);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", q / 4, (q % 4) * 15);
    return text;
}
// A switch pair (value, state) as the Temperature tab shows an alarm: by its state alone, which its value
// follows, so that an alarm that goes on is one change, not two.
std::string OnOff(const sim::Bytes& b, std::size_t at) {
    return static_cast<std::int8_t>(b[at + rx4_2c::switch_pair::kState]) == 1 ? "On" : "Off";
}
std::string Signed(const sim::Bytes& b, std::size_t at) {
    return std::to_string(static_cast<std::int8_t>(b[at]));
}
std::string LuxLevel(const sim::Bytes& b, std::size_t at) {
    return std::to_string(Word(b, at)) + " LUX";
}
// The lux mode as the Lux tab's two options say it: 0 is the first, any other value the second (a value
// other than the 0 and 1 the tab writes says which it is).
std::string LuxMode(const sim::Bytes& b, std::size_t at) {
    std::string text = b[at] == rx4_2c::lux_mode::kCalendarAndLux
                           ? "Output activated when calender 1 is on and lux level under lux setpoint"
                           : "Output is activated on lux level under lux setpoint";
    if (b[at] > rx4_2c::lux_mode::kLuxOnly) text += " (" + Hex(b[at]) + ")";
    return text;
}
std::string DateTime(const sim::Bytes& b, std::size_t at) {
    using namespace rx4_2c::date_time;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", Word(b, at + kYear), b[at + kMonth],
                  b[at + kDay], b[at + kHour], b[at + kMinute], b[at + kSecond]);
    return text;
}

// The six fields of the output action at at, of the given source.
void AddAction(std::vector<Field>& f, std::size_t at, const std::string& source, const Show& occupancy) {
    namespace action = rx4_2c::action;
    f.push_back({at + action::kEnableValue, 1, source + ", Enable value", Percent});
    f.push_back({at + action::kEnableState, 1, source + ", Enable state", State});
    f.push_back({at + action::kDisableValue, 1, source + ", Disable value", Percent});
    f.push_back({at + action::kDisableState, 1, source + ", Disable state", State});
    f.push_back({at + action::kEnableOccupancy, 1, source + ", Enable occupancy", occupancy});
    f.push_back({at + action::kDisableOccupancy, 1, source + ", Disable occupancy", occupancy});
}

// The Alarm tab's fourteen flags: a row each, in the column of its byte, with the tab's two options.
void AddAlarmFlags(std::vector<Field>& f) {
    struct Row {
        const char *name, *one, *zero;
    };
    static constexpr Row rows[rx4_2c::alarm_flags::kFlags] = {
        {"Calender", "Standby", "UnOccup"},
        {"PIR Hold time", "Normally", "5s"},
        {"Alert", "Alarm", "Normally"},
        {"Ordinary mode", "ON", "OFF"},
        {"Light override ON", "ON", "OFF"},
        {"Light override OFF", "ON", "OFF"},
        {"Light ordinary mode PIR not activ in temperatury control", "ON", "OFF"},
    };
    const std::pair<std::size_t, const char*> columns[] = {
        {rx4_2c::alarm_flags::kInput1Set, "Set (tilkoblet)"},
        {rx4_2c::alarm_flags::kInput1Unset, "UnSet (frakoblet)"}};
    for (const auto& [byte, column] : columns) {
        for (int n = 0; n < rx4_2c::alarm_flags::kFlags; ++n) {
            const auto mask = static_cast<std::uint8_t>(1 << n);
            const Row& row = rows[n];
            f.push_back({byte, 1, std::string(column) + ", " + row.name,
                         [mask, row](const sim::Bytes& b, std::size_t at) -> std::string {
                             return (b[at] & mask) != 0 ? row.one : row.zero;
                         },
                         mask});
        }
    }
}

// The NVs of a single two-byte value.
struct Single {
    int nv;
    const char* name;
    std::string (*show)(const sim::Bytes&, std::size_t);
};
constexpr Single kSingles[] = {
    {nv::kTemperatureOffset, "Temperature offset", Celsius},
    {nv::kHumidityMin, "Humidity sensor minimum", Humidity},
    {nv::kHumidityMax, "Humidity sensor maximum", Humidity},
    {nv::kHumidityOffset, "Humidity offset", Humidity},
    {nv::kAlarmSetpoint, "Alarm setpoint", Celsius},
    {nv::kAlarmDeadband, "Alarm deadband", Celsius},
    {nv::kRoomTemperature, "Room temperature", Celsius},
    {nv::kRoomHumidity, "Humidity", Humidity},
    {nv::kDewPoint, "Dew point temperature", Celsius},
    {nv::kLuxInput3, "Lux level input 3", LuxLevel},
    {nv::kLuxInput4, "Lux level input 4", LuxLevel},
};

std::vector<Field> Build(int index) {
    std::vector<Field> f;
    for (const Single& single : kSingles) {
        if (single.nv == index) f.push_back({0, 2, single.name, single.show});
    }
    switch (index) {
        case nv::kConfigBlock1: {
            namespace block1 = rx4_2c::block1;
            const Show inputs = Occupancy(kInputOccupancy);
            AddAction(f, block1::kInput6Action, "Input 6", inputs);
            f.push_back({block1::kLuxSetpoint, 2, "Lux setpoint", Lux});
            AddAction(f, block1::kInput7Action, "Input 7", inputs);
            f.push_back({block1::kLuxOkTime, 2, "Time Lux OK", Tenths});
            AddAction(f, block1::kInput8Action, "Input 8", inputs);
            f.push_back({block1::kLuxLowTime, 2, "Time Lux low", Tenths});
            AddAction(f, block1::kCal1Period1Action, "Calendar 1, Period 1", Occupancy(kCalendarOccupancy));
            break;
        }
        case nv::kConfigBlock2: {
            namespace block2 = rx4_2c::block2;
            const Show calendars = Occupancy(kCalendarOccupancy);
            AddAction(f, block2::kCal1CommonAction, "Calendar 1, Common period 1 or 2", calendars);
            AddAction(f, block2::kCal1Period2Action, "Calendar 1, Period 2", calendars);
            AddAction(f, block2::kCal2Period1Action, "Calendar 2, Period 1", calendars);
            AddAction(f, block2::kCal2CommonAction, "Calendar 2, Common period 1 or 2", calendars);
            AddAction(f, block2::kCal2Period2Action, "Calendar 2, Period 2", calendars);
            break;
        }
        case nv::kSchedule1:
        case nv::kSchedule2: {
            using namespace rx4_2c::schedule;
            static const char* days[kDays] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
            for (std::size_t d = kSunday; d < kDays; ++d) {
                const std::string day = days[d];
                f.push_back({Period1Stop(d), 1, day + ", Period 1 stop", TimeOfDay});
                f.push_back({Period1Start(d), 1, day + ", Period 1 start", TimeOfDay});
                f.push_back({Period2Stop(d), 1, day + ", Period 2 stop", TimeOfDay});
                f.push_back({Period2Start(d), 1, day + ", Period 2 start", TimeOfDay});
            }
            f.push_back({kHolidayStop, 1, "Holiday stop", TimeOfDay});
            f.push_back({kHolidayStart, 1, "Holiday start", TimeOfDay});
            break;
        }
        case nv::kAlarmFlags:
            AddAlarmFlags(f);
            break;
        case nv::kLuxMode:
            f.push_back({0, 1, "Lux mode", LuxMode});
            break;
        case nv::kLowTemperatureAlarm:
            f.push_back({rx4_2c::switch_pair::kValue, 2, "Low temperature alarm", OnOff});
            break;
        case nv::kHighTemperatureAlarm:
            f.push_back({rx4_2c::switch_pair::kValue, 2, "High temperature alarm", OnOff});
            break;
        case nv::kLuxOutput:
            f.push_back({rx4_2c::switch_pair::kState, 1, "Output status", Signed});
            break;
        case nv::kTimeSet:
            f.push_back({0, rx4_2c::date_time::kSize, "Time set", DateTime});
            break;
        case nv::kNodeClock:
            f.push_back({0, rx4_2c::date_time::kSize, "Node clock", DateTime});
            break;
        default:
            break;
    }
    return f;
}

// The fields of every NV, made once.
const std::vector<Field>& FieldsOf(int index) {
    static const std::map<int, std::vector<Field>> table = [] {
        std::map<int, std::vector<Field>> t;
        for (const sim::NvInfo& info : rx4_2c::kNvTable) t[info.index] = Build(info.index);
        return t;
    }();
    static const std::vector<Field> none;
    const auto it = table.find(index);
    return it == table.end() ? none : it->second;
}

bool Fits(const Field& f, const sim::Bytes& b) {
    return f.offset + f.width <= b.size();
}

std::string HexOfField(const Field& f, const sim::Bytes& b) {
    return HexOf(std::span<const std::uint8_t>(b.data() + f.offset, f.width));
}

std::string NameOf(int index) {
    const sim::NvInfo* info = sim::Rx4Nv(index);
    return info != nullptr ? info->name : "NV " + std::to_string(index);
}

// A value with its hex beside it, unless the value already says it ("C8 (not a valid value)").
std::string WithHex(const std::string& value, const std::string& hex) {
    if (value == hex || value.rfind(hex + " ", 0) == 0 || value.find("(" + hex + ")") != std::string::npos)
        return value;
    return value + " (" + hex + ")";
}

}  // namespace

std::vector<FieldValue> FieldsOfValue(int index, const sim::Bytes& value) {
    std::vector<FieldValue> out;
    for (const Field& f : FieldsOf(index)) {
        if (Fits(f, value)) out.push_back({f.name, f.show(value, f.offset), HexOfField(f, value)});
    }
    if (FieldsOf(index).empty()) out.push_back({NameOf(index), HexOf(value), HexOf(value)});
    return out;
}

std::vector<FieldChange> ChangedFields(int index, const sim::Bytes& a, const sim::Bytes& b) {
    std::vector<FieldChange> out;
    if (a.size() != b.size()) return out;
    std::vector<std::uint8_t> named(a.size(), 0);  // the bits of each byte that a field names
    for (const Field& f : FieldsOf(index)) {
        if (!Fits(f, a)) continue;
        const std::uint8_t mask = f.mask != 0 ? f.mask : 0xFF;
        bool differs = false;
        for (std::size_t i = f.offset; i < f.offset + f.width; ++i) {
            differs = differs || ((a[i] ^ b[i]) & mask) != 0;
            named[i] |= mask;
        }
        if (differs)
            out.push_back(
                {f.name, f.show(a, f.offset), f.show(b, f.offset), HexOfField(f, a), HexOfField(f, b)});
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (((a[i] ^ b[i]) & ~named[i]) != 0) {
            std::string name =
                FieldsOf(index).empty() && a.size() == 1 ? NameOf(index) : "byte " + std::to_string(i);
            out.push_back({std::move(name), Hex(a[i]), Hex(b[i]), Hex(a[i]), Hex(b[i])});
        }
    }
    return out;
}

std::string DescribeEntry(const AuditEntry& e) {
    if (e.nv == 0) {  // the sampling's round of one node
        const std::string read = std::to_string(e.length) + " NV" + (e.length == 1 ? "" : "s") + " read";
        return e.result == 0 ? "Sampling round: " + read
                             : "Sampling round: " + read + ", then NV " + std::to_string(e.result) +
                                   " could not be read";
    }
    if (e.op == "read" && e.result != 0) return {};
    std::string out;
    const auto add = [&out](const std::string& part) {
        if (!out.empty()) out += "; ";
        out += part;
    };
    if (e.before && e.before->size() == e.bytes.size()) {
        for (const FieldChange& c : ChangedFields(e.nv, *e.before, e.bytes))
            add(c.name + ", " + WithHex(c.before, c.beforeHex) + " → " + WithHex(c.after, c.afterHex));
        if (!out.empty()) return out;
    }
    for (const FieldValue& f : FieldsOfValue(e.nv, e.bytes)) add(f.name + ", " + WithHex(f.value, f.hex));
    if (e.op == "write" && e.result == 0 && e.before && *e.before == e.bytes) out += ", unchanged";
    return out;
}

const std::vector<RoomSetting>& RoomSettings() {
    // The temperatures of the Temperature tab, named as kSingles names them; the tab writes each in
    // hundredths of a degree, and a raw value above the highest positive one reads as negative.
    static const std::vector<RoomSetting> settings = [] {
        std::vector<RoomSetting> out;
        const double lowest = (rx4_2c::kTemperature.highestPositive + 1 - 65536) * rx4_2c::kTemperature.unit;
        const double highest = rx4_2c::kTemperature.highestPositive * rx4_2c::kTemperature.unit;
        for (const int index : {nv::kAlarmSetpoint, nv::kAlarmDeadband, nv::kTemperatureOffset}) {
            for (const Single& single : kSingles) {
                if (single.nv == index) out.push_back({index, single.name, "°C", lowest, highest});
            }
        }
        return out;
    }();
    return settings;
}

const RoomSetting* RoomSettingOf(int index) {
    for (const RoomSetting& s : RoomSettings()) {
        if (s.nv == index) return &s;
    }
    return nullptr;
}

bool EncodeRoomSetting(const RoomSetting& setting, std::string_view text, sim::Bytes& out, std::string& why) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    std::size_t i = 0, digits = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++digits;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++digits;
    }
    if (text.empty()) {
        why = "no value";
        return false;
    }
    if (digits == 0 || i != text.size()) {
        const bool comma = text.find(',') != std::string_view::npos;
        why = '"';
        why.append(text).append("\" is not a number");
        if (comma) why.append(": write decimals with a point, as 18.5");
        return false;
    }
    const double x = std::strtod(std::string(text).c_str(), nullptr);
    // In hundredths, as the tab's converter stores them.
    const double scaled = rx4_2c::WholeSteps(x, 100);
    const double lowestRaw = rx4_2c::kTemperature.highestPositive + 1 - 65536;
    if (!(scaled >= lowestRaw && scaled <= rx4_2c::kTemperature.highestPositive)) {
        why = std::string(text) + " " + setting.unit + " is out of range: " + setting.name + " holds " +
              Printf("%.2f", setting.lowest) + " to " + Printf("%.2f", setting.highest) + " " + setting.unit;
        return false;
    }
    const auto raw = static_cast<std::uint16_t>(static_cast<std::int32_t>(scaled));
    out = {static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw & 0xFF)};
    return true;
}

std::string ShortChange(const std::vector<FieldChange>& changes) {
    static const std::string units[] = {" °C", " %", " s", " lx", " LUX"};
    const auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    std::string out;
    for (const FieldChange& c : changes) {
        if (!out.empty()) out += "; ";
        // "19.5 → 18.0 °C": a unit both values share is said once.
        std::string before = c.before;
        for (const std::string& unit : units) {
            if (endsWith(before, unit) && endsWith(c.after, unit)) before.resize(before.size() - unit.size());
        }
        out += c.name + " " + before + " → " + c.after;
    }
    return out;
}

}  // namespace shell
