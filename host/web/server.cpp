#include "web/server.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <thread>

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

std::string RandomToken() {
    std::random_device rd;
    static const char* digits = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 32; ++i) t += digits[rd() % 16];
    return t;
}

namespace {

bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The value of name in a query string ("a=1&token=x"), if present.
std::string QueryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

std::string CookieValue(std::string_view cookies, std::string_view name) {
    while (!cookies.empty()) {
        const std::size_t semi = cookies.find(';');
        std::string_view c = cookies.substr(0, semi);
        while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
        const std::size_t eq = c.find('=');
        if (eq != std::string_view::npos && c.substr(0, eq) == name) return std::string(c.substr(eq + 1));
        if (semi == std::string_view::npos) break;
        cookies.remove_prefix(semi + 1);
    }
    return {};
}


std::string ContentType(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".ttf")) return "font/ttf";
    return "application/octet-stream";
}

}  // namespace

class WsSession;

struct WebServer::Impl : std::enable_shared_from_this<WebServer::Impl> {
    ServerOptions options;
    ServerHandlers handlers;
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::signal_set signals{ioc, SIGINT, SIGTERM};
    std::thread thread;
    unsigned short port = 0;
    ClientId nextClient = 1;
    std::map<ClientId, std::weak_ptr<WsSession>> sessions;

    // Cookies are not kept apart by port: each server names its own.
    std::string CookieName() const { return "rx4_token_" + std::to_string(port); }

    bool HostAllowed(std::string_view host) const {
        const std::string p = std::string(":").append(std::to_string(port));
        for (const std::string& name : {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"),
                                        options.address}) {
            if (host == name + p) return true;
        }
        return false;
    }
    bool OriginAllowed(std::string_view origin) const {
        return origin.starts_with("http://") && HostAllowed(origin.substr(7));
    }
    void Accept();
};

class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(std::shared_ptr<WebServer::Impl> server, tcp::socket socket, ClientId id)
        : server_(std::move(server)), ws_(std::move(socket)), id_(id) {}

    void Run(http::request<http::string_body> request) {
        ws_.read_message_max(kMaxMessage);
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        if (std::string_view(request[http::field::sec_websocket_protocol]).find("rx4") != std::string_view::npos) {
            ws_.set_option(websocket::stream_base::decorator(
                [](websocket::response_type& res) { res.set(http::field::sec_websocket_protocol, "rx4"); }));
        }
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->server_->sessions[self->id_] = self;
            self->open_ = true;
            self->server_->handlers.opened(self->id_);
            self->Read();
        });
    }

    void Enqueue(std::string text, std::string key) {
        if (closing_) return;
        if (!key.empty()) {
            // The first queued entry may already be on the wire: merge only into later ones.
            for (std::size_t i = writing_ ? 1 : 0; i < queue_.size(); ++i) {
                if (queue_[i].first == key) {
                    queue_[i].second = std::move(text);
                    return;
                }
            }
        }
        queue_.emplace_back(std::move(key), std::move(text));
        if (!writing_) Write();
    }

    void Close() {
        if (closing_ || !open_) return;
        closing_ = true;
        ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
    }

