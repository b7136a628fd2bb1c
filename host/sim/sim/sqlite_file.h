#pragma once
// The SQLite files the host keeps (the nodes' state, the audit log, the trends): each is told apart from
// any other SQLite file by its application ID, so that a wrong --state folder never has its files taken
// over, and each failure names the file and what SQLite and the system said. A damaged file is never
// used: what it would answer is not what was kept. A file deleted or replaced while the host runs takes
// no more commits: they would vanish at the next start.
#include <cstdint>
#include <string>

#include "sim/result.h"
#include "sqlite/statement.h"

namespace sim {

struct OwnFile {
    const char* what;   // how a message names the file: "the audit log"
    const char* kind;   // what a foreign file is not: "an audit log"
    int applicationId;  // the ID the file carries
};

// Which file a path led to when it was opened: its device and inode.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Opens (creating when needed) the file at path for reading and writing, after checking the whole of it
// (PRAGMA quick_check, which reads every page once). A file that can only be read, a file of another
// program (another application ID, unless it is still empty) or one that is not a database is refused:
// then the reason, naming the file and why. A damaged file is refused with the way out (restore it
// from a backup, or start with --fresh), or, once MoveDamagedFilesAside is on, moved aside and begun
// anew. opened, when given, is set to the file that was opened.
Result<sqlite::Connection> OpenOwnFile(const std::string& path, const OwnFile& file,
                                       FileId* opened = nullptr);

// With on, OpenOwnFile moves a damaged file aside to FILE.damaged-<local time>, with its -wal, -shm and
// -journal files, and begins an empty one in its place, saying so on stderr; nothing is deleted. Off
// (the default), a damaged file is refused.
void MoveDamagedFilesAside(bool on);

// What failed of the file at path, with what SQLite last said on db: "the audit log /d/audit.db cannot
// be written: disk I/O error".
std::string Failure(const OwnFile& file, const std::string& path, const char* what, sqlite3* db);

// "" while the file at path is still the one opened; else why nothing more may be committed to the
// open file: "the state file /d/state.db was deleted while rx4host ran" (or "replaced").
std::string ReplacedSinceOpen(const std::string& path, const OwnFile& file, const FileId& opened);

}  // namespace sim
