#pragma once
// The trends: every RX4_2c node's measured values sampled at a set interval, kept in an SQLite file
// over restarts. Samples are kept at full rate for a while, then thinned to buckets of a few minutes
// (the means; an on/off value is on when it was on at any time in the bucket), kept so for longer, and
// then dropped; a bound on each node's rows keeps the file's size in check whatever the interval. Times are
// the site's (milliseconds since 1970, UTC). Thread-safe: the sampler adds on its thread, the API reads
// on worker threads.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/sqlite_file.h"

namespace shell {

// The sampled values, in the order of their columns.
enum TrendColumn : std::size_t {
    kTemperature,    // hundredths of a degree
    kHumidity,       // 0.005 % units, as the node gives it
    kDewPoint,       // hundredths of a degree
    kLux3,           // lux at input 3
    kLux4,           // lux at input 4
    kLuxSetpoint,    // lux
    kAlarmSetpoint,  // hundredths of a degree
    kAlarmDeadband,  // hundredths of a degree
    kHighAlarm,      // 0 off, 1 on
    kLowAlarm,       // 0 off, 1 on
    kLuxOutput,      // 0 off, 1 on
    kTrendColumns
};
// The columns' names, as the API and the file name them.
inline constexpr std::array<const char*, kTrendColumns> kTrendColumnNames = {
    "temperature",   "humidity",      "dewPoint",  "lux3",     "lux4",     "luxSetpoint",
    "alarmSetpoint", "alarmDeadband", "highAlarm", "lowAlarm", "luxOutput"};
// A stored value in the unit the API gives: °C, % RH, lx, or 0/1.
double TrendUnits(TrendColumn column, std::int64_t stored);

// One node's values at one time; nullopt where a value could not be read.
struct TrendRow {
    int node = 0;
    std::int64_t time = 0;  // ms since 1970 (UTC), site time
    std::array<std::optional<std::int64_t>, kTrendColumns> values{};
};

// How long what is kept, in site milliseconds.
struct TrendRetention {
    static constexpr std::int64_t kMinute = 60 * 1000, kHour = 60 * kMinute, kDay = 24 * kHour;
    std::int64_t fullRate = 7 * kDay;   // samples younger than this stay as they were taken
    std::int64_t bucket = 5 * kMinute;  // older ones become one row per bucket
    std::int64_t keep = 90 * kDay;      // rows older than this go
    std::int64_t every = kHour;         // how often the thinning and trimming run
    // The most rows one node keeps; beyond it its oldest go. A node keeps its own, however many
    // others the site has. The default is what the periods above keep at a sample every 10 s.
    std::int64_t maxRowsPerNode = RowsPerNode(10 * 1000);

    // The rows a node sampled every interval ms keeps at most (just before a clean-up, and with a
    // bucket's rows at each end).
    constexpr std::int64_t RowsPerNode(std::int64_t interval) const {
        return (fullRate + bucket + every) / interval + (keep - fullRate) / bucket + 2;
    }
};

class TrendStore {
  public:
    // Opens (creating when needed) the file; null with error naming the file when it cannot be used.
    static std::unique_ptr<TrendStore> Open(const std::string& path, std::string& error,
                                            TrendRetention retention = {});
    TrendStore(const TrendStore&) = delete;
    TrendStore& operator=(const TrendStore&) = delete;

    // Keeps a round of samples in one transaction, and thins and trims when that is due at now (site
    // time). False (with the reason on stderr) when they could not be kept. Once the file at the path
    // is no longer the one opened (deleted or replaced), nothing more is kept: it would be gone at the
    // next start.
    bool Add(const std::vector<TrendRow>& rows, std::int64_t now);
    // Thins and trims as of now, a batch of nodes at a time, letting go of the store between batches.
    void Maintain(std::int64_t now);
    // A node's rows from from to to (both included), oldest first; none, with error naming the file and
    // why, when they cannot be read.
    std::vector<TrendRow> Query(int node, std::int64_t from, std::int64_t to, std::string& error);
    // The rows kept, full rate and thinned.
    std::int64_t Rows();

  private:
    TrendStore() = default;
    bool Exec(const char* sql);
    // Says on stderr that the file cannot be written, and what SQLite said.
    void WriteFailed() const;
    // Runs prepare()(node, its rows, change) for each node, kCleanUpBatch nodes a transaction, each
    // transaction under the lock and with the statements prepare() makes for it; change is what the
    // step added (removed, negative) to the node's rows. False when a step failed (said on stderr).
    template <class Prepare>
    bool Batches(const std::vector<int>& nodes, Prepare prepare);
    // Whether the file at the path is still the one opened; once it is not, never again.
    bool StillOpen();
    // The store's lock for a round of samples or a request, counted while it is waited for, so that
    // the clean-up lets it in between two batches instead of taking the lock straight back.
    std::unique_lock<std::mutex> Lock();

    // Nodes cleaned up in one transaction: in the steady state each has an hour of samples to thin.
    static constexpr std::size_t kCleanUpBatch = 16;

    std::mutex cleaning_;  // one clean-up at a time; taken before mutex_
    std::mutex mutex_;
    std::atomic<int> waiting_{0};    // rounds and requests waiting for mutex_
    std::condition_variable letIn_;  // one of them has it
    sqlite::Connection db_;
    sqlite::Statement insert_;  // goes before db_
    std::string path_;
    sim::FileId opened_;  // the file opened at path_
    std::string lost_;    // why nothing more is kept
    TrendRetention retention_;
    std::int64_t rows_ = 0;
    std::unordered_map<int, std::int64_t> nodeRows_;  // each node's rows, of those it has any
    std::optional<std::int64_t> maintained_;          // when the last thinning and trimming ran
};

}  // namespace shell
