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
    sqlite::Statement count(db, "SELECT (SELECT count(*) FROM sample) + (SELECT count(*) FROM thinned)");
    if (!count.Step()) return fail("cannot be read");
    store->rows_ = count.Int(0);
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

bool TrendStore::Add(const std::vector<TrendRow>& rows, std::int64_t now) {
    std::lock_guard lock(mutex_);
    if (!StillOpen()) return false;
    if (!rows.empty()) {
        if (!Exec("BEGIN IMMEDIATE")) return false;
        bool ok = true;
        std::int64_t added = 0;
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
            added += sqlite3_changes(db_.get());
        }
        if (!ok) WriteFailed();
        insert_.Reset();
        if (!ok || !Exec("COMMIT")) {
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        rows_ += added;
    }
    if (!maintained_ || now - *maintained_ >= retention_.every) MaintainLocked(now);
    return true;
}

void TrendStore::Maintain(std::int64_t now) {
    std::lock_guard lock(mutex_);
    MaintainLocked(now);
}

void TrendStore::MaintainLocked(std::int64_t now) {
    maintained_ = now;
    if (!StillOpen()) return;
    const TrendRetention& r = retention_;
    // Whole buckets older than the full-rate period become one row each.
    std::int64_t cutoff = now - r.fullRate;
    cutoff -= ((cutoff % r.bucket) + r.bucket) % r.bucket;
    const std::string bucket = std::to_string(r.bucket), before = std::to_string(cutoff),
                      expired = std::to_string(now - r.keep);
    // The mean of each value in the bucket (NULL when none could be read); an on/off value is on when
    // it was on at any time.
    const std::string sql =
        "INSERT INTO thinned(node, time, " + Columns() + ") SELECT node, time - time % " + bucket + ", " +
        Columns([](const std::string& name, bool flag) {
            return flag ? "max(" + name + ")" : "CAST(round(avg(" + name + ")) AS INTEGER)";
        }) +
        " FROM sample WHERE time < " + before + " GROUP BY node, time - time % " + bucket;
    if (!Exec("BEGIN IMMEDIATE")) return;
    std::int64_t gone = 0;
    bool ok = Exec(sql.c_str());
    const std::int64_t thinnedIn = ok ? sqlite3_changes64(db_.get()) : 0;
    ok = ok && Exec(("DELETE FROM sample WHERE time < " + before).c_str());
    gone += ok ? sqlite3_changes64(db_.get()) : 0;
    for (const char* table : {"thinned", "sample"}) {
        ok = ok && Exec(("DELETE FROM " + std::string(table) + " WHERE time < " + expired).c_str());
        gone += ok ? sqlite3_changes64(db_.get()) : 0;
    }
    // Beyond the bound the oldest go, thinned rows first: they are the older ones.
    for (const char* table : {"thinned", "sample"}) {
        const std::int64_t excess = rows_ + thinnedIn - gone - r.maxRows;
        if (!ok || excess <= 0) break;
        // The full-rate table has no rowid: its rows are named by their key, a row value whose
        // sub-select gives both columns.
        const bool thinned = std::string(table) == "thinned";
        const std::string key = thinned ? "rowid" : "(node, time)",
                          columns = thinned ? "rowid" : "node, time";
        ok = Exec(("DELETE FROM " + std::string(table) + " WHERE " + key + " IN (SELECT " + columns +
                   " FROM " + table + " ORDER BY time LIMIT " + std::to_string(excess) + ")")
                      .c_str());
        gone += ok ? sqlite3_changes64(db_.get()) : 0;
    }
    if (!ok || !Exec("COMMIT")) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    rows_ += thinnedIn - gone;
    if (gone > 0) sqlite3_exec(db_.get(), "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr);
}

std::vector<TrendRow> TrendStore::Query(int node, std::int64_t from, std::int64_t to, std::string& error) {
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    return rows_;
}

}  // namespace shell
