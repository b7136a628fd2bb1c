#pragma once
// HTTP and WebSocket on a network thread of its own. Every request and the WebSocket upgrade need the
// run's token (the cookie that opening the page with ?token= sets, a Bearer header or a ?token= query);
// the Host header must name this server and a browser's Origin must be this server's own. Handlers run
// on the network thread and must hand their work to the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "web/api.h"

namespace web {

using ClientId = std::uint64_t;

struct ServerOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 0;  // 0 picks a free port
    std::string token;
};

struct ApiRequest {
    std::string method, path, body;
};

struct ServerHandlers {
    // reply may be called from any thread, once.
    std::function<void(ApiRequest, std::function<void(HttpResult)> reply)> api;
    std::function<void(ClientId)> opened;
    std::function<void(ClientId, std::string)> message;
    std::function<void(ClientId)> closed;
    // SIGINT or SIGTERM arrived.
    std::function<void()> stopRequested;
};

// Limits on what a peer may send.
constexpr std::size_t kMaxRequestBody = 64 * 1024;
constexpr std::size_t kMaxMessage = 64 * 1024;

class WebServer {
public:
    WebServer(ServerOptions options, ServerHandlers handlers);
    ~WebServer();

    // Binds and starts the network thread; false with error when it cannot listen.
    bool Start(std::string& error);
    unsigned short Port() const;
    // Thread-safe: queues a text for one browser. Queued texts with the same non-empty key are merged.
    void Send(ClientId client, std::string text, std::string key);
    // Closes the listener and every connection and joins the network thread.
    void Stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// A random token of 32 hex digits.
std::string RandomToken();
// The asset of that file name, or an empty view.
std::string_view Asset(std::string_view name);

}  // namespace web
