#pragma once
// Who may talk to this server: the Host header must name it, a browser's Origin must be its own, and
// whatever holds data needs a token: the run's own, which is the person's who started the host, or a
// named user's (shell::UserStore). Plain string work, kept apart from the network code so that it can be
// tested on its own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/users.h"

namespace web {

// Compares in time that depends only on the lengths.
bool SameSecret(std::string_view a, std::string_view b);
// The value of name in a query string ("a=1&token=x"), or "".
std::string QueryValue(std::string_view query, std::string_view name);

// The WebSocket subprotocol the page speaks; it offers its token as a second one, "token.<token>".
inline constexpr std::string_view kProtocol = "rx4";
inline constexpr std::string_view kTokenProtocol = "token.";

class Access {
  public:
    // address: what the server listens on (an IPv4 or IPv6 literal); port: its port. token is the run's,
    // for owner, a technician; users, when given, are the named users.
    Access(std::string address, unsigned short port, std::string token, std::string owner = {},
           shell::UserStore* users = nullptr);

    // "name:port", where name is localhost, 127.0.0.1, [::1] or the address listened on; an IPv6
    // literal is bracketed.
    bool HostAllowed(std::string_view host) const;
    // "http://" and an allowed host.
    bool OriginAllowed(std::string_view origin) const;
    // The user whose token comes as a Bearer authorization, a ?token= query or an offered WebSocket
    // subprotocol, and the token; none when no token given is anyone's.
    struct Signed {
        shell::User user;
        std::string token;
    };
    std::optional<Signed> Authorise(std::string_view authorization, std::string_view query,
                                    const std::vector<std::string_view>& subprotocols) const;
    bool Authorised(std::string_view authorization, std::string_view query,
                    const std::vector<std::string_view>& subprotocols) const {
        return Authorise(authorization, query, subprotocols).has_value();
    }
    // The user of one token; none when it is no one's (a user removed since, say).
    std::optional<shell::User> UserOf(std::string_view token) const;

  private:
    std::string address_;  // the listened address in its canonical 16-byte form, IPv4 mapped
    unsigned short port_;
    std::string token_;
    std::string owner_;
    shell::UserStore* users_;
};

}  // namespace web
