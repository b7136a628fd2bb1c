/*
 * Backs up a node's stored NVs, turns backups into JSON and back, writes values with a check of
 * each, and tells how two sets of values differ. TakeBackup and ParseBackup both fill a Backup,
 * whose map from NV index to bytes has the form that WriteVerified writes and Compare takes on
 * either side. The field tables behind FieldsOf serve Compare, which uses them to put a setting's
 * name and readable value to differing bytes. Nothing is kept between calls: failures come back as
 * false with a text in error, or as outcomes in a report.
 */
#include "shell/config.h"

#include <cstdio>
#include <functional>
#include <set>

#include "shell/hex.h"
#include "shell/input.h"

namespace shell {

using nlohmann::json;

namespace {

// The format must take exactly one double; a text of more than 47 characters would be cut.
std::string Format(const char* fmt, double v) {
    char text[48];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

namespace nv = rx4_2c::nv;

// How the tab shows the bytes of a field that starts at at.
using Show = std::string (*)(const sim::Bytes& b, std::size_t at);

// A field of a record: where it is, what the tab calls it, and how the tab shows its bytes.
struct Field {
    // Both count bytes from the start of the NV's value; show is called with the offset and knows
    // the width by itself.
    std::size_t offset, width;
    std::string name;
    Show show;
};

// Takes two bytes, so at + 1 must still lie within b.
int Word(const sim::Bytes& b, std::size_t at) {
    return rx4_2c::Word(b.data() + at);
}

// One step is half a percent: a byte of 200 shows as "100.0 %", and 45 as "22.5 %".
std::string Percent(const sim::Bytes& b, std::size_t at) {
    return Format("%.1f %%", b[at] * 0.5);
}
std::string State(const sim::Bytes& b, std::size_t at) {
    // The byte is signed, so 0xFF is -1; like everything else but 0 and 1 it shows as "Auto".
    const int v = static_cast<std::int8_t>(b[at]);
    return v == 0 ? "OFF" : v == 1 ? "ON" : "Auto";
}
std::string Occupancy(const sim::Bytes& b, std::size_t at) {
    static const char* names[] = {"Occupied", "Unoccupied", "Bypass", "Standby"};
    const int v = static_cast<std::int8_t>(b[at]);
    // The lower bound matters because the byte is read as signed: 0xFF becomes -1, which would
    // index before the array, and shows as "none" instead.
    return v >= 0 && v < 4 ? names[v] : "none";
}
std::string Lux(const sim::Bytes& b, std::size_t at) {
    return std::to_string(Word(b, at)) + " lx";
}
// A word of 25 shows as "2.5 s".
std::string Tenths(const sim::Bytes& b, std::size_t at) {
    return Format("%.1f s", Word(b, at) * 0.1);
}
std::string Celsius(const sim::Bytes& b, std::size_t at) {
    return Format("%.1f °C", rx4_2c::kTemperature.Value(Word(b, at)));
}
std::string Humidity(const sim::Bytes& b, std::size_t at) {
    return Format("%.1f %%", rx4_2c::kHumidity.Value(Word(b, at)));
}
// The byte counts quarter hours from midnight: 34 gives 34 / 4 = 8 hours and 34 % 4 = 2 quarters,
// shown as "8:30". Values past the day are not folded back, so 96 shows as "24:00".
std::string TimeOfDay(const sim::Bytes& b, std::size_t at) {
    const int q = b[at];
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", q / 4, (q % 4) * 15);
    return text;
}
std::string Raw(const sim::Bytes& b, std::size_t at) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", b[at]);
    return text;
}

// The six fields of the output action at at, of the given source.
void AddAction(std::vector<Field>& f, std::size_t at, const std::string& source) {
    namespace action = rx4_2c::action;
    // The action constants are offsets within one action, so adding at places the same six fields
    // anywhere in a block.
    f.push_back({at + action::kEnableValue, 1, source + ", Enable value", Percent});
    f.push_back({at + action::kEnableState, 1, source + ", Enable state", State});
    f.push_back({at + action::kDisableValue, 1, source + ", Disable value", Percent});
    f.push_back({at + action::kDisableState, 1, source + ", Disable state", State});
    f.push_back({at + action::kEnableOccupancy, 1, source + ", Enable occupancy", Occupancy});
    f.push_back({at + action::kDisableOccupancy, 1, source + ", Disable occupancy", Occupancy});
}

// The NVs of a single two-byte value.
struct Single {
    // The value fills the whole NV, so FieldsOf gives each of these one field at offset 0 with a
    // width of 2.
    int nv;
    const char* name;
    Show show;
};
constexpr Single kSingles[] = {
    {nv::kTemperatureOffset, "Temperature offset", Celsius},
    {nv::kHumidityMin, "Humidity sensor minimum", Humidity},
    {nv::kHumidityMax, "Humidity sensor maximum", Humidity},
    {nv::kHumidityOffset, "Humidity offset", Humidity},
    {nv::kAlarmSetpoint, "Alarm setpoint", Celsius},
    {nv::kAlarmDeadband, "Alarm deadband", Celsius},
};

// Gives the fields in the order Compare reports them. An NV without a layout here gets an empty
// list, and a layout need not cover every byte: Compare names the rest by number.
std::vector<Field> FieldsOf(int index) {
    std::vector<Field> f;
    for (const Single& single : kSingles) {
        if (single.nv == index) f.push_back({0, 2, single.name, single.show});
    }
    switch (index) {
        case nv::kConfigBlock1: {
            namespace block1 = rx4_2c::block1;
            AddAction(f, block1::kInput6Action, "Input 6");
            f.push_back({block1::kLuxSetpoint, 2, "Lux setpoint", Lux});
            AddAction(f, block1::kInput7Action, "Input 7");
            f.push_back({block1::kLuxOkTime, 2, "Time Lux OK", Tenths});
            AddAction(f, block1::kInput8Action, "Input 8");
            f.push_back({block1::kLuxLowTime, 2, "Time Lux low", Tenths});
            AddAction(f, block1::kCal1Period1Action, "Calendar 1, Period 1");
            break;
        }
        case nv::kConfigBlock2: {
            namespace block2 = rx4_2c::block2;
            AddAction(f, block2::kCal1CommonAction, "Calendar 1, Common period 1 or 2");
            AddAction(f, block2::kCal1Period2Action, "Calendar 1, Period 2");
            AddAction(f, block2::kCal2Period1Action, "Calendar 2, Period 1");
            AddAction(f, block2::kCal2CommonAction, "Calendar 2, Common period 1 or 2");
            AddAction(f, block2::kCal2Period2Action, "Calendar 2, Period 2");
            break;
        }
        // Both schedules share one layout, so the NV's name is what tells them apart in a
        // comparison.
        case nv::kSchedule1:
        case nv::kSchedule2: {
            using namespace rx4_2c::schedule;
            static const char* days[kDays] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
            // d serves both as the index into days and as the day passed to the offset functions,
            // so the names must stay in the order of the day constants, Sunday first.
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
            f.push_back({rx4_2c::alarm_flags::kInput1Set, 1, "Alarm flags", Raw});
            f.push_back({rx4_2c::alarm_flags::kInput1Unset, 1, "Alarm flags, byte 1", Raw});
            break;
        case nv::kLuxMode:
            f.push_back({0, 1, "Lux mode", Raw});
            break;
        default:
            break;
    }
    return f;
}

}  // namespace

// The indices come in the order of the NV table, which is also the order in which TakeBackup reads
// them.
std::vector<int> StoredNvs() {
    std::vector<int> out;
    for (const sim::NvInfo& nv : rx4_2c::kNvTable) {
        if (nv.kind == sim::NvKind::Stored) out.push_back(nv.index);
    }
    return out;
}

// Reads through the channel, so each read is delayed and audited under who. The first failed read
// ends the backup with false, and out then holds just the values read so far, so it is of use only
// after true.
bool TakeBackup(Channel& channel, const char* who, Backup& out, std::string& error) {
    sim::SimNode& node = channel.Node();
    // The table of stored NVs fits this one program ID; reading another program's node by it would
    // file values under the wrong settings.
    if (node.ProgramId() != sim::kRx4ProgramId) {
        error = "node " + std::to_string(channel.NodeId()) + " is of program ID " + node.ProgramId() +
                ", whose NVs this host does not know";
        return false;
    }
    out = Backup{node.ProgramId(), node.Name(), NowMillis(), {}};
    for (int nv : StoredNvs()) {
        sim::Bytes value;
        if (!channel.Read(who, nv, value)) {
            error = "NV " + std::to_string(nv) + " of node " + std::to_string(channel.NodeId()) +
                    " could not be read" + (channel.Offline() ? ": the node is offline" : "");
            return false;
        }
        out.values[nv] = value;
    }
    return true;
}

// The NVs come out by ascending index, as the map holds them. ParseBackup goes by index and hex
// alone; the name is there for a human reader.
json BackupJson(const Backup& b) {
    json nvs = json::array();
    for (const auto& [index, value] : b.values) {
        const sim::NvInfo* info = sim::Rx4Nv(index);
        nvs.push_back({{"index", index}, {"name", info != nullptr ? info->name : ""}, {"hex", HexOf(value)}});
    }
    return {{"format", kBackupFormat}, {"version", kBackupVersion}, {"programId", b.programId},
            {"nodeName", b.nodeName},  {"taken", b.taken},          {"nvs", nvs}};
}

// Checks everything before a value can reach a node: format, version, then each NV's index, kind,
// hex digits and length. On false, out may be partly filled and must not be used.
bool ParseBackup(const json& j, Backup& out, std::string& error) {
    // The object check comes first because value() throws on anything else. A missing format
    // becomes null, which differs from the expected text and is refused.
    if (!j.is_object() || j.value("format", json()) != kBackupFormat) {
        error = std::string("not a configuration backup (\"format\" is not \"") + kBackupFormat + "\")";
        return false;
    }
    if (!j.contains("version") ||
        NumberOf(j["version"], {kBackupVersion, kBackupVersion}) != kBackupVersion) {
        error = "a backup of version " +
                (j.contains("version") ? Echo(j["version"].dump()) : std::string("(none)")) +
                "; this host reads version " + std::to_string(kBackupVersion);
        return false;
    }
    if (!j.contains("programId") || !j["programId"].is_string() || !j.contains("nvs") ||
        !j["nvs"].is_array()) {
        error = "a backup needs \"programId\" and \"nvs\"";
        return false;
    }
    out = Backup{};
    out.programId = j["programId"].get<std::string>();
    if (j.contains("nodeName") && j["nodeName"].is_string()) out.nodeName = j["nodeName"].get<std::string>();
    // The time is optional: one that is missing or not an integer leaves the default, while an
    // integer that ReadNumber refuses fails the whole backup.
    if (j.contains("taken") && j["taken"].is_number_integer() &&
        !ReadNumber(j["taken"], "taken",
                    {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
                    out.taken, error))
        return false;
    // True with no values, since this table cannot judge another program's NVs. A caller must
    // compare programId before it takes the empty map for a backup without settings.
    if (out.programId != sim::kRx4ProgramId) return true;  // the node's check names the mismatch
    for (const json& nv : j["nvs"]) {
        if (!nv.is_object() || !nv.contains("index") || !nv.contains("hex") || !nv["hex"].is_string()) {
            error = "each NV of a backup needs \"index\" and \"hex\"";
            return false;
        }
        int index = 0;
        if (!ReadNumber(nv["index"], "index", {}, index, error)) return false;
        const sim::NvInfo* info = sim::Rx4Nv(index);
        // Only stored settings may be restored; an unknown index or an NV of another kind fails
        // the whole backup rather than being skipped.
        if (info == nullptr || info->kind != sim::NvKind::Stored) {
            error = "NV " + std::to_string(index) + " is not a stored setting of the RX4_2c";
            return false;
        }
        sim::Bytes bytes;
        if (!ParseHex(nv["hex"].get<std::string>(), bytes)) {
            error = "the value of NV " + std::to_string(index) + " is not hex digits";
            return false;
        }
        // The length must match exactly, as a shorter or longer value would not fit the NV's
        // layout.
        if (static_cast<int>(bytes.size()) != info->length) {
            error = "NV " + std::to_string(index) + " (" + info->name + ") is " +
                    std::to_string(info->length) + " bytes long, but the backup holds " +
                    std::to_string(bytes.size());
            return false;
        }
        // Without this check the later value would silently replace the earlier one.
        if (out.values.count(index) != 0) {
            error = "NV " + std::to_string(index) + " is in the backup twice";
            return false;
        }
        out.values[index] = std::move(bytes);
    }
    return true;
}

const char* OutcomeText(NvOutcome o) {
    switch (o) {
        case NvOutcome::Verified:
            return "written and verified";
        case NvOutcome::WriteFailed:
            return "write failed";
        case NvOutcome::ReadBackFailed:
            return "read back failed";
        case NvOutcome::ReadBackDifferent:
            return "read back different";
        // Leaves the switch for the return below, which also answers for a value outside the enum.
        case NvOutcome::NotWritten:
            break;
    }
    return "not written";
}

// An empty report is no success: nothing was written, so nothing was verified. One outcome other
// than Verified is enough to fail the whole.
bool WriteReport::Success() const {
    if (cancelled || results.empty()) return false;
    for (const NvResult& r : results) {
        if (r.outcome != NvOutcome::Verified) return false;
    }
    return true;
}

// Writes by ascending index and reads each value back before going on to the next. Every value
// gets a result and a progress call, even those left unwritten after a stop. With three values and
// a failed second write, the outcomes are Verified, WriteFailed, NotWritten.
WriteReport WriteVerified(Channel& channel, const char* who, const std::map<int, sim::Bytes>& values,
                          const std::atomic<bool>* cancel,
                          const std::function<void(const NvResult&)>& progress) {
    WriteReport report;
    bool stopped = false;
    for (const auto& [index, value] : values) {
        NvResult r{index, NvOutcome::NotWritten};
        // Looked at between NVs, so a write once begun is still read back. After a failed write it
        // is no longer looked at, and the report then does not count as cancelled.
        if (!stopped && cancel != nullptr && cancel->load()) {
            report.cancelled = true;
            stopped = true;
        }
        if (!stopped) {
            sim::Bytes back;
            if (!channel.Write(who, index, value)) {
                r.outcome = NvOutcome::WriteFailed;
                stopped = true;
            } else if (!channel.Read(who, index, back)) {
                // Unlike a failed write, a failed or differing read back does not stop the rest;
                // it only keeps Success from being true.
                r.outcome = NvOutcome::ReadBackFailed;
            } else {
                r.outcome = back == value ? NvOutcome::Verified : NvOutcome::ReadBackDifferent;
            }
        }
        report.results.push_back(r);
        if (progress) progress(r);
    }
    return report;
}

json ReportJson(const WriteReport& report) {
    json nvs = json::array();
    for (const NvResult& r : report.results) {
        const sim::NvInfo* info = sim::Rx4Nv(r.nv);
        nvs.push_back({{"index", r.nv},
                       {"name", info != nullptr ? info->name : ""},
                       {"result", OutcomeText(r.outcome)}});
    }
    return {{"success", report.Success()}, {"cancelled", report.cancelled}, {"nvs", nvs}};
}

// Lists just the NVs that differ, by ascending index. An NV found on one side alone is listed too,
// with the other side's bytes left empty.
std::vector<NvDiff> Compare(const std::map<int, sim::Bytes>& a, const std::map<int, sim::Bytes>& b) {
    // Gathers the indices of both sides, so that an NV missing from either is still visited, and
    // visited once.
    std::set<int> indices;
    for (const auto& [i, v] : a) indices.insert(i);
    for (const auto& [i, v] : b) indices.insert(i);
    std::vector<NvDiff> out;
    for (int nv : indices) {
        NvDiff d;
        d.nv = nv;
        if (auto it = a.find(nv); it != a.end()) d.a = it->second;
        if (auto it = b.find(nv); it != b.end()) d.b = it->second;
        if (d.a == d.b) continue;
        // Without two values of equal length the bytes cannot be paired, so bytes stays empty and
        // no field is shown.
        if (d.a.empty() || d.b.empty() || d.a.size() != d.b.size()) {
            d.fields.push_back(d.a.empty() ? "missing on the first side" : "missing on the second side");
            out.push_back(std::move(d));
            continue;
        }
        for (std::size_t i = 0; i < d.a.size(); ++i) {
            if (d.a[i] != d.b[i]) d.bytes.push_back(static_cast<int>(i));
        }
        // Offsets already told by a field's text, so that the loop over single bytes below does
        // not report them again.
        std::set<std::size_t> named;
        for (const Field& f : FieldsOf(nv)) {
            bool differs = false;
            for (std::size_t i = f.offset; i < f.offset + f.width; ++i) differs = differs || d.a[i] != d.b[i];
            if (!differs) continue;
            // Takes in the whole field, not just its differing bytes. If only the second byte of a
            // two-byte setpoint differs, the setpoint is shown once, as a whole.
            for (std::size_t i = f.offset; i < f.offset + f.width; ++i) named.insert(i);
            d.fields.push_back(f.name + " " + f.show(d.a, f.offset) + " ≠ " + f.show(d.b, f.offset));
        }
        for (int byte : d.bytes) {
            const auto i = static_cast<std::size_t>(byte);
            // Catches differences no field covers. For 01 02 against 01 03 in an NV without
            // fields, bytes is {1} and the text is "byte 1 02 ≠ 03".
            if (named.count(i) == 0)
                d.fields.push_back("byte " + std::to_string(i) + " " + Raw(d.a, i) + " ≠ " + Raw(d.b, i));
        }
        out.push_back(std::move(d));
    }
    return out;
}

// The bytes are offsets into the values, counted from 0, and the fields are ready-made texts; a
// side that lacks the NV has no bytes to show as hex.
json DiffJson(const std::vector<NvDiff>& diffs) {
    json list = json::array();
    for (const NvDiff& d : diffs) {
        const sim::NvInfo* info = sim::Rx4Nv(d.nv);
        list.push_back({{"index", d.nv},
                        {"name", info != nullptr ? info->name : ""},
                        {"a", HexOf(d.a)},
                        {"b", HexOf(d.b)},
                        {"bytes", d.bytes},
                        {"fields", d.fields}});
    }
    return list;
}

}  // namespace shell
