#include "sim/state_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "sim/sqlite_file.h"

namespace sim {

namespace {
constexpr OwnFile kFile{"the state file", "a state file", 0x52583453};  // "RX4S"

std::int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

std::unique_ptr<StateStore> StateStore::Open(const std::string& path, std::string& error) {
    std::unique_ptr<StateStore> s(new StateStore);
    s->path_ = path;
    s->db_ = OpenOwnFile(path, kFile, error, &s->opened_);
    if (s->db_ == nullptr) return nullptr;
    // Values by node key (version 1); a file of version 0 keeps them by position in the table nv.
    sqlite3_stmt* version = nullptr;
    if (sqlite3_prepare_v2(s->db_,
                           "SELECT (SELECT user_version FROM pragma_user_version), "
                           "(SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'nv')",
                           -1, &version, nullptr) != SQLITE_OK ||
        sqlite3_step(version) != SQLITE_ROW) {
        error = "the state file " + path + " cannot be read" + SqliteReason(s->db_);
        sqlite3_finalize(version);
        return nullptr;
    }
    s->byPosition_ = sqlite3_column_int(version, 0) == 0 && sqlite3_column_int(version, 1) == 1;
    sqlite3_finalize(version);
    const std::string init =
        std::string("PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;") +
        "CREATE TABLE IF NOT EXISTS setting(node TEXT NOT NULL, idx INTEGER NOT NULL, "
        "value BLOB NOT NULL, PRIMARY KEY(node, idx));"
        // The audit entries of writes kept here and not yet in the audit log.
        "CREATE TABLE IF NOT EXISTS outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT, ref TEXT NOT NULL, "
        "node TEXT NOT NULL, idx INTEGER NOT NULL, value BLOB NOT NULL, who TEXT NOT NULL, "
        "time INTEGER NOT NULL, before BLOB);" +
        (s->byPosition_ ? "" : "PRAGMA user_version=1;") +
        "PRAGMA application_id=" + std::to_string(kFile.applicationId) + "; COMMIT;";
    if (sqlite3_exec(s->db_, init.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = "the state file " + path + " cannot be written" + SqliteReason(s->db_);
        return nullptr;
    }
    return s;
}

StateStore::~StateStore() {
    sqlite3_close(db_);
}

std::string StateStore::DefaultPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/rx4/state.db";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/share/rx4/state.db";
}

std::optional<std::map<int, Bytes>> StateStore::Load(const std::string& node, std::string& error) {
    std::lock_guard lock(mutex_);
    std::map<int, Bytes> values;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT idx, value FROM setting WHERE node=?", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, node.c_str(), -1, SQLITE_TRANSIENT);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) values[sqlite3_column_int(st, 0)] = ColumnBlob(st, 1);
    }
    // A read that stops short is no answer: what is missing would be taken for never written.
    if (rc != SQLITE_DONE) error = "the state file " + path_ + " cannot be read" + SqliteReason(db_);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::nullopt;
    return values;
}

bool StateStore::Save(const std::string& node, int index, const Bytes& value) {
    std::lock_guard lock(mutex_);
    return SaveLocked(node, index, value);
}

void StateStore::Fail(int rc) {
    error_ = "the state file " + path_ + " cannot be written" + SqliteReason(db_);
    full_ = (rc & 0xFF) == SQLITE_FULL;
}

bool StateStore::Change(const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        if (bind) bind(st);
        rc = sqlite3_step(st);
    }
    if (rc != SQLITE_DONE) Fail(rc);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

bool StateStore::SaveLocked(const std::string& node, int index, const Bytes& value, WriteRecord* record) {
    // A value committed to a file that is no longer at the path would be gone at the next start.
    if (std::string gone = ReplacedSinceOpen(path_, kFile, opened_); !gone.empty()) {
        error_ = std::move(gone);
        full_ = false;
        return false;
    }
    const bool journaled = record != nullptr && journal_;
    if (journaled && record->time == 0) record->time = NowMillis();
    // The entries the journal has are dropped in the next transaction, so that a write costs one commit.
    const bool ok =
        Change("BEGIN IMMEDIATE") &&
        (!purge_ || Change("DELETE FROM outbox WHERE seq <= ?",
                           [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, delivered_); })) &&
        Change("INSERT OR REPLACE INTO setting(node, idx, value) VALUES(?, ?, ?)",
               [&](sqlite3_stmt* st) {
                   sqlite3_bind_text(st, 1, node.c_str(), -1, SQLITE_TRANSIENT);
                   sqlite3_bind_int(st, 2, index);
                   BindBlob(st, 3, value);
               }) &&
        (!journaled || Change("INSERT INTO outbox(ref, node, idx, value, who, time, before) "
                              "VALUES(lower(hex(randomblob(16))), ?, ?, ?, ?, ?, ?)",
                              [&](sqlite3_stmt* st) {
                                  sqlite3_bind_text(st, 1, node.c_str(), -1, SQLITE_TRANSIENT);
                                  sqlite3_bind_int(st, 2, index);
                                  BindBlob(st, 3, value);
                                  sqlite3_bind_text(st, 4, record->who.c_str(), -1, SQLITE_TRANSIENT);
                                  sqlite3_bind_int64(st, 5, record->time);
                                  if (record->before)
                                      BindBlob(st, 6, *record->before);
                                  else
                                      sqlite3_bind_null(st, 6);
                              })) &&
        Change("COMMIT");
    if (!ok) {
        // Nothing of the transaction stays; the reason is the failed statement's, not the rollback's.
        const std::string why = error_;
        const bool full = full_;
        if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        error_ = why;
        full_ = full;
        return false;
    }
    purge_ = false;
    error_.clear();
    full_ = false;
    if (journaled) {
        record->kept = true;
        DeliverLocked();
    }
    return true;
}

