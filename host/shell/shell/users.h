#pragma once
// The host's named users and their roles, kept in the state file (a table of its own). A user signs in
// with a token of their own, made from the system's random source and shown once, when the user is added;
// the file keeps only a salted SHA-256 of it, so that a copy of the file lets no one in. Each store is a
// connection of its own: `rx4host user add` and `user remove` change the file while a host serves it, and
// the serving host sees the change at its next look-up, so that a removed user's token stops working at
// once. Thread-safe: the network thread looks tokens up while the UI thread may too.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/result.h"
#include "sqlite/statement.h"

namespace shell {

enum class Role { Technician, Viewer };
// "technician" or "viewer".
const char* RoleName(Role role);
bool ParseRole(std::string_view text, Role& out);

struct User {
    std::string name;
    Role role = Role::Technician;
    std::int64_t created = 0;  // ms since 1970 (UTC); 0 for the host's own user, who is not kept
    bool MayWrite() const { return role == Role::Technician; }
};

// A name is 1 to 64 letters, digits, '-', '_' or '.'; "" when it is one, else why not.
std::string CheckUserName(std::string_view name);

// A new token: 32 bytes from the system's random source, as 64 hex digits; "" when there is none.
std::string NewToken();

class UserStore {
  public:
    // Opens the users of the state file at path, making their table when the file has none.
    static sim::Result<std::unique_ptr<UserStore>> Open(const std::string& path);
    UserStore(const UserStore&) = delete;
    UserStore& operator=(const UserStore&) = delete;
    ~UserStore();

    // Adds a user; answers the user's token, which is not kept and cannot be shown again.
    sim::Result<std::string> Add(const std::string& name, Role role);
    // Removes a user; their token is refused from then on.
    sim::Result<bool> Remove(const std::string& name);
    // Every user, by name.
    sim::Result<std::vector<User>> List();
    // The user whose token this is; none for a token of no user. Every user's hash is compared, each in
    // time that does not depend on where the bytes differ.
    std::optional<User> Find(std::string_view token);

  private:
    UserStore() = default;
    // With the mutex held: the users as the file holds them now, read again when another connection
    // changed the file since the last read.
    bool Refresh();

    struct Kept {
        User user;
        std::string salt, hash;  // raw bytes
    };
    std::mutex mutex_;
    sqlite::Connection db_;
    std::string path_;
    std::int64_t version_ = -1;  // the file's data_version when kept_ was read
    std::vector<Kept> kept_;
};

}  // namespace shell
