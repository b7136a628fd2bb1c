// The trend file of a 100-node site sampled every 10 s of site time, as rx4host keeps it.
// TrendTenDays: ten days of the host's own sampling rounds (one Add a round, the hourly clean-up run
// from it as in the host), then the file's size with its -wal, its rows per node and their oldest
// times, against the row bound the retention gives and the README's bytes a row, and how long the
// rounds took; under the default retention (7 days at full rate, 90 in all) and a short one that lets
// rows expire within the ten days.
// TrendCleanUpOverTheBound: the clean-up itself on nodes over their row bound, and the longest that a
// trend request waits for the store meanwhile. That wait is measured there alone: in TrendTenDays the
// rounds come back to back, not 10 s apart, and a request would wait behind several of them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "bench_files.h"
#include "shell/host_app.h"
#include "shell/sampler.h"
#include "shell/trend_store.h"
#include "sqlite/statement.h"
#include "ui/loop.h"
#include "web/worker_pool.h"

namespace {

using shell::TrendRetention;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kNodes = 100;
constexpr std::int64_t kEvery = 10 * 1000;  // site ms between rounds
constexpr std::int64_t kRoundsPerHour = TrendRetention::kHour / kEvery;
// What the README gives a row of the file: a full-rate sample, a thinned row (a table with a rowid and
// one index more).
constexpr double kReadmeFullRateBytes = 57, kReadmeThinnedBytes = 77;
constexpr double kMb = 1e6;

// The retention rx4host makes of --trend-full-days and --trend-days at a sample every 10 s.
TrendRetention Retention(std::int64_t fullDays, std::int64_t days) {
    TrendRetention r;
    r.fullRate = fullDays * TrendRetention::kDay;
    r.keep = days * TrendRetention::kDay;
    r.maxRowsPerNode = r.RowsPerNode(kEvery);
    return r;
}

// How long the rounds took, in ms: those that cleaned up and the others.
struct RoundTimes {
    double rounds = 0, longestRound = 0, cleanUps = 0, longestCleanUp = 0;
};

// kNodes RX4_2c nodes on a clock of the benchmark's, whose values the host's sampler reads and keeps in
// a trend file, a round at a time.
class SampledSite {
  public:
    SampledSite(const std::filesystem::path& folder, const TrendRetention& retention)
        : retention_(retention), file_(folder / "trends.db") {
        ui::SetClock(&clock_);
        store_ = shell::TrendStore::Open(file_.string(), error_, retention);
        if (!store_) return;
        shell::HostOptions options;
        for (int i = 1; i <= kNodes; ++i)
            options.site.push_back({"Room " + std::to_string(i), sim::kRx4ProgramId, {}, {}});
        options.trends = store_.get();
        options.sampleEvery = static_cast<int>(kEvery / 1000);
        std::tm monday{};  // 2027-01-04 00:00: the rooms' days start at midnight
        monday.tm_year = 127;
        monday.tm_mon = 0;
        monday.tm_mday = 4;
        options.siteStart = monday;
        app_ = std::make_unique<shell::HostApp>(options);
        if (!app_->StartError().empty()) {
            error_ = app_->StartError();
            return;
        }
        sampler_ = std::make_unique<shell::Sampler>(shell::Sampler::Targets(*app_), *store_, app_->Clock(),
                                                    app_->SampleInterval(), app_->ClockOffsets(), nullptr,
                                                    pool_, shell::Steady());
    }
    ~SampledSite() {
        sampler_.reset();
        app_.reset();
        store_.reset();
        ui::SetClock(nullptr);
    }
    SampledSite(const SampledSite&) = delete;
    SampledSite& operator=(const SampledSite&) = delete;

    // Empty when the site runs.
    const std::string& Error() const { return error_; }
    const TrendRetention& Retention() const { return retention_; }
    const std::filesystem::path& File() const { return file_; }
    shell::TrendStore& Store() { return *store_; }
    const RoundTimes& Times() const { return times_; }
    // The site's time, ms since 1970.
    std::int64_t Now() const { return app_->Clock().WallMillis(); }
    // A round of samples now, as the sampler runs it (with the clean-up when one is due: cleanUp says
    // that it is), then a round's time on.
    void Round(bool cleanUp = false) {
        const auto start = std::chrono::steady_clock::now();
        sampler_->Round();
        const double ms = Ms(std::chrono::steady_clock::now() - start).count();
        (cleanUp ? times_.cleanUps : times_.rounds) += ms;
        double& longest = cleanUp ? times_.longestCleanUp : times_.longestRound;
        longest = std::max(longest, ms);
        clock_.Advance(std::chrono::milliseconds(kEvery));
    }
    // The site's time goes on by d with no round.
    void Skip(std::int64_t d) { clock_.Advance(std::chrono::milliseconds(d)); }

