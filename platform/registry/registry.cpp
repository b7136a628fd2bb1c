/*
 * Stores a tree of keys and values in two SQLite tables and answers registry calls from it. A call
 * that touches the tables passes a lambda to Transaction, which locks the one Store, opens the
 * file if needed, and commits on ERROR_SUCCESS or rolls back on another result. Inside the lambda,
 * KeyOf turns a handle into a row id and Walk follows the path from there; helpers throw Failure
 * to leave with an error code. Handles live only in memory, while BeginTransaction and
 * EndTransaction set the held flag that makes later calls savepoints.
 */
#include "registry/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sqlite/statement.h"

namespace reg {

namespace {

constexpr int kApplicationId = 0x52583452;  // "RX4R": marks a file as this store
// Open inserts this row in a new store. KeyOf maps HKEY_CLASSES_ROOT to it, and the delete calls
// refuse it.
constexpr std::int64_t kRootId = 1;

// A failure that ends the current call; the transaction rolls back.
struct Failure {
    LONG code;
};

// Folds ASCII letters only, whatever the locale: "TxtFile" becomes "txtfile", while bytes above
// 0x7F stay as they are. The result is stored in the folded columns, so a change here would leave
// existing rows unfindable.
std::string Fold(const std::string& name) {
    std::string f = name;
    for (char& c : f) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return f;
}

// A statement of the current call; one that cannot be prepared ends the call.
sqlite::Statement Prepare(sqlite3* db, const char* sql) {
    sqlite::Statement st(db, sql);
    if (!st.Ok()) throw Failure{ERROR_BADDB};
    return st;
}

// Steps st: true while there is a row. A failure ends the call.
bool Row(sqlite::Statement& st) {
    // Also runs INSERT and DELETE, which give no row: false then just means the statement
    // finished.
    if (st.Step()) return true;
    if (!st.Done()) throw Failure{ERROR_BADDB};
    return false;
}

// The state shared by the whole process; its functions lock mutex before they touch the other
// fields.
struct Store {
    std::mutex mutex;
    std::string path;
    sqlite3* db = nullptr;
    std::string error;
    // Close leaves this map alone, and deleting a key does not remove its handles, so KeyOf looks
    // for the row again on each use.
    std::map<std::uintptr_t, std::int64_t> handles;  // open handle → key id
    // Counts up from a nonzero start, so a closed handle is not given out again for another key.
    std::uintptr_t nextHandle = 0x1000;
    bool held = false;  // a transaction over many calls is open (BeginTransaction)
    bool lost = false;  // ... and SQLite has rolled it back after an error

