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
    sqlite3*& db = store->db_;
    const auto fail = [&](const std::string& what) {
        error = "the trend file " + path + " " + what + sim::SqliteReason(db);
        return nullptr;
    };
    db = sim::OpenOwnFile(path, kFile, error, &store->opened_);
    if (db == nullptr) return nullptr;
    sqlite3_stmt* st = nullptr;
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
    if (sqlite3_prepare_v3(db, insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &store->insert_, nullptr) !=
        SQLITE_OK)
        return fail("cannot be written");
    const bool counted =
        sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM sample) + (SELECT count(*) FROM thinned)", -1,
                           &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW;
    if (counted) store->rows_ = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    if (!counted) return fail("cannot be read");
    return store;
}

TrendStore::~TrendStore() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
}

bool TrendStore::Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    std::cerr << "rx4host: the trend file " << path_ << " cannot be written" << sim::SqliteReason(db_)
              << "\n";
    return false;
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
            sqlite3_reset(insert_);
            sqlite3_bind_int(insert_, 1, r.node);
            sqlite3_bind_int64(insert_, 2, r.time);
            for (std::size_t c = 0; c < kTrendColumns; ++c) {
                const int at = static_cast<int>(c) + 3;
                if (r.values[c])
                    sqlite3_bind_int64(insert_, at, *r.values[c]);
                else
                    sqlite3_bind_null(insert_, at);
            }
            if (sqlite3_step(insert_) != SQLITE_DONE) {
                ok = false;
                break;
            }
            added += sqlite3_changes(db_);
        }
        sqlite3_reset(insert_);
        if (!ok || !Exec("COMMIT")) {
            if (!ok)
                std::cerr << "rx4host: the trend file " << path_ << " cannot be written"
                          << sim::SqliteReason(db_) << "\n";
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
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
    const std::int64_t thinnedIn = ok ? sqlite3_changes64(db_) : 0;
    ok = ok && Exec(("DELETE FROM sample WHERE time < " + before).c_str());
    gone += ok ? sqlite3_changes64(db_) : 0;
    for (const char* table : {"thinned", "sample"}) {
        ok = ok && Exec(("DELETE FROM " + std::string(table) + " WHERE time < " + expired).c_str());
        gone += ok ? sqlite3_changes64(db_) : 0;
    }
    // Beyond the bound the oldest go, thinned rows first: they are the older ones.
    for (const char* table : {"thinned", "sample"}) {
        const std::int64_t excess = rows_ + thinnedIn - gone - r.maxRows;
        if (!ok || excess <= 0) break;
        const std::string key = std::string(table) == "thinned" ? "rowid" : "(node, time)";
        ok = Exec(("DELETE FROM " + std::string(table) + " WHERE " + key + " IN (SELECT " + key + " FROM " +
                   table + " ORDER BY time LIMIT " + std::to_string(excess) + ")")
                      .c_str());
        gone += ok ? sqlite3_changes64(db_) : 0;
    }
    if (!ok || !Exec("COMMIT")) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    rows_ += thinnedIn - gone;
    if (gone > 0) sqlite3_exec(db_, "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr);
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
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        error = "the trend file " + path_ + " cannot be read" + sim::SqliteReason(db_);
        return {};
    }
    sqlite3_bind_int(st, 1, node);
    sqlite3_bind_int64(st, 2, from);
    sqlite3_bind_int64(st, 3, to);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        TrendRow r;
        r.node = node;
        r.time = sqlite3_column_int64(st, 0);
        for (std::size_t c = 0; c < kTrendColumns; ++c) {
            const int at = static_cast<int>(c) + 1;
            if (sqlite3_column_type(st, at) != SQLITE_NULL) r.values[c] = sqlite3_column_int64(st, at);
        }
        out.push_back(r);
    }
    // Rows missing from a read that stopped short would pass for a node that did not answer.
    if (rc != SQLITE_DONE) {
        error = "the trend file " + path_ + " cannot be read" + sim::SqliteReason(db_);
        out.clear();
    }
    sqlite3_finalize(st);
    return out;
}

std::int64_t TrendStore::Rows() {
    std::lock_guard lock(mutex_);
    return rows_;
}

}  // namespace shell
