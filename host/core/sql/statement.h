#pragma once

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "bridge/reply.h"

namespace stillwren::sql {

// A refused or failed SQL request; what() is the text the page gets.
class SqlError : public std::runtime_error {
 public:
  explicit SqlError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}
  // SQLite's primary result code when SQLite failed, else 0.
  int code() const { return code_; }

 private:
  int code_;
};

// One prepared statement from page input. The text must hold exactly one statement so a
// request can never smuggle in a second one behind the first, and no NUL, behind which
// SQLite would silently stop reading.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view query);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds `$N` / `?N` to values[N-1]; a parameter may repeat and come in any order.
  void bind(const Json& values);
  // Runs to the end; [rowsAffected, lastInsertId].
  Json execute();
  // Runs to the end; one object per row keyed by column name. Refuses rows that would make
  // the reply's JSON text longer than `max_reply_bytes`.
  Json select(std::size_t max_reply_bytes = std::numeric_limits<std::size_t>::max());

 private:
  void bind_one(int index, const Json& value, const char* name);
  [[noreturn]] void fail() const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs the host's own SQL (one or more statements, no parameters); throws SqlError with
// SQLite's primary result code.
void exec_sql(sqlite3* db, const std::string& sql);

// Text from the database is not guaranteed to be UTF-8; JSON output must be.
std::string valid_utf8(std::string_view text);

}  // namespace stillwren::sql
