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
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const sqlite::Connection db(raw);
    sqlite::Statement check;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(raw, 10000);
        check = sqlite::Statement(raw, "PRAGMA quick_check(1)");
        rc = check.Code();
    }
    if (rc == SQLITE_OK) {
        check.Step();
        rc = check.Code();
    }
    bool sound = false;
    if (rc == SQLITE_ROW) {
        problem = check.Text(0);
        sound = problem == "ok";
        damaged = !sound;
        // A problem may span lines ("*** in database main ***\nPage 3: ...").
        for (char& c : problem) c = c == '\n' ? ' ' : c;
        problem = ": " + problem;
    } else {
        problem = raw != nullptr && sqlite3_errcode(raw) != SQLITE_OK
                      ? sqlite::Reason(raw)
                      : std::string(": ") + sqlite3_errstr(rc);
        damaged = IsDamage(raw != nullptr ? sqlite3_extended_errcode(raw) : rc);
    }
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

Result<sqlite::Connection> Open(const std::string& path, const OwnFile& file, FileId* opened,
                                bool mayMoveAside) {
    const auto fail = [&](const std::string& what, const std::string& why) {
        return Fail(Named(file, path) + " " + what + why);
    };
    // A damaged file is refused, saying how to go on, or moved aside for an empty one. The caller has
    // closed it.
    const auto damaged = [&](const std::string& what, const std::string& why) -> Result<sqlite::Connection> {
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
        return Open(path, file, opened, false);
    };
    // SQLite quietly opens a file it may not write read-only; every write would then fail.
    if (const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC); fd >= 0) {
        ::close(fd);
    } else if (errno != ENOENT) {
        return fail("cannot be opened", std::string(": ") + std::strerror(errno));
    }
    sqlite3* raw = nullptr;
    const int opening = sqlite3_open_v2(
        path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite::Connection db(raw);
    if (opening != SQLITE_OK) {
        const int sys = raw != nullptr ? sqlite3_system_errno(raw) : 0;
        return fail("cannot be opened",
                    std::string(": ") + (sys != 0 ? std::strerror(sys) : sqlite3_errstr(opening)));
    }
    sqlite3_busy_timeout(raw, 10000);
    // One number that a query answers; nullopt with the reason in why (and the code in rc) when it fails.
    std::string why;
    int rc = SQLITE_OK;
    const auto number = [&](const char* sql) -> std::optional<int> {
        sqlite::Statement query(raw, sql);
        if (query.Step()) return static_cast<int>(query.Int(0));
        why = sqlite::Reason(raw);
        rc = sqlite3_extended_errcode(raw);
        return std::nullopt;
    };
    const std::optional<int> app = number("PRAGMA application_id");
    const std::optional<int> tables = app ? number("SELECT count(*) FROM sqlite_master") : std::nullopt;
    if (!app || !tables) {
        if (!IsDamage(rc)) return fail("cannot be read", why);
        db.reset();
        return damaged("is damaged or not a database", why);
    }
    if (*app != file.applicationId && !(*app == 0 && *tables == 0))
        return fail(std::string("is not ") + file.kind + " of this program", "");
    bool isDamage = false;
    if (!QuickCheck(path, why, isDamage)) {
        if (!isDamage) return fail("cannot be checked", why);
        db.reset();
        return damaged("is damaged", why);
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

Result<sqlite::Connection> OpenOwnFile(const std::string& path, const OwnFile& file, FileId* opened) {
    return Open(path, file, opened, true);
}

std::string Failure(const OwnFile& file, const std::string& path, const char* what, sqlite3* db) {
    return Named(file, path) + " " + what + sqlite::Reason(db);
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
