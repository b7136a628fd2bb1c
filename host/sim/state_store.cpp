/*
 * Keeps the nodes' stored values in an SQLite file, together with an outbox of audit entries that
 * wait for the journal. SaveLocked commits a value and its entry in one transaction, then
 * DeliverLocked hands the waiting entries on, and those taken are deleted later. A file that still
 * keeps values by position has to go through UseSite after Open and before UseJournal, Attach or a
 * save, which work by node key. Change, DropDelivered and the methods named Locked expect mutex_
 * to be held.
 */
#include "sim/state_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "sim/sqlite_file.h"

namespace sim {

namespace {
constexpr const OwnFile& kFile = kStateFile;

std::int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

std::unique_ptr<StateStore> StateStore::Open(const std::string& path, std::string& error) {
    std::unique_ptr<StateStore> s(new StateStore);
    s->path_ = path;
    s->db_ = Take(OpenOwnFile(path, kFile, &s->opened_), error);
    if (!s->db_) return nullptr;
    {
        // Values by node key (version 1); a file of version 0 keeps them by position in the table nv.
        sqlite::Statement version(
            s->db_.get(),
            "SELECT (SELECT user_version FROM pragma_user_version), "
            "(SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'nv')");
        // The query is scoped to this block so that it is gone before init runs: SQLite does not
        // switch to WAL while a read is still open.
        if (!version.Step()) {
            error = s->ReadError();
            return nullptr;
        }
        // A new file is version 0 as well, but has no table nv, so it counts as keyed from the
        // start.
        s->byPosition_ = version.Int(0) == 0 && version.Int(1) == 1;
    }
    // The journal mode comes before BEGIN because it cannot be switched to WAL inside a
    // transaction. The tables and the application_id are committed together: OpenOwnFile accepts
    // an id of 0 only in a file without tables, so tables without the id would be refused at the
    // next start. A file by position stays at version 0 until UseSite has converted it.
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
    if (sqlite3_exec(s->db_.get(), init.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = Failure(kFile, path, "cannot be written", s->db_.get());
        return nullptr;
    }
    return s;
}

// A relative XDG_DATA_HOME is ignored, as if it were not set. With /srv/data the result is
// /srv/data/rx4/state.db; with neither variable set, the path starts at the working directory.
std::string StateStore::DefaultPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/rx4/state.db";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/share/rx4/state.db";
}

// A node with nothing kept gives an empty map; nullopt is for a failed read only. Values still in
// the table nv are not seen.
std::optional<std::map<int, Bytes>> StateStore::Load(const std::string& node, std::string& error) {
    std::lock_guard lock(mutex_);
    std::map<int, Bytes> values;
    sqlite::Statement query(db_.get(), "SELECT idx, value FROM setting WHERE node=?");
    query.Bind(1, node);
    while (query.Step()) values[static_cast<int>(query.Int(0))] = query.Blob(1);
    // A read that stops short is no answer: what is missing would be taken for never written.
    if (!query.Done()) {
        error = ReadError();
        return std::nullopt;
    }
    return values;
}

// Passes no record, so the value gets no outbox entry even when a journal is set.
bool StateStore::Save(const std::string& node, int index, const Bytes& value) {
    std::lock_guard lock(mutex_);
    return SaveLocked(node, index, value);
}

// Takes the reason from the connection's last error, so it must be called before the connection is
// used again.
std::string StateStore::ReadError() const {
    return Failure(kFile, path_, "cannot be read", db_.get());
}

// Runs one statement that returns no rows. error_ and full_ are set only on failure, so in a chain
// joined with && they describe the statement that stopped it. The mask reduces an extended result
// code to its primary one before the comparison.
bool StateStore::Change(std::string_view sql, const std::function<void(sqlite::Statement&)>& bind) {
    sqlite::Statement change(db_.get(), sql);
    if (bind && change.Ok()) bind(change);
    if (change.Run()) return true;
    error_ = Failure(kFile, path_, "cannot be written", db_.get());
    full_ = (change.Code() & 0xFF) == SQLITE_FULL;
    return false;
}

// Relies on seq only ever growing. AUTOINCREMENT sees to that: without it, numbering could start
// at 1 again once the outbox is empty, and new entries would count as delivered.
bool StateStore::DropDelivered() {
    return Change("DELETE FROM outbox WHERE seq <= ?",
                  [&](sqlite::Statement& st) { st.Bind(1, delivered_); });
}

void StateStore::Rollback() {
    // Autocommit is off only inside a transaction. There may be none, when BEGIN failed or SQLite
    // has already rolled back by itself.
    if (sqlite3_get_autocommit(db_.get()) == 0)
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool StateStore::SaveLocked(const std::string& node, int index, const Bytes& value, WriteRecord* record) {
    // A value committed to a file that is no longer at the path would be gone at the next start.
    if (std::string gone = ReplacedSinceOpen(path_, kFile, opened_); !gone.empty()) {
        error_ = std::move(gone);
        full_ = false;
        return false;
    }
    const bool journaled = record != nullptr && journal_;
    // A time of 0 means not set; the caller's record gets the time that is stored.
    if (journaled && record->time == 0) record->time = NowMillis();
    // The entries the journal has are dropped in the next transaction, so that a write costs one commit.
    const bool ok =
        Change("BEGIN IMMEDIATE") && (!purge_ || DropDelivered()) &&
        Change("INSERT OR REPLACE INTO setting(node, idx, value) VALUES(?, ?, ?)",
               [&](sqlite::Statement& st) { st.Bind(1, node).Bind(2, index).BindBlob(3, value); }) &&
        (!journaled || Change("INSERT INTO outbox(ref, node, idx, value, who, time, before) "
                              "VALUES(coalesce(?1, lower(hex(randomblob(16)))), ?2, ?3, ?4, ?5, ?6, ?7)",
                              [&](sqlite::Statement& st) {
                                  // With NULL the statement makes up a ref of 32 random hex
                                  // digits. It is fixed in the row, so an entry delivered twice
                                  // carries the same ref both times.
                                  if (record->ref.empty())
                                      st.BindNull(1);
                                  else
                                      st.Bind(1, record->ref);
                                  st.Bind(2, node).Bind(3, index).BindBlob(4, value);
                                  st.Bind(5, record->who).Bind(6, record->time);
                                  if (record->before)
                                      st.BindBlob(7, *record->before);
                                  else
                                      st.BindNull(7);
                              })) &&
        Change("COMMIT");
    if (!ok) {
        // Nothing of the transaction stays; the reason is the failed statement's, not the rollback's
        // (which leaves error_ as it is).
        Rollback();
        return false;
    }
    // Cleared only after the commit: a rollback brings the deleted entries back, and purge_ must
    // then still be set.
    purge_ = false;
    error_.clear();
    full_ = false;
    if (journaled) {
        // The value is committed at this point, so a failed delivery does not make the save fail.
        // The entry stays in the outbox and goes out with the next journaled write or the next
        // UseJournal.
        record->kept = true;
        DeliverLocked();
    }
    return true;
}

// Hands the journal the entries above delivered_, oldest first, in one batch. With delivered_ at 4
// and rows 5 to 7 waiting, success moves it to 7; if the journal refuses, it stays at 4 and all
// three are offered again. journal_ must be set, since it is called as soon as there is an entry.
bool StateStore::DeliverLocked() {
    std::vector<KeptWrite> entries;
    std::int64_t last = delivered_;
    {
        sqlite::Statement query(
            db_.get(),
            "SELECT seq, ref, node, idx, value, who, time, before FROM outbox WHERE seq > ? ORDER BY seq");
        query.Bind(1, delivered_);
        while (query.Step()) {
            last = query.Int(0);
            KeptWrite e;
            e.ref = query.Text(1);
            e.node = query.Text(2);
            e.index = static_cast<int>(query.Int(3));
            e.value = query.Blob(4);
            e.who = query.Text(5);
            e.time = query.Int(6);
            if (!query.IsNull(7)) e.before = query.Blob(7);
            entries.push_back(std::move(e));
        }
        if (!query.Done()) {
            error_ = ReadError();
            return false;
        }
    }
    if (entries.empty()) return true;
    if (!journal_(entries)) {
        error_ = "the audit log did not take the entries that the state file " + path_ + " keeps for it";
        return false;
    }
    delivered_ = last;
    // The rows are still in the file. If the program ends before they are dropped, the next
    // UseJournal delivers them again, so a journal has to cope with repeats.
    purge_ = true;
    return true;
}

bool StateStore::UseJournal(Journal journal) {
    std::lock_guard lock(mutex_);
    journal_ = std::move(journal);
    // Starting from 0 offers the new journal whatever the outbox still holds.
    delivered_ = 0;
    purge_ = false;
    if (!DeliverLocked()) return false;
    // If the rows cannot be dropped now, purge_ stays set and the next save tries again.
    if (purge_ && DropDelivered()) purge_ = false;
    return true;
}

bool StateStore::UseSite(const std::vector<std::string>& keys) {
    std::lock_guard lock(mutex_);
    if (!byPosition_) return true;
    // A key for each position, in a table of this connection only.
    const auto key = [](const char* position) {
        // Positions count from 1, and one without a key gets '#' and its number: with two keys,
        // position 2 takes the second and position 3 becomes #3.
        return std::string("coalesce((SELECT key FROM temp.site_key WHERE pos = ") + position + "), '#' || " +
               position + ")";
    };
    bool ok = Change("BEGIN IMMEDIATE") &&
              Change("CREATE TEMP TABLE site_key(pos INTEGER PRIMARY KEY, key TEXT NOT NULL)");
    for (std::size_t i = 0; ok && i < keys.size(); ++i) {
        ok = Change("INSERT INTO temp.site_key VALUES(?, ?)", [&](sqlite::Statement& st) {
            st.Bind(1, static_cast<std::int64_t>(i + 1)).Bind(2, keys[i]);
        });
    }
    // Values from nv replace those already under the same key, so a save made before this would be
    // lost. The version changes in the same transaction, so a failure leaves the file by position
    // and the call can be repeated.
    ok = ok &&
         Change("INSERT OR REPLACE INTO setting(node, idx, value) SELECT " + key("nv.node") +
                ", idx, value FROM nv") &&
         Change("UPDATE outbox SET node = " + key("CAST(outbox.node AS INTEGER)")) &&
         Change("DROP TABLE nv") && Change("DROP TABLE temp.site_key") && Change("PRAGMA user_version=1") &&
         Change("COMMIT");
    if (!ok) {
        Rollback();
        sqlite3_exec(db_.get(), "DROP TABLE IF EXISTS temp.site_key", nullptr, nullptr, nullptr);
        return false;
    }
    byPosition_ = false;
    return true;
}

// Nodes still kept by position are listed as '#' and the number, with the last field true. The
// order is that of text, so #10 comes before #2.
std::optional<std::vector<StateStore::KeptNode>> StateStore::List() {
    std::lock_guard lock(mutex_);
    std::vector<KeptNode> nodes;
    const std::string sql =
        std::string("SELECT node, count(*), 0 FROM setting GROUP BY node") +
        (byPosition_ ? " UNION ALL SELECT '#' || node, count(*), 1 FROM nv GROUP BY node" : "") +
        " ORDER BY 1";
    sqlite::Statement query(db_.get(), sql);
    while (query.Step()) nodes.push_back({query.Text(0), static_cast<int>(query.Int(1)), query.Int(2) == 1});
    if (!query.Done()) {
        error_ = ReadError();
        return std::nullopt;
    }
    return nodes;
}

// Restores what is kept under key, then has the node's later writes saved there. The callback
// holds this store by pointer, so the store must outlive the node's writes.
bool StateStore::Attach(const std::string& key, SimNode& node, std::string& error) {
    const std::optional<std::map<int, Bytes>> kept = Load(key, error);
    if (!kept) return false;
    for (const auto& [index, value] : *kept) node.Restore(index, value);
    node.OnStoredWrite(
        [this, key](int index, const Bytes& value, WriteRecord* record) -> std::optional<KeepFailure> {
            // The node calls this with its own mutex held, so the order is node first, then store;
            // code that holds the store's mutex must not call into a node.
            std::lock_guard lock(mutex_);
            if (SaveLocked(key, index, value, record)) return std::nullopt;
            std::cerr << "rx4host: " << error_ << "\n";
            return KeepFailure{error_, full_};
        });
    return true;
}

}  // namespace sim