  private:
    TrendRetention retention_;
    std::filesystem::path file_;
    ui::TestClock clock_;
    web::WorkerPool pool_{1, 1};  // what the sampler would queue its rounds on; here they run by hand
    std::string error_;
    std::unique_ptr<shell::TrendStore> store_;
    std::unique_ptr<shell::HostApp> app_;
    std::unique_ptr<shell::Sampler> sampler_;
    RoundTimes times_;
};

// Takes the store's lock on a thread of its own every millisecond, as a trend request would (Rows()
// does nothing else), and keeps the longest it waited.
class LockProbe {
  public:
    explicit LockProbe(shell::TrendStore& store)
        : thread_([this, &store](const std::stop_token& stop) {
              while (!stop.stop_requested()) {
                  const auto start = std::chrono::steady_clock::now();
                  store.Rows();
                  longest_ = std::max(longest_, Ms(std::chrono::steady_clock::now() - start).count());
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    // Stops the probe: the longest wait in ms.
    double Stop() {
        thread_.request_stop();
        thread_.join();
        return longest_;
    }

  private:
    double longest_ = 0;
    std::jthread thread_;
};

// What the file holds, read on a connection of its own as another process would.
struct FileFacts {
    std::int64_t fullRows = 0, thinnedRows = 0, mostPerNode = 0, fewestPerNode = 0;
    std::int64_t oldestFull = 0, oldestThinned = 0;  // ms since 1970; 0 when there are none
    double fullBytes = 0, thinnedBytes = 0;          // the pages of each table with its indexes
    std::string error;
};

FileFacts ReadFacts(const std::filesystem::path& file) {
    FileFacts f;
    sqlite3* raw = nullptr;
    sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const sqlite::Connection db(raw);
    const auto one = [&](const char* sql, std::int64_t& a, std::int64_t* b = nullptr) {
        sqlite::Statement st(db.get(), sql);
        if (!st.Step()) {
            f.error = std::string(sql) + sqlite::Reason(db.get());
            return;
        }
        a = st.Int(0);
        if (b != nullptr) *b = st.Int(1);
    };
    one("SELECT count(*), coalesce(min(time), 0) FROM sample", f.fullRows, &f.oldestFull);
    one("SELECT count(*), coalesce(min(time), 0) FROM thinned", f.thinnedRows, &f.oldestThinned);
    one("SELECT max(n), min(n) FROM (SELECT count(*) AS n FROM (SELECT node FROM sample UNION ALL "
        "SELECT node FROM thinned) GROUP BY node)",
        f.mostPerNode, &f.fewestPerNode);
    std::int64_t full = 0, thinned = 0;
    one("SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN ('sample', 'sample_time')", full);
    one("SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN ('thinned', 'thinned_time', "
        "'thinned_node')",
        thinned);
    f.fullBytes = static_cast<double>(full);
    f.thinnedBytes = static_cast<double>(thinned);
    return f;
}

double FileBytes(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0.0 : static_cast<double>(size);
}

double Days(std::int64_t ms) {
    return static_cast<double>(ms) / static_cast<double>(TrendRetention::kDay);
}

// The counters of the file after the run.
void Report(benchmark::State& state, SampledSite& site, std::int64_t rounds, std::int64_t cleanUps) {
    const std::int64_t now = site.Now();
    const FileFacts f = ReadFacts(site.File());
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const double wal = FileBytes(site.File().string() + "-wal");
    const double bytes = FileBytes(site.File()) + wal;
    const auto rows = static_cast<double>(f.fullRows + f.thinnedRows);
    const double fullPerRow = f.fullBytes / static_cast<double>(std::max<std::int64_t>(f.fullRows, 1));
    // Thinned rows are a table of their own, with a rowid and an index more.
    const double thinnedPerRow =
        f.thinnedRows > 0 ? f.thinnedBytes / static_cast<double>(f.thinnedRows) : fullPerRow;
    const TrendRetention& r = site.Retention();
    const RoundTimes& t = site.Times();
    const auto fullWindow = static_cast<double>(r.fullRate / kEvery);
    const auto thinnedWindow = static_cast<double>((r.keep - r.fullRate) / r.bucket);
    const auto counter = [&](const char* name, double value) { state.counters[name] = value; };
    counter("file_mb", bytes / kMb);
    counter("wal_mb", wal / kMb);
    counter("mb_per_node", bytes / kMb / kNodes);
    counter("readme_mb_per_node", (kReadmeFullRateBytes * static_cast<double>(f.fullRows) +
                                   kReadmeThinnedBytes * static_cast<double>(f.thinnedRows)) /
                                      kNodes / kMb);
    counter("bytes_per_row", bytes / rows);
    counter("full_rate_bytes_per_row", fullPerRow);
    counter("thinned_bytes_per_row", thinnedPerRow);
    counter("rows_per_node_most", static_cast<double>(f.mostPerNode));
    counter("rows_per_node_fewest", static_cast<double>(f.fewestPerNode));
    counter("row_bound", static_cast<double>(r.maxRowsPerNode));
    counter("oldest_full_rate_days", f.oldestFull > 0 ? Days(now - f.oldestFull) : 0);
    counter("oldest_thinned_days", f.oldestThinned > 0 ? Days(now - f.oldestThinned) : 0);
    // A node's whole retention at the bytes a row measured here, and at the README's.
    counter("retention_mb_per_node", (fullPerRow * fullWindow + thinnedPerRow * thinnedWindow) / kMb);
    counter("readme_retention_mb_per_node",
            (kReadmeFullRateBytes * fullWindow + kReadmeThinnedBytes * thinnedWindow) / kMb);
    counter("round_ms", t.rounds / static_cast<double>(rounds - cleanUps));
    counter("round_ms_longest", t.longestRound);
    counter("clean_up_round_ms", t.cleanUps / static_cast<double>(cleanUps));
    counter("clean_up_round_ms_longest", t.longestCleanUp);
}

// Ten days under a retention of full_days at full rate and days in all.
void TrendTenDays(benchmark::State& state) {
    const TrendRetention retention = Retention(state.range(0), state.range(1));
    constexpr std::int64_t kRounds = 10 * TrendRetention::kDay / kEvery;
    const std::int64_t cleanUps = kRounds / kRoundsPerHour - 1;
    const BenchFolder dir("bench-trend");
    if (!dir.Why().empty()) {
        state.SkipWithError(dir.Why().c_str());
        return;
    }
    for (auto _ : state) {
        SampledSite site(dir.Path(), retention);
        if (!site.Error().empty()) {
            state.SkipWithError(site.Error().c_str());
            return;
        }
        // The first round cleans up too (there is nothing to clean yet), then every hour's first.
        for (std::int64_t i = 0; i < kRounds; ++i) site.Round(i % kRoundsPerHour == 0 && i > 0);
        state.PauseTiming();
        Report(state, site, kRounds, cleanUps);
        state.ResumeTiming();
    }
}

// Nodes over their row bound: a bound half of what the rounds fill (the bound of a sample every 20 s),
// so that each hourly clean-up thins an hour and trims each node's oldest. Two days of rounds fill the
// file first; each iteration is an hour of rounds (not timed) and the clean-up after it.
void TrendCleanUpOverTheBound(benchmark::State& state) {
    TrendRetention retention = Retention(2, 5);
    retention.maxRowsPerNode = retention.RowsPerNode(2 * kEvery);
    const BenchFolder dir("bench-trend-cleanup");
    if (!dir.Why().empty()) {
        state.SkipWithError(dir.Why().c_str());
        return;
    }
    SampledSite site(dir.Path(), retention);
    if (!site.Error().empty()) {
        state.SkipWithError(site.Error().c_str());
        return;
    }
    shell::TrendStore& store = site.Store();
    for (std::int64_t i = 0; i < 2 * TrendRetention::kDay / kEvery; ++i) site.Round();
    double lockWaitMs = 0, longestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Rounds up to the hour after the last clean-up, which the clean-up below then takes the place of.
        for (std::int64_t i = 1; i < kRoundsPerHour; ++i) site.Round();
        site.Skip(kEvery);
        LockProbe probe(store);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        store.Maintain(site.Now());
        longestMs = std::max(longestMs, Ms(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        lockWaitMs = std::max(lockWaitMs, probe.Stop());
        state.ResumeTiming();
    }
    state.counters["rows_per_node"] = static_cast<double>(store.Rows()) / kNodes;
    state.counters["row_bound"] = static_cast<double>(retention.maxRowsPerNode);
    state.counters["clean_up_ms_longest"] = longestMs;
    state.counters["lock_wait_ms_longest"] = lockWaitMs;
}

}  // namespace

// The default retention, and a short one in which thinned rows expire within the ten days.
BENCHMARK(TrendTenDays)
    ->ArgNames({"full_days", "days"})
    ->Args({7, 90})
    ->Args({2, 5})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(TrendCleanUpOverTheBound)->Iterations(24)->Unit(benchmark::kMillisecond)->UseRealTime();
