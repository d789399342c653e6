#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "error/error.h"

namespace stillwren::sql {

// SQLite's failure on `db` as an error: its message, Code::sql_failed and SQLite's primary
// result code (`rc`, else the connection's last one).
Error sqlite_error(sqlite3* db, int rc = 0);

// Text from the database is not guaranteed to be UTF-8; JSON output must be.
std::string valid_utf8(std::string_view text);

// One prepared statement, finalized when it goes out of scope. Made by prepare().
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

  // The host's own values; a failed bind shows in the next step().
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_blob(int index, std::string_view bytes);
  // True for a row, false at the end.
  Result<bool> step();
  void reset();

  int columns() const { return sqlite3_column_count(stmt_); }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  // NULL stays apart from the text 'NULL'.
  std::optional<std::string> text(int column) const;
  std::string bytes(int column) const;

 private:
  friend Result<Statement> prepare(sqlite3* db, std::string_view sql, const char** tail, unsigned flags);
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Prepares the first statement of `sql` on `db`; `tail` (optional) gets where the rest begins.
// With nothing but blanks and comments the statement is empty (false).
Result<Statement> prepare(sqlite3* db, std::string_view sql, const char** tail = nullptr, unsigned flags = 0);

// Runs the host's own SQL (one or more statements, no parameters).
Status exec(sqlite3* db, const std::string& sql);

// The texts of the first column of every row of the host's own query.
Result<std::vector<std::optional<std::string>>> first_column(sqlite3* db, const std::string& sql);

// An open database connection, closed when it goes out of scope. Functions that only use a
// connection take the plain sqlite3*.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* adopted) : db_(adopted) {}

  // sqlite3_open_v2 with `flags`; a failure closes what SQLite opened.
  static Result<Connection> open(const std::string& name, int flags);
  // A private database in memory.
  static Result<Connection> open_memory();

  sqlite3* get() const { return db_.get(); }
  explicit operator bool() const { return db_ != nullptr; }
  void close() { db_.reset(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace stillwren::sql
