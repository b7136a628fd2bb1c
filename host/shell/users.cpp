/*
 * Keeps the users of the host in a SQLite file, each with a role and a token of which only a
 * salted SHA-256 hash is stored. Add hands the token to its caller and keeps no copy, so a lost
 * one cannot be read back. Find and List work from kept_, a copy in memory that Refresh reloads
 * when SQLite's data_version no longer equals version_. Add and Remove set version_ to -1 to force
 * that reload, and all four hold mutex_ while they use the connection or the copy.
 */
#include "shell/users.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "shell/audit_sink.h"
#include "shell/input.h"
#include "sim/sqlite_file.h"
#include "sim/state_store.h"

namespace shell {

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kSaltBytes = 16;

// n bytes from the kernel's random source; "" when it has none to give.
std::string RandomBytes(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        // getrandom may give fewer bytes than asked for or be interrupted by a signal, so the loop
        // asks for the remainder until n bytes are there. Any other failure drops what was
        // gathered, so a caller gets n bytes or none.
        const ssize_t r = getrandom(out.data() + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return {};
        got += static_cast<std::size_t>(r);
    }
    return out;
}

// SHA-256 of the salt and the token; "" when the digest cannot be made.
std::string Hash(std::string_view salt, std::string_view token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The salt goes in before the token. A change of that order or of the digest would make the
    // hashes already stored match no token. The chain stops at the first step that fails, and
    // freeing a null context is harmless.
    const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
                    EVP_DigestUpdate(ctx, token.data(), token.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, &size) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? std::string(reinterpret_cast<const char*>(digest), size) : std::string();
}

std::vector<std::uint8_t> BytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

}  // namespace

// These words are what Add stores in the role column and ParseRole reads back, so the two
// functions must agree on them.
const char* RoleName(Role role) {
    return role == Role::Viewer ? "viewer" : "technician";
}

// On an unknown word out is left as it was; the caller has to choose a role itself, as Refresh
// does.
bool ParseRole(std::string_view text, Role& out) {
    if (text == "technician")
        out = Role::Technician;
    else if (text == "viewer")
        out = Role::Viewer;
    else
        return false;
    return true;
}

// Returns the reason a name is refused, or "" when it will do. The ranges are spelled out so that
// the locale has no say in what counts as a letter.
std::string CheckUserName(std::string_view name) {
    if (name.empty() || name.size() > 64) return "a user's name is 1 to 64 characters long";
    const bool ok = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
    return ok ? std::string() : "a user's name is letters, digits, '-', '_' and '.' only";
}

std::string NewToken() {
    const std::string bytes = RandomBytes(kTokenBytes);
    if (bytes.empty()) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const char b : bytes) {
        // Without the cast a byte from 0x80 up could be negative and index outside kDigits. 0xA7
        // becomes "a7", so 32 bytes make a token of 64 characters.
        const auto u = static_cast<unsigned char>(b);
        token += kDigits[u >> 4];
        token += kDigits[u & 0xF];
    }
    return token;
}

