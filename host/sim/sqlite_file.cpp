#include "sim/sqlite_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace sim {

std::string SqliteReason(sqlite3* db) {
    if (db == nullptr || sqlite3_errcode(db) == SQLITE_OK) return {};
    std::string why = std::string(": ") + sqlite3_errmsg(db);
    const int primary = sqlite3_errcode(db) & 0xFF, sys = sqlite3_system_errno(db);
    if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && sys != 0)
        why += std::string(" (") + std::strerror(sys) + ")";
    return why;
}

sqlite3* OpenOwnFile(const std::string& path, const OwnFile& file, std::string& error) {
    sqlite3* db = nullptr;
    const auto fail = [&](const std::string& what, const std::string& why) -> sqlite3* {
        error = std::string(file.what) + " " + path + " " + what + why;
        sqlite3_close(db);
        return nullptr;
    };
    // SQLite quietly opens a file it may not write read-only; every write would then fail.
    if (const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC); fd >= 0) {
        ::close(fd);
    } else if (errno != ENOENT) {
        return fail("cannot be opened", std::string(": ") + std::strerror(errno));
    }
    if (const int rc = sqlite3_open_v2(
            path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        rc != SQLITE_OK) {
        const int sys = db != nullptr ? sqlite3_system_errno(db) : 0;
        return fail("cannot be opened",
                    std::string(": ") + (sys != 0 ? std::strerror(sys) : sqlite3_errstr(rc)));
    }
    sqlite3_busy_timeout(db, 10000);
    // One number that a query answers; nullopt with the reason in why when it fails.
    std::string why;
    const auto number = [&](const char* sql) -> std::optional<int> {
        sqlite3_stmt* st = nullptr;
        std::optional<int> n;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        else
            why = SqliteReason(db);
        sqlite3_finalize(st);
        return n;
    };
    const std::optional<int> app = number("PRAGMA application_id");
    const std::optional<int> tables = app ? number("SELECT count(*) FROM sqlite_master") : std::nullopt;
    if (!app || !tables) return fail("is damaged or not a database", why);
    if (*app != file.applicationId && !(*app == 0 && *tables == 0))
        return fail(std::string("is not ") + file.kind + " of this program", "");
    return db;
}

}  // namespace sim
