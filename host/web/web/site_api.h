#pragma once
// The site's API: configuration backup, restore and compare, applying a configuration to many nodes as a
// job, the audit log, trends and weeks. Its node transactions and queries run on the site's bounded pool of
// workers, so that the UI thread (and the plug-in's sheet on it) never waits for them; a request whose work
// the pool cannot queue is answered 503 with Retry-After. Its routes are rows of the table of web/routes.h,
// and README.md gives their answers:
//
//   GET  /api/nodes/{id}/config            a backup of the node's stored settings
//   PUT  /api/nodes/{id}/config            restore a backup:
//   {"success":..,"nvs":[{"index","name","result"}]};
//                                          409 while the node's property sheet is open
//   POST /api/nodes/{id}/compare           the node against a backup (the body)
//   GET  /api/compare?a={id}&b={id}        two nodes
//   POST /api/apply                        {"backup":{..}, "nodes":[ids], "nvs":[indices] | "groups":[..],
//                                           "parallel":n} -> {"job":id}; 409 while a named node's sheet is
//                                          open; a node whose sheet opens before the job reaches it is
//                                          skipped
//   GET  /api/jobs/{id}, DELETE            a job's progress and results; DELETE cancels it (409 once it has
//                                          finished); the last kKeptJobs finished jobs are kept
//   GET  /api/log?node=&nv=&op=&who=&since=&before=&failures=1&limit=&format=csv   the audit log, newest
//                                          first, in pages of at most 10,000 (X-Next-Before names the
//                                          before= of the next page)
//   GET  /api/nodes/{id}/trend?from=&to=&format=csv   a node's samples (site ms; default the last day)
//   GET  /api/nodes/{id}/week              the node's two calendars as it runs them, its status and clock
//   GET  /api/activity                     {"transactions": n}: node transactions under way right now
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    static HttpResult AuditLog(const Services& s, const Call& c);
    static HttpResult Trend(const Services& s, const Call& c);
    static HttpResult Week(const Services& s, const Call& c);
    static HttpResult Activity(const Services& s, const Call& c);

    // Whether a job of that id is kept.
    bool HasJob(int id);
    // Queues work on the pool, or answers 503 at once.
    void Run(const char* what, const std::function<void(HttpResult)>& reply, std::function<void()> work);

    // Finished jobs kept for GET /api/jobs/{id}; older ones are dropped.
    static constexpr std::size_t kKeptJobs = 100;

    struct ApplyJob;

  private:
    HttpResult StartApply(const std::string& body);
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
