#pragma once
// What the simulated nodes keep over a restart of the host, as a real node keeps its configuration:
// every stored NV value, by node and NV index, in an SQLite file. Live values are not kept. Nodes are
// written from more than one thread; the store takes one at a time.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_node.h"
#include "sim/sqlite_file.h"

struct sqlite3;

namespace sim {

class StateStore {
  public:
    // Opens (creating when needed) the file; null with error naming the file when it cannot be used.
    static std::unique_ptr<StateStore> Open(const std::string& path, std::string& error);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // The values kept for a node; nullopt, with error naming the file and why, when they cannot be read.
    std::optional<std::map<int, Bytes>> Load(int node, std::string& error);
    // Keeps a value; false (with the reason in LastError) when the file cannot be written.
    bool Save(int node, int index, const Bytes& value);
    const std::string& LastError() const { return error_; }
    // The last Save failed because the disk or the file is full.
    bool LastErrorIsFull() const { return full_; }

    // $XDG_DATA_HOME/rx4/state.db, else ~/.local/share/rx4/state.db.
    static std::string DefaultPath();

    // Gives node the values kept for it, and keeps every stored value written to it from now on; a
    // write that cannot be kept fails, and so does every write once the file at the path is no longer
    // the one opened. False, with error, when the kept values cannot be read: the node must not run on
    // its factory settings in their place.
    bool Attach(int nodeId, SimNode& node, std::string& error);

  private:
    StateStore() = default;
    bool SaveLocked(int node, int index, const Bytes& value);
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::string path_;
    FileId opened_;  // the file opened at path_
    std::string error_;
    bool full_ = false;
};

}  // namespace sim
