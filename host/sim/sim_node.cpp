#include "sim/sim_node.h"

#include <algorithm>
#include <ctime>

namespace sim {

namespace {

// Two bytes, most significant first.
Bytes Word(int v) { return {static_cast<std::uint8_t>((v >> 8) & 0xFF), static_cast<std::uint8_t>(v & 0xFF)}; }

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
    PutAction(nv10, 1, {200, 1, 0, 0, 0, 1});     // input 6
    nv10[7] = 0x01, nv10[8] = 0xF4;               // lux setpoint 500 lx
    PutAction(nv10, 9, {200, 1, 0, 0, 0, 1});     // input 7
    nv10[15] = 0x01, nv10[16] = 0x2C;             // time lux OK 30.0 s
    PutAction(nv10, 17, {100, 1, 0, 0, 2, 1});    // input 8
    nv10[23] = 0x02, nv10[24] = 0x58;             // time lux low 60.0 s
    PutAction(nv10, 25, {200, 1, 0, 0, 0, 1});    // calendar 1, period 1
    Bytes nv11(31, 0);
    PutAction(nv11, 1, {200, 1, 0, 0, 0, 1});     // calendar 1, common period
    PutAction(nv11, 7, {160, 1, 0, 0xFF, 0, 3});  // calendar 1, period 2
    PutAction(nv11, 13, {200, 1, 0, 0, 0, 1});    // calendar 2, period 1
    PutAction(nv11, 19, {200, 1, 0, 0, 0, 1});    // calendar 2, common period
    PutAction(nv11, 25, {120, 1, 0, 0xFF, 0, 3}); // calendar 2, period 2
    return {
        {10, nv10},
        {11, nv11},
        {12, {0x01, 0x00}},
        {15, Schedule()},
        {17, Schedule()},
        {21, Word(0)},      // temperature offset 0.00 °C
        {26, Word(0)},      // humidity sensor minimum 0 %
        {27, Word(20000)},  // maximum 100 %
        {28, Word(0)},      // humidity offset 0 %
        {35, Word(2800)},   // alarm setpoint 28.00 °C
        {36, Word(100)},    // deadband 1.00 °C
        {48, {0x00}},       // lux mode: calendar 1 and lux level
        {4, Bytes(7, 0)},
    };
}

// Live values before the node's models move them: a comfortable room in daylight.
Bytes LiveDefault(int index) {
    switch (index) {
        case 18: return Word(0);
        case 19: return Word(1);
        case 46: return Word(0);
        case 47: return Word(0);
        case 49: return {0xC8, 0x01};
        case 50: return Word(300);
        case 51: return Word(450);
        case 52: return Word(2200);   // 22.00 °C
        case 53: return Word(9000);   // 45 %
        case 54: return Word(965);    // dew point 9.65 °C
        default: return {};
    }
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

Bytes SimNode::Compute(int index) const {
    if (index == 13) {
        const std::time_t t = static_cast<std::time_t>(ClockSeconds());
        std::tm tm{};
        gmtime_r(&t, &tm);
        const int year = tm.tm_year + 1900;
        return {static_cast<std::uint8_t>(year >> 8), static_cast<std::uint8_t>(year & 0xFF),
                static_cast<std::uint8_t>(tm.tm_mon + 1), static_cast<std::uint8_t>(tm.tm_mday),
                static_cast<std::uint8_t>(tm.tm_hour), static_cast<std::uint8_t>(tm.tm_min),
                static_cast<std::uint8_t>(tm.tm_sec)};
    }
    return LiveDefault(index);
}

std::optional<Bytes> SimNode::Read(int index) const {
    const NvInfo* info = Info(index);
    if (info == nullptr) return std::nullopt;
    if (auto h = held_.find(index); h != held_.end()) return h->second;
    if (info->kind == NvKind::Live) return Compute(index);
    return stored_.at(index);
}

bool SimNode::Write(int index, const Bytes& value) {
    const NvInfo* info = Info(index);
    if (info == nullptr || info->kind == NvKind::Live || static_cast<int>(value.size()) != info->length) return false;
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

SimNode::PutResult SimNode::Put(int index, const Bytes& value) {
    const NvInfo* info = Info(index);
    if (info == nullptr) return PutResult::UnknownNv;
    if (static_cast<int>(value.size()) != info->length) return PutResult::WrongLength;
    if (info->kind == NvKind::Live) {
        held_[index] = value;
    } else {
        Write(index, value);
    }
    return PutResult::Ok;
}

bool SimNode::Release(int index) { return held_.erase(index) > 0; }

}  // namespace sim
