#pragma once
// HTTP and WebSocket on a network thread of its own. The page and its assets are served to anyone who
// names this server; every /api/ request and the WebSocket upgrade need a token (the run's or a named
// user's, web/access.h), as a Bearer
// header, a ?token= query or (for the WebSocket, whose headers a browser cannot set) the offered
// subprotocol "token.<token>". The Host header must name this server and a browser's Origin must be this
// server's own. Handlers run on the network thread and must hand their work to the UI thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/users.h"
#include "web/api.h"

namespace web {

using ClientId = std::uint64_t;

struct ServerOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 0;  // 0 picks a free port
    std::string token;
    // The run's token is this technician's: the person who started the host.
    std::string owner;
    // The named users, whose tokens are let in too; none: only the run's token.
    shell::UserStore* users = nullptr;
    // Open connections (HTTP and WebSocket together); those beyond are refused with 503 at once.
    std::size_t maxConnections = 256;
    // A connection that has not sent a complete request this long after it opened or after its last
    // answer is closed.
    std::chrono::milliseconds requestTimeout{15000};
    // A WebSocket is pinged after half this time without traffic and dropped after all of it.
    std::chrono::milliseconds socketIdleTimeout{30000};
    // Texts waiting for one browser; a browser that falls further behind is disconnected, and its page
    // reconnects and starts again from a fresh snapshot.
    std::size_t maxQueuedBytes = 4 * 1024 * 1024;
    std::size_t maxQueuedMessages = 4096;
};

struct ApiRequest {
    std::string method, path, body;
    std::string query;  // the target after '?', as sent
    // Set once the connection the request came on has closed, so that long work for it can stop; none
    // for a request that did not come over a connection.
    std::shared_ptr<const std::atomic<bool>> closed = nullptr;
    bool Gone() const { return closed != nullptr && closed->load(); }
    // Whose token the request carries; a request that did not come over a connection is the host's own.
    shell::User user = {};
};

struct ServerHandlers {
    // reply may be called from any thread, once.
    std::function<void(ApiRequest, std::function<void(HttpResult)> reply)> api;
    // A WebSocket opened by a user, and a message from it: each message is the user's whose token opened
    // the socket, looked up again as it arrives, so that a user removed meanwhile sends nothing more (the
    // socket is closed instead).
    std::function<void(ClientId, shell::User)> opened;
    std::function<void(ClientId, shell::User, std::string)> message;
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
