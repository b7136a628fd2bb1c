#pragma once
// The audit log: every NV read and write made to any node, whoever made it (the plug-in, a restore, an
// apply, the diagnostics API, the host's sampling), kept in an SQLite file over restarts. The log keeps
// the newest entries up to a limit. Two kinds of read come without end: the host's own sampling reads
// ("sampling"), by the hundred a minute, and the plug-in's reads ("plug-in", op "read"), several a second
// while a sheet is open, for the timers of its tabs. Each of the two is kept apart, bounded by a count of
// its own, so that they never push out anyone else's entries (every write among them), and the log's
// default view leaves them out. Thread-safe: node transactions run on the UI thread and on worker threads.
//
// Entries are kept by the node's key (see SiteNode), so that they stay with the node when the site is
// reordered; the log answers them with the node's present id.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/audit_sink.h"
#include "sim/sim_node.h"
#include "sim/sqlite_file.h"

namespace shell {

struct AuditQuery {
    std::optional<int> node, nv;
    std::string op;  // "" for any
    // "": all but the host's sampling and the plug-in's reads; "all": every entry; else that one's
    std::string who;
    std::string user;                    // "" for anyone's; else that user's entries
    std::optional<std::int64_t> since;   // entries at or after this time (ms since 1970)
    std::optional<std::int64_t> until;   // entries at or before this time (ms since 1970)
    std::optional<std::int64_t> before;  // entries older than this one (by id): the next page
    std::optional<std::int64_t> after;   // entries newer than this one (by id)
    // Entries made at or after siteFrom and at or before siteTo, in the site's time (ms since 1970); an
    // entry whose site time is not known matches neither.
    std::optional<std::int64_t> siteFrom, siteTo;
    bool failuresOnly = false;
    int limit = 500;
};

// A page of the log, newest first; more when older entries match too (the next page is before the last
// entry's id).
struct AuditPage {
    std::vector<AuditEntry> entries;
    bool more = false;
    std::string error;  // why the entries could not be read (then there are none), or ""
};

class AuditLog final : public AuditSink {
  public:
    // Opens (creating when needed) the file; null with error naming the file when it cannot be used.
    // samplingLimit bounds the entries of the host's sampling, plugInReadLimit the plug-in's reads, and
    // limit all the others, every write among them.
    static std::unique_ptr<AuditLog> Open(const std::string& path, std::string& error,
                                          std::size_t limit = kDefaultLimit,
                                          std::size_t samplingLimit = kDefaultSamplingLimit,
                                          std::size_t plugInReadLimit = kDefaultPlugInReadLimit);
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    // The keys of the site's nodes, by id. A log from before keys moves its entries, once, in one
    // transaction, to the key of the node at each entry's id (an id the site does not have to "#n").
    // False (and said on stderr) when it cannot.
    bool UseSite(std::vector<std::string> keys);
    // How an entry's time (ms since 1970 of this machine's clock) reads in the site's time, or nothing
    // when that is not known (an entry of an earlier run). Set once at start, before any entry is added.
    using SiteTimeOf = std::function<std::optional<std::int64_t>(std::int64_t)>;
    void UseSiteTime(SiteTimeOf siteTimeOf);

    // Adds an entry; its time is now when it has none. A failure to keep it goes to stderr: the node's
    // transaction has happened either way. Nothing is added once the file at the path is no longer the
    // one opened (deleted or replaced): it would be gone at the next start.
    void Add(AuditEntry entry) override;
    // Adds entries in one transaction, as Add does each, all or none; false (and said on stderr) when
    // they could not be kept. An entry with the ref of one the log has is left out.
    bool AddBatch(std::vector<AuditEntry> entries) override;
    // The matching entries, newest first, at most q.limit. They are read on a connection of the reader's
    // own, in one read transaction, so that writers go on meanwhile. stop is asked between rows; when it
    // answers true, the page ends there (its reader has gone).
    AuditPage Page(const AuditQuery& q, const std::function<bool()>& stop = {});
    // The entries kept under these references (Channel::Write gives them), in the order of the log; a
    // reference the log does not have (trimmed, or never kept) has no entry. None, with error naming the
    // file and why, when they cannot be read.
    std::vector<AuditEntry> ByRefs(const std::vector<std::string>& refs, std::string& error);
    // The entries of one page; none, with error naming the file and why, when they cannot be read.
    std::vector<AuditEntry> Query(const AuditQuery& q, std::string& error);
    // Entries as CSV lines, with the header line first when asked.
    static std::string Csv(const std::vector<AuditEntry>& entries, bool header = true);

    static constexpr std::size_t kDefaultLimit = 200000;
    static constexpr std::size_t kDefaultSamplingLimit = 10000;
    // About two hours of a sheet open with every tab visited (7 reads a second).
    static constexpr std::size_t kDefaultPlugInReadLimit = 50000;
    // The most entries a page holds.
    static constexpr int kMaxPage = 10000;
    // Who the host's sampling reads are made by.
    static constexpr const char* kSampling = "sampling";
    // The NV of the sampler's entry of one node's round, which no NV of a node has: its length is how
    // many NVs the round read of the node, its result 0 when it read them all, else the NV whose read
    // failed (the node was asked no more).
    static constexpr int kSamplingRound = 0;
    // Who the plug-in's reads and writes are made by.
    static constexpr const char* kPlugIn = "plug-in";
    // Who the host's sampling finds an alarm changed as: a read of the alarm's NV, with the value the
    // sampling read before.
    static constexpr const char* kAlarm = "alarm";

  private:
    // The kinds of entry that are bounded apart.
    enum Kind { kOthers, kSamplingReads, kPlugInReads, kKinds };
    static Kind KindOf(const AuditEntry& e);

    AuditLog() = default;
    // With the mutex held.
    bool Insert(AuditEntry& e);
    void Trim();
    // Whether the file at the path is still the one opened; says on stderr when that changes.
    bool StillOpen();
    // A node's key and back. The site is set once at start, before any reader, so readers need no lock.
    std::string KeyOf(int node) const;
    int NodeOf(const std::string& key) const;  // 0: not a node of the site
    // The entry of a row of kColumns.
    AuditEntry EntryOf(sqlite::Statement& row) const;

    std::mutex mutex_;
    sqlite::Connection db_;
    sqlite::Statement insert_;  // goes before db_
    std::string path_;
    sim::FileId opened_;  // the file opened at path_
    std::string lost_;    // why entries are not kept, while the file at path_ is another
    std::array<std::size_t, kKinds> limit_{kDefaultLimit, kDefaultSamplingLimit, kDefaultPlugInReadLimit};
    std::array<std::size_t, kKinds> sinceTrim_{};  // entries of each kind added since it was trimmed
    std::vector<std::string> keys_;                // by node id, from 1
    std::unordered_map<std::string, int> nodeOf_;  // node id by key
    SiteTimeOf siteTimeOf_;
};

// A time as ISO 8601 UTC with milliseconds: "2026-12-16T03:04:05.000Z".
std::string IsoTime(std::int64_t ms);

// A CSV field as the log's CSV writes one: quoted when it holds a comma, a quote, a blank or a line break,
// and, when a spreadsheet would take it for a formula, quoted with a blank before it so that it runs
// nothing.
std::string CsvField(const std::string& s);

}  // namespace shell
