/*
 * Opens or creates a SQLite file and hands over the connection only if the file carries the
 * caller's application id or is still blank; otherwise the result is null, with the reason in
 * error.
 */
#include "shell/sqlite_file.h"

#include <sqlite3.h>

namespace shell {

std::string SqliteReason(sqlite3* db) {
    return db != nullptr ? std::string(": ") + sqlite3_errmsg(db) : std::string();
}

sqlite3* OpenOwnFile(const std::string& path, const OwnFile& file, std::string& error) {
    sqlite3* db = nullptr;
    const auto fail = [&](const std::string& why) -> sqlite3* {
        error = std::string(file.what) + " " + path + " " + why;
        // A failed open can still leave a handle to close; why was built beforehand, while the
        // connection's message was readable.
        sqlite3_close(db);
        return nullptr;
    };
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return fail("cannot be opened" + SqliteReason(db));
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    // Opening reads little or nothing of the file, so the query is the real test: -1 remains when
    // it yields no row.
    int app = -1, tables = -1;
    if (sqlite3_prepare_v2(db,
                           "SELECT (SELECT application_id FROM pragma_application_id), "
                           "(SELECT count(*) FROM sqlite_master)",
                           -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        app = sqlite3_column_int(st, 0);
        tables = sqlite3_column_int(st, 1);
    }
    // Must precede fail, since sqlite3_close refuses a connection with an unfinalized statement.
    sqlite3_finalize(st);
    if (app < 0) return fail("is damaged or not a database" + SqliteReason(db));
    // A new file has id 0 and 0 tables and passes; id 0 with 3 tables belongs to something else.
    if (app != file.applicationId && !(app == 0 && tables == 0))
        return fail(std::string("is not ") + file.kind + " of this program");
    return db;
}

}  // namespace shell
