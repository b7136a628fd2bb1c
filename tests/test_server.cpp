// The web server against hostile and broken peers: malformed requests, running out of descriptors,
// too many or silent connections, WebSocket clients that fall behind or die, IPv6 host names and the
// WebSocket's token. A real server on a loopback port, with stub handlers, and raw sockets as peers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/users.h"
#include "web/access.h"
#include "web/server.h"

using namespace std::chrono_literals;

namespace {

// Served::WithToken gives this to the servers under test, and kBearer and OpenSocket present it as
// clients. It stands above kBearer because that is built from it, and globals in one source file
// are initialised in the order they are defined.
const std::string kToken = "0123abcd";

// What the browsers did, as the server reported it.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<web::ClientId> opened, closed;
    std::vector<std::string> messages;  // "user: text"

    // Waits (at most a generous while, so that a fault fails rather than hangs) until pred holds.
    template <class Pred>
    bool WaitFor(Pred pred) {
        // pred runs with m held, so it may read the vectors directly but must not lock m itself.
        // The wait gives m up while it sleeps, which lets the handlers append. The result is
        // pred's last answer, so false means 20 seconds passed without it holding.
        std::unique_lock lock(m);
        return cv.wait_for(lock, 20s, [&] { return pred(*this); });
    }
};

web::ServerHandlers StubHandlers(std::shared_ptr<Events> ev) {
    web::ServerHandlers h;
    // Answers with the query string, so that a test sees the request arrived whole.
    h.api = [](web::ApiRequest r, std::function<void(web::HttpResult)> reply) {
        // /api/json: a JSON array of as many numbers as the query asks.
        if (r.path == "/api/json") {
            std::string body = "[0";
            for (int i = 1; i < std::stoi(r.query); ++i) {
                body += ',';
                body += std::to_string(i);
            }
            return reply({200, body + "]", "application/json"});
        }
        reply({200, r.query, "text/plain"});
    };
    h.opened = [ev](web::ClientId c, shell::User) {
        std::lock_guard lock(ev->m);
        ev->opened.push_back(c);
        ev->cv.notify_all();
    };
    h.message = [ev](web::ClientId, shell::User user, std::string text) {
        std::lock_guard lock(ev->m);
        ev->messages.push_back(user.name + ": " + text);
        ev->cv.notify_all();
    };
    h.closed = [ev](web::ClientId c) {
        std::lock_guard lock(ev->m);
        ev->closed.push_back(c);
        ev->cv.notify_all();
    };
    return h;
}

// A socket descriptor closed when it goes.
struct Fd {
    // -1 stands for no descriptor. 0 is a valid one, hence the >= 0 test in Reset.
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    // The source is left at -1, so one object closes the descriptor. Declaring the moves also
    // removes copying, and a std::vector<Fd> can still grow.
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        Reset();
        fd = std::exchange(o.fd, -1);
        return *this;
    }
    ~Fd() { Reset(); }
    void Reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// A connection to the server; reads give up after a generous while instead of hanging the test.
Fd Connect(unsigned short port, bool v6 = false, int receiveBuffer = 0) {
    // Failure shows as an Fd holding -1, both here and after a refused connect, so callers that
    // depend on the connection check fd.
    Fd s(socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0));
    if (s.fd < 0) return s;
    // After 20 seconds without data recv returns -1 with EAGAIN, which the readers below take as
    // an end or, in EndedByServer, as a connection still open.
    const timeval limit{20, 0};
    setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Set before connect, because TCP settles its window scaling during the handshake.
    if (receiveBuffer > 0) setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    int rc;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        rc = connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) s.Reset();
    return s;
}

