#pragma once
// What the simulated nodes keep over a restart of the host, as a real node keeps its configuration:
// every stored NV value, by node and NV index, in an SQLite file. Live values are not kept. Nodes are
// written from more than one thread; the store takes one at a time.
//
// A node's values are kept under its key, a text that stays when the site renames it or moves it in the
// list. Files from before keys kept them by the node's position in the site; UseSite moves them, once,
// to the keys of the nodes at those positions.
//
// A value and the audit entry of the write that set it are kept in one commit: the entry goes into
// the file's outbox in the value's transaction and, once that is committed, into the audit log (a
// file of its own). An entry the log does not get (a crash between the two) is handed over at the
// next start, before anything else; the log keeps an entry once however often it is handed over.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_node.h"
#include "sim/sqlite_file.h"

namespace sim {

// The state file's kind; the host keeps its users in the same file (shell::UserStore).
inline constexpr OwnFile kStateFile{"the state file", "a state file", 0x52583453};  // "RX4S"

// A write's entry for the audit log, kept in the state file in the same commit as the value, until the
// log has it.
struct KeptWrite {
    std::string ref;   // unique to the entry: an entry handed over twice is logged once
    std::string node;  // the node's key
    int index = 0;
    Bytes value;
    std::string who;
    std::int64_t time = 0;  // ms since 1970 (UTC)
    std::optional<Bytes> before;
};
// Takes entries into the audit log, all or none; false when it could not.
using Journal = std::function<bool(const std::vector<KeptWrite>&)>;

class StateStore {
  public:
    // Opens (creating when needed) the file; null with error naming the file when it cannot be used.
    static std::unique_ptr<StateStore> Open(const std::string& path, std::string& error);
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // The values kept for a node; nullopt, with error naming the file and why, when they cannot be read.
    std::optional<std::map<int, Bytes>> Load(const std::string& node, std::string& error);
    // Keeps a value; false (with the reason in LastError) when the file cannot be written.
    bool Save(const std::string& node, int index, const Bytes& value);
    const std::string& LastError() const { return error_; }
    // The last Save failed because the disk or the file is full.
    bool LastErrorIsFull() const { return full_; }

    // $XDG_DATA_HOME/rx4/state.db, else ~/.local/share/rx4/state.db.
    static std::string DefaultPath();

    // Gives node the values kept for it, and keeps every stored value written to it from now on; a
    // write that cannot be kept fails, and so does every write once the file at the path is no longer
    // the one opened. False, with error, when the kept values cannot be read: the node must not run on
    // its factory settings in their place.
    bool Attach(const std::string& key, SimNode& node, std::string& error);

    // The keys of the site's nodes, in the site's order. A file that keeps values by position moves
    // them to these keys in one transaction (values at a position the site does not have to "#n"); a
    // file keyed already stays as it is. False (with the reason in LastError) when it cannot.
    bool UseSite(const std::vector<std::string>& keys);
    // Every node the file keeps values for, by key, whether the site has it or not.
    struct KeptNode {
        std::string key;
        int values = 0;
        bool byPosition = false;  // kept by position ("#n"): a file UseSite has not moved yet
    };
    // Nullopt (with the reason in LastError) when the file cannot be read.
    std::optional<std::vector<KeptNode>> List();

    // From now on a stored value written with a record is kept together with its audit entry, in one
    // commit, and the entry is then handed to journal. First hands it the entries that a run which
    // ended between the two left in the file. False (with the reason in LastError) when the journal
    // did not take them: they stay in the file and go with the next write's entry.
    bool UseJournal(Journal journal);

  private:
    StateStore() = default;
    // With the mutex held: keeps a value and, given a record, its entry, in one transaction.
    bool SaveLocked(const std::string& node, int index, const Bytes& value, WriteRecord* record = nullptr);
    // With the mutex held: hands the journal the entries it has not had yet.
    bool DeliverLocked();
    // With the mutex held: a statement that changes the file; false with error_ set when it fails.
    bool Change(std::string_view sql, const std::function<void(sqlite::Statement&)>& bind = {});
    // With the mutex held: drops the outbox's entries that the journal has.
    bool DropDelivered();
    // With the mutex held: rolls back the open transaction, if any; error_ stays the failure's.
    void Rollback();
    // Why the file cannot be read, as SQLite said it last.
    std::string ReadError() const;

    std::mutex mutex_;
    sqlite::Connection db_;
    std::string path_;
    FileId opened_;  // the file opened at path_
    std::string error_;
    bool full_ = false;
    Journal journal_;
    std::int64_t delivered_ = 0;  // the outbox's entries up to this one are in the journal
    bool purge_ = false;          // and they are still in the outbox
    bool byPosition_ = false;     // a file from before keys, not yet moved to them
};

}  // namespace sim
