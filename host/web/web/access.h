#pragma once
// Who may talk to this server: the Host header must name it, a browser's Origin must be its own, and
// whatever holds data needs the run's token. Plain string work, kept apart from the network code so
// that it can be tested on its own.
#include <string>
#include <string_view>
#include <vector>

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
    // address: what the server listens on (an IPv4 or IPv6 literal); port: its port.
    Access(std::string address, unsigned short port, std::string token);

    // "name:port", where name is localhost, 127.0.0.1, [::1] or the address listened on; an IPv6
    // literal is bracketed.
    bool HostAllowed(std::string_view host) const;
    // "http://" and an allowed host.
    bool OriginAllowed(std::string_view origin) const;
    // The token as a Bearer authorization, a ?token= query or an offered WebSocket subprotocol.
    bool Authorised(std::string_view authorization, std::string_view query,
                    const std::vector<std::string_view>& subprotocols) const;

  private:
    std::string address_;  // the listened address in its canonical 16-byte form, IPv4 mapped
    unsigned short port_;
    std::string token_;
};

}  // namespace web
