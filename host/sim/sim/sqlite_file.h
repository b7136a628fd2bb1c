#pragma once
// The SQLite files the host keeps (the nodes' state, the audit log, the trends): each is told apart from
// any other SQLite file by its application ID, so that a wrong --state folder never has its files taken
// over, and each failure names the file and what SQLite and the system said.
#include <string>

struct sqlite3;

namespace sim {

struct OwnFile {
    const char* what;   // how a message names the file: "the audit log"
    const char* kind;   // what a foreign file is not: "an audit log"
    int applicationId;  // the ID the file carries
};

// Opens (creating when needed) the file at path for reading and writing. A file that can only be read,
// a file of another program (another application ID, unless it is still empty) or one that is not a
// database is refused: then null, with error naming the file and why.
sqlite3* OpenOwnFile(const std::string& path, const OwnFile& file, std::string& error);

// ": " and what SQLite last reported on db, or "" when it reported no error. An I/O error names what
// the system said ("disk I/O error (No space left on device)").
std::string SqliteReason(sqlite3* db);

}  // namespace sim
