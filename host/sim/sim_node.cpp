#include "sim/sim_node.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>

namespace sim {

namespace {

// Two bytes, most significant first.
Bytes Word(int v) {
    return {static_cast<std::uint8_t>((v >> 8) & 0xFF), static_cast<std::uint8_t>(v & 0xFF)};
}

// An output action: switch value (half percent) and state for Enable and Disable, then the two
// occupancy bytes.
void PutAction(Bytes& block, std::size_t offset, std::initializer_list<std::uint8_t> action) {
    std::copy(action.begin(), action.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes Schedule() {
    Bytes s(31, 0);
    for (int day = 1; day <= 5; ++day) {  // Monday to Friday, 8:00 to 16:00
        s[static_cast<std::size_t>(2 + 4 * day)] = 32;
        s[static_cast<std::size_t>(1 + 4 * day)] = 64;
    }
    return s;
}

std::map<int, Bytes> Defaults() {
    Bytes nv10(31, 0);
    PutAction(nv10, 1, {200, 1, 0, 0, 0, 1});   // input 6
    nv10[7] = 0x01, nv10[8] = 0xF4;             // lux setpoint 500 lx
    PutAction(nv10, 9, {200, 1, 0, 0, 0, 1});   // input 7
    nv10[15] = 0x01, nv10[16] = 0x2C;           // time lux OK 30.0 s
    PutAction(nv10, 17, {100, 1, 0, 0, 2, 1});  // input 8
    nv10[23] = 0x02, nv10[24] = 0x58;           // time lux low 60.0 s
    PutAction(nv10, 25, {200, 1, 0, 0, 0, 1});  // calendar 1, period 1
    Bytes nv11(31, 0);
    PutAction(nv11, 1, {200, 1, 0, 0, 0, 1});      // calendar 1, common period
    PutAction(nv11, 7, {160, 1, 0, 0xFF, 0, 3});   // calendar 1, period 2
    PutAction(nv11, 13, {200, 1, 0, 0, 0, 1});     // calendar 2, period 1
    PutAction(nv11, 19, {200, 1, 0, 0, 0, 1});     // calendar 2, common period
    PutAction(nv11, 25, {120, 1, 0, 0xFF, 0, 3});  // calendar 2, period 2
    return {
        {10, nv10},        {11, nv11},       {12, {0x01, 0x00}},
        {15, Schedule()},  {17, Schedule()}, {21, Word(0)},  // temperature offset 0.00 °C
        {26, Word(0)},                                       // humidity sensor minimum 0 %
        {27, Word(20000)},                                   // maximum 100 %
        {28, Word(0)},                                       // humidity offset 0 %
        {35, Word(2200)},                                    // alarm setpoint 22.00 °C
        {36, Word(100)},                                     // deadband 1.00 °C
        {48, {0x00}},                                        // lux mode: calendar 1 and lux level
        {4, Bytes(7, 0)},
    };
}

// A (value, state) pair of a switch output: 100 % and on, or 0 % and off.
Bytes Switch(bool on) {
    return {static_cast<std::uint8_t>(on ? 200 : 0), static_cast<std::uint8_t>(on ? 1 : 0)};
}

// A slow swing plus a quicker ripple, so that a value shown to one decimal changes every few seconds.
double Wave(double t, double mean, double swing, double period, double ripple, double ripplePeriod) {
    constexpr double kTau = 2 * std::numbers::pi;
    return mean + swing * std::sin(kTau * t / period) + ripple * std::sin(kTau * t / ripplePeriod);
}

}  // namespace

const std::vector<NvInfo>& SimNode::Table() {
    static const std::vector<NvInfo> table = {
        {4, 7, NvKind::Input},   {10, 31, NvKind::Stored}, {11, 31, NvKind::Stored}, {12, 2, NvKind::Stored},
        {13, 7, NvKind::Live},   {15, 31, NvKind::Stored}, {17, 31, NvKind::Stored}, {18, 2, NvKind::Live},
        {19, 2, NvKind::Live},   {21, 2, NvKind::Stored},  {26, 2, NvKind::Stored},  {27, 2, NvKind::Stored},
        {28, 2, NvKind::Stored}, {35, 2, NvKind::Stored},  {36, 2, NvKind::Stored},  {46, 2, NvKind::Live},
        {47, 2, NvKind::Live},   {48, 1, NvKind::Stored},  {49, 2, NvKind::Live},    {50, 2, NvKind::Live},
        {51, 2, NvKind::Live},   {52, 2, NvKind::Live},    {53, 2, NvKind::Live},    {54, 2, NvKind::Live},
    };
    return table;
}

const NvInfo* SimNode::Info(int index) {
    const auto& t = Table();
    auto it = std::find_if(t.begin(), t.end(), [&](const NvInfo& i) { return i.index == index; });
    return it == t.end() ? nullptr : &*it;
}

SimNode::SimNode(std::string name, std::function<Millis()> now, std::tm localNow)
    : name_(std::move(name)), now_(std::move(now)), stored_(Defaults()) {
    clockBase_ = timegm(&localNow);
    clockSetAt_ = now_();
}

std::int64_t SimNode::ClockSeconds() const {
    return clockBase_ + std::chrono::duration_cast<std::chrono::seconds>(now_() - clockSetAt_).count();
}

std::uint16_t SimNode::StoredWord(int index, std::size_t offset) const {
    const Bytes& b = stored_.at(index);
    return static_cast<std::uint16_t>((b[offset] << 8) | b[offset + 1]);
}

double SimNode::Seconds() const {
    return static_cast<double>(now_().count()) / 1000.0;
}

// Temperatures are hundredths of a degree; raw values above 10000 stand for negative ones, as the
// plug-in reads them.
double SimNode::StoredCelsius(int index) const {
    const int raw = StoredWord(index);
    return (raw > 10000 ? raw - 65536 : raw) * 0.01;
}

// Percentages are in units of 0.005 %; raw values above 32766 are negative.
double SimNode::StoredPercent(int index) const {
    const int raw = StoredWord(index);
    return (raw > 32766 ? raw - 65536 : raw) * 0.005;
}

double SimNode::Temperature() const {
    return Wave(Seconds(), 22.0, 1.5, 120, 0.3, 17) + StoredCelsius(21);
}

double SimNode::Humidity() const {
    double rh = Wave(Seconds(), 45.0, 5.0, 150, 1.0, 11) + StoredPercent(28);
    const double low = StoredPercent(26), high = StoredPercent(27);
    if (low < high) rh = std::clamp(rh, low, high);
    return std::clamp(rh, 0.5, 100.0);
}

// Magnus formula over water (Sonntag's constants).
double SimNode::DewPoint() const {
    constexpr double a = 17.62, b = 243.12;
    const double t = Temperature();
    const double gamma = std::log(Humidity() / 100.0) + a * t / (b + t);
    return b * gamma / (a - gamma);
}

// Daylight at inputs 3 and 4, in lux.
int SimNode::LuxLevel(int input) const {
    const double lux =
        input == 3 ? Wave(Seconds(), 450, 150, 60, 25, 7) : Wave(Seconds(), 300, 100, 45, 15, 5);
    return static_cast<int>(std::lround(std::max(lux, 0.0)));
}

int SimNode::CalendarStatus(int calendar) const {
    const Bytes& s = stored_.at(calendar == 1 ? 15 : 17);
    const std::time_t t = static_cast<std::time_t>(ClockSeconds());
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int minute = tm.tm_hour * 60 + tm.tm_min;
    // A period runs from its start to its stop (over midnight when the stop comes first); a code of
    // 0 is a time that is not set.
    const auto within = [&](std::uint8_t start, std::uint8_t stop) {
        if (start == 0 || stop == 0) return false;
        const int from = start * 15, to = stop * 15;
        return from <= to ? minute >= from && minute < to : minute >= from || minute < to;
    };
    if (holiday_[static_cast<std::size_t>(calendar - 1)]) return within(s[30], s[29]) ? 4 : 3;
    const std::size_t day = static_cast<std::size_t>(4 * tm.tm_wday);
    if (within(s[day + 2], s[day + 1])) return 1;
    if (within(s[day + 4], s[day + 3])) return 2;
    return 0;
}

bool SimNode::SetHoliday(int calendar, bool on) {
    if (calendar != 1 && calendar != 2) return false;
    holiday_[static_cast<std::size_t>(calendar - 1)] = on;
    return true;
}

// The lux output: in mode 0 on while calendar 1 is on and the level at input 3 is under the
// setpoint; in any other mode on whenever the level is under the setpoint.
bool SimNode::LuxOutput() const {
    const bool dark = LuxLevel(3) < StoredWord(10, 7);
    const int calendar1 = CalendarStatus(1);
    const bool calendarOn = calendar1 == 1 || calendar1 == 2 || calendar1 == 4;
    return dark && (static_cast<std::int8_t>(stored_.at(48)[0]) != 0 || calendarOn);
}

Bytes SimNode::Compute(int index) const {
    const auto hundredths = [](double v) { return Word(static_cast<int>(std::lround(v * 100)) & 0xFFFF); };
    switch (index) {
        case 18:
            return Word(CalendarStatus(2));
        case 19:
            return Word(CalendarStatus(1));
        case 46:
            return Switch(Temperature() < StoredCelsius(35) - StoredCelsius(36));  // low temperature alarm
        case 47:
            return Switch(Temperature() > StoredCelsius(35) + StoredCelsius(36));  // high temperature alarm
        case 49:
            return Switch(LuxOutput());
        case 50:
            return Word(LuxLevel(4));
        case 51:
            return Word(LuxLevel(3));
        case 52:
            return hundredths(Temperature());
        case 53:
            return Word(static_cast<int>(std::lround(Humidity() * 200)));
        case 54:
            return hundredths(DewPoint());
        default:
            break;
    }
    if (index == 13) {
        const std::time_t t = static_cast<std::time_t>(ClockSeconds());
        std::tm tm{};
        gmtime_r(&t, &tm);
        const int year = tm.tm_year + 1900;
        return {static_cast<std::uint8_t>(year >> 8),     static_cast<std::uint8_t>(year & 0xFF),
                static_cast<std::uint8_t>(tm.tm_mon + 1), static_cast<std::uint8_t>(tm.tm_mday),
                static_cast<std::uint8_t>(tm.tm_hour),    static_cast<std::uint8_t>(tm.tm_min),
                static_cast<std::uint8_t>(tm.tm_sec)};
    }
    return {};
}

std::optional<Bytes> SimNode::Read(int index) const {
    const NvInfo* info = Info(index);
    if (info == nullptr) return std::nullopt;
    if (auto h = held_.find(index); h != held_.end()) return h->second;
    if (info->kind == NvKind::Live) return Compute(index);
    return stored_.at(index);
}

bool SimNode::Write(int index, const Bytes& value, KeepFailure* failure) {
    const NvInfo* info = Info(index);
    if (info == nullptr || info->kind == NvKind::Live || static_cast<int>(value.size()) != info->length)
        return false;
    if (info->kind == NvKind::Stored && keep_) {
        if (std::optional<KeepFailure> f = keep_(index, value)) {
            if (failure != nullptr) *failure = std::move(*f);
            return false;
        }
    }
    stored_[index] = value;
    if (index == 4) {
        // The time-set record sets the node's clock.
        std::tm tm{};
        tm.tm_year = ((value[0] << 8) | value[1]) - 1900;
        tm.tm_mon = value[2] - 1;
        tm.tm_mday = value[3];
        tm.tm_hour = value[4];
        tm.tm_min = value[5];
        tm.tm_sec = value[6];
        clockBase_ = timegm(&tm);
        clockSetAt_ = now_();
    }
    return true;
}

SimNode::PutResult SimNode::Put(int index, const Bytes& value, KeepFailure* failure) {
    const NvInfo* info = Info(index);
    if (info == nullptr) return PutResult::UnknownNv;
    if (static_cast<int>(value.size()) != info->length) return PutResult::WrongLength;
    if (info->kind == NvKind::Live) {
        held_[index] = value;
    } else if (!Write(index, value, failure)) {
        return PutResult::NotKept;
    }
    return PutResult::Ok;
}

void SimNode::Restore(int index, const Bytes& value) {
    const NvInfo* info = Info(index);
    if (info != nullptr && info->kind == NvKind::Stored && static_cast<int>(value.size()) == info->length) {
        stored_[index] = value;
    }
}

bool SimNode::Release(int index) {
    return held_.erase(index) > 0;
}

}  // namespace sim
