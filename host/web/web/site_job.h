#pragma once
// A job of the site's API: an apply, a restore, an undo or a backup of the site, node by node, as
// GET /api/jobs/{job} answers it.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/config.h"
#include "web/site_api.h"

namespace web {

struct SiteApi::ApplyJob {
    int id = 0;
    // What the job does to each node: "apply" and "restore" write values, "undo" writes back what another
    // job's writes found, "backup" keeps each node's configuration in the host's backups.
    std::string kind = "apply";
    std::int64_t time = 0;   // the site's time it began
    int undoOf = 0;          // the job an undo undoes
    int undoneBy = 0;        // the undo that undid the last of this job's nodes, once one has
    int undoing = 0;         // the undo of this job under way, if one is (-1: being queued)
    std::set<int> undone;    // the nodes an undo has written back and verified
    bool force = false;      // an undo that writes back what changed since
    std::string name, note;  // a backup's
    std::vector<int> nodes;
    std::map<int, sim::Bytes> values;              // what every node of the job gets
    std::map<int, std::map<int, sim::Bytes>> own;  // what each node gets of its own, by node
    int parallel = 1;
    int retryOf = 0;  // the job whose failed nodes this one writes again, or 0
    // Whom the job works for, as its node transactions and a kept backup's user name it: "anna via apply".
    std::string who;
    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> next{0};  // the next node to take
    std::atomic<int> running{0};       // chains of steps still going, at most parallel
    std::atomic<bool> finished{false};
    std::mutex mutex;
    // Where a node of the job is; the answer gives it as text.
    enum class Step { Waiting, Running, Done };
    static constexpr const char* kStepNames[] = {"waiting", "running", "done"};
    struct NodeState {
        Step step = Step::Waiting;
        std::size_t done = 0;   // NVs dealt with
        std::size_t total = 0;  // NVs to deal with
        shell::WriteReport report;
        bool skipped = false;     // left alone: its sheet was open when the job reached it
        bool failed = false;      // of an undo or a backup: refused or failed, as result says
        std::string result;       // what became of the node, when the report does not say it all
        std::int64_t backup = 0;  // of a backup: the id it is kept under
    };
    std::map<int, NodeState> state;
    std::map<int, std::vector<std::string>> refs;  // an undo's: the audit entries of the writes it undoes

    // The values the job writes to node: the shared ones and its own.
    std::map<int, sim::Bytes> ValuesOf(int node) const {
        std::map<int, sim::Bytes> out = values;
        if (const auto it = own.find(node); it != own.end()) {
            for (const auto& [index, value] : it->second) out[index] = value;
        }
        return out;
    }
};

}  // namespace web
