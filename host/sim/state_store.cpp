#include "sim/state_store.h"

#include <sqlite3.h>

#include <cstdlib>
#include <iostream>

#include "sim/sqlite_file.h"

namespace sim {

namespace {
constexpr OwnFile kFile{"the state file", "a state file", 0x52583453};  // "RX4S"
}  // namespace

std::unique_ptr<StateStore> StateStore::Open(const std::string& path, std::string& error) {
    std::unique_ptr<StateStore> s(new StateStore);
    s->path_ = path;
    s->db_ = OpenOwnFile(path, kFile, error, &s->opened_);
    if (s->db_ == nullptr) return nullptr;
    const std::string init =
        "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS nv(node INTEGER NOT NULL, idx INTEGER NOT NULL, "
        "value BLOB NOT NULL, PRIMARY KEY(node, idx));"
        "PRAGMA application_id=" +
        std::to_string(kFile.applicationId) + "; COMMIT;";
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

std::optional<std::map<int, Bytes>> StateStore::Load(int node, std::string& error) {
    std::lock_guard lock(mutex_);
    std::map<int, Bytes> values;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT idx, value FROM nv WHERE node=?", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int(st, 1, node);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 1));
            values[sqlite3_column_int(st, 0)] = Bytes(p, p + sqlite3_column_bytes(st, 1));
        }
    }
    // A read that stops short is no answer: what is missing would be taken for never written.
    if (rc != SQLITE_DONE) error = "the state file " + path_ + " cannot be read" + SqliteReason(db_);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::nullopt;
    return values;
}

bool StateStore::Save(int node, int index, const Bytes& value) {
    std::lock_guard lock(mutex_);
    return SaveLocked(node, index, value);
}

bool StateStore::SaveLocked(int node, int index, const Bytes& value) {
    // A value committed to a file that is no longer at the path would be gone at the next start.
    if (std::string gone = ReplacedSinceOpen(path_, kFile, opened_); !gone.empty()) {
        error_ = std::move(gone);
        full_ = false;
        return false;
    }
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
    error_ = ok ? std::string() : "the state file " + path_ + " cannot be written" + SqliteReason(db_);
    full_ = (rc & 0xFF) == SQLITE_FULL;
    sqlite3_finalize(st);
    return ok;
}

bool StateStore::Attach(int nodeId, SimNode& node, std::string& error) {
    const std::optional<std::map<int, Bytes>> kept = Load(nodeId, error);
    if (!kept) return false;
    for (const auto& [index, value] : *kept) node.Restore(index, value);
    node.OnStoredWrite([this, nodeId](int index, const Bytes& value) -> std::optional<KeepFailure> {
        std::lock_guard lock(mutex_);
        if (SaveLocked(nodeId, index, value)) return std::nullopt;
        std::cerr << "rx4host: " << error_ << "\n";
        return KeepFailure{error_, full_};
    });
    return true;
}

}  // namespace sim
