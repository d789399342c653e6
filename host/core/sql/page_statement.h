#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

#include <sqlite3.h>

#include "bridge/reply.h"
#include "error/error.h"
#include "sql/connection.h"

namespace stillwren::sql {

// One prepared statement from page input. The text must hold exactly one statement so a
// request can never smuggle in a second one behind the first, and no NUL, behind which
// SQLite would silently stop reading. Refusals of the text or the values are
// Code::sql_invalid; SQLite's own failures Code::sql_failed.
class PageStatement {
 public:
  static Result<PageStatement> prepare(sqlite3* db, std::string_view query);

  // Binds `$N` / `?N` to values[N-1]; a parameter may repeat and come in any order.
  Status bind(const Json& values);
  // Runs to the end; [rowsAffected, lastInsertId].
  Result<Json> execute();
  // Runs to the end; one object per row keyed by column name. Refuses (Code::sql_refused)
  // rows that would make the reply's JSON text longer than `max_reply_bytes`.
  Result<Json> select(std::size_t max_reply_bytes = std::numeric_limits<std::size_t>::max());

 private:
  PageStatement(sqlite3* db, Statement statement) : db_(db), statement_(std::move(statement)) {}
  Status bind_one(int index, const Json& value, const char* name);

  sqlite3* db_;
  Statement statement_;
};

}  // namespace stillwren::sql
