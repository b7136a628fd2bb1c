#include "shell/config.h"

#include <cstdio>
#include <functional>
#include <set>

#include "shell/hex.h"
#include "shell/input.h"

namespace shell {

using nlohmann::json;

namespace {

std::string Format(const char* fmt, double v) {
    char text[48];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

// A field of a record: where it is, what the tab calls it, and how the tab shows its bytes.
struct Field {
    int offset, width;
    std::string name;
    std::function<std::string(const sim::Bytes&, int offset)> show;
};

int Word(const sim::Bytes& b, int at) {
    return (b[static_cast<std::size_t>(at)] << 8) | b[static_cast<std::size_t>(at) + 1];
}

std::string Percent(const sim::Bytes& b, int at) {
    return Format("%.1f %%", b[static_cast<std::size_t>(at)] * 0.5);
}
std::string State(const sim::Bytes& b, int at) {
    const int v = static_cast<std::int8_t>(b[static_cast<std::size_t>(at)]);
    return v == 0 ? "OFF" : v == 1 ? "ON" : "Auto";
}
std::string Occupancy(const sim::Bytes& b, int at) {
    static const char* names[] = {"Occupied", "Unoccupied", "Bypass", "Standby"};
    const int v = static_cast<std::int8_t>(b[static_cast<std::size_t>(at)]);
    return v >= 0 && v < 4 ? names[v] : "none";
}
std::string Lux(const sim::Bytes& b, int at) {
    return std::to_string(Word(b, at)) + " lx";
}
std::string Tenths(const sim::Bytes& b, int at) {
    return Format("%.1f s", Word(b, at) * 0.1);
}
std::string TimeOfDay(const sim::Bytes& b, int at) {
    const int q = b[static_cast<std::size_t>(at)];
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", q / 4, (q % 4) * 15);
    return text;
}
std::string Raw(const sim::Bytes& b, int at) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", b[static_cast<std::size_t>(at)]);
    return text;
}

void AddAction(std::vector<Field>& f, int at, const std::string& source) {
    f.push_back({at, 1, source + ", Enable value", Percent});
    f.push_back({at + 1, 1, source + ", Enable state", State});
    f.push_back({at + 2, 1, source + ", Disable value", Percent});
    f.push_back({at + 3, 1, source + ", Disable state", State});
    f.push_back({at + 4, 1, source + ", Enable occupancy", Occupancy});
    f.push_back({at + 5, 1, source + ", Disable occupancy", Occupancy});
}

std::vector<Field> FieldsOf(int nv) {
    std::vector<Field> f;
    const auto celsius = [](const sim::Bytes& b, int at) {
        const int raw = Word(b, at);
        return Format("%.1f °C", (raw > 10000 ? raw - 65536 : raw) * 0.01);
    };
    const auto humidity = [](const sim::Bytes& b, int at) {
        const int raw = Word(b, at);
        return Format("%.1f %%", (raw > 32766 ? raw - 65536 : raw) * 0.005);
    };
    switch (nv) {
        case 10:
            AddAction(f, 1, "Input 6");
            f.push_back({7, 2, "Lux setpoint", Lux});
            AddAction(f, 9, "Input 7");
            f.push_back({15, 2, "Time Lux OK", Tenths});
            AddAction(f, 17, "Input 8");
            f.push_back({23, 2, "Time Lux low", Tenths});
            AddAction(f, 25, "Calendar 1, Period 1");
            break;
        case 11:
            AddAction(f, 1, "Calendar 1, Common period 1 or 2");
            AddAction(f, 7, "Calendar 1, Period 2");
            AddAction(f, 13, "Calendar 2, Period 1");
            AddAction(f, 19, "Calendar 2, Common period 1 or 2");
            AddAction(f, 25, "Calendar 2, Period 2");
            break;
        case 15:
        case 17: {
            static const char* days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
            for (int d = 0; d < 7; ++d) {
                const std::string day = days[d];
                f.push_back({1 + 4 * d, 1, day + ", Period 1 stop", TimeOfDay});
                f.push_back({2 + 4 * d, 1, day + ", Period 1 start", TimeOfDay});
                f.push_back({3 + 4 * d, 1, day + ", Period 2 stop", TimeOfDay});
                f.push_back({4 + 4 * d, 1, day + ", Period 2 start", TimeOfDay});
            }
            f.push_back({29, 1, "Holiday stop", TimeOfDay});
            f.push_back({30, 1, "Holiday start", TimeOfDay});
            break;
        }
        case 21:
            f.push_back({0, 2, "Temperature offset", celsius});
            break;
        case 26:
            f.push_back({0, 2, "Humidity sensor minimum", humidity});
            break;
        case 27:
            f.push_back({0, 2, "Humidity sensor maximum", humidity});
            break;
        case 28:
            f.push_back({0, 2, "Humidity offset", humidity});
            break;
        case 35:
            f.push_back({0, 2, "Alarm setpoint", celsius});
            break;
        case 36:
            f.push_back({0, 2, "Alarm deadband", celsius});
            break;
        case 12:
            f.push_back({0, 1, "Alarm flags", Raw});
            f.push_back({1, 1, "Alarm flags, byte 1", Raw});
            break;
        case 48:
            f.push_back({0, 1, "Lux mode", Raw});
            break;
        default:
            break;
    }
    return f;
}

}  // namespace

std::vector<int> StoredNvs() {
    std::vector<int> out;
    for (const sim::NvInfo& nv : rx4_2c::kNvTable) {
        if (nv.kind == sim::NvKind::Stored) out.push_back(nv.index);
    }
    return out;
}

bool TakeBackup(Channel& channel, const char* who, Backup& out, std::string& error) {
    sim::SimNode& node = channel.Node();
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

json BackupJson(const Backup& b) {
    json nvs = json::array();
    for (const auto& [index, value] : b.values) {
        const sim::NvInfo* info = sim::Rx4Nv(index);
        nvs.push_back({{"index", index}, {"name", info != nullptr ? info->name : ""}, {"hex", HexOf(value)}});
    }
    return {{"format", kBackupFormat}, {"version", kBackupVersion}, {"programId", b.programId},
            {"nodeName", b.nodeName},  {"taken", b.taken},          {"nvs", nvs}};
}

bool ParseBackup(const json& j, Backup& out, std::string& error) {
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
    if (j.contains("taken") && j["taken"].is_number_integer() &&
        !ReadNumber(j["taken"], "taken",
                    {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
                    out.taken, error))
        return false;
    if (out.programId != sim::kRx4ProgramId) return true;  // the node's check names the mismatch
    for (const json& nv : j["nvs"]) {
        if (!nv.is_object() || !nv.contains("index") || !nv.contains("hex") || !nv["hex"].is_string()) {
            error = "each NV of a backup needs \"index\" and \"hex\"";
            return false;
        }
        int index = 0;
        if (!ReadNumber(nv["index"], "index", {}, index, error)) return false;
        const sim::NvInfo* info = sim::Rx4Nv(index);
        if (info == nullptr || info->kind != sim::NvKind::Stored) {
            error = "NV " + std::to_string(index) + " is not a stored setting of the RX4_2c";
            return false;
        }
        sim::Bytes bytes;
        if (!ParseHex(nv["hex"].get<std::string>(), bytes)) {
            error = "the value of NV " + std::to_string(index) + " is not hex digits";
            return false;
        }
        if (static_cast<int>(bytes.size()) != info->length) {
            error = "NV " + std::to_string(index) + " (" + info->name + ") is " +
                    std::to_string(info->length) + " bytes long, but the backup holds " +
                    std::to_string(bytes.size());
            return false;
        }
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
        case NvOutcome::NotWritten:
            break;
    }
    return "not written";
}

bool WriteReport::Success() const {
    if (cancelled || results.empty()) return false;
    for (const NvResult& r : results) {
        if (r.outcome != NvOutcome::Verified) return false;
    }
    return true;
}

WriteReport WriteVerified(Channel& channel, const char* who, const std::map<int, sim::Bytes>& values,
                          const std::atomic<bool>* cancel,
                          const std::function<void(const NvResult&)>& progress) {
    WriteReport report;
    bool stopped = false;
    for (const auto& [index, value] : values) {
        NvResult r{index, NvOutcome::NotWritten};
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

std::vector<NvDiff> Compare(const std::map<int, sim::Bytes>& a, const std::map<int, sim::Bytes>& b) {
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
        if (d.a.empty() || d.b.empty() || d.a.size() != d.b.size()) {
            d.fields.push_back(d.a.empty() ? "missing on the first side" : "missing on the second side");
            out.push_back(std::move(d));
            continue;
        }
        for (std::size_t i = 0; i < d.a.size(); ++i) {
            if (d.a[i] != d.b[i]) d.bytes.push_back(static_cast<int>(i));
        }
        std::set<int> named;
        for (const Field& f : FieldsOf(nv)) {
            bool differs = false;
            for (int i = f.offset; i < f.offset + f.width; ++i)
                differs = differs || d.a[static_cast<std::size_t>(i)] != d.b[static_cast<std::size_t>(i)];
            if (!differs) continue;
            for (int i = f.offset; i < f.offset + f.width; ++i) named.insert(i);
            d.fields.push_back(f.name + " " + f.show(d.a, f.offset) + " ≠ " + f.show(d.b, f.offset));
        }
        for (int i : d.bytes) {
            if (named.count(i) == 0)
                d.fields.push_back("byte " + std::to_string(i) + " " + Raw(d.a, i) + " ≠ " + Raw(d.b, i));
        }
        out.push_back(std::move(d));
    }
    return out;
}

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