// Loops because send may take just part of the data. An error ends it silently: the server may
// rightly have closed already, and the test finds that out from its next read. MSG_NOSIGNAL turns
// the SIGPIPE of such a closed connection into an ordinary error.
void SendAll(const Fd& s, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = send(s.fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The status line and headers of the next response, "" when the connection ended first.
std::string ReadHead(const Fd& s) {
    std::string head;
    char c;
    // Reads one byte at a time so that it stops exactly after the blank line. Whatever follows, a
    // body or WebSocket frames, stays in the socket for the next reader.
    while (!head.ends_with("\r\n\r\n")) {
        if (recv(s.fd, &c, 1, 0) != 1) return {};
        head += c;
    }
    return head;
}

// In "HTTP/1.1 200 OK" the code is the three characters from index 9. An empty head, which is what
// ReadHead gives for a connection that ended, becomes 0, a value no test expects from a server.
int Status(std::string_view head) {
    return head.size() > 12 ? std::stoi(std::string(head.substr(9, 3))) : 0;
}

// Status and body of the next response.
std::pair<int, std::string> ReadResponse(const Fd& s) {
    const std::string head = ReadHead(s);
    std::size_t length = 0;
    if (const std::size_t at = head.find("Content-Length: "); at != std::string::npos) {
        // 16 is the length of "Content-Length: ", and stoul stops at the carriage return after the
        // digits. Without the header the length stays 0 and the body is empty.
        length = std::stoul(head.substr(at + 16));
    }
    std::string body(length, '\0');
    // recv may return less than asked, so it goes on until the announced length is there. If the
    // connection ends early, the rest of body stays zero bytes and its size is unchanged.
    for (std::size_t got = 0; got < length;) {
        const ssize_t n = recv(s.fd, body.data() + got, length - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return {Status(head), body};
}

// True when the server ended the connection (reading everything it still sent), false when it stayed
// silent but open.
bool EndedByServer(const Fd& s, std::string* received = nullptr) {
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(s.fd, buf, sizeof buf, 0);
        // A reset counts as an end too: TCP sends one instead of an orderly close when, for
        // instance, the closing side still had unread data. The receive timeout has a different
        // errno and falls through to false.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        if (n < 0) return false;
        if (received) received->append(buf, static_cast<std::size_t>(n));
    }
}

// extra is whole header lines, each with its own \r\n, since the last \r\n here is the blank line
// that ends the head. The target goes in unchecked, so that malformed ones can be sent.
std::string Get(unsigned short port, std::string_view target, std::string_view extra = {}) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           std::string(extra) + "\r\n";
}

// Origin names the same host and port as Host, as a page from this server would send. extra
// carries the token and subprotocols, in the same form as for Get.
std::string Upgrade(unsigned short port, std::string_view extra) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    return "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
           std::string(extra) + "\r\n";
}

const std::string kBearer = "Authorization: Bearer " + kToken + "\r\n";

// A started server with stub handlers.
struct Served {
    // Declared before server because the constructor passes it to StubHandlers while initialising
    // server; members are initialised in order of declaration.
    std::shared_ptr<Events> events = std::make_shared<Events>();
    web::WebServer server;

    // A failed Start is kept in started rather than thrown, so a test can assert on it or, as the
    // IPv6 one does, skip. The error text is dropped.
    explicit Served(web::ServerOptions o = {}) : server(WithToken(std::move(o)), StubHandlers(events)) {
        std::string error;
        started = server.Start(error);
    }
    // Replaces whatever token the options held. Static, so that a test building its own WebServer
    // can use it without a Served.
    static web::ServerOptions WithToken(web::ServerOptions o) {
        o.token = kToken;
        return o;
    }
    unsigned short Port() const { return server.Port(); }
    // An API request on a new connection: its status and body.
    std::pair<int, std::string> Api(std::string_view target = "/api/x") {
        // The connection closes on return, so each call takes and gives back one place under
        // maxConnections.
        Fd s = Connect(Port());
        SendAll(s, Get(Port(), target, kBearer));
        return ReadResponse(s);
    }
    bool started = false;
};

// A WebSocket past its handshake, and the head of the server's answer.
struct Socket {
    Fd fd;
    std::string head;
};

// Offers the token as a subprotocol next to rx4. The status is left for the caller to check in
// head, and frames sent right after the handshake are still unread in fd.
Socket OpenSocket(Served& s, int receiveBuffer = 0) {
    Socket ws{Connect(s.Port(), false, receiveBuffer), {}};
    SendAll(ws.fd, Upgrade(s.Port(), "Sec-WebSocket-Protocol: rx4, token." + kToken + "\r\n"));
    ws.head = ReadHead(ws.fd);
    return ws;
}

}  // namespace

