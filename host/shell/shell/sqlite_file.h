#pragma once
// The SQLite files the host keeps (the audit log, the trends): each is told apart from any other
// SQLite file by its application ID, so that a wrong --state folder never has its files taken over.
#include <string>

struct sqlite3;

namespace shell {

struct OwnFile {
    const char* what;   // how a message names the file: "the audit log"
    const char* kind;   // what a foreign file is not: "an audit log"
    int applicationId;  // the ID the file carries
};

// Opens (creating when needed) the file at path. A file of another program (another application ID,
// unless it is still empty) or one that is not a database is refused: then null, with error naming the
// file and why.
sqlite3* OpenOwnFile(const std::string& path, const OwnFile& file, std::string& error);

// ": " and SQLite's message about db, or "" without one.
std::string SqliteReason(sqlite3* db);

}  // namespace shell
