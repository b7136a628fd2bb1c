#pragma once
// A node's configuration: backup (every stored NV, not the measured values nor the time-set command),
// a verified write of some or all of it to a node (restore, apply), and an NV-by-NV comparison that
// names the differing fields. Everything here goes through a node's Channel and runs on any thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/channel.h"

namespace shell {

inline constexpr const char* kBackupFormat = "rx4-node-config";
inline constexpr int kBackupVersion = 1;

struct Backup {
    std::string programId;
    std::string nodeName;
    std::int64_t taken = 0;  // ms since 1970
    std::map<int, sim::Bytes> values;
};

// The stored NVs of the RX4_2c, in index order.
std::vector<int> StoredNvs();

// Reads every stored NV through the channel; false with the reason when the node is of another type
// or a read fails.
bool TakeBackup(Channel& channel, const char* who, Backup& out, std::string& error);
nlohmann::json BackupJson(const Backup& backup);
// A backup document; false with the reason when it is not one, or an NV is unknown, not a stored one or
// of the wrong length.
bool ParseBackup(const nlohmann::json& j, Backup& out, std::string& error);

enum class NvOutcome { Verified, WriteFailed, ReadBackFailed, ReadBackDifferent, NotWritten };
const char* OutcomeText(NvOutcome o);

struct NvResult {
    int nv = 0;
    NvOutcome outcome = NvOutcome::NotWritten;
    std::string why;       // what the channel said of an NV that was not verified, in words
    std::string ref = {};  // the write's entry in the audit log, once it was written (or failed)
};

struct WriteReport {
    std::vector<NvResult> results;
    bool cancelled = false;
    bool Success() const;  // every NV written and verified
    // Whether any NV was tried: a report cancelled before its first NV tried none.
    bool Started() const;
    // The NVs the node took (verified or not), in order.
    std::vector<int> Written() const;
    // Some NVs written, others not: the node holds part of what it was sent.
    bool PartWritten() const;
    // Why it is not a success, in words: the first NV's reason, "cancelled", or "" for a success.
    std::string Reason() const;
};

// Writes the NVs in order, reading each back and comparing. A failed write ends it (the node is
// taken to be unreachable); cancel stops it before the next NV. NVs not reached are "not written".
// progress (when given) is called after each NV, reached or not.
WriteReport WriteVerified(Channel& channel, const char* who, const std::map<int, sim::Bytes>& values,
                          const std::atomic<bool>* cancel = nullptr,
                          const std::function<void(const NvResult&)>& progress = {});
nlohmann::json ReportJson(const WriteReport& report);

// One NV that differs: the byte offsets, and the fields there as the tabs show them.
struct NvDiff {
    int nv = 0;
    sim::Bytes a, b;  // empty when one side has no value
    std::vector<int> bytes;
    std::vector<std::string> fields;
};
std::vector<NvDiff> Compare(const std::map<int, sim::Bytes>& a, const std::map<int, sim::Bytes>& b);
nlohmann::json DiffJson(const std::vector<NvDiff>& diffs);

}  // namespace shell
