#include "web/server.h"

#include <poll.h>

#include <array>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "shell/input.h"
#include "web/access.h"
#include "web/gzip.h"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Each digit carries 4 random bits, so the 32 digits make 128. The modulo favours no digit,
// because 16 divides the range of random_device evenly.
std::string RandomToken() {
    std::random_device rd;
    static const char* digits = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 32; ++i) t += digits[rd() % 16];
    return t;
}

namespace {

// The page holds no data: it loads its script and style from here and talks only to this server.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Calls f for each item of the comma-separated lists in every header of that name.
template <class F>
void ForEachListed(const http::request<http::string_body>& req, http::field field, F f) {
    // A header may be repeated, and its lists are read as one. "a, b,,c" gives a, b, an empty item
    // and c; the items are views into req and must not outlive it.
    for (auto [it, end] = req.equal_range(field); it != end; ++it) {
        std::string_view list = it->value();
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
            while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
            f(item);
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
}

// Make forbids browsers to guess a type, so a script or style whose ending is missing here would
// be refused by them.
std::string ContentType(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".woff2")) return "font/woff2";
    if (name.ends_with(".woff")) return "font/woff";
    if (name.ends_with(".ttf")) return "font/ttf";
    return "application/octet-stream";
}

// A completion handler that logs what f throws instead of letting it end the network thread.
template <class F>
auto Guarded(const char* what, F f) {
    // Mutable, so that f may move its captures out when it runs. After a throw the rest of f is
    // skipped, including any next read or write it would have started.
    return [what, f = std::move(f)](auto&&... args) mutable {
        try {
            f(std::forward<decltype(args)>(args)...);
        } catch (const std::exception& e) {
            std::cerr << "rx4host: " << what << ": " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "rx4host: " << what << ": unknown exception" << std::endl;
        }
    };
}

}  // namespace

class WsSession;

// The io_context, with a way to destroy the handlers that are still pending when its thread has ended:
// they own sessions, which own the server.
struct NetContext : asio::io_context {
    using asio::io_context::io_context;
    // The context belongs to Impl, its handlers own sessions, and those own Impl: a ring that
    // would never be freed by itself. Destroying the handlers breaks it; no thread may be running
    // the context by then.
    void DestroyPending() { shutdown(); }
};

struct WebServer::Impl : std::enable_shared_from_this<WebServer::Impl> {
    ServerOptions options;
    ServerHandlers handlers;
    // One thread runs the context, so handlers never overlap and need no locks or strands. It is
    // declared ahead of the acceptor, timer and signal set, which are built on it and must be
    // destroyed before it.
    NetContext ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::steady_timer acceptPause{ioc};
    // From construction on, these signals no longer end the process; they wait here until Start
    // asks for them.
    asio::signal_set signals{ioc, SIGINT, SIGTERM};
    std::thread thread;
    unsigned short port = 0;
    // Counted up for each upgrade and not reused, so a late Send to a browser that has left cannot
    // reach another one. A failed handshake leaves a gap.
    ClientId nextClient = 1;
    // Holds browsers whose handshake is done, until Closed erases them. The pointers are weak so
    // that the map does not keep a dead connection open.
    std::map<ClientId, std::weak_ptr<WsSession>> sessions;
    std::size_t connections = 0;  // sessions alive, HTTP and WebSocket
    bool acceptFailing = false;   // the last accept failed; logged once until one succeeds
    bool refusing = false;        // the last connection was refused; logged once until one is taken

    std::optional<Access> access;  // set once listening, when the port is known

    std::optional<Access::Signed> Authorise(const http::request<http::string_body>& req,
                                            std::string_view query) const {
        std::vector<std::string_view> offered;
        ForEachListed(req, http::field::sec_websocket_protocol,
                      [&](std::string_view p) { offered.push_back(p); });
        return access->Authorise(req[http::field::authorization], query, offered);
    }
    void Accept();
    void Refuse(tcp::socket& socket);
};

class WsSession : public std::enable_shared_from_this<WsSession> {
  public:
    WsSession(std::shared_ptr<WebServer::Impl> server, tcp::socket socket, ClientId id, Access::Signed who)
        : server_(std::move(server)), ws_(std::move(socket)), id_(id), who_(std::move(who)) {
        ++server_->connections;
    }
    ~WsSession() { --server_->connections; }

