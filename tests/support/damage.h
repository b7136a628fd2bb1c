#pragma once
// A damaged SQLite file, as a failing disk or a stray write leaves one: the first page of a table
// overwritten with junk. The rest of the file, and SQLite's own files beside it, stay as they were.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

// Overwrites the root page of table (for a small table, the page that holds its rows) in file; false
// when the file has no such table.
inline bool DamageTable(const std::filesystem::path& file, const char* table) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    long long page = 0, size = 0;
    // The pages committed to the write-ahead log go to the file first, so that the damage is what a
    // read finds.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                           "WHERE type = 'table' AND name = ?",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            page = sqlite3_column_int64(st, 0);
            size = sqlite3_column_int64(st, 1);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (page < 2 || size <= 0) return false;
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp((page - 1) * size);
    out << std::string(static_cast<std::size_t>(size), 'Z');
    return static_cast<bool>(out.flush());
}
