#include "sim/state_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

namespace sim {

namespace {
constexpr int kApplicationId = 0x52583453;  // "RX4S"

// ": " and what SQLite last reported on db, or "" when it reported no error. An I/O error names what
// the system said ("disk I/O error (No space left on device)").
std::string Reason(sqlite3* db) {
    if (db == nullptr || sqlite3_errcode(db) == SQLITE_OK) return {};
    std::string why = std::string(": ") + sqlite3_errmsg(db);
    const int primary = sqlite3_errcode(db) & 0xFF, sys = sqlite3_system_errno(db);
    if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && sys != 0)
        why += std::string(" (") + std::strerror(sys) + ")";
    return why;
}
}  // namespace

std::unique_ptr<StateStore> StateStore::Open(const std::string& path, std::string& error) {
    std::unique_ptr<StateStore> s(new StateStore);
    s->path_ = path;
    const auto fail = [&](const std::string& what, const std::string& why) {
        error = "the state file " + path + " " + what + why;
        return nullptr;
    };
    // SQLite quietly opens a file it may not write read-only; every write would then fail.
    if (const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC); fd >= 0) {
        ::close(fd);
    } else if (errno != ENOENT) {
        return fail("cannot be opened", std::string(": ") + std::strerror(errno));
    }
    if (const int rc =
            sqlite3_open_v2(path.c_str(), &s->db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        rc != SQLITE_OK) {
        const int sys = s->db_ != nullptr ? sqlite3_system_errno(s->db_) : 0;
        return fail("cannot be opened",
                    std::string(": ") + (sys != 0 ? std::strerror(sys) : sqlite3_errstr(rc)));
    }
    sqlite3_busy_timeout(s->db_, 10000);
    // One number that a query answers; nullopt with the reason in why when it fails.
    std::string why;
    const auto number = [&](const char* sql) -> std::optional<int> {
        sqlite3_stmt* st = nullptr;
        std::optional<int> n;
        if (sqlite3_prepare_v2(s->db_, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        else
            why = Reason(s->db_);
        sqlite3_finalize(st);
        return n;
    };
    const std::optional<int> app = number("PRAGMA application_id");
    const std::optional<int> tables = app ? number("SELECT count(*) FROM sqlite_master") : std::nullopt;
    if (!app || !tables) return fail("is damaged or not a database", why);
    if (*app != kApplicationId && !(*app == 0 && *tables == 0))
        return fail("is not a state file of this program", "");
    const std::string init =
        "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS nv(node INTEGER NOT NULL, idx INTEGER NOT NULL, "
        "value BLOB NOT NULL, PRIMARY KEY(node, idx));"
        "PRAGMA application_id=" +
        std::to_string(kApplicationId) + "; COMMIT;";
    if (sqlite3_exec(s->db_, init.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot be written", Reason(s->db_));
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

std::map<int, Bytes> StateStore::Load(int node) {
    std::map<int, Bytes> values;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT idx, value FROM nv WHERE node=?", -1, &st, nullptr) != SQLITE_OK)
        return values;
    sqlite3_bind_int(st, 1, node);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 1));
        values[sqlite3_column_int(st, 0)] = Bytes(p, p + sqlite3_column_bytes(st, 1));
    }
    sqlite3_finalize(st);
    return values;
}

bool StateStore::Save(int node, int index, const Bytes& value) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO nv(node, idx, value) VALUES(?, ?, ?)", -1, &st,
                                nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int(st, 1, node);
        sqlite3_bind_int(st, 2, index);
        sqlite3_bind_blob(st, 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
    }
    const bool ok = rc == SQLITE_DONE;
    error_ = ok ? std::string() : "the state file " + path_ + " cannot be written" + Reason(db_);
    full_ = (rc & 0xFF) == SQLITE_FULL;
    sqlite3_finalize(st);
    return ok;
}

void StateStore::Attach(int nodeId, SimNode& node) {
    for (const auto& [index, value] : Load(nodeId)) node.Restore(index, value);
    node.OnStoredWrite([this, nodeId](int index, const Bytes& value) -> std::optional<KeepFailure> {
        if (Save(nodeId, index, value)) return std::nullopt;
        std::cerr << "rx4host: " << error_ << "\n";
        return KeepFailure{error_, full_};
    });
}

}  // namespace sim