    void Run(http::request<http::string_body> request) {
        bool speaksProtocol = false;
        ForEachListed(request, http::field::sec_websocket_protocol,
                      [&](std::string_view p) { speaksProtocol = speaksProtocol || p == kProtocol; });
        if (speaksProtocol) {
            ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
                res.set(http::field::sec_websocket_protocol, kProtocol);
            }));
        }
        ws_.read_message_max(kMaxMessage);
        // Frames of the window model repeat the same field names over and over: compressed, a sheet's
        // windows take a fraction of the bytes. Small frames go as they are; a small window keeps the
        // memory per browser low. The quickest level: the snapshot of a 10,000-node site (1.2 MB) deflates
        // in a third of the time it takes at the usual level 6, to 61 kB instead of 49 kB.
        websocket::permessage_deflate deflate;
        deflate.server_enable = true;
        deflate.server_max_window_bits = 12;
        deflate.compLevel = 1;
        deflate.memLevel = 4;
        deflate.msg_size_threshold = 128;
        ws_.set_option(deflate);
        beast::get_lowest_layer(ws_).expires_never();  // the websocket's own timeouts apply
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = server_->options.requestTimeout;
        timeout.idle_timeout = server_->options.socketIdleTimeout;
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.async_accept(request,
                         Guarded("WebSocket accept", [self = shared_from_this()](beast::error_code ec) {
                             if (ec) return;
                             self->server_->sessions[self->id_] = self;
                             self->open_ = true;
                             self->server_->handlers.opened(self->id_, self->who_.user);
                             self->Read();
                         }));
    }

    // Queues a text, or lets it replace a waiting one of the same key, so that a slow browser gets
    // the newest state and not every step towards it. With A on the wire and s and t waiting, a
    // new s takes the old one's place ahead of t. An empty key never merges.
    void Enqueue(std::string text, std::string key) {
        if (closing_) return;
        if (!key.empty()) {
            // The first queued entry may already be on the wire: merge only into later ones.
            for (std::size_t i = writing_ ? 1 : 0; i < queue_.size(); ++i) {
                if (queue_[i].first == key) {
                    // The old size is part of the sum, so the subtraction cannot wrap: 500 bytes
                    // with a text of 100 replaced by one of 40 make 440.
                    queuedBytes_ = queuedBytes_ - queue_[i].second.size() + text.size();
                    queue_[i].second = std::move(text);
                    return Bound();
                }
            }
        }
        queuedBytes_ += text.size();
        queue_.emplace_back(std::move(key), std::move(text));
        if (!writing_) return Write();
        Bound();
    }

    // Starts the closing handshake once, and only for an announced client. The pending read then
    // ends with an error and calls Closed; until then closing_ keeps new texts out and stops Write
    // from going on to the next.
    void Close() {
        if (closing_ || !open_) return;
        closing_ = true;
        ws_.async_close(websocket::close_code::going_away,
                        Guarded("WebSocket close", [self = shared_from_this()](beast::error_code) {}));
    }

  private:
    // The socket's user is no longer one: it is closed with a policy violation, the page's cue to stop.
    void SignedOut() {
        closing_ = true;
        ws_.async_close(
            {websocket::close_code::policy_error, "signed out"},
            Guarded("WebSocket close", [self = shared_from_this()](beast::error_code) { self->Closed(); }));
    }

    // A browser whose texts pile up beyond the limits is dropped; one large text alone is not.
    void Bound() {
        const ServerOptions& o = server_->options;
        // With a limit of 1000 bytes, a text of 5000 on its own passes; a second one of 10 makes
        // two queued texts of 5010 bytes together, and the browser is dropped.
        if (queue_.size() < 2 || (queuedBytes_ <= o.maxQueuedBytes && queue_.size() <= o.maxQueuedMessages))
            return;
        std::cerr << "rx4host: browser " << id_ << " fell behind by " << queue_.size() << " messages ("
                  << queuedBytes_ << " bytes): disconnected" << std::endl;
        // Set before the socket closes, so that neither Enqueue nor the end of the running write
        // starts another one.
        closing_ = true;
        // The text on the wire stays until its write ends; the rest can go now.
        queue_.erase(queue_.begin() + 1, queue_.end());
        queuedBytes_ = queue_.front().second.size();
        // Makes the pending read fail, which leads to Closed and so tells the handlers that the
        // client is gone.
        beast::get_lowest_layer(ws_).close();
    }

    void Read() {
        ws_.async_read(
            buffer_,
            Guarded("WebSocket read", [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->Closed();
                if (!self->ws_.got_text()) {
                    self->buffer_.consume(self->buffer_.size());
                    self->Enqueue(R"({"type":"error","message":"only text messages are understood"})", {});
                } else {
                    std::string text = beast::buffers_to_string(self->buffer_.data());
                    self->buffer_.consume(self->buffer_.size());
                    // The token is looked up again: a user removed since the socket opened is heard no more.
                    std::optional<shell::User> user = self->server_->access->UserOf(self->who_.token);
                    if (!user && !self->closing_) return self->SignedOut();
                    // A socket already closing drops the message and reads on to its close.
                    if (!user) return self->Read();
                    self->server_->handlers.message(self->id_, std::move(*user), std::move(text));
                }
                self->Read();
            }));
    }

    // Sends the front of the queue. The stream allows one write at a time, which writing_ ensures,
    // and the text stays queued until the write ends because the buffer only points to it.
    void Write() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(
            asio::buffer(queue_.front().second),
            Guarded("WebSocket write", [self = shared_from_this()](beast::error_code ec, std::size_t) {
                // Taken off before the pop, while the size can still be read.
                self->queuedBytes_ -= self->queue_.front().second.size();
                self->queue_.pop_front();
                self->writing_ = false;
                // A failed write is not reported here: the read on the same connection fails as
                // well and calls Closed, so the client is reported gone in one place.
                if (ec) return;
                if (!self->queue_.empty() && !self->closing_) self->Write();
            }));
    }

    void Closed() {
        // Reports the end once, and only to handlers that were told of the opening. The client
        // leaves the map first, so a Send made from closed finds no one.
        if (!open_) return;
        open_ = false;
        server_->sessions.erase(id_);
        server_->handlers.closed(id_);
    }

    std::shared_ptr<WebServer::Impl> server_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    ClientId id_;
    Access::Signed who_;  // the user and the token the socket was opened with
    // While writing_ is set, the front entry is on the wire and must not be changed, moved or
    // removed.
    std::deque<std::pair<std::string, std::string>> queue_;  // key, text
    // The sum of all text sizes in queue_, with the one on the wire; every change of the queue has
    // to keep it in step.
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool open_ = false;
    // Never reset: a session that has begun to close takes no more texts.
    bool closing_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(std::shared_ptr<WebServer::Impl> server, tcp::socket socket)
        : server_(std::move(server)), stream_(std::move(socket)) {
        ++server_->connections;
    }
    ~HttpSession() { --server_->connections; }

    void Read() {
        // A parser takes a single message, so each request gets a new one. buffer_ stays, as it
        // may already hold the start of the next request.
        parser_.emplace();
        parser_->body_limit(kMaxRequestBody);
        parser_->header_limit(16 * 1024);
        // Also the time a kept-alive connection may sit idle.
        stream_.expires_after(server_->options.requestTimeout);
        http::async_read(
            stream_, buffer_, *parser_,
            Guarded("HTTP request", [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (!ec) {
                    // Guarded alone would only log the exception and let the connection drop; here
                    // the peer still gets an answer.
                    try {
                        return self->Handle(self->parser_->release());
                    } catch (const std::exception& e) {
                        std::cerr << "rx4host: HTTP request: " << e.what() << std::endl;
                        return self->Reply(self->Plain(500, "internal error"), false);
                    }
                }
                // The rest of the body is unread and would be taken for the next request, so the
                // connection is not kept.
                if (ec == http::error::body_limit) {
                    return self->Reply(self->Plain(413, "request body too large"), false);
                }
                if (ec == http::error::header_limit) {
                    return self->Reply(self->Plain(431, "request header too large"), false);
                }
                // Anything else the parser rejects is malformed; a closed or silent peer
                // gets no answer.
                const bool malformed =
                    ec.category() == http::make_error_code(http::error::bad_target).category() &&
                    ec != http::error::end_of_stream && ec != http::error::partial_message;
                // bad_target only stands for the category that all HTTP parser errors share.
                // Socket errors and timeouts belong to other categories, so they end the session
                // here without an answer.
                if (malformed) return self->Reply(self->Plain(400, "malformed request"), false);
            }));
    }

  private:
    using Response = http::response<http::string_body>;

    Response Plain(int status, const std::string& message) const {
        const HttpResult r = Error(status, message);
        return Make(r.status, r.body, r.contentType);
    }
    static Response Make(int status, std::string body, const std::string& type) {
        Response res{static_cast<http::status>(status), 11};
        res.set(http::field::content_type, type);
        res.set(http::field::cache_control, "no-store");
        res.set("Content-Security-Policy", kContentSecurityPolicy);
        res.set("X-Content-Type-Options", "nosniff");
        res.set("X-Frame-Options", "DENY");
        res.set("Referrer-Policy", "no-referrer");
        res.body() = std::move(body);
        // Derives Content-Length from the body, so the body must be final here. That is why an API
        // answer is compressed before Make, while its headers can still be added afterwards.
        res.prepare_payload();
        return res;
    }

    void Handle(http::request<http::string_body> req) {
        const std::string_view target = req.target();
        const bool keepAlive = req.keep_alive();
        // Only origin-form ("/path?query") is served; "*", absolute URLs and bare queries are not.
        if (!target.starts_with('/')) {
            return Reply(Plain(400, "a request target is a path that begins with /"), false);
        }
        const std::size_t q = target.find('?');
        const std::string path(target.substr(0, q));
        const std::string query(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));

        if (!server_->access->HostAllowed(req[http::field::host])) {
            return Reply(Plain(403, "this server does not answer for host \"" +
                                        shell::Echo(req[http::field::host]) + "\""),
                         false);
        }
        const std::string_view origin = req[http::field::origin];
        if (!origin.empty() && !server_->access->OriginAllowed(origin)) {
            return Reply(Plain(403, "requests from origin \"" + shell::Echo(origin) + "\" are not allowed"),
                         false);
        }
        // The page and its assets hold no data; what does needs the token.
        const bool upgrade = websocket::is_upgrade(req);
        const bool api = path.starts_with("/api/");
        std::optional<Access::Signed> who;
        if (upgrade || api) who = server_->Authorise(req, query);
        if ((upgrade || api) && !who) {
            return Reply(Plain(401, "missing or wrong token: open the address that rx4host printed"),
                         keepAlive);
        }

        if (upgrade) {
            if (path != "/ws") return Reply(Plain(404, "no WebSocket at " + shell::Echo(path)), false);
            if (origin.empty()) return Reply(Plain(403, "a WebSocket needs an Origin"), false);
            auto ws = std::make_shared<WsSession>(server_, stream_.release_socket(), server_->nextClient++,
                                                  std::move(*who));
            ws->Run(std::move(req));
            return;
        }
        if (api) {
            auto self = shared_from_this();
            closed_ = std::make_shared<std::atomic<bool>>(false);
            WatchForClose();
            const bool gzip = AcceptsGzip(req[http::field::accept_encoding]);
            server_->handlers.api(
                {std::string(req.method_string()), path, req.body(), query, closed_, std::move(who->user)},
                [self, keepAlive, gzip](HttpResult r) {
                    // Compressed here, on the thread that made the answer, not on the network thread.
                    r.headers.emplace_back("Vary", "Accept-Encoding");
                    const bool text = r.contentType.starts_with("application/json") ||
                                      r.contentType.starts_with("text/csv");
                    if (gzip && text && r.body.size() >= kGzipFrom) {
                        if (std::string packed = Gzip(r.body); !packed.empty()) {
                            r.body = std::move(packed);
                            r.headers.emplace_back("Content-Encoding", "gzip");
                        }
                    }
                    asio::post(self->stream_.get_executor(),
                               Guarded("HTTP reply", [self, keepAlive, r = std::move(r)]() mutable {
                                   self->StopWatching();
                                   Response res = Make(r.status, std::move(r.body), r.contentType);
                                   for (const auto& [name, value] : r.headers) res.set(name, value);
                                   self->Reply(std::move(res), keepAlive);
                               }));
                });
            return;
        }
        if (req.method() != http::verb::get) return Reply(Plain(405, "only GET is served here"), keepAlive);
        if (path == "/favicon.ico") return Reply(Make(204, {}, "image/x-icon"), keepAlive);
        const std::string name = path == "/" ? "index.html" : path.substr(1);
        const std::string_view asset = name.find('/') == std::string::npos ? Asset(name) : std::string_view();
        if (asset.empty()) return Reply(Plain(404, "not found: " + shell::Echo(path)), keepAlive);
        Reply(Make(200, std::string(asset), ContentType(name)), keepAlive);
    }

    void Reply(Response res, bool keepAlive) {
        res.keep_alive(keepAlive);
        // async_write keeps only a reference to the response, so the handler shares ownership of
        // it until the write is done.
        auto sp = std::make_shared<Response>(std::move(res));
        // The time set in Read may have run out while the request was worked on, so the answer
        // gets its own.
        stream_.expires_after(server_->options.requestTimeout);
        http::async_write(stream_, *sp,
                          Guarded("HTTP reply", [self = shared_from_this(), sp, keepAlive](
                                                    beast::error_code ec, std::size_t) {
                              if (ec) return;
                              if (keepAlive) return self->Read();
                              beast::error_code ignored;
                              // Only the sending side is closed: the peer sees the end of the
                              // answer, while Drain can still read.
                              self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                              self->Drain();
                          }));
    }

    // While a request is worked on, the connection is looked at now and then without reading from it:
    // once the peer has closed it (or it failed), the request's closed flag is set. Nothing is read, so a
    // pipelined request waits for the next read.
    void WatchForClose() {
        watch_.expires_after(std::chrono::milliseconds(200));
        watch_.async_wait(
            Guarded("HTTP watch", [self = shared_from_this(), closed = closed_](beast::error_code ec) {
                // A timer that had already fired when StopWatching cancelled it arrives without an
                // error. Its flag then differs from closed_, which is null or belongs to a newer
                // request.
                if (ec || closed != self->closed_) return;  // answered meanwhile
                pollfd p{self->stream_.socket().native_handle(), POLLRDHUP, 0};
                // A timeout of 0 asks without waiting, so the network thread is not held up. A
                // peer that has closed only its sending side counts as gone too.
                if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                    *closed = true;
                    return;
                }
                self->WatchForClose();
            }));
    }
    void StopWatching() {
        closed_ = nullptr;
        watch_.cancel();
    }

    // Reads what the peer still sends until it closes, so that closing does not reset the connection
    // and take the answer with it.
    void Drain() {
        // The time limit set in Reply goes on running, so a peer that keeps sending does not hold
        // the session beyond it.
        stream_.async_read_some(
            asio::buffer(drain_),
            Guarded("HTTP close", [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (!ec) self->Drain();
            }));
    }

    std::shared_ptr<WebServer::Impl> server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::array<char, 512> drain_{};
    // Built from the executor of stream_, so it has to be declared after it.
    asio::steady_timer watch_{stream_.get_executor()};
    std::shared_ptr<std::atomic<bool>> closed_;  // of the request being worked on
};

