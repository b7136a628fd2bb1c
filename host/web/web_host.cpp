#include "web/web_host.h"

#include "ui/loop.h"
#include "web/api.h"

namespace web {

WebHost::WebHost(shell::HostApp& app, ServerOptions options)
    : app_(app), view_(app, [this](ClientId c, std::string text, std::string key) {
          server_->Send(c, std::move(text), std::move(key));
      }) {
    ui::EventLoop& loop = ui::Loop();
    ServerHandlers handlers;
    handlers.api = [this, &loop, logs = TakeCallLogs(app)](ApiRequest r,
                                                           std::function<void(HttpResult)> reply) {
        if (auto page = ReadCallLog(logs, r.method, r.path, r.query)) return reply(std::move(*page));
        loop.Post([this, r = std::move(r), reply = std::move(reply)] {
            reply(HandleApi(app_, r.method, r.path, r.body, r.query));
        });
    };
    handlers.opened = [this, &loop](ClientId c) { loop.Post([this, c] { view_.ClientConnected(c); }); };
    handlers.message = [this, &loop](ClientId c, std::string text) {
        loop.Post([this, c, text = std::move(text)] { view_.ClientMessage(c, text); });
    };
    handlers.closed = [this, &loop](ClientId c) { loop.Post([this, c] { view_.ClientDisconnected(c); }); };
    handlers.stopRequested = [&loop] { loop.Quit(); };
    server_ = std::make_unique<WebServer>(std::move(options), std::move(handlers));
}

WebHost::~WebHost() {
    server_->Stop();
    if (ui::GetDisplay() == &view_) ui::SetDisplay(nullptr);
}

bool WebHost::Start(std::string& error) {
    if (!server_->Start(error)) return false;
    ui::SetDisplay(&view_);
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
