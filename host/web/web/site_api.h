#pragma once
// The site's API, whose node transactions run on worker threads so that the UI thread (and the
// plug-in's sheet on it) never waits for them: configuration backup, restore and compare, applying a
// configuration to many nodes as a job, and the audit log.
//
//   GET  /api/nodes/{id}/config            a backup of the node's stored settings
//   PUT  /api/nodes/{id}/config            restore a backup: {"success":..,"nvs":[{"index","name","result"}]}
//   POST /api/nodes/{id}/compare           the node against a backup (the body)
//   GET  /api/compare?a={id}&b={id}        two nodes
//   POST /api/apply                        {"backup":{..}, "nodes":[ids], "nvs":[indices] | "groups":[..],
//                                           "parallel":n} -> {"job":id}
//   GET  /api/jobs/{id}, DELETE            a job's progress and results; DELETE cancels it
//   GET  /api/log?node=&nv=&op=&who=&since=&failures=1&limit=&format=csv   the audit log, newest first;
//                                          without who, all but the host's sampling reads; who=sampling
//                                          those only, who=all everything, who=X one kind
//   GET  /api/nodes/{id}/trend?from=&to=&format=csv   a node's samples (site ms; default the last day):
//                                          {"node","interval","speed","now","from","to","columns":[..],
//                                           "data":[[times],[column values]..]}, null where unread
//   GET  /api/nodes/{id}/week              the node's two calendars as it runs them, its status and clock
//                                          (shell/week.h), read through its channel
//   GET  /api/activity                     {"transactions": n}: node transactions under way right now
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/host_app.h"
#include "web/server.h"

namespace web {

class SiteApi {
  public:
    // changed is called (on a worker thread) when a node's state that the page shows may have changed.
    SiteApi(shell::HostApp& app, std::function<void()> changed);
    // Cancels the jobs and waits for every worker.
    ~SiteApi();

    // True when the path is one of this API's; then reply is called once, from some thread.
    bool Handles(const ApiRequest& r) const;
    void Handle(ApiRequest r, std::function<void(HttpResult)> reply);

    struct Job;

  private:
    void Spawn(std::function<void()> work);
    HttpResult StartApply(const std::string& body);
    HttpResult JobRoute(int id, const std::string& method);
    HttpResult LogRoute(const std::string& query);
    HttpResult TrendRoute(shell::HostNode& node, const std::string& query);

    shell::HostApp& app_;
    std::function<void()> changed_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::vector<Worker> workers_;  // joined once done, when the next one starts, and at the end
    std::map<int, std::shared_ptr<Job>> jobs_;
    int nextJob_ = 1;
};

}  // namespace web