bool StateStore::DeliverLocked() {
    std::vector<KeptWrite> entries;
    std::int64_t last = delivered_;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(
        db_, "SELECT seq, ref, node, idx, value, who, time, before FROM outbox WHERE seq > ? ORDER BY seq",
        -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, delivered_);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            last = sqlite3_column_int64(st, 0);
            KeptWrite e;
            e.ref = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            e.node = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
            e.index = sqlite3_column_int(st, 3);
            e.value = ColumnBlob(st, 4);
            e.who = reinterpret_cast<const char*>(sqlite3_column_text(st, 5));
            e.time = sqlite3_column_int64(st, 6);
            if (sqlite3_column_type(st, 7) != SQLITE_NULL) e.before = ColumnBlob(st, 7);
            entries.push_back(std::move(e));
        }
    }
    if (rc != SQLITE_DONE) error_ = "the state file " + path_ + " cannot be read" + SqliteReason(db_);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return false;
    if (entries.empty()) return true;
    if (!journal_(entries)) {
        error_ = "the audit log did not take the entries that the state file " + path_ + " keeps for it";
        return false;
    }
    delivered_ = last;
    purge_ = true;
    return true;
}

bool StateStore::UseJournal(Journal journal) {
    std::lock_guard lock(mutex_);
    journal_ = std::move(journal);
    delivered_ = 0;
    purge_ = false;
    if (!DeliverLocked()) return false;
    if (purge_ && Change("DELETE FROM outbox WHERE seq <= ?",
                         [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, delivered_); }))
        purge_ = false;
    return true;
}

bool StateStore::UseSite(const std::vector<std::string>& keys) {
    std::lock_guard lock(mutex_);
    if (!byPosition_) return true;
    // A key for each position, in a table of this connection only.
    const auto key = [](const char* position) {
        return std::string("coalesce((SELECT key FROM temp.site_key WHERE pos = ") + position + "), '#' || " +
               position + ")";
    };
    bool ok = Change("BEGIN IMMEDIATE") &&
              Change("CREATE TEMP TABLE site_key(pos INTEGER PRIMARY KEY, key TEXT NOT NULL)");
    for (std::size_t i = 0; ok && i < keys.size(); ++i) {
        ok = Change("INSERT INTO temp.site_key VALUES(?, ?)", [&](sqlite3_stmt* st) {
            sqlite3_bind_int64(st, 1, static_cast<std::int64_t>(i + 1));
            sqlite3_bind_text(st, 2, keys[i].c_str(), -1, SQLITE_TRANSIENT);
        });
    }
    ok = ok &&
         Change(("INSERT OR REPLACE INTO setting(node, idx, value) SELECT " + key("nv.node") +
                 ", idx, value FROM nv")
                    .c_str()) &&
         Change(("UPDATE outbox SET node = " + key("CAST(outbox.node AS INTEGER)")).c_str()) &&
         Change("DROP TABLE nv") && Change("DROP TABLE temp.site_key") && Change("PRAGMA user_version=1") &&
         Change("COMMIT");
    if (!ok) {
        const std::string why = error_;
        if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "DROP TABLE IF EXISTS temp.site_key", nullptr, nullptr, nullptr);
        error_ = why;
        return false;
    }
    byPosition_ = false;
    return true;
}

std::optional<std::vector<StateStore::KeptNode>> StateStore::List() {
    std::lock_guard lock(mutex_);
    std::vector<KeptNode> nodes;
    const std::string sql =
        std::string("SELECT node, count(*), 0 FROM setting GROUP BY node") +
        (byPosition_ ? " UNION ALL SELECT '#' || node, count(*), 1 FROM nv GROUP BY node" : "") +
        " ORDER BY 1";
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            nodes.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                             sqlite3_column_int(st, 1), sqlite3_column_int(st, 2) == 1});
    }
    if (rc != SQLITE_DONE) error_ = "the state file " + path_ + " cannot be read" + SqliteReason(db_);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::nullopt;
    return nodes;
}

bool StateStore::Attach(const std::string& key, SimNode& node, std::string& error) {
    const std::optional<std::map<int, Bytes>> kept = Load(key, error);
    if (!kept) return false;
    for (const auto& [index, value] : *kept) node.Restore(index, value);
    node.OnStoredWrite(
        [this, key](int index, const Bytes& value, WriteRecord* record) -> std::optional<KeepFailure> {
            std::lock_guard lock(mutex_);
            if (SaveLocked(key, index, value, record)) return std::nullopt;
            std::cerr << "rx4host: " << error_ << "\n";
            return KeepFailure{error_, full_};
        });
    return true;
}

}  // namespace sim