// Keeps one accept pending; each outcome starts the next, at once or after the pause, except when
// the acceptor has been closed.
void WebServer::Impl::Accept() {
    acceptor.async_accept(
        Guarded("accept", [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;  // closed
            if (ec == asio::error::connection_aborted) return self->Accept();
            if (ec) {
                // Out of descriptors or buffers: the listener stays, and accepting resumes after a pause.
                if (!self->acceptFailing) {
                    std::cerr << "rx4host: cannot accept connections (" << ec.message() << "); trying again"
                              << std::endl;
                }
                self->acceptFailing = true;
                // Without the pause an accept that fails at once would be repeated at once, and
                // the thread would spin.
                self->acceptPause.expires_after(std::chrono::milliseconds(100));
                self->acceptPause.async_wait(Guarded("accept", [self](beast::error_code e) {
                    if (!e) self->Accept();
                }));
                return;
            }
            self->acceptFailing = false;
            // At the limit connections are still accepted, so that the peer hears 503 instead of
            // waiting in the backlog. With a limit of 2, the third is refused while two sessions
            // live.
            if (self->connections >= self->options.maxConnections) {
                self->Refuse(socket);
            } else {
                self->refusing = false;
                // Small messages go out at once: without this, Nagle and delayed acknowledgements hold them
                // ~40 ms.
                socket.set_option(tcp::no_delay(true), ec);
                std::make_shared<HttpSession>(self, std::move(socket))->Read();
            }
            self->Accept();
        }));
}

