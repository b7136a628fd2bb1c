#include "shell/trend_store.h"

#include <sqlite3.h>

#include <iostream>

#include "sim/sqlite_file.h"

namespace shell {

namespace {
constexpr sim::OwnFile kFile{"the trend file", "a trend file", 0x52583454};  // "RX4T"

bool IsFlag(std::size_t column) {
    return column == kHighAlarm || column == kLowAlarm || column == kLuxOutput;
}

// The value columns, comma-separated, each as what(name, whether it is an on/off value) makes of it.
template <class F>
std::string Columns(F what) {
    std::string out;
    for (std::size_t c = 0; c < kTrendColumns; ++c) {
        if (c > 0) out += ", ";
        out += what(std::string(kTrendColumnNames[c]), IsFlag(c));
    }
    return out;
}

std::string Columns() {
    return Columns([](const std::string& name, bool) { return name; });
}

std::string TableSql(const char* name, bool rowid) {
    std::string sql =
        std::string("CREATE TABLE IF NOT EXISTS ") + name + "(node INTEGER NOT NULL, time INTEGER NOT NULL";
    for (const char* c : kTrendColumnNames) sql += std::string(", ") + c + " INTEGER";
    // The full-rate samples: one per node and time. Thinned rows may meet an earlier bucket of the
    // same time (after a run whose site time ran ahead): both are kept.
    sql += rowid ? ");" : ", PRIMARY KEY(node, time)) WITHOUT ROWID;";
    sql += std::string("CREATE INDEX IF NOT EXISTS ") + name + "_time ON " + name + "(time);";
    if (rowid)
        sql += std::string("CREATE INDEX IF NOT EXISTS ") + name + "_node ON " + name + "(node, time);";
    return sql;
}
}  // namespace

double TrendUnits(TrendColumn column, std::int64_t stored) {
    switch (column) {
        case kTemperature:
        case kDewPoint:
        case kAlarmSetpoint:
        case kAlarmDeadband:
            return static_cast<double>(stored) / 100.0;
        case kHumidity:
            return static_cast<double>(stored) / 200.0;
        default:
            return static_cast<double>(stored);
    }
}

std::unique_ptr<TrendStore> TrendStore::Open(const std::string& path, std::string& error,
                                             TrendRetention retention) {
    std::unique_ptr<TrendStore> store(new TrendStore);
    store->path_ = path;
    store->retention_ = retention;
    store->db_ = sim::Take(sim::OpenOwnFile(path, kFile, &store->opened_), error);
    if (!store->db_) return nullptr;
    sqlite3* const db = store->db_.get();
    const auto fail = [&](const char* what) {
        error = sim::Failure(kFile, path, what, db);
        return nullptr;
    };
    // Pages freed by the thinning go back to the file system a batch at a time; this must be set
    // before the first table is made.
    const std::string init =
        "PRAGMA auto_vacuum=INCREMENTAL; PRAGMA journal_mode=WAL; "
        "PRAGMA synchronous=NORMAL; BEGIN IMMEDIATE;" +
        TableSql("sample", false) + TableSql("thinned", true) +
        "PRAGMA application_id=" + std::to_string(kFile.applicationId) + "; COMMIT;";
    if (sqlite3_exec(db, init.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot be written");
    std::string insert = "INSERT OR IGNORE INTO sample(node, time, " + Columns() + ") VALUES(?, ?";
    for (std::size_t c = 0; c < kTrendColumns; ++c) insert += ", ?";
    insert += ")";
    store->insert_ = sqlite::Statement(db, insert, true);
    if (!store->insert_.Ok()) return fail("cannot be written");
    // Each table in the order of an index that starts with the node: no sorting.
    for (const char* table : {"sample", "thinned"}) {
        sqlite::Statement count(db, std::string("SELECT node, count(*) FROM ") + table + " GROUP BY node");
        while (count.Step()) {
            store->nodeRows_[static_cast<int>(count.Int(0))] += count.Int(1);
            store->rows_ += count.Int(1);
        }
        if (!count.Done()) return fail("cannot be read");
    }
    return store;
}

bool TrendStore::Exec(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    WriteFailed();
    return false;
}

void TrendStore::WriteFailed() const {
    std::cerr << "rx4host: " << sim::Failure(kFile, path_, "cannot be written", db_.get()) << "\n";
}

bool TrendStore::StillOpen() {
    if (!lost_.empty()) return false;
    lost_ = sim::ReplacedSinceOpen(path_, kFile, opened_);
    if (lost_.empty()) return true;
    std::cerr << "rx4host: " << lost_ << "; no more samples are kept until rx4host starts again\n";
    return false;
}

std::unique_lock<std::mutex> TrendStore::Lock() {
    ++waiting_;
    std::unique_lock lock(mutex_);
    --waiting_;
    letIn_.notify_all();
    return lock;
}

bool TrendStore::Add(const std::vector<TrendRow>& rows, std::int64_t now) {
    {
        const auto lock = Lock();
        if (!StillOpen()) return false;
        if (!rows.empty()) {
            if (!Exec("BEGIN IMMEDIATE")) return false;
            bool ok = true;
            std::vector<int> added;
            for (const TrendRow& r : rows) {
                insert_.Reset();
                insert_.Bind(1, r.node).Bind(2, r.time);
                for (std::size_t c = 0; c < kTrendColumns; ++c) {
                    const int at = static_cast<int>(c) + 3;
                    if (r.values[c])
                        insert_.Bind(at, *r.values[c]);
                    else
                        insert_.BindNull(at);
                }
                if (!insert_.Run()) {
                    ok = false;
                    break;
                }
                if (sqlite3_changes(db_.get()) > 0) added.push_back(r.node);
            }
            if (!ok) WriteFailed();
            insert_.Reset();
            if (!ok || !Exec("COMMIT")) {
                sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
                return false;
            }
            for (int node : added) ++nodeRows_[node];
            rows_ += static_cast<std::int64_t>(added.size());
        }
        if (maintained_ && now - *maintained_ < retention_.every) return true;
    }
    Maintain(now);
    return true;
}

template <class Prepare>
bool TrendStore::Batches(const std::vector<int>& nodes, Prepare prepare) {
    for (std::size_t first = 0; first < nodes.size(); first += kCleanUpBatch) {
        // The lock is let go between batches, and whoever waits for it meanwhile has it first: a round
        // of samples or a trend request waits for one batch at most.
        std::unique_lock lock(mutex_);
        letIn_.wait(lock, [this] { return waiting_ == 0; });
        if (!StillOpen() || !Exec("BEGIN IMMEDIATE")) return false;
        const std::size_t end = std::min(nodes.size(), first + kCleanUpBatch);
        std::vector<std::int64_t> changes(end - first, 0);
        // The statements live no longer than the lock.
        auto step = prepare();
        bool ok = true;
        for (std::size_t i = first; ok && i < end; ++i)
            ok = step(nodes[i], nodeRows_[nodes[i]], changes[i - first]);
        if (!ok) WriteFailed();
        if (!ok || !Exec("COMMIT")) {
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        bool gone = false;
        for (std::size_t i = first; i < end; ++i) {
            rows_ += changes[i - first];
            gone = gone || changes[i - first] < 0;
            if ((nodeRows_[nodes[i]] += changes[i - first]) <= 0) nodeRows_.erase(nodes[i]);
        }
        if (gone) sqlite3_exec(db_.get(), "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr);
    }
    return true;
}

void TrendStore::Maintain(std::int64_t now) {
    // One clean-up at a time; it takes the store's lock a batch of nodes at a time.
    std::lock_guard cleaning(cleaning_);
    std::vector<int> nodes;
    {
        std::lock_guard lock(mutex_);
        maintained_ = now;
        if (!StillOpen()) return;
        for (const auto& [node, rows] : nodeRows_) nodes.push_back(node);
    }
    const TrendRetention& r = retention_;
    // Whole buckets older than the full-rate period become one row each.
    std::int64_t cutoff = now - r.fullRate;
    cutoff -= ((cutoff % r.bucket) + r.bucket) % r.bucket;
    const std::int64_t expired = now - r.keep;
    const std::string bucket = std::to_string(r.bucket);
    // The mean of each value in the bucket (NULL when none could be read); an on/off value is on when
    // it was on at any time.
    const std::string thinSql =
        "INSERT INTO thinned(node, time, " + Columns() + ") SELECT node, time - time % " + bucket + ", " +
        Columns([](const std::string& name, bool flag) {
            return flag ? "max(" + name + ")" : "CAST(round(avg(" + name + ")) AS INTEGER)";
        }) +
        " FROM sample WHERE node = ?1 AND time < ?2 GROUP BY time - time % " + bucket;
    // Runs a statement on the node's rows, adding the rows it changed, times sign, to change.
    const auto run = [this](sqlite::Statement& st, int node, std::int64_t value, int sign,
                            std::int64_t& change) {
        st.Reset();
        st.Bind(1, node).Bind(2, value);
        if (!st.Run()) return false;
        change += sign * sqlite3_changes64(db_.get());
        return true;
    };
    Batches(nodes, [&] {
        return
            [&, thin = sqlite::Statement(db_.get(), thinSql),
             drop = sqlite::Statement(db_.get(), "DELETE FROM sample WHERE node = ?1 AND time < ?2"),
             expire = sqlite::Statement(db_.get(), "DELETE FROM thinned WHERE node = ?1 AND time < ?2"),
             // Beyond its bound a node's oldest rows go, thinned rows first: they are the older ones.
             trimThinned = sqlite::Statement(db_.get(),
                                             "DELETE FROM thinned WHERE rowid IN (SELECT rowid FROM thinned "
                                             "WHERE node = ?1 ORDER BY time LIMIT ?2)"),
             trimSample =
                 sqlite::Statement(db_.get(),
                                   "DELETE FROM sample WHERE node = ?1 AND time IN (SELECT time FROM "
                                   "sample WHERE node = ?1 ORDER BY time LIMIT ?2)")](
                int node, std::int64_t rows, std::int64_t& change) mutable {
                if (!run(thin, node, cutoff, 1, change) || !run(drop, node, cutoff, -1, change) ||
                    !run(drop, node, expired, -1, change) || !run(expire, node, expired, -1, change))
                    return false;
                const std::int64_t excess = rows + change - r.maxRowsPerNode;
                if (excess <= 0) return true;
                if (!run(trimThinned, node, excess, -1, change)) return false;
                const std::int64_t left = rows + change - r.maxRowsPerNode;
                return left <= 0 || run(trimSample, node, left, -1, change);
            };
    });
}

std::vector<TrendRow> TrendStore::Query(int node, std::int64_t from, std::int64_t to, std::string& error) {
    const auto lock = Lock();
    const std::string part =
        "SELECT time, " + Columns() + " FROM %s WHERE node = ?1 AND time BETWEEN ?2 AND ?3";
    std::string sql;
    for (const char* table : {"thinned", "sample"}) {
        std::string p = part;
        p.replace(p.find("%s"), 2, table);
        sql += sql.empty() ? p : " UNION ALL " + p;
    }
    sql += " ORDER BY time";
    std::vector<TrendRow> out;
    sqlite::Statement query(db_.get(), sql);
    query.Bind(1, node).Bind(2, from).Bind(3, to);
    while (query.Step()) {
        TrendRow r;
        r.node = node;
        r.time = query.Int(0);
        for (std::size_t c = 0; c < kTrendColumns; ++c) {
            const int at = static_cast<int>(c) + 1;
            if (!query.IsNull(at)) r.values[c] = query.Int(at);
        }
        out.push_back(r);
    }
    // Rows missing from a read that stopped short (or never begun) would pass for a node that did not
    // answer.
    if (!query.Done()) {
        error = sim::Failure(kFile, path_, "cannot be read", db_.get());
        return {};
    }
    return out;
}

std::int64_t TrendStore::Rows() {
    const auto lock = Lock();
    return rows_;
}

}  // namespace shell
