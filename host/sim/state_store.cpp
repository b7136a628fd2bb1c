#include "sim/state_store.h"

#include <sqlite3.h>

#include <cstdlib>
#include <iostream>

namespace sim {

namespace {
constexpr int kApplicationId = 0x52583453;  // "RX4S"
}

std::unique_ptr<StateStore> StateStore::Open(const std::string& path, std::string& error) {
    std::unique_ptr<StateStore> s(new StateStore);
    s->path_ = path;
    const auto fail = [&](const std::string& what) {
        error = "the state file " + path + " " + what +
                (s->db_ != nullptr ? std::string(": ") + sqlite3_errmsg(s->db_) : "");
        return nullptr;
    };
    if (sqlite3_open_v2(path.c_str(), &s->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        return fail("cannot be opened");
    }
    sqlite3_busy_timeout(s->db_, 10000);
    sqlite3_stmt* st = nullptr;
    int app = -1, tables = -1;
    if (sqlite3_prepare_v2(s->db_, "PRAGMA application_id", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        app = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(s->db_, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        tables = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    if (app < 0 || tables < 0) return fail("is damaged or not a database");
    if (app != kApplicationId && !(app == 0 && tables == 0))
        return fail("is not a state file of this program");
    const std::string init =
        "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS nv(node INTEGER NOT NULL, idx INTEGER NOT NULL, "
        "value BLOB NOT NULL, PRIMARY KEY(node, idx));"
        "PRAGMA application_id=" +
        std::to_string(kApplicationId) + "; COMMIT;";
    if (sqlite3_exec(s->db_, init.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot be written");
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
    bool ok = sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO nv(node, idx, value) VALUES(?, ?, ?)", -1, &st,
                                 nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int(st, 1, node);
        sqlite3_bind_int(st, 2, index);
        sqlite3_bind_blob(st, 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    error_ = ok ? std::string() : "the state file " + path_ + " cannot be written: " + sqlite3_errmsg(db_);
    return ok;
}

void StateStore::Attach(int nodeId, SimNode& node) {
    for (const auto& [index, value] : Load(nodeId)) node.Restore(index, value);
    node.OnStoredWrite([this, nodeId](int index, const Bytes& value) {
        if (!Save(nodeId, index, value)) std::cerr << "rx4host: " << error_ << "\n";
    });
}

}  // namespace sim