    void Close() {
        // Rolls back a held transaction; the connection goes once no statement of it is left.
        if (db != nullptr) sqlite3_close_v2(db);
        db = nullptr;
        // Cleared with the connection, or the next file opened would be taken to have a
        // transaction already.
        held = lost = false;
    }
    ~Store() { Close(); }
};

Store& S() {
    static Store store;
    return store;
}

// Runs sql; a busy answer is tried again for up to 30 s. SQLite answers some busy cases at once
// without its busy handler (another process switching the file to WAL or recovering it), so waiting
// for the lock is done here as well.
bool Exec(sqlite3* db, const char* sql) {
    for (int waited = 0;; ++waited) {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return true;
        // Extended codes are on, and the low byte holds the primary one: SQLITE_BUSY_RECOVERY is
        // 261, and 261 & 0xFF is 5, SQLITE_BUSY. A retry runs the whole of sql again; the strings
        // of several statements are passed only inside a transaction that already holds the write
        // lock.
        const int primary = rc & 0xFF;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || waited >= 3000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Opens the store if needed; "" or the reason it cannot be used. Called with the mutex held.
std::string Open(Store& s, bool mustExist) {
    // An open store is used as it is, so mustExist matters only for the call that opens it.
    if (s.db != nullptr) return {};
    if (s.path.empty()) s.path = DefaultStorePath();
    struct stat st {};
    const bool exists = stat(s.path.c_str(), &st) == 0;
    if (!exists && mustExist) return "the registry file " + s.path + " does not exist";
    if (exists && !S_ISREG(st.st_mode)) return "the registry file " + s.path + " is not a regular file";
    // SQLite quietly opens a file it may not write read-only, and only a later write would fail, with
    // a vaguer message; every use of the store writes.
    if (exists) {
        // This probe comes before SQLite opens the file, because closing a descriptor drops the
        // POSIX locks the process holds on that file, and SQLite relies on those.
        const int fd = ::open(s.path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return "cannot open the registry file " + s.path + ": " + std::strerror(errno);
        ::close(fd);
    }
    // Without SQLITE_OPEN_CREATE, a file that vanishes after the stat above gives an error rather
    // than a new empty store.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (mustExist ? 0 : SQLITE_OPEN_CREATE);
    if (const int rc = sqlite3_open_v2(s.path.c_str(), &s.db, flags, nullptr); rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. It holds the system
        // error, so that is read before Close, which also frees it.
        const int sys = s.db != nullptr ? sqlite3_system_errno(s.db) : 0;
        const std::string why = sys != 0 ? std::strerror(sys) : sqlite3_errstr(rc);
        s.Close();
        return "cannot open the registry file " + s.path + ": " + why;
    }
    sqlite3_busy_timeout(s.db, 30000);
    sqlite3_extended_result_codes(s.db, 1);
    const auto fail = [&](const std::string& what, const std::string& why) {
        // Closing makes the next call start again from the beginning. The callers build why from
        // the connection before this runs.
        s.Close();
        return "the registry file " + s.path + " " + what + why;
    };
    // WAL keeps readers and one writer apart; every change is one transaction.
    if (!Exec(s.db, "PRAGMA journal_mode=WAL")) return fail("cannot be used", sqlite::Reason(s.db));
    // Takes the write lock before looking at the file, so of two processes opening a new file at
    // once, the second waits and then finds the tables made. The switch to WAL has to come first,
    // since SQLite cannot change to it inside a transaction.
    if (!Exec(s.db, "BEGIN IMMEDIATE")) return fail("cannot be used", sqlite::Reason(s.db));
    try {
        sqlite::Statement id = Prepare(s.db, "PRAGMA application_id");
        Row(id);
        const std::int64_t app = id.Int(0);
        sqlite::Statement tables = Prepare(s.db, "SELECT count(*) FROM sqlite_master");
        Row(tables);
        // A new SQLite file has application id 0 and an empty schema. So id 0 with no tables is
        // accepted and filled below, while id 0 with 3 tables belongs to something else and is
        // refused.
        if (app != kApplicationId && !(app == 0 && tables.Int(0) == 0)) {
            Exec(s.db, "ROLLBACK");
            s.Close();
            return "the file " + s.path + " is not a registry store of this program";
        }
        // The id and the tables are written in one transaction, so a process killed here leaves
        // the file still blank. UNIQUE(parent, folded) allows one key per name under a parent, and
        // PRIMARY KEY(key, folded) is what lets SetValue replace a value. The root's parent is
        // NULL, so Child cannot find it by name.
        if (app == 0) {
            const bool ok =
                Exec(s.db, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str()) &&
                Exec(s.db,
                     "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT NOT NULL, "
                     "folded TEXT NOT NULL, UNIQUE(parent, folded));"
                     "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL, "
                     "type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, folded));"
                     "INSERT INTO keys(id, parent, name, folded) VALUES(1, NULL, 'HKEY_CLASSES_ROOT', '');");
            if (!ok) throw Failure{ERROR_BADDB};
        }
    } catch (const Failure&) {
        // Read before the ROLLBACK, which would overwrite the connection's last error.
        const std::string why = sqlite::Reason(s.db);
        Exec(s.db, "ROLLBACK");
        return fail("is damaged or unreadable", why);
    }
    if (!Exec(s.db, "COMMIT")) return fail("cannot be written", sqlite::Reason(s.db));
    return {};
}

// Runs body in one transaction on the open store; its failures roll the transaction back. Inside a
// transaction held over many calls, the call is a savepoint of it instead: its failure undoes the call
// alone, and nothing reaches the file before CommitTransaction.
template <class F>
LONG Transaction(F&& body) {
    Store& s = S();
    // The mutex is not recursive, so body must use the internal helpers and not the public calls,
    // which would lock it again.
    std::lock_guard lock(s.mutex);
    // With its transaction gone, SQLite would treat the next SAVEPOINT as a new transaction and
    // commit it on RELEASE. Calls are therefore refused until EndTransaction clears the flag.
    if (s.lost) {
        s.error = "the registry file " + s.path + " failed earlier in this transaction";
        return ERROR_BADDB;
    }
    if (std::string err = Open(s, false); !err.empty()) {
        s.error = err;
        return ERROR_BADDB;
    }
    // IMMEDIATE takes the write lock at the start, even for a call that only reads, so a body that
    // reads and then writes cannot fail halfway on getting the lock.
    const char* const begin = s.held ? "SAVEPOINT call" : "BEGIN IMMEDIATE";
    const char* const commit = s.held ? "RELEASE call" : "COMMIT";
    // ROLLBACK TO undoes the changes but keeps the savepoint on the stack; RELEASE removes it.
    const char* const rollback = s.held ? "ROLLBACK TO call; RELEASE call" : "ROLLBACK";
    if (!Exec(s.db, begin)) {
        s.error = "the registry file " + s.path + " cannot be written" + sqlite::Reason(s.db);
        return ERROR_BADDB;
    }
    try {
        const LONG rc = body(s);
        if (rc == ERROR_SUCCESS) {
            // A failed COMMIT can leave the transaction open, so it goes through the handler below
            // to be rolled back.
            if (!Exec(s.db, commit)) throw Failure{ERROR_BADDB};
        } else {
            Exec(s.db, rollback);
        }
        return rc;
    } catch (const Failure& f) {
        // The reason is fetched before the rollback replaces it. Other codes, such as
        // ERROR_FILE_NOT_FOUND, are ordinary answers and leave the stored error text alone.
        if (f.code == ERROR_BADDB) s.error = "the registry file " + s.path + " failed" + sqlite::Reason(s.db);
        // Some errors (a full disk, an I/O error) make SQLite roll back the whole transaction.
        if (s.held && sqlite3_get_autocommit(s.db) != 0) {
            s.lost = true;
        } else {
            Exec(s.db, rollback);
        }
        return f.code;
    }
}

// The key id of an open handle; throws when the handle is unknown or its key has gone.
std::int64_t KeyOf(Store& s, HKEY key) {
    std::int64_t id = 0;
    if (key == HKEY_CLASSES_ROOT) {
        id = kRootId;
    } else {
        const auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(key));
        if (it == s.handles.end()) throw Failure{ERROR_INVALID_HANDLE};
        id = it->second;
    }
    if (!Row(Prepare(s.db, "SELECT 1 FROM keys WHERE id=?").Bind(1, id))) throw Failure{ERROR_KEY_DELETED};
    return id;
}

// The parts of a path "A\B\C"; empty for an empty or null path. An empty part is an error.
std::vector<std::string> Split(const char* path) {
    std::vector<std::string> parts;
    if (path == nullptr || *path == '\0') return parts;
    std::string cur;
    // The terminating zero is handled inside the loop, because it ends the last part just as a
    // backslash ends the others.
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '\0') {
            // Catches a leading, doubled or trailing backslash: "A\" yields "A", then reaches the
            // end with cur empty.
            if (cur.empty()) throw Failure{ERROR_INVALID_PARAMETER};
            parts.push_back(cur);
            cur.clear();
            if (*p == '\0') break;
        } else {
            cur += *p;
        }
    }
    return parts;
}

// Matches the folded name, so at most one row can answer; nullopt when the parent has no such key.
std::optional<std::int64_t> Child(Store& s, std::int64_t parent, const std::string& name) {
    sqlite::Statement q = Prepare(s.db, "SELECT id FROM keys WHERE parent=? AND folded=?");
    if (Row(q.Bind(1, parent).Bind(2, Fold(name)))) return q.Int(0);
    return std::nullopt;
}

// Walks a path from key; creates the missing keys when create is set, else throws FILE_NOT_FOUND.
std::int64_t Walk(Store& s, std::int64_t key, const char* path, bool create) {
    // Split checks the whole path before the first step, so a malformed one creates nothing. An
    // empty path gives key itself. Keys made before a later failure are undone by the caller's
    // transaction.
    for (const std::string& part : Split(path)) {
        if (auto c = Child(s, key, part)) {
            key = *c;
        } else if (create) {
            Row(Prepare(s.db, "INSERT INTO keys(parent, name, folded) VALUES(?, ?, ?)")
                    .Bind(1, key)
                    .Bind(2, part)
                    .Bind(3, Fold(part)));
            // The id is the connection's latest insert, and the store's mutex keeps other threads
            // from inserting in between.
            key = sqlite3_last_insert_rowid(s.db);
        } else {
            throw Failure{ERROR_FILE_NOT_FOUND};
        }
    }
    return key;
}

// Opening one key twice gives two handles, each closed on its own.
HKEY NewHandle(Store& s, std::int64_t id) {
    const std::uintptr_t h = s.nextHandle++;
    s.handles[h] = id;
    return reinterpret_cast<HKEY>(h);
}

// A value with the same folded name is replaced as a whole row: type, data and the spelling of its
// name. The bytes are stored as given, with no terminator added.
void SetValue(Store& s, std::int64_t key, const std::string& name, DWORD type, const std::uint8_t* data,
              std::size_t n) {
    sqlite::Statement q =
        Prepare(s.db, "INSERT OR REPLACE INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?)");
    Row(q.Bind(1, key).Bind(2, name).Bind(3, Fold(name)).Bind(4, type).BindBlob(5, data, n));
}

// A stored string without its terminating zero (and anything after one).
std::string TextOf(const std::vector<std::uint8_t>& data) {
    const auto* p = reinterpret_cast<const char*>(data.data());
    // The length is bounded because RegSetValueEx may store bytes with no zero at the end. The
    // bytes 'a', 'b', 0, 'c' give "ab".
    return std::string(p, strnlen(p, data.size()));
}

struct Value {
    DWORD type;
    std::vector<std::uint8_t> data;
};
// nullopt means there is no such value, which differs from a value whose data is empty.
std::optional<Value> GetValue(Store& s, std::int64_t key, const std::string& name) {
    sqlite::Statement q = Prepare(s.db, "SELECT type, data FROM vals WHERE key=? AND folded=?");
    if (!Row(q.Bind(1, key).Bind(2, Fold(name)))) return std::nullopt;
    return Value{static_cast<DWORD>(q.Int(0)), q.Blob(1)};
}

// Deletes a key and its values, not its subkeys.
void DeleteKey(Store& s, std::int64_t key) {
    // The tables have no foreign key, so both are cleared by hand. SQLite may give a deleted row's
    // id to a later key, which would then inherit any values left behind. Subkeys are the caller's
    // concern.
    Row(Prepare(s.db, "DELETE FROM vals WHERE key=?").Bind(1, key));
    Row(Prepare(s.db, "DELETE FROM keys WHERE id=?").Bind(1, key));
}

}  // namespace

LONG RegCreateKey(HKEY key, const char* subKey, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // The result was cleared first, so a bad handle or path leaves it null. A null or empty subKey
    // yields a second handle to key.
    return Transaction([&](Store& s) {
        *result = NewHandle(s, Walk(s, KeyOf(s, key), subKey, true));
        return ERROR_SUCCESS;
    });
}

LONG RegOpenKey(HKEY key, const char* subKey, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // A missing part makes Walk throw before NewHandle runs, so no handle is left to close.
    return Transaction([&](Store& s) {
        *result = NewHandle(s, Walk(s, KeyOf(s, key), subKey, false));
        return ERROR_SUCCESS;
    });
}

// Needs no transaction or file, so a handle can be closed even when its key is deleted or the
// store is unusable. A second close answers ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    return s.handles.erase(reinterpret_cast<std::uintptr_t>(key)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegSetValue(HKEY key, const char* subKey, DWORD type, const char* data, DWORD) {
    if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
    return Transaction([&](Store& s) {
        // The keys created on the way and the value share one transaction, so a failure leaves
        // neither.
        const std::int64_t k = Walk(s, KeyOf(s, key), subKey, true);
        SetValue(s, k, "", REG_SZ, reinterpret_cast<const std::uint8_t*>(data), std::strlen(data) + 1);
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValue(HKEY key, const char* subKey, char* data, LONG* cbData) {
    if (data != nullptr && cbData == nullptr) return ERROR_INVALID_PARAMETER;
    return Transaction([&](Store& s) {
        const std::int64_t k = Walk(s, KeyOf(s, key), subKey, false);
        const auto v = GetValue(s, k, "");
        // The stored type is not checked: data of another type is also cut at its first zero byte.
        const std::string text = v ? TextOf(v->data) : std::string();
        // Counts the terminator: "txtfile" needs 8, and a missing value needs 1.
        const LONG need = static_cast<LONG>(text.size() + 1);
        if (data == nullptr) {
            if (cbData != nullptr) *cbData = need;
            return ERROR_SUCCESS;
        }
        // On entry *cbData is the buffer's capacity, on return the size needed or written. Nothing
        // is copied when it is too small.
        if (*cbData < need) {
            *cbData = need;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, text.c_str(), static_cast<std::size_t>(need));
        *cbData = need;
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const std::uint8_t* data,
                   DWORD cbData) {
    if (data == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
    return Transaction([&](Store& s) {
        // A string's terminator is stored only if cbData counts it, as SetNamedValue does.
        SetValue(s, KeyOf(s, key), valueName == nullptr ? "" : valueName, type, data, cbData);
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, std::uint8_t* data,
                     DWORD* cbData) {
    if (data != nullptr && cbData == nullptr) return ERROR_INVALID_PARAMETER;
    return Transaction([&](Store& s) {
        const auto v = GetValue(s, KeyOf(s, key), valueName == nullptr ? "" : valueName);
        // Unlike RegQueryValue, a missing value is an error here, not an empty string.
        if (!v) return ERROR_FILE_NOT_FOUND;
        // Set before the size check, so the caller learns the type even with ERROR_MORE_DATA. The
        // data comes back as stored, with no terminator added.
        if (type != nullptr) *type = v->type;
        const DWORD need = static_cast<DWORD>(v->data.size());
        if (data == nullptr) {
            if (cbData != nullptr) *cbData = need;
            return ERROR_SUCCESS;
        }
        if (*cbData < need) {
            *cbData = need;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, v->data.data(), need);
        *cbData = need;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD cchName) {
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    return Transaction([&](Store& s) {
        sqlite::Statement q =
            Prepare(s.db, "SELECT name FROM keys WHERE parent=? ORDER BY folded LIMIT 1 OFFSET ?");
        // Callers count index up from 0 until ERROR_NO_MORE_ITEMS. The position is worked out
        // afresh each time: with A, B and C, deleting A moves C from index 2 to 1, so a loop that
        // deletes as it goes would skip keys.
        if (!Row(q.Bind(1, KeyOf(s, key)).Bind(2, index))) return ERROR_NO_MORE_ITEMS;
        const std::string n = q.Text(0);
        // cchName includes the terminator, so "txt" needs 4. The size needed is not reported.
        if (n.size() + 1 > cchName) return ERROR_MORE_DATA;
        std::memcpy(name, n.c_str(), n.size() + 1);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
    return Transaction([&](Store& s) {
        const std::int64_t k = Walk(s, KeyOf(s, key), subKey, false);
        // An empty subKey means key itself, so this is reached with HKEY_CLASSES_ROOT. Open
        // creates the root only in a new file, so it must not be deleted.
        if (k == kRootId) return ERROR_ACCESS_DENIED;
        if (Row(Prepare(s.db, "SELECT 1 FROM keys WHERE parent=? LIMIT 1").Bind(1, k)))
            return ERROR_ACCESS_DENIED;
        DeleteKey(s, k);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteTree(HKEY key, const char* subKey) {
    return Transaction([&](Store& s) {
        const std::int64_t top = Walk(s, KeyOf(s, key), subKey, false);
        if (top == kRootId) return ERROR_ACCESS_DENIED;
        std::vector<std::int64_t> doomed{top};
        // The list grows while it is read, hence an index, since push_back can invalidate
        // iterators. If 5 has children 7 and 8, and 7 has 9, it goes from {5} to {5, 7, 8} and
        // then {5, 7, 8, 9}.
        for (std::size_t i = 0; i < doomed.size(); ++i) {
            sqlite::Statement c = Prepare(s.db, "SELECT id FROM keys WHERE parent=?");
            c.Bind(1, doomed[i]);
            while (Row(c)) doomed.push_back(c.Int(0));
        }
        for (std::int64_t id : doomed) DeleteKey(s, id);
        return ERROR_SUCCESS;
    });
}

bool SetDefaultValue(const std::string& path, const std::string& value) {
    return RegSetValue(HKEY_CLASSES_ROOT, path.c_str(), REG_SZ, value.c_str(), 0) == ERROR_SUCCESS;
}

// Creating the key and setting the value are separate transactions, so the key can remain when the
// value fails. Hold BeginTransaction around the call to get both or neither.
bool SetNamedValue(const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKey(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return false;
    const bool ok = RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(value.c_str()),
                                  static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

std::optional<std::string> DefaultValue(const std::string& path) {
    LONG size = 0;
    // The first call asks only for the size, terminator included.
    if (RegQueryValue(HKEY_CLASSES_ROOT, path.c_str(), nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (RegQueryValue(HKEY_CLASSES_ROOT, path.c_str(), text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // Drops the terminator: "txtfile" was read into 8 characters and ends with 7. A key without a
    // default value gives "", not nullopt.
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    // Every failure answers false, including a store that cannot be opened.
    if (RegOpenKey(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void SetStorePath(const std::string& path) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    // Rolls back a transaction still held on the old file. An empty path selects the default one
    // at the next use.
    s.Close();
    s.path = path;
}

const std::string& StorePath() {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    if (s.path.empty()) s.path = DefaultStorePath();
    return s.path;
}

std::string DefaultStorePath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute path counts: "/data" gives "/data/rx4/registry.db", while "data" falls
    // through to HOME. Without HOME the path is relative to the working directory.
    if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/rx4/registry.db";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/share/rx4/registry.db";
}

LONG BeginTransaction() {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    if (s.held) {
        s.error = "a transaction on the registry file " + s.path + " is already open";
        return ERROR_INVALID_PARAMETER;
    }
    if (std::string err = Open(s, false); !err.empty()) {
        s.error = err;
        return ERROR_BADDB;
    }
    if (!Exec(s.db, "BEGIN IMMEDIATE")) {
        s.error = "the registry file " + s.path + " cannot be written" + sqlite::Reason(s.db);
        return ERROR_BADDB;
    }
    // Set only once BEGIN has worked. The mutex is released on return, so calls from other threads
    // of this process also join the held transaction.
    s.held = true;
    return ERROR_SUCCESS;
}

LONG EndTransaction(bool commit) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.held) {
        s.error = "no transaction on the registry file " + s.path + " is open";
        return ERROR_INVALID_PARAMETER;
    }
    const bool lost = s.lost;
    // Cleared before the outcome is known, so a new transaction can be started whatever happens
    // below.
    s.held = s.lost = false;
    // SQLite has already rolled back, so no statement is run. For a caller that wanted a rollback
    // that is success.
    if (lost) {
        s.error = "the registry file " + s.path + " failed during the transaction; nothing was changed";
        return commit ? ERROR_BADDB : ERROR_SUCCESS;
    }
    if (commit && Exec(s.db, "COMMIT")) return ERROR_SUCCESS;
    // Read before the ROLLBACK below, which ends the transaction a failed COMMIT may have left
    // open.
    if (commit) s.error = "the registry file " + s.path + " cannot be written" + sqlite::Reason(s.db);
    Exec(s.db, "ROLLBACK");
    return commit ? ERROR_BADDB : ERROR_SUCCESS;
}

std::string OpenStore(bool mustExist) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    // A successful open also clears the previous error text.
    s.error = Open(s, mustExist);
    return s.error;
}

std::string StoreError() {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    // Successful registry calls do not clear the text, so it is meaningful only right after a
    // failure that sets it.
    return s.error;
}

namespace {
// Puts a backslash before each backslash and quote, as REGEDIT4 strings need: C:\a becomes
// "C:\\a".
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Two digits per byte with commas between: the bytes 10 and 255 give "0a,ff", and empty data gives
// "".
std::string Hex(const std::vector<std::uint8_t>& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) out += ',';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Appends the key's section, then those of its subkeys, depth first. Sorting by folded name makes
// the same contents export as the same text.
void ExportKey(Store& s, std::int64_t id, const std::string& path, std::string& text) {
    std::string values;
    sqlite::Statement v = Prepare(s.db, "SELECT name, type, data FROM vals WHERE key=? ORDER BY folded");
    v.Bind(1, id);
    while (Row(v)) {
        const std::string name = v.Text(0);
        const auto type = static_cast<DWORD>(v.Int(1));
        const std::vector<std::uint8_t> data = v.Blob(2);
        values += name.empty() ? "@" : Quote(name);
        values += '=';
        if (type == REG_SZ) {
            values += Quote(TextOf(data));
        } else if (type == REG_DWORD && data.size() == 4) {
            // The data is little-endian: 2a 01 00 00 becomes dword:0000012a. That is 14 characters
            // and a terminator, which fits. A REG_DWORD of another length is written as hex(4)
            // instead.
            char buf[16];
            std::snprintf(buf, sizeof buf, "dword:%08x",
                          static_cast<unsigned>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24));
            values += buf;
        } else if (type == REG_BINARY) {
            values += "hex:" + Hex(data);
        } else {
            values += "hex(" + std::to_string(type) + "):" + Hex(data);
        }
        values += "\r\n";
    }
    // A key without values still gets its section, or it would be missing from the export; only an
    // empty root is left out.
    if (id != kRootId || !values.empty()) text += "[" + path + "]\r\n" + values + "\r\n";
    sqlite::Statement c = Prepare(s.db, "SELECT id, name FROM keys WHERE parent=? ORDER BY folded");
    c.Bind(1, id);
    // The children are read to the end before the recursion, so no half-read SELECT stays open at
    // each level.
    std::vector<std::pair<std::int64_t, std::string>> children;
    while (Row(c)) children.emplace_back(c.Int(0), c.Text(1));
    for (const auto& [child, name] : children) ExportKey(s, child, path + "\\" + name, text);
}
}  // namespace

LONG ExportRegedit4(std::string& text) {
    // Replaces what text held. The walk runs in one transaction, so the export shows a single
    // state of the store.
    text = "REGEDIT4\r\n\r\n";
    return Transaction([&](Store& s) {
        ExportKey(s, kRootId, "HKEY_CLASSES_ROOT", text);
        return ERROR_SUCCESS;
    });
}

}  // namespace reg