// Answers 503 as far as the socket takes it without waiting, and closes.
void WebServer::Impl::Refuse(tcp::socket& socket) {
    if (!refusing) {
        std::cerr << "rx4host: " << connections << " connections open; refusing more" << std::endl;
    }
    refusing = true;
    static const std::string kBusy = [] {
        const std::string body = Error(503, "too many connections").body;
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
               "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }();
    beast::error_code ec;
    socket.non_blocking(true, ec);
    // The socket does not block, so a peer that takes nothing cannot hold up the network thread;
    // what does not fit is dropped, and errors are ignored.
    if (!ec) socket.write_some(asio::buffer(kBusy), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    socket.close(ec);
}

WebServer::WebServer(ServerOptions options, ServerHandlers handlers) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    impl_->handlers = std::move(handlers);
}

WebServer::~WebServer() {
    Stop();
}

bool WebServer::Start(std::string& error) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(impl_->options.address, ec);
    if (ec) {
        error = "not an IP address: " + impl_->options.address;
        return false;
    }
    const tcp::endpoint endpoint(address, impl_->options.port);
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + impl_->options.address + ":" + std::to_string(impl_->options.port) +
                ": " + ec.message();
        return false;
    }
    impl_->port = acceptor.local_endpoint().port();
    impl_->access.emplace(address.to_string(), impl_->port, impl_->options.token, impl_->options.owner,
                          impl_->options.users);
    impl_->Accept();
    impl_->signals.async_wait(Guarded("signal", [impl = impl_](beast::error_code e, int) {
        if (!e && impl->handlers.stopRequested) impl->handlers.stopRequested();
    }));
    impl_->thread = std::thread([impl = impl_] {
        // Handlers catch what they throw; this is the last line.
        for (;;) {
            try {
                impl->ioc.run();
                return;
            } catch (const std::exception& e) {
                std::cerr << "rx4host: network thread: " << e.what() << std::endl;
            }
        }
    });
    return true;
}

