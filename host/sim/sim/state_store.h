#pragma once
// What the simulated nodes keep over a restart of the host, as a real node keeps its configuration:
// every stored NV value, by node and NV index, in an SQLite file. Live values are not kept.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_node.h"

struct sqlite3;

namespace sim {

class StateStore {
  public:
    // Opens (creating when needed) the file; null with error naming the file when it cannot be used.
    static std::unique_ptr<StateStore> Open(const std::string& path, std::string& error);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // The values kept for a node.
    std::map<int, Bytes> Load(int node);
    // Keeps a value; false (with the reason in LastError) when the file cannot be written.
    bool Save(int node, int index, const Bytes& value);
    const std::string& LastError() const { return error_; }
    // The last Save failed because the disk or the file is full.
    bool LastErrorIsFull() const { return full_; }

    // $XDG_DATA_HOME/rx4/state.db, else ~/.local/share/rx4/state.db.
    static std::string DefaultPath();

    // Gives node the values kept for it, and keeps every stored value written to it from now on; a
    // write that cannot be kept fails.
    void Attach(int nodeId, SimNode& node);

  private:
    StateStore() = default;
    sqlite3* db_ = nullptr;
    std::string path_;
    std::string error_;
    bool full_ = false;
};

}  // namespace sim
