/*
 * Wraps SQLite's C calls so that a prepared statement has one owner and its outcome is kept as a
 * result code. The constructor prepares, Bind sets parameters, Step or Run advances and stores the
 * code in rc_, the column getters read the current row, and Reset readies the statement for
 * another run. Bind before the first Step or after Reset, since SQLite refuses to bind a statement
 * that is under way.
 */
#include "sqlite/statement.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace sqlite {

std::string Reason(sqlite3* db) {
    if (db == nullptr || sqlite3_errcode(db) == SQLITE_OK) return {};
    std::string why = std::string(": ") + sqlite3_errmsg(db);
    // Extended codes carry the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778
    // & 0xFF is 10, SQLITE_IOERR.
    const int primary = sqlite3_errcode(db) & 0xFF, sys = sqlite3_system_errno(db);
    if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && sys != 0)
        why += std::string(" (") + std::strerror(sys) + ")";
    return why;
}

void Close::operator()(sqlite3* db) const {
    // A statement left unfinalized keeps the connection until it goes, rather than leaking it.
    sqlite3_close_v2(db);
}

Statement::Statement(sqlite3* db, std::string_view sql, bool persistent) {
    rc_ = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                             persistent ? SQLITE_PREPARE_PERSISTENT : 0, &st_, nullptr);
    // Text without any SQL prepares to SQLITE_OK and a null statement, so Ok() is then false
    // although Code() is 0.
    if (rc_ != SQLITE_OK) {
        sqlite3_finalize(st_);
        st_ = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(st_);
}

// The source is left with a null statement, on which sqlite3_finalize does nothing, so the handle
// is finalized once.
Statement::Statement(Statement&& other) noexcept
    : st_(std::exchange(other.st_, nullptr)), rc_(std::exchange(other.rc_, 0)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(st_);
        st_ = std::exchange(other.st_, nullptr);
        rc_ = std::exchange(other.rc_, 0);
    }
    return *this;
}

Statement& Statement::Bind(int i, std::int64_t value) {
    sqlite3_bind_int64(st_, i, value);
    return *this;
}

Statement& Statement::Bind(int i, std::string_view text) {
    // A null pointer would bind NULL, where an empty text is meant.
    sqlite3_bind_text(st_, i, text.data() != nullptr ? text.data() : "", static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindBlob(int i, const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        sqlite3_bind_zeroblob(st_, i, 0);
    else
        sqlite3_bind_blob(st_, i, data, static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindNull(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
}

bool Statement::Step() {
    if (st_ == nullptr) return false;
    rc_ = sqlite3_step(st_);
    return rc_ == SQLITE_ROW;
}

bool Statement::Done() const {
    return st_ != nullptr && rc_ == SQLITE_DONE;
}

// One step is enough for a statement without rows; if a row does come, the result is false and the
// statement stays under way.
bool Statement::Run() {
    Step();
    return Done();
}

void Statement::Reset() {
    if (st_ == nullptr) return;
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

std::int64_t Statement::Int(int col) const {
    return sqlite3_column_int64(st_, col);
}

bool Statement::IsNull(int col) const {
    return sqlite3_column_type(st_, col) == SQLITE_NULL;
}

std::string Statement::Text(int col) const {
    // The length is asked for after the text, because sqlite3_column_text may convert the value
    // and so change its size.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return p == nullptr ? std::string()
                        : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
}

std::vector<std::uint8_t> Statement::Blob(int col) const {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, col));
    return p == nullptr ? std::vector<std::uint8_t>()
                        : std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(st_, col));
}

}  // namespace sqlite
