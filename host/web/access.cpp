/*
 * Decides whether a request may be served, by the Host and Origin it names and by the token it
 * carries. Addresses are compared as 16 raw bytes, so two spellings of one address match. Tokens
 * are gathered from the Authorization header, the query and the subprotocols, then tried against
 * the configured token and, failing that, the user store.
 */
#include "web/access.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "web/query.h"

namespace web {

// Gathers the differences of the whole text instead of stopping at the first, so the time taken
// does not tell how many leading bytes matched. Unequal lengths return early.
bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string QueryValue(std::string_view query, std::string_view name) {
    const Query q = Query::Parse(query);
    const std::string* value = q.Find(name);
    return value != nullptr ? *value : std::string();
}

namespace {

// An IPv4 or IPv6 literal as 16 bytes (IPv4 mapped into IPv6), or "" when it is neither.
std::string Canonical(std::string_view literal, bool v6) {
    const std::string text(literal);
    std::array<unsigned char, 16> bytes{};
    if (v6) {
        if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return {};
    } else {
        in_addr v4{};
        if (inet_pton(AF_INET, text.c_str(), &v4) != 1) return {};
        bytes[10] = bytes[11] = 0xFF;
        std::memcpy(bytes.data() + 12, &v4, 4);
    }
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

Access::Access(std::string address, unsigned short port, std::string token, std::string owner,
               shell::UserStore* users)
    : address_(Canonical(address, address.find(':') != std::string::npos)),
      port_(port),
      token_(std::move(token)),
      owner_(std::move(owner)),
      users_(users) {}

bool Access::HostAllowed(std::string_view host) const {
    const std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port_)) return false;
    const std::string_view name = host.substr(0, colon);
    if (name == "localhost") return true;
    const bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
    const std::string a =
        bracketed ? Canonical(name.substr(1, name.size() - 2), true) : Canonical(name, false);
    // address_ is empty too when the configured address was no literal; without this line an
    // unknown name would then equal it.
    if (a.empty()) return false;
    return a == address_ || a == Canonical("127.0.0.1", false) || a == Canonical("::1", true);
}

bool Access::OriginAllowed(std::string_view origin) const {
    return origin.starts_with("http://") && HostAllowed(origin.substr(7));
}

std::optional<shell::User> Access::UserOf(std::string_view token) const {
    if (!token_.empty() && SameSecret(token, token_)) return shell::User{owner_, shell::Role::Technician, 0};
    if (users_ != nullptr) return users_->Find(token);
    return std::nullopt;
}

std::optional<Access::Signed> Access::Authorise(std::string_view authorization, std::string_view query,
                                                const std::vector<std::string_view>& subprotocols) const {
    std::vector<std::string> offered;
    if (authorization.starts_with("Bearer ")) offered.emplace_back(authorization.substr(7));
    offered.push_back(QueryValue(query, "token"));
    for (std::string_view p : subprotocols) {
        if (p.starts_with(kTokenProtocol)) offered.emplace_back(p.substr(kTokenProtocol.size()));
    }
    // Every way is checked, so the time taken does not say which one was tried.
    std::optional<Signed> found;
    for (std::string& token : offered) {
        // QueryValue gives an empty string when the query has no token.
        if (token.empty()) continue;
        std::optional<shell::User> user = UserOf(token);
        // The first match wins: header, then query, then subprotocols in their order.
        if (user && !found) found = Signed{std::move(*user), std::move(token)};
    }
    return found;
}

}  // namespace web