TEST(Server, MalformedTargetsGet400AndTheServerGoesOn) {
    Served s;
    ASSERT_TRUE(s.started);
    const std::string port = std::to_string(s.Port());
    // None of these starts with a slash: a bare query, nothing at all (two spaces in a row in the
    // request line), an asterisk, an absolute URL and a relative path. The valid request after
    // each one shows that the server survived it.
    for (const std::string& target :
         {"?token=" + kToken, std::string("?x"), std::string(""), std::string("*"),
          "http://127.0.0.1:" + port + "/api/x", std::string("api/x")}) {
        Fd c = Connect(s.Port());
        SendAll(c, Get(s.Port(), target, kBearer));
        EXPECT_EQ(ReadResponse(c).first, 400) << '"' << target << '"';
        EXPECT_EQ(s.Api("/api/x?page=2").first, 200) << "after \"" << target << '"';
    }
}

TEST(Server, ApiHandlersGetTheQuery) {
    Served s;
    ASSERT_TRUE(s.started);
    // The handler sees the query unchanged, including the token parameter.
    EXPECT_EQ(s.Api("/api/x?after=7&token=" + kToken).second, "after=7&token=" + kToken);
    EXPECT_EQ(s.Api("/api/x").second, "");
}

TEST(Server, BigJsonGoesGzippedToAClientThatAcceptsIt) {
    Served s;
    ASSERT_TRUE(s.started);
    // The accepted cases cover a plain list, mixed case with a weight, and the wildcard. The
    // refused ones cover a zero weight in two spellings, gzip not offered, and no header. The last
    // two offer gzip but get a plain answer: one is JSON of 21 bytes, the other is long but
    // text/plain.
    const struct {
        std::string target, acceptEncoding;
        bool gzipped;
    } cases[] = {
        {"/api/json?5000", "gzip, deflate, br", true},
        {"/api/json?5000", "br;q=1.0, GZip;q=0.5", true},
        {"/api/json?5000", "*", true},
        {"/api/json?5000", "gzip;q=0", false},
        {"/api/json?5000", "gzip; q=0.000", false},
        {"/api/json?5000", "deflate, br", false},
        {"/api/json?5000", "", false},
        {"/api/json?10", "gzip", false},
        {"/api/x?" + std::string(5000, 'a'), "gzip", false},
    };
    for (const auto& c : cases) {
        Fd f = Connect(s.Port());
        SendAll(
            f,
            Get(s.Port(), c.target,
                kBearer + (c.acceptEncoding.empty() ? "" : "Accept-Encoding: " + c.acceptEncoding + "\r\n")));
        const std::string head = ReadHead(f);
        std::size_t length = std::stoul(head.substr(head.find("Content-Length: ") + 16));
        std::string body(length, '\0');
        for (std::size_t got = 0; got < length;) {
            const ssize_t n = recv(f.fd, body.data() + got, length - got, 0);
            ASSERT_GT(n, 0);
            got += static_cast<std::size_t>(n);
        }
        // Expected on the plain answers as well: a cache has to know that the answer depends on
        // this header, whichever form it stored.
        EXPECT_NE(head.find("Vary: Accept-Encoding"), std::string::npos) << c.acceptEncoding;
        EXPECT_EQ(head.find("Content-Encoding: gzip") != std::string::npos, c.gzipped) << c.acceptEncoding;
        if (!c.gzipped) continue;
        // Unpacked, the same answer.
        z_stream z{};
        // 15 is the largest window, and adding 16 makes zlib expect a gzip wrapper instead of its
        // own. The zeroed z selects the default allocators.
        ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
        // 65536 bytes are ample for the 23891 of the 5000 numbers (18890 digits, 4999 commas, 2
        // brackets), so one inflate call with Z_FINISH can reach the end of the stream.
        std::string plain(1 << 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(body.data());
        z.avail_in = static_cast<uInt>(body.size());
        z.next_out = reinterpret_cast<Bytef*>(plain.data());
        z.avail_out = static_cast<uInt>(plain.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        plain.resize(z.total_out);
        inflateEnd(&z);
        EXPECT_LT(body.size(), plain.size() / 2);
        EXPECT_EQ(plain.substr(0, 8), "[0,1,2,3");
        EXPECT_EQ(plain.substr(plain.size() - 5), "4999]");
    }
}

// A request whose client hangs up is told so while it is worked on, so that long work for it can stop;
// one whose client waits is not, and the connection goes on to its next request.
TEST(Server, ARequestLearnsThatItsConnectionClosed) {
    // Keeps requests with their reply functions, so that the test decides when, and in what order,
    // they are answered.
    struct Pending {
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::pair<web::ApiRequest, std::function<void(web::HttpResult)>>> requests;
    };
    auto pending = std::make_shared<Pending>();
    auto events = std::make_shared<Events>();
    web::ServerHandlers h = StubHandlers(events);
    // Returns without replying, which leaves the request being worked on while its client hangs up
    // or waits.
    h.api = [pending](web::ApiRequest r, std::function<void(web::HttpResult)> reply) {
        std::lock_guard lock(pending->m);
        pending->requests.emplace_back(std::move(r), std::move(reply));
        pending->cv.notify_all();
    };
    web::WebServer server(Served::WithToken({}), h);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    // Runs pred with the mutex held, so the predicates below read requests without locking.
    const auto waitFor = [&](auto pred) {
        std::unique_lock lock(pending->m);
        return pending->cv.wait_for(lock, 20s, [&] { return pred(); });
    };

    Fd waiting = Connect(server.Port());
    SendAll(waiting, Get(server.Port(), "/api/waits", kBearer));
    Fd leaving = Connect(server.Port());
    SendAll(leaving, Get(server.Port(), "/api/leaves", kBearer));
    ASSERT_TRUE(waitFor([&] { return pending->requests.size() == 2; }));
    leaving.Reset();
    // Returns a copy made under the lock: a later request appended by the handler may move the
    // vector's elements, which would break a reference.
    const auto take = [&](std::size_t i) {
        std::lock_guard lock(pending->m);
        return pending->requests[i];
    };
    auto [first, firstReply] = take(0);
    auto [second, secondReply] = take(1);
    // The two requests come over separate connections and may arrive in either order, so the path
    // tells them apart.
    const web::ApiRequest& gone = first.path == "/api/leaves" ? first : second;
    const web::ApiRequest& stays = first.path == "/api/leaves" ? second : first;
    // Polls for up to 2000 times 10 ms, about 20 seconds, since the server notices the close in
    // its own time.
    for (int i = 0; i < 2000 && !gone.Gone(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone.Gone());
    EXPECT_FALSE(stays.Gone());
    // Both are answered, the one whose client has left too. Which text the waiting client gets
    // depends on the order of arrival, so just its status is compared.
    firstReply({200, "one", "text/plain"});
    secondReply({200, "two", "text/plain"});
    EXPECT_EQ(ReadResponse(waiting).first, 200);
    SendAll(waiting, Get(server.Port(), "/api/again", kBearer));
    ASSERT_TRUE(waitFor([&] { return pending->requests.size() == 3; })) << "the connection reads on";
    take(2).second({200, "three", "text/plain"});
    EXPECT_EQ(ReadResponse(waiting), (std::pair<int, std::string>{200, "three"}));
    // The kept replies hold their sessions, which hold the server's handlers, which hold pending.
    std::lock_guard lock(pending->m);
    pending->requests.clear();
}

// The server runs in a child whose descriptor limit the connections exhaust; once they close, it
// accepts again.
TEST(Server, AcceptingResumesAfterRunningOutOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs descriptors of its own (to report, to symbolize) and cannot run in
    // a process that has none left; the plain build runs this test.
    GTEST_SKIP() << "needs a process without a sanitizer runtime";
#endif
    // portPipe brings the child's port to the parent, errPipe its standard error, and holdPipe
    // keeps the child running until the parent closes its end.
    int portPipe[2], errPipe[2], holdPipe[2];
    ASSERT_EQ(pipe(portPipe), 0);
    ASSERT_EQ(pipe(errPipe), 0);
    ASSERT_EQ(pipe(holdPipe), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child must give up its own copy of the write end, or the read loop below would never
        // see the end of the pipe.
        close(holdPipe[1]);
        dup2(errPipe[1], STDERR_FILENO);
        // Applies to the child alone. Each accepted connection takes a descriptor there, so the
        // parent's 60 connections cannot all fit under 40.
        const rlimit few{40, 40};
        setrlimit(RLIMIT_NOFILE, &few);
        web::ServerOptions o;
        o.token = kToken;
        // Far above the descriptor limit, so that accept fails before the server's own cap refuses
        // anyone.
        o.maxConnections = 1000;
        web::WebServer server(o, StubHandlers(std::make_shared<Events>()));
        std::string error;
        // _exit ends the child without running the exit handlers and static destructors it
        // inherited from the test process.
        if (!server.Start(error)) _exit(2);
        const unsigned short port = server.Port();
        // Written before descriptors run out: UndefinedBehaviorSanitizer checks a stream's type the first
        // time through a pipe of its own.
        std::cerr << "listening on " << port << std::endl;
        if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(3);
        char c;
        // Blocks while the parent holds its end open, and ends when the parent closes it or dies.
        while (read(holdPipe[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(holdPipe[0]);
    // With the parent's copies of the write ends closed, a child that dies early makes the reads
    // below return 0 instead of waiting forever.
    close(portPipe[1]);
    close(errPipe[1]);
    // Its destructor also runs when an ASSERT leaves the test early, so the child is killed and
    // reaped on those paths too.
    struct Child {
        pid_t pid;
        int hold;
        ~Child() {
            close(hold);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } child{pid, holdPipe[1]};
    unsigned short port = 0;
    ASSERT_EQ(read(portPipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(portPipe[0]);

    std::vector<Fd> held;
    // All 60 can connect although the child cannot accept them all: the kernel completes
    // handshakes for connections still waiting in the listen queue.
    for (int i = 0; i < 60; ++i) {
        held.push_back(Connect(port));
        ASSERT_GE(held.back().fd, 0);
    }
    // The child says when accept fails.
    std::string said;
    pollfd p{errPipe[0], POLLIN, 0};
    // The text is gathered in said because one read may end in the middle of the message. Each
    // wait for more lasts at most 20 seconds.
    while (said.find("Too many open files") == std::string::npos && poll(&p, 1, 20000) == 1) {
        char buf[256];
        const ssize_t n = read(errPipe[0], buf, sizeof buf);
        if (n <= 0) break;
        said.append(buf, static_cast<std::size_t>(n));
    }
    // The child still has its inherited copy of this read end, so its later writes to standard
    // error do not raise SIGPIPE.
    close(errPipe[0]);
    ASSERT_NE(said.find("Too many open files"), std::string::npos) << said;
    held.clear();

    // The server frees its side of the closed connections as it notices them, and accepting resumes
    // after a short pause: within a few seconds a new request is answered.
    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Fd c = Connect(port);
        SendAll(c, Get(port, "/api/x", kBearer));
        status = ReadResponse(c).first;
    }
    EXPECT_EQ(status, 200) << said;
}

TEST(Server, ConnectionsBeyondTheCapAreRefusedAtOnce) {
    web::ServerOptions o;
    o.maxConnections = 4;
    Served s(o);
    ASSERT_TRUE(s.started);
    std::vector<Fd> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(Connect(s.Port()));
        SendAll(held.back(), Get(s.Port(), "/api/x", kBearer));
        // Reading the answer proves that the server has taken this connection in before the next
        // one comes, so the fifth is surely the one over the cap.
        ASSERT_EQ(ReadResponse(held.back()).first, 200);
    }
    Fd extra = Connect(s.Port());
    // Nothing was sent on this connection: the 503 comes without waiting for a request.
    EXPECT_EQ(ReadResponse(extra).first, 503);
    EXPECT_TRUE(EndedByServer(extra));

    held.clear();
    // The server notices the closes on its own time; until then it may still refuse.
    int status = 0;
    for (int tries = 0; tries < 500 && status != 200; ++tries) {
        status = s.Api().first;
        if (status != 200) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, 200);
}

TEST(Server, ConnectionsWithoutACompleteRequestAreClosed) {
    web::ServerOptions o;
    // Far below the 20 seconds that recv waits, so the end seen below is the server's doing and
    // not the client's own timeout.
    o.requestTimeout = 200ms;
    Served s(o);
    ASSERT_TRUE(s.started);
    // The timeout has to cover three states: before the first byte, in the middle of the headers,
    // and between requests on a kept connection.
    const struct {
        const char* what;
        std::string sent;
        bool answered;
    } cases[] = {
        {"nothing sent", "", false},
        {"headers cut short", "GET /api/x HTTP/1.1\r\nHost: 127.0.0.1", false},
        {"idle after an answer", Get(s.Port(), "/api/x", kBearer), true},
    };
    for (const auto& c : cases) {
        Fd fd = Connect(s.Port());
        SendAll(fd, c.sent);
        if (c.answered) {
            EXPECT_EQ(ReadResponse(fd).first, 200) << c.what;
        }
        EXPECT_TRUE(EndedByServer(fd)) << c.what;
    }
}

TEST(Server, TheWebSocketNeedsTheTokenAndSpeaksRx4) {
    Served s;
    ASSERT_TRUE(s.started);
    // A token offered as a subprotocol must not be chosen as the protocol; the answer names rx4.
    // With the token in a header and no subprotocols offered, the answer names none.
    const struct {
        const char* what;
        std::string headers;
        int status;
        const char* protocol;  // the answer's Sec-WebSocket-Protocol, "" for none
    } cases[] = {
        {"no token", "Sec-WebSocket-Protocol: rx4\r\n", 401, ""},
        {"wrong token", "Sec-WebSocket-Protocol: rx4, token.nope\r\n", 401, ""},
        {"token as subprotocol", "Sec-WebSocket-Protocol: rx4, token." + kToken + "\r\n", 101, "rx4"},
        {"token in a header", kBearer, 101, ""},
    };
    for (const auto& c : cases) {
        Fd fd = Connect(s.Port());
        SendAll(fd, Upgrade(s.Port(), c.headers));
        const std::string head = ReadHead(fd);
        EXPECT_EQ(Status(head), c.status) << c.what;
        const std::size_t at = head.find("Sec-WebSocket-Protocol: ");
        const std::string protocol =
            at == std::string::npos ? "" : head.substr(at + 24, head.find('\r', at) - at - 24);
        EXPECT_EQ(protocol, c.protocol) << c.what;
        EXPECT_EQ(head.find(kToken), std::string::npos) << c.what << ": the token is not echoed";
    }
}

// A masked text frame, as a browser sends one (a zero mask leaves the bytes as they are).
std::string ClientFrame(unsigned char opcode, std::string_view payload) {
    std::string f;
    f += static_cast<char>(0x80 | opcode);
    f += static_cast<char>(0x80 | payload.size());
    f.append(4, '\0');
    f.append(payload);
    return f;
}

// Each message of a WebSocket is its user's, looked up again as it arrives: once the user is removed, the
// socket's next message is not delivered and the socket is closed with a policy violation.
TEST(Server, ARemovedUsersWebSocketIsClosedAtItsNextMessage) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rx4-server-users-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto store = shell::UserStore::Open((dir / "state.db").string());
    ASSERT_TRUE(store) << store.Reason();
    const sim::Result<std::string> token = (*store)->Add("vera", shell::Role::Viewer);
    ASSERT_TRUE(token);
    web::ServerOptions o;
    o.users = store->get();
    o.owner = "olav";
    Served s(o);
    ASSERT_TRUE(s.started);
    Fd fd = Connect(s.Port());
    SendAll(fd, Upgrade(s.Port(), "Sec-WebSocket-Protocol: rx4, token." + *token + "\r\n"));
    ASSERT_EQ(Status(ReadHead(fd)), 101);
    SendAll(fd, ClientFrame(0x1, R"({"type":"about"})"));
    ASSERT_TRUE(s.events->WaitFor([](Events& e) { return e.messages.size() == 1; }));
    EXPECT_EQ(s.events->messages[0], R"(vera: {"type":"about"})");

    ASSERT_TRUE((*store)->Remove("vera"));
    SendAll(fd, ClientFrame(0x1, R"({"type":"click","hwnd":5})"));
    // The server's close frame: code 1008.
    std::string received;
    char c;
    while (received.size() < 4 && recv(fd.fd, &c, 1, 0) == 1) received += c;
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(received[0]), 0x88);
    EXPECT_EQ((static_cast<unsigned char>(received[2]) << 8) | static_cast<unsigned char>(received[3]), 1008);
    SendAll(fd, ClientFrame(0x8, "\x03\xF0"));
    EXPECT_TRUE(EndedByServer(fd));
    fd.Reset();
    EXPECT_TRUE(s.events->WaitFor([](Events& e) { return e.closed.size() == 1; }));
    EXPECT_EQ(s.events->messages.size(), 1u) << "the removed user's message was not delivered";
    // Nor do their requests get in.
    Fd api = Connect(s.Port());
    SendAll(api, Get(s.Port(), "/api/x", "Authorization: Bearer " + *token + "\r\n"));
    EXPECT_EQ(ReadResponse(api).first, 401);
    std::filesystem::remove_all(dir);
}

TEST(Server, ABrowserThatDoesNotReadIsDisconnected) {
    web::ServerOptions o;
    // Messages of 16 KiB reach this limit after 16 of them, well before the 64 of the message
    // limit.
    o.maxQueuedBytes = 256 * 1024;
    o.maxQueuedMessages = 64;
    Served s(o);
    ASSERT_TRUE(s.started);
    // A small receive buffer, so that the kernel takes in little for a client that never reads and
    // the server's queue fills soon.
    Socket ws = OpenSocket(s, 4096);
    ASSERT_EQ(Status(ws.head), 101);
    ASSERT_TRUE(s.events->WaitFor([](Events& e) { return e.opened.size() == 1; }));
    const web::ClientId id = s.events->opened[0];

    // Far more than the socket buffers and the queue hold together, unless the server lets go.
    const std::string text(16 * 1024, 'x');
    // At most 16384 messages of 16 KiB, 256 MiB in all. Looking for the close every 64 messages,
    // or 1 MiB, ends the loop early, though some sends may still go to a client already gone.
    for (int i = 0; i < 16 * 1024; ++i) {
        s.server.Send(id, text, {});
        if (i % 64 == 0) {
            std::lock_guard lock(s.events->m);
            if (!s.events->closed.empty()) break;
        }
    }
    EXPECT_TRUE(s.events->WaitFor([](Events& e) { return e.closed.size() == 1; }));
}

TEST(Server, ASilentWebSocketIsPingedAndDropped) {
    web::ServerOptions o;
    o.socketIdleTimeout = 300ms;
    Served s(o);
    ASSERT_TRUE(s.started);
    Socket ws = OpenSocket(s);
    ASSERT_EQ(Status(ws.head), 101);
    std::string frames;
    // The raw socket never answers a ping, so to the server it looks like a dead peer. The frames
    // received before the end are kept for the check below.
    EXPECT_TRUE(EndedByServer(ws.fd, &frames));
    ASSERT_FALSE(frames.empty());
    // 0x89 is the final-frame bit 0x80 with opcode 9, a ping.
    EXPECT_EQ(static_cast<unsigned char>(frames[0]), 0x89) << "a ping came first";
    EXPECT_TRUE(s.events->WaitFor([](Events& e) { return e.closed.size() == 1; }));
}

TEST(Server, IPv6HostNamesAreBracketed) {
    web::ServerOptions o;
    o.address = "::";
    Served s(o);
    if (!s.started) GTEST_SKIP() << "no IPv6 here";
    const std::string port = std::to_string(s.Port());
    // The unspecified address in two spellings, the loopback and an IPv4 name are accepted.
    // Refused are an address without brackets, another address, and a wrong port: with port 8080
    // the last one asks for 18080.
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"[::]:" + port, 200}, {"[0:0::0]:" + port, 200}, {"[::1]:" + port, 200},  {"127.0.0.1:" + port, 200},
        {":::" + port, 403},   {"[::2]:" + port, 403},    {"[::1]:1" + port, 403},
    };
    for (const auto& c : cases) {
        Fd fd = Connect(s.Port(), true);
        if (fd.fd < 0) GTEST_SKIP() << "::1 does not answer";
        // Written out by hand because Get fixes the Host header to 127.0.0.1.
        SendAll(fd, "GET /api/x HTTP/1.1\r\nHost: " + c.host + "\r\n" + kBearer + "\r\n");
        EXPECT_EQ(ReadResponse(fd).first, c.status) << c.host;
    }
}

TEST(Access, HostOriginAndTokenAreCheckedWithoutANetwork) {
    const web::Access v4("127.0.0.1", 8080, "s3cret");
    const web::Access any6("::", 8080, "s3cret");
    // Each row holds a reference to one of the two Access objects above. Refused hosts include a
    // wrong or absent port, an IPv6 address without brackets or with one left open, and an
    // IPv4-mapped address.
    const struct {
        const web::Access& access;
        const char* host;
        bool allowed;
    } hosts[] = {
        {v4, "127.0.0.1:8080", true},
        {v4, "localhost:8080", true},
        {v4, "[::1]:8080", true},
        {v4, "127.0.0.1:8081", false},
        {v4, "127.0.0.1", false},
        {v4, "attacker.example:8080", false},
        {v4, "127.0.0.2:8080", false},
        {v4, "::1:8080", false},
        {v4, "[::1:8080", false},
        {any6, "[::]:8080", true},
        {any6, "[0:0::0]:8080", true},
        {any6, ":::8080", false},
        {any6, "[::ffff:1.2.3.4]:8080", false},
    };
    for (const auto& c : hosts) EXPECT_EQ(c.access.HostAllowed(c.host), c.allowed) << c.host;
    EXPECT_TRUE(v4.OriginAllowed("http://localhost:8080"));
    // The scheme counts as well as the host and port.
    EXPECT_FALSE(v4.OriginAllowed("https://localhost:8080"));
    EXPECT_FALSE(v4.OriginAllowed("http://attacker.example"));

    // One right token is enough, whether in the Authorization header, the query or the
    // subprotocols; the other two may be empty.
    EXPECT_TRUE(v4.Authorised("Bearer s3cret", "", {}));
    EXPECT_TRUE(v4.Authorised("", "a=1&token=s3cret", {}));
    EXPECT_TRUE(v4.Authorised("", "", {"rx4", "token.s3cret"}));
    // A token cut short by one character and empty tokens all fail.
    EXPECT_FALSE(v4.Authorised("Bearer s3cre", "token=", {"token.", "rx4"}));
    // The right value fails without its exact wrapping: no Bearer, a parameter named tokens, and a
    // subprotocol without the token. prefix.
    EXPECT_FALSE(v4.Authorised("s3cret", "tokens=s3cret", {"s3cret"}));
}
