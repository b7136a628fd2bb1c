#include "sim/sqlite_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>

namespace sim {

namespace {

std::atomic<bool> g_moveDamagedAside{false};

std::string Named(const OwnFile& file, const std::string& path) {
    return std::string(file.what) + " " + path;
}

// SQLite found the file's pages or header malformed, not merely out of reach.
bool IsDamage(int rc) {
    return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB;
}

// PRAGMA quick_check on a connection of its own, so that the pages it reads do not stay in the cache
// of the one the host goes on with. True when the file is sound; else false with the first problem in
// problem, and damaged set when the problem is damage (rather than, say, an I/O error).
bool QuickCheck(const std::string& path, std::string& problem, bool& damaged) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    bool sound = false;
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        problem = text != nullptr ? text : "";
        sound = problem == "ok";
        damaged = !sound;
        // A problem may span lines ("*** in database main ***\nPage 3: ...").
        for (char& c : problem) c = c == '\n' ? ' ' : c;
        problem = ": " + problem;
    } else {
        problem = db != nullptr && sqlite3_errcode(db) != SQLITE_OK ? SqliteReason(db)
                                                                    : std::string(": ") + sqlite3_errstr(rc);
        damaged = IsDamage(db != nullptr ? sqlite3_extended_errcode(db) : rc);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return sound;
}

// Renames from to to unless to exists; false with errno set otherwise.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system that cannot rename without replacing.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Moves the file, and the -wal, -shm and -journal files SQLite keeps beside it, to
// FILE.damaged-<local time> (and -2, -3, ... when that is taken). The new name, or nullopt with why.
std::optional<std::string> MoveAside(const std::string& path, std::string& why) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string aside;
    for (int n = 1;; ++n) {
        aside = path + ".damaged-" + stamp;
        if (n > 1) aside += '-' + std::to_string(n);
        if (RenameNoReplace(path, aside)) break;
        if (errno != EEXIST || n >= 100) {
            why = std::string("it cannot be moved aside to ") + aside + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        if (!RenameNoReplace(path + companion, aside + companion) && errno != ENOENT) {
            why = "it was moved aside to " + aside + ", but " + path + companion +
                  " cannot be: " + std::strerror(errno);
            return std::nullopt;
        }
    }
    return aside;
}

sqlite3* Open(const std::string& path, const OwnFile& file, std::string& error, FileId* opened,
              bool mayMoveAside) {
    sqlite3* db = nullptr;
    const auto fail = [&](const std::string& what, const std::string& why) -> sqlite3* {
        error = Named(file, path) + " " + what + why;
        sqlite3_close(db);
        return nullptr;
    };
    // A damaged file is refused, saying how to go on, or moved aside for an empty one.
    const auto damaged = [&](const std::string& what, const std::string& why) -> sqlite3* {
        sqlite3_close(db);
        db = nullptr;
        if (!mayMoveAside || !g_moveDamagedAside) {
            return fail(
                what + why,
                "\nRestore it from a backup, or start rx4host with --fresh, which moves it aside (to " +
                    path + ".damaged-<time>) and begins an empty one; nothing is deleted.");
        }
        std::string failure;
        const std::optional<std::string> aside = MoveAside(path, failure);
        if (!aside) return fail(what + why, "; " + failure);
        std::cerr << "rx4host: " << Named(file, path) << " " << what << why << "; moved it aside to "
                  << *aside << " and began an empty one\n";
        return Open(path, file, error, opened, false);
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
    // One number that a query answers; nullopt with the reason in why (and the code in rc) when it fails.
    std::string why;
    int rc = SQLITE_OK;
    const auto number = [&](const char* sql) -> std::optional<int> {
        sqlite3_stmt* st = nullptr;
        std::optional<int> n;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            n = sqlite3_column_int(st, 0);
        } else {
            why = SqliteReason(db);
            rc = sqlite3_extended_errcode(db);
        }
        sqlite3_finalize(st);
        return n;
    };
    const std::optional<int> app = number("PRAGMA application_id");
    const std::optional<int> tables = app ? number("SELECT count(*) FROM sqlite_master") : std::nullopt;
    if (!app || !tables) {
        if (IsDamage(rc)) return damaged("is damaged or not a database", why);
        return fail("cannot be read", why);
    }
    if (*app != file.applicationId && !(*app == 0 && *tables == 0))
        return fail(std::string("is not ") + file.kind + " of this program", "");
    bool isDamage = false;
    if (!QuickCheck(path, why, isDamage)) {
        if (isDamage) return damaged("is damaged", why);
        return fail("cannot be checked", why);
    }
    if (opened != nullptr) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return fail("cannot be opened", std::string(": ") + std::strerror(errno));
        *opened = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    return db;
}

}  // namespace

std::string SqliteReason(sqlite3* db) {
    if (db == nullptr || sqlite3_errcode(db) == SQLITE_OK) return {};
    std::string why = std::string(": ") + sqlite3_errmsg(db);
    const int primary = sqlite3_errcode(db) & 0xFF, sys = sqlite3_system_errno(db);
    if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && sys != 0)
        why += std::string(" (") + std::strerror(sys) + ")";
    return why;
}

sqlite3* OpenOwnFile(const std::string& path, const OwnFile& file, std::string& error, FileId* opened) {
    return Open(path, file, error, opened, true);
}

void BindBlob(sqlite3_stmt* st, int col, const std::vector<std::uint8_t>& value) {
    if (value.empty())
        sqlite3_bind_zeroblob(st, col, 0);
    else
        sqlite3_bind_blob(st, col, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

std::vector<std::uint8_t> ColumnBlob(sqlite3_stmt* st, int col) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
    return p == nullptr ? std::vector<std::uint8_t>()
                        : std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(st, col));
}

void MoveDamagedFilesAside(bool on) {
    g_moveDamagedAside = on;
}

std::string ReplacedSinceOpen(const std::string& path, const OwnFile& file, const FileId& opened) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Named(file, path) + " was deleted while rx4host ran";
        return Named(file, path) + " cannot be found: " + std::strerror(errno);
    }
    if (static_cast<std::uint64_t>(st.st_dev) != opened.device ||
        static_cast<std::uint64_t>(st.st_ino) != opened.inode)
        return Named(file, path) + " was replaced while rx4host ran";
    return {};
}

}  // namespace sim
