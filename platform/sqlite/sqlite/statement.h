#pragma once
// A small, resource-safe hold on SQLite: a connection and a prepared statement that are closed and
// finalized when they go, and the text that says why SQLite failed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

// ": " and what SQLite last reported on db, or "" when it reported no error. An I/O error names what
// the system said ("disk I/O error (No space left on device)").
std::string Reason(sqlite3* db);

// A connection that is closed when it goes.
struct Close {
    void operator()(sqlite3* db) const;
};
using Connection = std::unique_ptr<sqlite3, Close>;

// A prepared statement, finalized when it goes. One that could not be prepared is not Ok(): binding it
// does nothing and stepping it fails, and Code() is the preparation's result code; after a step, Code()
// is the step's.
class Statement {
  public:
    // persistent: the statement is kept and run many times (SQLITE_PREPARE_PERSISTENT).
    Statement(sqlite3* db, std::string_view sql, bool persistent = false);
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return st_ != nullptr; }
    int Code() const { return rc_; }

    // Parameters count from 1.
    Statement& Bind(int i, std::int64_t value);
    Statement& Bind(int i, std::string_view text);
    // An empty value is an empty blob, not NULL.
    Statement& BindBlob(int i, const std::uint8_t* data, std::size_t size);
    Statement& BindBlob(int i, const std::vector<std::uint8_t>& value) {
        return BindBlob(i, value.data(), value.size());
    }
    Statement& BindNull(int i);

    // Runs to the next row: true while there is one; false at the end (Done()) or on a failure.
    bool Step();
    // The statement has run to its end.
    bool Done() const;
    // Runs a statement that answers no rows; true when it ran to its end.
    bool Run();
    // Back to the start, bindings cleared, to run again.
    void Reset();

    // Columns count from 0.
    std::int64_t Int(int col) const;
    bool IsNull(int col) const;
    std::string Text(int col) const;                // "" for NULL
    std::vector<std::uint8_t> Blob(int col) const;  // none for NULL

  private:
    sqlite3_stmt* st_ = nullptr;
    int rc_ = 0;
};

}  // namespace sqlite
