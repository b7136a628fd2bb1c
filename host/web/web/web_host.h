#pragma once
// The web side of rx4host put together: the server on its network thread and the view on the UI
// thread. They meet only through the UI loop: every request, connection and message is posted to it as
// a task (a node's call log excepted, which is read where the request arrives from the log's own
// locked store), and the view's frames go back through the server's thread-safe Send.
#include <memory>
#include <string>

#include "shell/host_app.h"
#include "shell/sampler.h"
#include "web/server.h"
#include "web/site_api.h"
#include "web/view.h"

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
    // Backup, restore, compare, apply, the audit log, trends and weeks, on the site's pool of workers; they
    // end first.
    std::unique_ptr<SiteApi> site_;
    // The trends' sampling on its own thread, when the host keeps trends; it stops first.
    std::unique_ptr<shell::Sampler> sampler_;
};

}  // namespace web
