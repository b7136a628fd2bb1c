#pragma once
// The web side of rx4host put together: the server on its network thread, the view on the UI thread and
// the site's workers. Connections and messages are posted to the UI loop as tasks; an API request is
// answered where its row of the route table (web/routes.h) says; the view's frames go back through the
// server's thread-safe Send.
#include <memory>
#include <string>

#include "shell/host_app.h"
#include "shell/sampler.h"
#include "web/routes.h"
#include "web/server.h"
#include "web/site_api.h"
#include "web/view.h"
#include "web/worker_pool.h"

namespace web {

class WebHost {
  public:
    WebHost(shell::HostApp& app, ServerOptions options);
    ~WebHost();
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    // Listens, makes the view the Display and starts the sampling; false with error when it cannot listen.
    bool Start(std::string& error);
    unsigned short Port() const;
    // Runs the UI loop until SIGINT or SIGTERM, then stops the server.
    void Run();

  private:
    shell::HostApp& app_;
    WebView view_;
    std::unique_ptr<WebServer> server_;
    // The site's work: backup, restore, compare, apply, the audit log, trends and weeks, and the trends'
    // sampling (when the host keeps trends), as tasks on the site's pool of workers. The sampling stops
    // first, the pool ends before the API whose tasks it runs.
    std::unique_ptr<SiteApi> site_;
    std::unique_ptr<WorkerPool> pool_;
    Services services_;
    std::unique_ptr<shell::Sampler> sampler_;
};

}  // namespace web
