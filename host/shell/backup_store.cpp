/*
 * Keeps backups as rows of one SQLite table, each a document with its node key, name, time, user
 * and note. Open makes the connection and the schema; Add, List, Get and Delete then share that
 * connection, and each holds the mutex while using it. Those that change rows first ask Writable
 * whether the file at the path is still the one opened; the reading ones do not. Failures come
 * back as a Result with a reason.
 */
#include "shell/backup_store.h"

#include <sqlite3.h>

#include <algorithm>

namespace shell {

namespace {
constexpr sim::OwnFile kFile{"the backup file", "a backup file", 0x52583442};  // "RX4B"
}  // namespace

sim::Result<std::unique_ptr<BackupStore>> BackupStore::Open(const std::string& path) {
    std::unique_ptr<BackupStore> store(new BackupStore);
    store->path_ = path;
    sim::Result<sqlite::Connection> db = sim::OpenOwnFile(path, kFile, &store->opened_);
    if (!db) return sim::Fail(db.Reason());
    store->db_ = std::move(*db);
    // The journal mode has to be set before BEGIN, as SQLite does not switch to WAL inside a
    // transaction. AUTOINCREMENT keeps the id of a deleted backup from being given to a later one,
    // so an old id cannot come to mean another document.
    const std::string init =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS backup(id INTEGER PRIMARY KEY AUTOINCREMENT, node_key TEXT NOT NULL, "
        "name TEXT NOT NULL, time INTEGER NOT NULL, user TEXT NOT NULL, note TEXT NOT NULL, "
        "document TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS backup_node ON backup(node_key, time);"
        "CREATE INDEX IF NOT EXISTS backup_time ON backup(time);"
        "PRAGMA application_id=" +
        std::to_string(kFile.applicationId) + "; COMMIT;";
    if (sqlite3_exec(store->db_.get(), init.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return sim::Fail(store->Failure("cannot be written"));
    return store;
}

std::string BackupStore::Failure(const char* what) const {
    return sim::Failure(kFile, path_, what, db_.get());
}

// Expects the caller to hold the mutex. Without this check a row could go into a file that is no
// longer at the path, and be reported as stored.
sim::Result<bool> BackupStore::Writable() {
    if (std::string gone = sim::ReplacedSinceOpen(path_, kFile, opened_); !gone.empty())
        return sim::Fail(gone + "; the backup is not kept");
    return true;
}

sim::Result<std::int64_t> BackupStore::Add(const StoredBackup& b) {
    std::lock_guard lock(mutex_);
    if (auto ok = Writable(); !ok) return sim::Fail(ok.Reason());
    sqlite::Statement insert(db_.get(),
                             "INSERT INTO backup(node_key, name, time, user, note, document) "
                             "VALUES(?, ?, ?, ?, ?, ?)");
    insert.Bind(1, b.nodeKey).Bind(2, b.name).Bind(3, b.time).Bind(4, b.user).Bind(5, b.note);
    insert.Bind(6, b.document);
    if (!insert.Run()) return sim::Fail(Failure("cannot be written"));
    // The rowid is the connection's latest, so it must be read before the lock is released:
    // another Add would replace it.
    return std::int64_t{sqlite3_last_insert_rowid(db_.get())};
}

sim::Result<std::vector<StoredBackup>> BackupStore::List(const BackupFilter& f) {
    // The documents are left out here and come back empty; Get reads one. Numbered parameters keep
    // their numbers whichever filters are present: with only an upper time the text holds ?4 and
    // ?5.
    std::string sql = "SELECT id, node_key, name, time, user, note FROM backup WHERE 1";
    if (f.nodeKey) sql += " AND node_key = ?1";
    // With instr, unlike LIKE, a % or _ in the filter is an ordinary character.
    if (!f.nameContains.empty()) sql += " AND instr(lower(name), lower(?2)) > 0";
    if (f.from) sql += " AND time >= ?3";
    if (f.to) sql += " AND time <= ?4";
    sql += " ORDER BY time DESC, id DESC LIMIT ?5";
    std::lock_guard lock(mutex_);
    sqlite::Statement query(db_.get(), sql);
    if (f.nodeKey) query.Bind(1, *f.nodeKey);
    if (!f.nameContains.empty()) query.Bind(2, f.nameContains);
    if (f.from) query.Bind(3, *f.from);
    if (f.to) query.Bind(4, *f.to);
    // SQLite takes a negative LIMIT for no limit, so -1 becomes 0 and gives an empty list.
    query.Bind(5, std::int64_t{std::clamp(f.limit, 0, kMaxList)});
    std::vector<StoredBackup> out;
    while (query.Step())
        out.push_back(
            {query.Int(0), query.Text(1), query.Text(2), query.Int(3), query.Text(4), query.Text(5), {}});
    // The loop also ends on an error, and a list cut short must not pass for a complete one.
    if (!query.Done()) return sim::Fail(Failure("cannot be read"));
    return out;
}

sim::Result<std::optional<StoredBackup>> BackupStore::Get(std::int64_t id) {
    std::lock_guard lock(mutex_);
    sqlite::Statement query(db_.get(),
                            "SELECT id, node_key, name, time, user, note, document FROM backup WHERE id = ?");
    query.Bind(1, id);
    if (query.Step())
        return std::optional<StoredBackup>(StoredBackup{query.Int(0), query.Text(1), query.Text(2),
                                                        query.Int(3), query.Text(4), query.Text(5),
                                                        query.Text(6)});
    if (!query.Done()) return sim::Fail(Failure("cannot be read"));
    // No such id is a success with an empty value, distinct from a failed read.
    return std::optional<StoredBackup>();
}

sim::Result<bool> BackupStore::Delete(std::int64_t id) {
    std::lock_guard lock(mutex_);
    if (auto ok = Writable(); !ok) return sim::Fail(ok.Reason());
    sqlite::Statement remove(db_.get(), "DELETE FROM backup WHERE id = ?");
    remove.Bind(1, id);
    if (!remove.Run()) return sim::Fail(Failure("cannot be written"));
    return sqlite3_changes(db_.get()) > 0;
}

}  // namespace shell