unsigned short WebServer::Port() const {
    return impl_->port;
}

// May be called from any thread. The client is looked up later, on the network thread, and a text
// for one that has left by then is dropped silently.
void WebServer::Send(ClientId client, std::string text, std::string key) {
    asio::post(impl_->ioc, Guarded("send", [impl = impl_, client, text = std::move(text),
                                            key = std::move(key)]() mutable {
                   auto it = impl->sessions.find(client);
                   if (it == impl->sessions.end()) return;
                   if (auto s = it->second.lock()) s->Enqueue(std::move(text), std::move(key));
               }));
}

void WebServer::Stop() {
    // Covers a server that never started and a second call, such as the destructor's after an
    // explicit Stop.
    if (!impl_->thread.joinable()) return;
    asio::post(impl_->ioc, Guarded("stop", [impl = impl_] {
                   beast::error_code ec;
                   impl->acceptor.close(ec);
                   impl->acceptPause.cancel();
                   impl->signals.cancel(ec);
                   for (auto& [id, weak] : impl->sessions) {
                       // Close only begins the closing; entries are erased by later handlers, so
                       // the map does not change under this loop.
                       if (auto s = weak.lock()) s->Close();
                   }
               }));
    // Close frames go out; then the loop stops whatever is still open.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    impl_->ioc.stop();
    impl_->thread.join();
    // Only after the join, as the handlers and the sessions they own must not be destroyed while
    // the thread could still run them.
    impl_->ioc.DestroyPending();
}

}  // namespace web
