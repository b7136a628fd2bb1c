// rx4host: starts the simulated network with one RX4_2c node, loads the plug-in module for it, and serves
// the host page, whose address it prints on its first line.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "clock/pcclock.h"
#include "shell/host_app.h"
#include "ui/loop.h"
#include "web/server.h"
#include "web/view.h"

namespace {

const char* const kUsage =
    "usage: rx4host [serve] [--port N] [--token T] [--offer both|reader|writer|none] [--address A] [--module PATH]\n"
    "              [--pc-time \"YYYY-MM-DD HH:MM:SS\"]\n"
    "  --port N     listen on port N (0, the default, picks a free port)\n"
    "  --token T    the access token (default: a new random one each run)\n"
    "  --offer X    which node-access interfaces the client site offers (default: both)\n"
    "  --address A  the address to listen on (default: 127.0.0.1)\n"
    "  --module P   the plug-in module to load (default: the one built with this host)\n"
    "  --pc-time T  start the PC clock at local date and time T and let it run on from there\n";

int Fail(const std::string& message) {
    std::cerr << "rx4host: " << message << "\n";
    return 2;
}

bool TokenIsSafe(const std::string& t) {
    if (t.empty() || t.size() > 128) return false;
    for (char c : t) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != '~') return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "serve") args.erase(args.begin());
    web::ServerOptions server;
    shell::HostOptions host;
    host.modulePath = RX4_DEFAULT_MODULE;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (i + 1 >= args.size() || !a.starts_with("--")) return Fail("unexpected argument \"" + a + "\"\n" + kUsage);
        const std::string& v = args[++i];
        if (a == "--port") {
            unsigned port = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            if (ec != std::errc() || p != v.data() + v.size() || port > 65535) return Fail("not a port: \"" + v + "\"");
            server.port = static_cast<unsigned short>(port);
        } else if (a == "--token") {
            if (!TokenIsSafe(v)) return Fail("a token is 1 to 128 letters, digits or - _ . ~");
            server.token = v;
        } else if (a == "--offer") {
            if (!shell::ParseOffer(v, host.offer)) return Fail("--offer takes both, reader, writer or none");
        } else if (a == "--address") {
            server.address = v;
        } else if (a == "--pc-time") {
            std::tm start{};
            if (!pcclock::ParseDateTime(v, start)) return Fail("--pc-time takes a date and time as \"YYYY-MM-DD HH:MM:SS\", not \"" + v + "\"");
            pcclock::RunFrom(start);
        } else if (a == "--module") {
            host.modulePath = v;
        } else {
            return Fail("unknown option \"" + a + "\"\n" + kUsage);
        }
    }
    if (server.token.empty()) server.token = web::RandomToken();

    shell::HostApp app(host);
    for (const shell::HostNode& n : app.Nodes()) {
        if (n.control == nullptr) std::cerr << "rx4host: node " << n.id << ": " << n.plugInProblem << "\n";
    }

    ui::EventLoop& loop = ui::Loop();
    std::unique_ptr<web::WebServer> srv;
    web::WebView view(app, [&srv](web::ClientId c, std::string text, std::string key) {
        srv->Send(c, std::move(text), std::move(key));
    });
    web::ServerHandlers handlers;
    handlers.api = [&app, &loop](web::ApiRequest r, std::function<void(web::HttpResult)> reply) {
        loop.Post([&app, r = std::move(r), reply = std::move(reply)] { reply(web::HandleApi(app, r.method, r.path, r.body)); });
    };
    handlers.opened = [&](web::ClientId c) { loop.Post([&view, c] { view.ClientConnected(c); }); };
    handlers.message = [&](web::ClientId c, std::string text) {
        loop.Post([&view, c, text = std::move(text)] { view.ClientMessage(c, text); });
    };
    handlers.closed = [&](web::ClientId c) { loop.Post([&view, c] { view.ClientDisconnected(c); }); };
    handlers.stopRequested = [&loop] { loop.Quit(); };
    srv = std::make_unique<web::WebServer>(server, handlers);

    std::string error;
    if (!srv->Start(error)) return Fail(error);
    ui::SetDisplay(&view);
    const std::string shownHost = server.address.find(':') != std::string::npos ? "[" + server.address + "]" : server.address;
    std::cout << "http://" << shownHost << ":" << srv->Port() << "/?token=" << server.token << std::endl;

    loop.RunUntil([] { return false; });
    srv->Stop();
    ui::SetDisplay(nullptr);
    return 0;
}