private:
    void Read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Closed();
            if (!self->ws_.got_text()) {
                self->buffer_.consume(self->buffer_.size());
                self->Enqueue(R"({"type":"error","message":"only text messages are understood"})", {});
            } else {
                self->server_->handlers.message(self->id_, beast::buffers_to_string(self->buffer_.data()));
                self->buffer_.consume(self->buffer_.size());
            }
            self->Read();
        });
    }

    void Write() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(asio::buffer(queue_.front().second), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->queue_.pop_front();
            self->writing_ = false;
            if (ec) return;
            if (!self->queue_.empty() && !self->closing_) self->Write();
        });
    }

    void Closed() {
        if (!open_) return;
        open_ = false;
        server_->sessions.erase(id_);
        server_->handlers.closed(id_);
    }

    std::shared_ptr<WebServer::Impl> server_;
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    ClientId id_;
    std::deque<std::pair<std::string, std::string>> queue_;  // key, text
    bool writing_ = false;
    bool open_ = false;
    bool closing_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(std::shared_ptr<WebServer::Impl> server, tcp::socket socket)
        : server_(std::move(server)), stream_(std::move(socket)) {}

    void Read() {
        parser_.emplace();
        parser_->body_limit(kMaxRequestBody);
        parser_->header_limit(16 * 1024);
        stream_.expires_after(std::chrono::seconds(60));
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec == http::error::body_limit) return self->Reply(self->Plain(413, "request body too large"), false);
            if (ec) return;
            self->Handle(self->parser_->release());
        });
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
        res.set("X-Content-Type-Options", "nosniff");
        res.body() = std::move(body);
        res.prepare_payload();
        return res;
    }

    void Handle(http::request<http::string_body> req) {
        const std::string target(req.target());
        const std::size_t q = target.find('?');
        const std::string path = target.substr(0, q);
        const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
        const bool keepAlive = req.keep_alive();

        if (!server_->HostAllowed(req[http::field::host])) {
            return Reply(Plain(403, "this server does not answer for host \"" + std::string(req[http::field::host]) + "\""), false);
        }
        const std::string_view origin = req[http::field::origin];
        if (!origin.empty() && !server_->OriginAllowed(origin)) {
            return Reply(Plain(403, "requests from origin \"" + std::string(origin) + "\" are not allowed"), false);
        }
        const std::string& token = server_->options.token;
        const std::string queryToken = QueryValue(query, "token");
        std::string bearer(req[http::field::authorization]);
        bearer = bearer.starts_with("Bearer ") ? bearer.substr(7) : std::string();
        std::string offered;
        for (std::string_view p : {std::string_view(req[http::field::sec_websocket_protocol])}) {
            const std::size_t at = p.find("token.");
            if (at != std::string_view::npos) offered = std::string(p.substr(at + 6, p.find(',', at) - at - 6));
        }
        const bool authorised = SameSecret(offered, token) || SameSecret(CookieValue(req[http::field::cookie], server_->CookieName()), token) ||
                                SameSecret(bearer, token) || SameSecret(queryToken, token);
        if (!authorised) return Reply(Plain(401, "missing or wrong token: open the address that rx4host printed"), keepAlive);

        if (websocket::is_upgrade(req)) {
            if (path != "/ws") return Reply(Plain(404, "no WebSocket at " + path), false);
            if (origin.empty()) return Reply(Plain(403, "a WebSocket needs an Origin"), false);
            auto ws = std::make_shared<WsSession>(server_, stream_.release_socket(), server_->nextClient++);
            ws->Run(std::move(req));
            return;
        }
        if (path.starts_with("/api/")) {
            auto self = shared_from_this();
            server_->handlers.api({std::string(req.method_string()), path, req.body()},
                                  [self, keepAlive](HttpResult r) {
                                      asio::post(self->stream_.get_executor(), [self, keepAlive, r = std::move(r)] {
                                          self->Reply(Make(r.status, r.body, r.contentType), keepAlive);
                                      });
                                  });
            return;
        }
        if (req.method() != http::verb::get) return Reply(Plain(405, "only GET is served here"), keepAlive);
        if (path == "/favicon.ico") return Reply(Make(204, {}, "image/x-icon"), keepAlive);
        const std::string name = path == "/" ? "index.html" : path.substr(1);
        const std::string_view asset = name.find('/') == std::string::npos ? Asset(name) : std::string_view();
        if (asset.empty()) return Reply(Plain(404, "not found: " + path), keepAlive);
        Response res = Make(200, std::string(asset), ContentType(name));
        if (SameSecret(queryToken, token)) {
            res.set(http::field::set_cookie, server_->CookieName() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
        }
        Reply(std::move(res), keepAlive);
    }

    void Reply(Response res, bool keepAlive) {
        res.keep_alive(keepAlive);
        auto sp = std::make_shared<Response>(std::move(res));
        http::async_write(stream_, *sp, [self = shared_from_this(), sp, keepAlive](beast::error_code ec, std::size_t) {
            if (ec || !keepAlive) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->Read();
        });
    }

    std::shared_ptr<WebServer::Impl> server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

void WebServer::Impl::Accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (ec) return;  // closed
        // Small messages go out at once: without this, Nagle and delayed acknowledgements hold them ~40 ms.
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<HttpSession>(self, std::move(socket))->Read();
        self->Accept();
    });
}

WebServer::WebServer(ServerOptions options, ServerHandlers handlers) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    impl_->handlers = std::move(handlers);
}

WebServer::~WebServer() { Stop(); }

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
        error = "cannot listen on " + impl_->options.address + ":" + std::to_string(impl_->options.port) + ": " +
                ec.message();
        return false;
    }
    impl_->port = acceptor.local_endpoint().port();
    impl_->Accept();
    impl_->signals.async_wait([impl = impl_](beast::error_code e, int) {
        if (!e && impl->handlers.stopRequested) impl->handlers.stopRequested();
    });
    impl_->thread = std::thread([impl = impl_] { impl->ioc.run(); });
    return true;
}

unsigned short WebServer::Port() const { return impl_->port; }

void WebServer::Send(ClientId client, std::string text, std::string key) {
    asio::post(impl_->ioc, [impl = impl_, client, text = std::move(text), key = std::move(key)]() mutable {
        auto it = impl->sessions.find(client);
        if (it == impl->sessions.end()) return;
        if (auto s = it->second.lock()) s->Enqueue(std::move(text), std::move(key));
    });
}

void WebServer::Stop() {
    if (!impl_->thread.joinable()) return;
    asio::post(impl_->ioc, [impl = impl_] {
        beast::error_code ec;
        impl->acceptor.close(ec);
        impl->signals.cancel(ec);
        for (auto& [id, weak] : impl->sessions) {
            if (auto s = weak.lock()) s->Close();
        }
    });
    // Close frames go out; then the loop stops whatever is still open.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    impl_->ioc.stop();
    impl_->thread.join();
}

}  // namespace web
