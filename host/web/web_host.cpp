#include "web/web_host.h"

#include <thread>

#include "ui/loop.h"
#include "web/routes.h"

namespace web {

WebHost::WebHost(shell::HostApp& app, ServerOptions options)
    : app_(app), view_(app, [this](ClientId c, std::string text, std::string key) {
          server_->Send(c, std::move(text), std::move(key));
      }) {
    ui::EventLoop& loop = ui::Loop();
    // The page hears of what the site's workers changed (a node's last write) on the UI thread.
    pool_ = std::make_unique<WorkerPool>(WorkerPool::ThreadsFor(std::thread::hardware_concurrency()),
                                         WorkerPool::kDefaultQueueLimit);
    site_ = std::make_unique<SiteApi>(
        app, [this, &loop] { loop.Post([this] { view_.NodesChanged(); }); }, *pool_);
    // Every /api/ request goes through the route table, which answers it where its row says: on the network
    // thread, on the site's workers, or as a task on the UI thread, after which the page hears of what
    // the diagnostics changed.
    services_ = {&app, site_.get(), [this, &loop](std::function<void()> task) {
                     loop.Post([this, task = std::move(task)] {
                         task();
                         view_.NodesChanged();
                     });
                 }};
    ServerHandlers handlers;
    handlers.api = [this](ApiRequest r, std::function<void(HttpResult)> reply) {
        Dispatch(services_, std::move(r), std::move(reply));
    };
    handlers.opened = [this, &loop](ClientId c, shell::User user) {
        loop.Post([this, c, user = std::move(user)] { view_.ClientConnected(c, user); });
    };
    handlers.message = [this, &loop](ClientId c, shell::User user, std::string text) {
        loop.Post([this, c, user = std::move(user), text = std::move(text)] {
            view_.ClientMessage(c, user, text);
        });
    };
    handlers.closed = [this, &loop](ClientId c) { loop.Post([this, c] { view_.ClientDisconnected(c); }); };
    handlers.stopRequested = [&loop] { loop.Quit(); };
    server_ = std::make_unique<WebServer>(std::move(options), std::move(handlers));
}

WebHost::~WebHost() {
    sampler_.reset();
    server_->Stop();
    // The jobs stop before their next NV; the pool runs what is queued and joins its workers.
    site_->CancelJobs();
    pool_.reset();
    if (ui::GetDisplay() == &view_) ui::SetDisplay(nullptr);
}

bool WebHost::Start(std::string& error) {
    if (!server_->Start(error)) return false;
    ui::SetDisplay(&view_);
    if (app_.Trends() != nullptr && app_.SampleInterval() > 0) {
        // A node's clock that moved reaches the node list on the UI thread; nothing else of a sample does.
        sampler_ = std::make_unique<shell::Sampler>(
            shell::Sampler::Targets(app_), *app_.Trends(), app_.Clock(), app_.SampleInterval(),
            app_.ClockOffsets(), [this] { ui::Loop().Post([this] { view_.NodesChanged(); }); }, *pool_,
            shell::Steady(), &app_.Sampling(), app_.SampleParallel());
        sampler_->Start();
    }
    return true;
}

unsigned short WebHost::Port() const {
    return server_->Port();
}

void WebHost::Run() {
    ui::Loop().RunUntil([] { return false; });
    server_->Stop();
}

}  // namespace web
