#pragma once
// The site's API: configuration backup, restore and compare, applying a configuration to many nodes as a
// job, setting the chosen nodes' clocks, the audit log, trends and weeks. Its node transactions and queries
// run on the site's executor (in the host the bounded pool of workers), so that the UI thread (and the
// plug-in's sheet on it) never waits for them; a request whose work cannot be queued is answered 503 with
// Retry-After. Its routes are the Part::Site rows of the table in web/routes.cpp; README.md gives their
// answers.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "shell/config.h"
#include "shell/host_app.h"
#include "shell/site_work.h"
#include "web/routes.h"
#include "web/server.h"

namespace web {

class SiteApi {
  public:
    // changed is called (on the executor) when a node's state that the page shows may have changed. The
    // API's work runs on executor, which must run or drop what it holds of it before the API ends.
    SiteApi(shell::HostApp& app, std::function<void()> changed, shell::Executor& executor);
    // Cancels the jobs.
    ~SiteApi();
    // Asks every job to stop before its next NV.
    void CancelJobs();

    // True when the path is one of this API's; then Handle answers it through the route table, calling
    // reply once, from some thread.
    bool Handles(const ApiRequest& r) const;
    void Handle(ApiRequest r, std::function<void(HttpResult)> reply);

    // The handlers of its routes (web/routes.cpp).
    static HttpResult Backup(const Services& s, const Call& c);
    static HttpResult Restore(const Services& s, const Call& c);
    static HttpResult CompareWithBackup(const Services& s, const Call& c);
    static HttpResult CompareNodes(const Services& s, const Call& c);
    static HttpResult Apply(const Services& s, const Call& c);
    static HttpResult Job(const Services& s, const Call& c);
    static HttpResult Retry(const Services& s, const Call& c);
    static HttpResult AuditLog(const Services& s, const Call& c);
    static HttpResult Trend(const Services& s, const Call& c);
    static HttpResult Week(const Services& s, const Call& c);
    static HttpResult Activity(const Services& s, const Call& c);
    // The settings a table of values per node may set (GET /api/apply/fields).
    static HttpResult Fields(const Services& s, const Call& c);
    static HttpResult SyncClocks(const Services& s, const Call& c);

    // Who the audit log says set a clock through SyncClocks.
    static constexpr const char* kSync = "sync";
    static HttpResult Jobs(const Services& s, const Call& c);
    // The kept backups' routes (backup_api.cpp).
    static HttpResult ListBackups(const Services& s, const Call& c);
    static HttpResult BackUpNode(const Services& s, const Call& c);
    static HttpResult BackUpSite(const Services& s, const Call& c);
    static HttpResult StoredBackup(const Services& s, const Call& c);
    static HttpResult RestoreBackup(const Services& s, const Call& c);
    static HttpResult Preview(const Services& s, const Call& c);
    static HttpResult Undo(const Services& s, const Call& c);

    // Whether a job of that id is kept.
    bool HasJob(int id);
    // Queues work on the pool, or answers 503 at once.
    void Run(const char* what, const std::function<void(HttpResult)>& reply, std::function<void()> work);

    // Finished jobs kept for GET /api/jobs/{id}; older ones are dropped.
    static constexpr std::size_t kKeptJobs = 100;

    struct ApplyJob;

  private:
    // A job of a backup's NVs for the nodes named, of a table's values for each of its nodes, or both.
    HttpResult StartApply(const std::string& body, const std::string& who);
    // Reads an apply's request into the job (its values, each node's own, nodes and parallel); 200 when it
    // is sound. A preview reads its request the same way.
    HttpResult CheckApply(const std::string& body, ApplyJob& job);
    // The NVs of the backup that the apply's "nvs" or "groups" pick; false with the answer when they
    // pick none or name what is not there.
    static bool BackupValues(const nlohmann::json& j, const shell::Backup& backup,
                             std::map<int, sim::Bytes>& out, HttpResult& error);
    // The values of a table for each of its nodes; false with the answer when a row is refused.
    bool TableValues(const nlohmann::json& table, std::map<int, std::map<int, sim::Bytes>>& out,
                     HttpResult& error);
    // A new job of a finished one's NVs, for those of its nodes it did not write and verify.
    HttpResult RetryJob(int id, const std::string& who);
    // Registers the job and queues its chains of steps; what names it in a 503.
    HttpResult Launch(const std::shared_ptr<ApplyJob>& job, const char* what);
    // Writes the values to the node, verified, as a finished job of its own; answers the report and the job.
    HttpResult RestoreNode(shell::HostNode& node, const std::map<int, sim::Bytes>& values,
                           const std::string& who);
    // One node's step of an undo (with the node held) and of a backup of the site (backup_api.cpp).
    void UndoStep(ApplyJob& job, int node);
    void BackupStep(ApplyJob& job, int node);
    // Tells the job an undo undid that the undo has ended.
    void UndoFinished(const ApplyJob& undo);
    HttpResult StartUndo(int id, const std::string& body, const std::string& who);
    HttpResult StartSiteBackup(const std::string& body, const std::string& who);
    std::shared_ptr<ApplyJob> FindJob(int id);
    nlohmann::json JobJson(ApplyJob& job, bool withNodes);
    // Writes the job's next node, and queues the step after it.
    void ApplyStep(const std::shared_ptr<ApplyJob>& job);
    void Finished(const std::shared_ptr<ApplyJob>& job);
    HttpResult JobRoute(int id, const std::string& method);
    HttpResult LogRoute(const Call& r);
    HttpResult TrendRoute(shell::HostNode& node, const Query& query);

    shell::HostApp& app_;
    std::function<void()> changed_;
    std::mutex mutex_;
    std::map<int, std::shared_ptr<ApplyJob>> jobs_;
    int nextJob_ = 1;
    shell::Executor& executor_;
};

}  // namespace web
