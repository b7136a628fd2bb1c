#pragma once
// The backups the host keeps: each a node's configuration document (the JSON of shell::BackupJson) with
// its name, the site's time it was taken, who took it and a note, in an SQLite file of its own beside the
// audit log. Backups are kept by the node's key, as the audit log keeps its entries, so that they stay
// with the node when the site is reordered. Thread-safe: the site's workers add, list and read them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/result.h"
#include "sim/sqlite_file.h"

namespace shell {

struct StoredBackup {
    std::int64_t id = 0;
    std::string nodeKey;  // the node's lasting identity (SiteNode::Key)
    std::string name;
    std::int64_t time = 0;  // the site's time it was taken, ms since 1970
    std::string user;       // who took it
    std::string note;
    std::string document;  // the configuration as JSON text; empty in a listing
};

struct BackupFilter {
    std::optional<std::string> nodeKey;
    std::string nameContains;          // "": any name; else a part of it, letter case aside
    std::optional<std::int64_t> from;  // taken at or after (ms since 1970)
    std::optional<std::int64_t> to;    // taken at or before
    int limit = 500;
};

class BackupStore {
  public:
    // Opens (creating when needed) the file; the reason naming the file when it cannot be used.
    static sim::Result<std::unique_ptr<BackupStore>> Open(const std::string& path);
    BackupStore(const BackupStore&) = delete;
    BackupStore& operator=(const BackupStore&) = delete;

    // Keeps a backup; its id, or why it could not be kept.
    sim::Result<std::int64_t> Add(const StoredBackup& backup);
    // The matching backups, newest first, at most filter.limit, without their documents.
    sim::Result<std::vector<StoredBackup>> List(const BackupFilter& filter);
    // One backup with its document; nullopt when there is none of that id.
    sim::Result<std::optional<StoredBackup>> Get(std::int64_t id);
    // False when there was none of that id.
    sim::Result<bool> Delete(std::int64_t id);

    // The most a listing holds.
    static constexpr int kMaxList = 10000;

  private:
    BackupStore() = default;
    // Whether the file at the path is still the one opened: a backup committed to another would be lost.
    sim::Result<bool> Writable();
    std::string Failure(const char* what) const;

    std::mutex mutex_;
    sqlite::Connection db_;
    std::string path_;
    sim::FileId opened_;
};

}  // namespace shell