sim::Result<std::unique_ptr<UserStore>> UserStore::Open(const std::string& path) {
    std::unique_ptr<UserStore> store(new UserStore);
    store->path_ = path;
    sim::Result<sqlite::Connection> db = sim::OpenOwnFile(path, sim::kStateFile);
    if (!db) return sim::Fail(db.Reason());
    store->db_ = std::move(*db);
    sqlite3* raw = store->db_.get();
    // The host's other tables are its state store's; this one only the users' store makes, so that a file
    // from before users opens as it was. A file begun here is a state file as the host begins one.
    const std::string init =
        "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS user(name TEXT PRIMARY KEY, role TEXT NOT NULL, "
        "created INTEGER NOT NULL, salt BLOB NOT NULL, hash BLOB NOT NULL);"
        "PRAGMA application_id=" +
        std::to_string(sim::kStateFile.applicationId) + "; COMMIT;";
    // The timeout is set before the statements run, so that BEGIN IMMEDIATE waits up to five
    // seconds for another connection's write to end instead of failing at once.
    if (sqlite3_busy_timeout(raw, 5000) != SQLITE_OK ||
        sqlite3_exec(raw, init.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return sim::Fail(sim::Failure(sim::kStateFile, path, "cannot keep users", raw));
    return store;
}

UserStore::~UserStore() = default;

sim::Result<std::string> UserStore::Add(const std::string& name, Role role) {
    if (std::string why = CheckUserName(name); !why.empty())
        return sim::Fail(why + ", not \"" + Echo(name) + "\"");
    // Token, salt and hash are made before the lock is taken, so other callers wait for the insert
    // alone.
    const std::string token = NewToken(), salt = RandomBytes(kSaltBytes);
    if (token.empty() || salt.empty()) return sim::Fail("the system's random source gives no bytes");
    const std::string hash = Hash(salt, token);
    if (hash.empty()) return sim::Fail("a token's hash cannot be made");
    std::lock_guard lock(mutex_);
    // A name already there is no SQL error here: the insert succeeds and changes no row, which the
    // check of sqlite3_changes tells apart from a file that cannot be written.
    sqlite::Statement insert(db_.get(),
                             "INSERT INTO user(name, role, created, salt, hash) VALUES(?, ?, ?, ?, ?) "
                             "ON CONFLICT(name) DO NOTHING");
    insert.Bind(1, name).Bind(2, RoleName(role)).Bind(3, NowMillis());
    insert.BindBlob(4, BytesOf(salt)).BindBlob(5, BytesOf(hash));
    if (!insert.Run()) return sim::Fail(sim::Failure(sim::kStateFile, path_, "cannot keep users", db_.get()));
    if (sqlite3_changes(db_.get()) == 0)
        return sim::Fail("there is a user \"" + name + "\" already; remove them first to give a new token");
    // data_version does not move for commits made on this same connection, so without this Refresh
    // would go on using the old list.
    version_ = -1;
    return token;
}

sim::Result<bool> UserStore::Remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    sqlite::Statement remove(db_.get(), "DELETE FROM user WHERE name = ?");
    remove.Bind(1, name);
    if (!remove.Run()) return sim::Fail(sim::Failure(sim::kStateFile, path_, "cannot keep users", db_.get()));
    if (sqlite3_changes(db_.get()) == 0) return sim::Fail("there is no user \"" + name + "\"");
    version_ = -1;
    return true;
}

// The caller holds mutex_. On false, kept_ and version_ are as they were before the call.
bool UserStore::Refresh() {
    sqlite::Statement version(db_.get(), "PRAGMA data_version");
    if (!version.Step()) return false;
    // The version is read before the rows. A commit by another connection between the two reads
    // then shows as a newer version next time and causes one more reload; read afterwards, it
    // could hide that change.
    const std::int64_t now = version.Int(0);
    if (now == version_) return true;
    sqlite::Statement rows(db_.get(), "SELECT name, role, created, salt, hash FROM user ORDER BY name");
    std::vector<Kept> kept;
    while (rows.Step()) {
        Kept k;
        k.user.name = rows.Text(0);
        // A role this host does not know may not write.
        if (!ParseRole(rows.Text(1), k.user.role)) k.user.role = Role::Viewer;
        k.user.created = rows.Int(2);
        const std::vector<std::uint8_t> salt = rows.Blob(3), hash = rows.Blob(4);
        k.salt.assign(salt.begin(), salt.end());
        k.hash.assign(hash.begin(), hash.end());
        kept.push_back(std::move(k));
    }
    // A read that stopped short must not replace the list, or users would be missing from it until
    // the next change.
    if (!rows.Done()) return false;
    kept_ = std::move(kept);
    version_ = now;
    return true;
}

sim::Result<std::vector<User>> UserStore::List() {
    std::lock_guard lock(mutex_);
    if (!Refresh()) return sim::Fail(sim::Failure(sim::kStateFile, path_, "cannot read users", db_.get()));
    std::vector<User> users;
    for (const Kept& k : kept_) users.push_back(k.user);
    return users;
}

std::optional<User> UserStore::Find(std::string_view token) {
    if (token.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    // A file that cannot be read now lets no one in.
    if (!Refresh()) {
        // The list is emptied below, so the version must go too: with an unchanged data_version
        // the next Refresh would take the empty list for the current one.
        version_ = -1;
        kept_.clear();
        return std::nullopt;
    }
    std::optional<User> found;
    // Each user has their own salt, so the token is hashed anew for each. The loop does not stop
    // at a match, and CRYPTO_memcmp takes the same time wherever the bytes differ; the sizes are
    // compared first because it reads that many bytes from both.
    for (const Kept& k : kept_) {
        const std::string hash = Hash(k.salt, token);
        if (hash.size() == k.hash.size() && CRYPTO_memcmp(hash.data(), k.hash.data(), hash.size()) == 0)
            found = k.user;
    }
    return found;
}

}  // namespace shell
