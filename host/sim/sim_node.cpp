/*
 * Simulates one controller node whose variables are read and written by index, with a room model
 * behind the live ones that moves on only when it is asked. Read returns a held value, a stored
 * one, or what Compute works out from Measured, which advances the room to now and lets it ask
 * DemandAt what the stored configuration wants. Changes to the stored values, the holidays or the
 * clock first call CatchUp, so that the time already passed is simulated under the old ones.
 * mutex_ has to be recursive, since Put calls Write and both call Read while they hold it.
 */
#include "sim/sim_node.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "sim/schedule_rule.h"

namespace sim {

namespace {

namespace nv = rx4_2c::nv;

// Two bytes, most significant first.
Bytes Word(int v) {
    // Only the low 16 bits are kept, in two's complement for a negative value: 500 gives 01 F4 and
    // -1 gives FF FF.
    return {static_cast<std::uint8_t>((v >> 8) & 0xFF), static_cast<std::uint8_t>(v & 0xFF)};
}

// An output action: switch value (half percent) and state for Enable and Disable, then the two
// occupancy bytes.
void PutAction(Bytes& block, std::size_t offset, std::initializer_list<std::uint8_t> action) {
    // Neither this nor PutWord checks the record's size: offset plus the bytes written must stay
    // within it.
    std::copy(action.begin(), action.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Two bytes, most significant first, at offset.
void PutWord(Bytes& record, std::size_t offset, int v) {
    const Bytes w = Word(v);
    std::copy(w.begin(), w.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Period 1 from 8:00 to 16:00, Monday to Friday.
Bytes Schedule() {
    using namespace rx4_2c::schedule;
    constexpr std::uint8_t kEight = 8 * 4, kSixteen = 16 * 4;  // quarter-hour codes
    // The columns the loop does not set, such as those of the weekend, keep the zeros of this
    // fill.
    Bytes s(kSize, 0);
    for (std::size_t day = kMonday; day <= kFriday; ++day) {
        s[Period1Start(day)] = kEight;
        s[Period1Stop(day)] = kSixteen;
    }
    return s;
}

// The values a node starts with, until Restore or Write changes them. stored_ is read with at(),
// which throws for a missing key, so a variable of the table that is not Live needs an entry here.
// The entry must have the table's length, because only later writes are checked for it.
std::map<int, Bytes> Defaults() {
    namespace b1 = rx4_2c::block1;
    namespace b2 = rx4_2c::block2;
    Bytes block1(rx4_2c::block::kSize, 0);
    // 200 half percents are 100 %: Enable switches fully on and sends 0 (occupied), Disable
    // switches off and sends 1 (unoccupied).
    PutAction(block1, b1::kInput6Action, {200, 1, 0, 0, 0, 1});
    PutWord(block1, b1::kLuxSetpoint, 500);  // lx
    PutAction(block1, b1::kInput7Action, {200, 1, 0, 0, 0, 1});
    PutWord(block1, b1::kLuxOkTime, 300);  // 30.0 s
    PutAction(block1, b1::kInput8Action, {100, 1, 0, 0, 2, 1});
    PutWord(block1, b1::kLuxLowTime, 600);  // 60.0 s
    PutAction(block1, b1::kCal1Period1Action, {200, 1, 0, 0, 0, 1});
    Bytes block2(rx4_2c::block::kSize, 0);
    PutAction(block2, b2::kCal1CommonAction, {200, 1, 0, 0, 0, 1});
    // Enable gives 80 % and occupied here, while the last byte, 3, makes Disable send standby
    // instead of unoccupied.
    PutAction(block2, b2::kCal1Period2Action, {160, 1, 0, 0xFF, 0, 3});
    PutAction(block2, b2::kCal2Period1Action, {200, 1, 0, 0, 0, 1});
    PutAction(block2, b2::kCal2CommonAction, {200, 1, 0, 0, 0, 1});
    PutAction(block2, b2::kCal2Period2Action, {120, 1, 0, 0xFF, 0, 3});
    return {
        {nv::kConfigBlock1, block1},
        {nv::kConfigBlock2, block2},
        {nv::kAlarmFlags, {0x01, 0x00}},
        {nv::kSchedule1, Schedule()},
        {nv::kSchedule2, Schedule()},
        {nv::kTemperatureOffset, Word(0)},  // 0.00 °C
        {nv::kHumidityMin, Word(0)},        // 0 %
        {nv::kHumidityMax, Word(20000)},    // 100 %
        {nv::kHumidityOffset, Word(0)},     // 0 %
        {nv::kAlarmSetpoint, Word(2200)},   // 22.00 °C
        {nv::kAlarmDeadband, Word(100)},    // 1.00 °C
        {nv::kLuxMode, {rx4_2c::lux_mode::kCalendarAndLux}},
        {nv::kTimeSet, Bytes(rx4_2c::date_time::kSize, 0)},
    };
}

// A (value, state) pair of a switch output: 100 % and on, or 0 % and off.
Bytes Switch(bool on) {
    return {static_cast<std::uint8_t>(on ? 200 : 0), static_cast<std::uint8_t>(on ? 1 : 0)};
}

// The occupancy an output action's occupancy byte sends: bypass is occupied for the heating and
// cooling, and none (or a value that is no occupancy) sends nothing.
std::optional<Occupancy> OccupancyOf(std::uint8_t mode) {
    switch (mode) {
        case 0:
        case 2:
            return Occupancy::Occupied;
        case 1:
            return Occupancy::Unoccupied;
        case 3:
            return Occupancy::Standby;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Built once, at the first call, and not changed after that, so the pointers Info hands out stay
// valid.
const std::vector<NvInfo>& SimNode::Table() {
    static const std::vector<NvInfo> table(rx4_2c::kNvTable.begin(), rx4_2c::kNvTable.end());
    return table;
}

const NvInfo* SimNode::Info(int index) {
    const auto& t = Table();
    auto it = std::find_if(t.begin(), t.end(), [&](const NvInfo& i) { return i.index == index; });
    return it == t.end() ? nullptr : &*it;
}

// The local time goes through timegm as if it were UTC, and gmtime_r later undoes this, so no time
// zone or daylight saving rule shifts the node's clock. Two time lines start out equal here:
// clockBase_ with clockSetAt_ is the node's clock, which the drift and the time-set record move,
// while siteBase_ with siteStart_ is the origin of the room's time, which they leave alone.
SimNode::SimNode(std::string name, std::function<Millis()> now, std::tm localNow, std::string programId)
    : name_(std::move(name)), programId_(std::move(programId)), now_(std::move(now)), stored_(Defaults()) {
    clockBase_ = siteBase_ = timegm(&localNow);
    clockSetAt_ = siteStart_ = now_();
}

// A node with another program ID has no variables at all: Read gives nullopt, Put gives UnknownNv
// and Restore does nothing.
const NvInfo* SimNode::Has(int index) const {
    return programId_ == kRx4ProgramId ? Info(index) : nullptr;
}

// Dropping room_ makes the next Measured build a new room from the values then set, even within
// the same millisecond; the state of the old room is given up. SetRoom, SetOutdoor and SetSeed
// work the same way.
void SimNode::SetClimate(Climate c) {
    std::lock_guard lock(mutex_);
    climate_ = c;
    room_.reset();
}

void SimNode::SetRoom(const RoomParams& params) {
    std::lock_guard lock(mutex_);
    roomParams_ = params;
    room_.reset();
}

void SimNode::SetOutdoor(const Outdoor& outdoor) {
    std::lock_guard lock(mutex_);
    outdoor_ = outdoor;
    room_.reset();
}

void SimNode::SetSeed(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    seed_ = seed;
    room_.reset();
}

bool SimNode::IsHeld(int index) const {
    std::lock_guard lock(mutex_);
    return held_.count(index) != 0;
}

// A calendar other than 1 or 2 gives false and does not reach outside holiday_.
bool SimNode::Holiday(int calendar) const {
    std::lock_guard lock(mutex_);
    return (calendar == 1 || calendar == 2) && holiday_[calendar - 1];
}

std::int64_t SimNode::ClockSeconds() const {
    return ClockAt(now_());
}

// The node's clock, in seconds, at a moment of the site's time. The drift is in parts per million:
// at 100 ppm the clock gains about 10 s in 100,000 s. Rounding down, not towards zero, keeps the
// seconds evenly long before clockSetAt_ too: half a second earlier is already one second less.
std::int64_t SimNode::ClockAt(Millis site) const {
    const double elapsed = static_cast<double>((site - clockSetAt_).count()) / 1000.0;
    return clockBase_ + static_cast<std::int64_t>(std::floor(elapsed * (1.0 + drift_ * 1e-6)));
}

void SimNode::SetClockDrift(double ppm) {
    std::lock_guard lock(mutex_);
    // The room must first run up to now on the old clock, because DemandAt looks up the calendars
    // by it.
    CatchUp();
    // The clock keeps the time it shows now and runs on at the new rate.
    const Millis now = now_();
    const double elapsed = static_cast<double>((now - clockSetAt_).count()) / 1000.0;
    const double shown = static_cast<double>(clockBase_) + elapsed * (1.0 + drift_ * 1e-6);
    // clockBase_ holds whole seconds only, so the fraction goes into clockSetAt_, moved back by as
    // much site time as the fraction takes at the new rate. If the clock shows 1000.25 s and ppm
    // is 0, clockBase_ becomes 1000 and clockSetAt_ lies 250 ms before now, so the next second
    // still comes 750 ms later.
    clockBase_ = static_cast<std::int64_t>(std::floor(shown));
    clockSetAt_ =
        now - Millis(static_cast<std::int64_t>((shown - std::floor(shown)) * 1000.0 / (1.0 + ppm * 1e-6)));
    drift_ = ppm;
}

// An index with no stored value throws from at(); offset is in bytes and has to leave two bytes in
// the record.
std::uint16_t SimNode::StoredWord(int index, std::size_t offset) const {
    return static_cast<std::uint16_t>(rx4_2c::Word(stored_.at(index).data() + offset));
}

double SimNode::StoredCelsius(int index) const {
    return rx4_2c::kTemperature.Value(StoredWord(index));
}

double SimNode::StoredPercent(int index) const {
    return rx4_2c::kHumidity.Value(StoredWord(index));
}

// Called before a change that the room's course depends on. Measured brings the room up to now
// under the old settings; without it, the whole time since the last reading would be simulated
// under the new ones. Then the demand kept for the current minute is dropped, since it came from
// the old settings; -1 matches no minute of a clock past 1970.
void SimNode::CatchUp() const {
    if (Has(nv::kRoomTemperature) != nullptr) Measured();
    demandMinute_ = -1;
}

// Advances the room to now and keeps the reading, so that values worked out in the same
// millisecond come from one state. The reference is to reading_, which a later call overwrites.
const Reading& SimNode::Measured() const {
    const Millis now = now_();
    if (readAt_ == now && room_) return reading_;
    if (!room_)
        room_.emplace(climate_.temperature, climate_.humidity, roomParams_, outdoor_, siteBase_ * 1000,
                      seed_);
    // Times passed to the room and back through the callback are milliseconds since siteStart_,
    // not times of the node's clock; DemandAt converts them.
    reading_ = room_->At((now - siteStart_).count(), [this](std::int64_t t) { return DemandAt(t); });
    readAt_ = now;
    return reading_;
}

// Works out what the configuration asks of the room at one moment. The result is reused within the
// same minute of the node's clock, which is enough because the calendars are looked up by whole
// minutes. A change of settings within the minute is seen only if demandMinute_ is reset, as
// CatchUp does.
Demand SimNode::DemandAt(std::int64_t siteMillis) const {
    const std::int64_t minute = ClockAt(siteStart_ + Millis(siteMillis)) / 60;
    if (minute == demandMinute_) return demand_;
    demandMinute_ = minute;
    namespace b1 = rx4_2c::block1;
    namespace b2 = rx4_2c::block2;
    const int status[2] = {CalendarStatus(1, minute * 60), CalendarStatus(2, minute * 60)};
    // Each calendar's occupancy: the Enable occupancy of the period that runs (period 1's for the
    // holiday period, which has the period 1 columns), else the common period's; the common period's
    // Disable occupancy when none runs, else period 1's. The heating and cooling follow the more
    // occupied of the two, and their own occupied setting when neither calendar sends one.
    const Bytes& block1 = stored_.at(nv::kConfigBlock1);
    const Bytes& block2 = stored_.at(nv::kConfigBlock2);
    // These point into the stored blocks and are good only until stored_ changes.
    const struct {
        const std::uint8_t *period1, *common, *period2;
    } actions[2] = {
        {block1.data() + b1::kCal1Period1Action, block2.data() + b2::kCal1CommonAction,
         block2.data() + b2::kCal1Period2Action},
        {block2.data() + b2::kCal2Period1Action, block2.data() + b2::kCal2CommonAction,
         block2.data() + b2::kCal2Period2Action},
    };
    // With the defaults, Monday 12:00 finds both calendars in period 1, whose Enable byte 0 gives
    // Occupied; at 20:00 neither runs, and the common Disable byte 1 gives Unoccupied.
    std::optional<Occupancy> room;
    for (int c = 0; c < 2; ++c) {
        const auto& a = actions[c];
        std::optional<Occupancy> o;
        if (status[c] == rx4_2c::kPeriod1Active || status[c] == rx4_2c::kHolidayActive) {
            o = OccupancyOf(a.period1[rx4_2c::action::kEnableOccupancy]);
            if (!o) o = OccupancyOf(a.common[rx4_2c::action::kEnableOccupancy]);
        } else if (status[c] == rx4_2c::kPeriod2Active) {
            o = OccupancyOf(a.period2[rx4_2c::action::kEnableOccupancy]);
            if (!o) o = OccupancyOf(a.common[rx4_2c::action::kEnableOccupancy]);
        } else {
            o = OccupancyOf(a.common[rx4_2c::action::kDisableOccupancy]);
            if (!o) o = OccupancyOf(a.period1[rx4_2c::action::kDisableOccupancy]);
        }
        // Relies on the order of the enumerators: Standby from one calendar and Unoccupied from
        // the other give Standby.
        if (o && (!room || *o < *room)) room = o;  // Occupied before Standby before Unoccupied
    }
    demand_.occupancy = room.value_or(Occupancy::Occupied);
    // The lux control: in mode 0 the output may be on while calendar 1 is on; in any other mode always.
    const bool calendar1On = status[0] == rx4_2c::kPeriod1Active || status[0] == rx4_2c::kPeriod2Active ||
                             status[0] == rx4_2c::kHolidayActive;
    demand_.lightAllowed =
        static_cast<std::int8_t>(stored_.at(nv::kLuxMode)[0]) != rx4_2c::lux_mode::kCalendarAndLux ||
        calendar1On;
    demand_.luxSetpoint = StoredWord(nv::kConfigBlock1, b1::kLuxSetpoint);
    demand_.luxOkTime = StoredWord(nv::kConfigBlock1, b1::kLuxOkTime) / 10.0;
    demand_.luxLowTime = StoredWord(nv::kConfigBlock1, b1::kLuxLowTime) / 10.0;
    return demand_;
}

// The measured temperature: the room's sensor and the node's offset.
double SimNode::Temperature() const {
    return Measured().temperature + StoredCelsius(nv::kTemperatureOffset);
}

double SimNode::Humidity() const {
    double rh = Measured().humidity + StoredPercent(nv::kHumidityOffset);
    const double low = StoredPercent(nv::kHumidityMin), high = StoredPercent(nv::kHumidityMax);
    // std::clamp is undefined when the lower bound is above the upper, so limits that are crossed,
    // or equal, are not applied.
    if (low < high) rh = std::clamp(rh, low, high);
    // The floor of 0.5 % keeps the logarithm in DewPoint finite.
    return std::clamp(rh, 0.5, 100.0);
}

// Magnus formula over water (Sonntag's constants).
double SimNode::DewPoint() const {
    constexpr double a = 17.62, b = 243.12;
    const double t = Temperature();
    // 20 °C at 50 % gives gamma = -0.693 + 1.339 = 0.646 and a dew point of about 9.3 °C. At 100 %
    // the logarithm is 0 and the result is the temperature itself.
    const double gamma = std::log(Humidity() / 100.0) + a * t / (b + t);
    return b * gamma / (a - gamma);
}

// clock is the node's local time in seconds, and calendar must be 1 or 2, as it also indexes
// holiday_. A holiday replaces the weekday's columns altogether: outside the holiday period the
// answer is kHolidayInactive, even when the weekday's period 1 would run.
int SimNode::CalendarStatus(int calendar, std::int64_t clock) const {
    using namespace rx4_2c::schedule;
    const Bytes& s = stored_.at(calendar == 1 ? nv::kSchedule1 : nv::kSchedule2);
    const std::time_t t = static_cast<std::time_t>(clock);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int minute = tm.tm_hour * 60 + tm.tm_min;
    const auto within = [&](std::uint8_t start, std::uint8_t stop) {
        return PeriodRuns(start, stop, minute);
    };
    if (holiday_[static_cast<std::size_t>(calendar - 1)]) {
        return within(s[kHolidayStart], s[kHolidayStop]) ? rx4_2c::kHolidayActive : rx4_2c::kHolidayInactive;
    }
    const std::size_t day = static_cast<std::size_t>(tm.tm_wday);  // Sunday 0, as the record's days
    // Period 1 is asked first, so it wins where the two overlap.
    if (within(s[Period1Start(day)], s[Period1Stop(day)])) return rx4_2c::kPeriod1Active;
    if (within(s[Period2Start(day)], s[Period2Stop(day)])) return rx4_2c::kPeriod2Active;
    return rx4_2c::kOff;
}

bool SimNode::SetHoliday(int calendar, bool on) {
    std::lock_guard lock(mutex_);
    if (calendar != 1 && calendar != 2) return false;
    // Without this the holiday would also apply to the time since the last reading.
    CatchUp();
    holiday_[static_cast<std::size_t>(calendar - 1)] = on;
    return true;
}

// Works out a Live variable from the room and the clock. It does not look at held_, so a held
// temperature changes neither the dew point nor the alarms. An index with no case here gives an
// empty value.
Bytes SimNode::Compute(int index) const {
    // Rounds to the nearest hundredth: -1.50 becomes -150 and goes out as FF 6A.
    const auto hundredths = [](double v) { return Word(static_cast<int>(std::lround(v * 100)) & 0xFFFF); };
    const auto lux = [](double v) {
        return Word(static_cast<int>(std::lround(std::clamp(v, 0.0, 65535.0))));
    };
    // The alarms follow the room's air (with the node's offset), not the moving air and the noise at its
    // sensor, which its input filter smooths: they change where the room passes the setpoint plus or
    // minus the deadband.
    const auto air = [&] { return Measured().air + StoredCelsius(nv::kTemperatureOffset); };
    switch (index) {
        case nv::kCalendar2Status:
            return Word(CalendarStatus(2, ClockSeconds()));
        case nv::kCalendar1Status:
            return Word(CalendarStatus(1, ClockSeconds()));
        case nv::kLowTemperatureAlarm:
            // With the default setpoint of 22.00 °C and deadband of 1.00 °C, this alarm is on
            // below 21.00 °C and the high one above 23.00 °C; in between both are off.
            return Switch(air() < StoredCelsius(nv::kAlarmSetpoint) - StoredCelsius(nv::kAlarmDeadband));
        case nv::kHighTemperatureAlarm:
            return Switch(air() > StoredCelsius(nv::kAlarmSetpoint) + StoredCelsius(nv::kAlarmDeadband));
        case nv::kLuxOutput:
            return Switch(Measured().lamps);
        case nv::kLuxInput4:
            return lux(Measured().lux4);
        case nv::kLuxInput3:
            return lux(Measured().lux3);
        case nv::kRoomTemperature:
            return hundredths(Temperature());
        case nv::kRoomHumidity:
            // Humidity goes out in steps of 0.005 %, so 45.3 % becomes 9060.
            return Word(static_cast<int>(std::lround(Humidity() * 200)));
        case nv::kDewPoint:
            return hundredths(DewPoint());
        default:
            break;
    }
    if (index == nv::kNodeClock) {
        const std::time_t t = static_cast<std::time_t>(ClockSeconds());
        std::tm tm{};
        gmtime_r(&t, &tm);
        const int year = tm.tm_year + 1900;
        // The year takes two bytes, high one first: 2000 is 07 D0. tm_mon counts from 0, hence the
        // 1 added.
        return {static_cast<std::uint8_t>(year >> 8),     static_cast<std::uint8_t>(year & 0xFF),
                static_cast<std::uint8_t>(tm.tm_mon + 1), static_cast<std::uint8_t>(tm.tm_mday),
                static_cast<std::uint8_t>(tm.tm_hour),    static_cast<std::uint8_t>(tm.tm_min),
                static_cast<std::uint8_t>(tm.tm_sec)};
    }
    return {};
}

std::optional<Bytes> SimNode::Read(int index) const {
    std::lock_guard lock(mutex_);
    const NvInfo* info = Has(index);
    if (info == nullptr) return std::nullopt;
    // A held value covers the computed one, and reading it does not advance the room.
    if (auto h = held_.find(index); h != held_.end()) return h->second;
    if (info->kind == NvKind::Live) return Compute(index);
    return stored_.at(index);
}

// Sets a variable that is not Live, given its exact length. record->before is filled in even when
// the write is then refused, while failure is set only when keep_ refuses.
bool SimNode::Write(int index, const Bytes& value, KeepFailure* failure, WriteRecord* record) {
    std::lock_guard lock(mutex_);
    const NvInfo* info = Has(index);
    if (record != nullptr) record->before = Read(index);
    if (info == nullptr || info->kind == NvKind::Live || static_cast<int>(value.size()) != info->length)
        return false;
    CatchUp();
    if (info->kind == NvKind::Stored && keep_) {
        // The value is kept first and changed in memory only after that, so a refusal leaves the
        // node with its old value. keep_ runs with mutex_ held and must not wait for a thread that
        // wants this node.
        if (std::optional<KeepFailure> f = keep_(index, value, record)) {
            if (failure != nullptr) *failure = std::move(*f);
            return false;
        }
    }
    stored_[index] = value;
    if (index == nv::kTimeSet) {
        // The time-set record sets the node's clock.
        std::tm tm = rx4_2c::date_time::ToTm(value.data());
        // Only the node's clock jumps: siteBase_ stays, so the room's own time runs on without a
        // break, and drift_ still applies.
        clockBase_ = timegm(&tm);
        clockSetAt_ = now_();
    }
    return true;
}

// Unlike Write, this takes Live variables too: the value is held in memory, without keep_, and
// Read returns it until Release.
SimNode::PutResult SimNode::Put(int index, const Bytes& value, KeepFailure* failure, WriteRecord* record) {
    std::lock_guard lock(mutex_);
    const NvInfo* info = Has(index);
    if (info == nullptr) return PutResult::UnknownNv;
    if (record != nullptr) record->before = Read(index);
    if (static_cast<int>(value.size()) != info->length) return PutResult::WrongLength;
    if (info->kind == NvKind::Live) {
        held_[index] = value;
    } else if (!Write(index, value, failure, record)) {
        // Index, length and kind have been checked by now, so a refusal from Write can only come
        // from keep_.
        return PutResult::NotKept;
    }
    return PutResult::Ok;
}

// Puts back a value that was kept earlier, so keep_ is not called. An unknown index, another kind
// or a wrong length is skipped without notice, and the present value stays.
void SimNode::Restore(int index, const Bytes& value) {
    std::lock_guard lock(mutex_);
    const NvInfo* info = Has(index);
    if (info != nullptr && info->kind == NvKind::Stored && static_cast<int>(value.size()) == info->length) {
        CatchUp();
        stored_[index] = value;
    }
}

// Read gives the computed value again after this; false means that nothing was held.
bool SimNode::Release(int index) {
    std::lock_guard lock(mutex_);
    return held_.erase(index) > 0;
}

}  // namespace sim
