#include "shell/config.h"

#include <algorithm>
#include <functional>
#include <set>

#include "shell/decode.h"
#include "shell/hex.h"
#include "shell/input.h"

namespace shell {

using nlohmann::json;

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

bool WriteReport::Started() const {
    return std::any_of(results.begin(), results.end(),
                       [](const NvResult& r) { return r.outcome != NvOutcome::NotWritten; });
}

std::vector<int> WriteReport::Written() const {
    std::vector<int> out;
    for (const NvResult& r : results) {
        if (r.outcome != NvOutcome::NotWritten && r.outcome != NvOutcome::WriteFailed) out.push_back(r.nv);
    }
    return out;
}

bool WriteReport::PartWritten() const {
    const std::size_t written = Written().size();
    return written > 0 && written < results.size();
}

std::string WriteReport::Reason() const {
    for (const NvResult& r : results) {
        if (r.outcome != NvOutcome::Verified && r.outcome != NvOutcome::NotWritten) return r.why;
    }
    return cancelled ? "cancelled" : "";
}

WriteReport WriteVerified(Channel& channel, const char* who, const std::map<int, sim::Bytes>& values,
                          const std::atomic<bool>* cancel,
                          const std::function<void(const NvResult&)>& progress) {
    WriteReport report;
    bool stopped = false;
    for (const auto& [index, value] : values) {
        NvResult r{index, NvOutcome::NotWritten, {}};
        if (!stopped && cancel != nullptr && cancel->load()) {
            report.cancelled = true;
            stopped = true;
        }
        if (!stopped) {
            sim::Bytes back;
            const std::string nv = "NV " + std::to_string(index);
            if (!channel.Write(who, index, value, false, &r.why, &r.ref)) {
                r.outcome = NvOutcome::WriteFailed;
                stopped = true;
            } else if (!channel.Read(who, index, back)) {
                r.outcome = NvOutcome::ReadBackFailed;
                r.why = channel.Offline() ? std::string(Channel::kNoAnswer) + " to the read back of " + nv
                                          : "the read back of " + nv + " failed";
            } else if (back != value) {
                r.outcome = NvOutcome::ReadBackDifferent;
                r.why = nv + " read back different from what was written";
            } else {
                r.outcome = NvOutcome::Verified;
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
        json nv = {
            {"index", r.nv}, {"name", info != nullptr ? info->name : ""}, {"result", OutcomeText(r.outcome)}};
        if (!r.why.empty()) nv["why"] = r.why;
        nvs.push_back(std::move(nv));
    }
    json j = {{"success", report.Success()}, {"cancelled", report.cancelled}, {"nvs", nvs}};
    if (const std::string reason = report.Reason(); !reason.empty()) j["reason"] = reason;
    return j;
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
        for (const FieldChange& c : ChangedFields(nv, d.a, d.b))
            d.fields.push_back(c.name + " " + c.before + " ≠ " + c.after);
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
