/*
 * Turns one query from the page into a prepared statement and runs it, with JSON in and JSON out.
 * prepare() refuses text holding a NUL or more than one statement. bind() maps JSON values to
 * parameters, by $N or ?N or by position for bare slots. Then either execute() is called for
 * writes, giving [rows changed, last rowid], or select() is called, giving one object per row
 * keyed by column name. select() stops as soon as its running estimate of the JSON text passes the
 * reply limit.
 */
#include "sql/page_statement.h"

#include <climits>
#include <cstdint>
#include <limits>

#include "sql/page_guard.h"

namespace stillwren::sql {

namespace {

Error invalid(std::string message) { return Error(Code::sql_invalid, std::move(message)); }

// Nine digits at most, so the number built from them stays below 1,000,000,000 and cannot
// overflow; an empty suffix fails, so a bare "$" or "?" is refused.
bool only_digits(std::string_view text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The 1-based entry of `values` that a named parameter stands for. Names other than $N and
// ?N are refused rather than guessed at.
Result<std::size_t> value_number(const char* name) {
  std::string_view text(name);
  // "$3" and "?3" both give 3, "$0" is refused as below the first value, and ":name" or "$a" is
  // refused as unsupported.
  if ((text.front() == '$' || text.front() == '?') && only_digits(text.substr(1))) {
    std::size_t number = 0;
    for (char c : text.substr(1)) number = number * 10 + static_cast<std::size_t>(c - '0');
    if (number == 0)
      return invalid("parameter " + valid_utf8(text) + " does not exist; values count from $1");
    return number;
  }
  return invalid("unsupported parameter " + valid_utf8(text) + "; use $1, $2, ...");
}

}  // namespace

Result<PageStatement> PageStatement::prepare(sqlite3* db, std::string_view query) {
  if (query.size() >= static_cast<std::size_t>(INT_MAX)) return invalid("query is too long");
  // SQLite stops reading at a NUL, so text after one would escape the one-statement check below.
  if (query.find('\0') != std::string_view::npos) return invalid("refused: the query holds a NUL character");
  const char* end = query.data() + query.size();
  const char* tail = nullptr;
  auto first = sql::prepare(db, query, &tail);
  if (!first) return std::move(first).error();
  // Text of only blanks or comments prepares to no statement at all.
  if (!*first) return invalid("query holds no SQL statement");

  // Whatever follows may only be blanks, comments and semicolons. Preparing it checks that
  // without running anything.
  while (tail != nullptr && tail < end) {
    const char* after = nullptr;
    auto next = sql::prepare(db, std::string_view(tail, static_cast<std::size_t>(end - tail)), &after);
    if (!next || *next) return invalid("query must hold exactly one SQL statement");
    // Ends the loop when preparing consumed nothing, so a tail SQLite will not advance past cannot
    // spin forever.
    if (after == nullptr || after <= tail) break;
    tail = after;
  }
  return PageStatement(db, std::move(first).value());
}

Status PageStatement::bind(const Json& values) {
  sqlite3_stmt* stmt = statement_.get();
  int count = sqlite3_bind_parameter_count(stmt);
  // A parameter used twice, such as $1 in two places, takes one slot, so each slot is bound once.
  // With values [a, b] and "SELECT ?, $2", slot 1 has no name and gets a, and slot 2 is named "$2"
  // and gets b.
  for (int index = 1; index <= count; ++index) {
    const char* name = sqlite3_bind_parameter_name(stmt, index);
    if (name == nullptr) {
      // A bare "?" or a slot below a "?N" that nothing uses: positional when there is a
      // value for it, else left NULL.
      if (static_cast<std::size_t>(index) <= values.size()) {
        if (auto bound = bind_one(index, values[index - 1], nullptr); !bound) return bound;
      }
      continue;
    }
    auto number = value_number(name);
    if (!number) return std::move(number).error();
    // "$3" with two values given fails here rather than being left NULL.
    if (*number > values.size()) {
      return invalid("no value for parameter " + valid_utf8(name) + " (" + std::to_string(values.size()) +
                     " given)");
    }
    if (auto bound = bind_one(index, values[*number - 1], name); !bound) return bound;
  }
  return {};
}

Status PageStatement::bind_one(int index, const Json& value, const char* name) {
  sqlite3_stmt* stmt = statement_.get();
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int(stmt, index, value.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
      break;
    // Unsigned values above the int64 maximum, up to 2^64-1, are bound as the nearest double.
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // Beyond int64 the page only had an approximate number anyway.
      rc = number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(number))
               : sqlite3_bind_double(stmt, index, static_cast<double>(number));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(stmt, index, value.get<double>());
      break;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the text, so the JSON value need not outlive the
      // binding.
      rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      std::string shown = name ? valid_utf8(name) : "?" + std::to_string(index);
      return invalid("parameter " + shown + " must be null, a boolean, a number or a text");
    }
  }
  if (rc != SQLITE_OK) return sqlite_error(db_, rc);
  return {};
}

Result<Json> PageStatement::execute() {
  // Counting total changes before and after tells whether this statement wrote any rows at all.
  sqlite3_int64 before = sqlite3_total_changes64(db_);
  for (;;) {
    auto row = statement_.step();
    if (!row) return std::move(row).error();
    if (!*row) break;
  }
  // sqlite3_changes keeps the count of an earlier write when this statement wrote nothing.
  sqlite3_int64 affected = sqlite3_total_changes64(db_) == before ? 0 : sqlite3_changes64(db_);
  // The rowid is the connection's last insert, which may come from an earlier statement when this
  // one inserted nothing.
  return Json::array({affected, sqlite3_last_insert_rowid(db_)});
}

Result<Json> PageStatement::select(std::size_t max_reply_bytes) {
  sqlite3_stmt* stmt = statement_.get();
  Json rows = Json::array();
  int columns = sqlite3_column_count(stmt);
  // What the rows will take as JSON text, counted before each value is built.
  std::size_t reply_bytes = 2;
  auto fits = [&](std::size_t bytes) {
    reply_bytes += bytes;
    return reply_bytes <= max_reply_bytes;
  };
  const auto too_large = [&] {
    return Error(Code::sql_refused, "refused: the reply would be larger than " + size_text(max_reply_bytes));
  };
  for (;;) {
    auto more = statement_.step();
    if (!more) return std::move(more).error();
    if (!*more) return rows;
    Json row = Json::object();
    // Three bytes for the row's braces and the comma after it.
    if (!fits(3)) return too_large();
    for (int i = 0; i < columns; ++i) {
      const char* raw_name = sqlite3_column_name(stmt, i);
      std::string name = valid_utf8(raw_name ? raw_name : "");
      int type = sqlite3_column_type(stmt, i);
      // Numbers take at most 24 characters; a blob byte up to four ("255,").
      std::size_t value_bytes =
          type == SQLITE_TEXT   ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)) + 2
          : type == SQLITE_BLOB ? 4 * static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)) + 2
                                : 24;
      // Four bytes for the name's quotes, the colon and the comma. A 10-byte text in column "note"
      // adds 4 + 4 + 12 = 20 bytes.
      if (!fits(name.size() + 4 + value_bytes)) return too_large();
      switch (type) {
        case SQLITE_INTEGER:
          row[name] = static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
          break;
        case SQLITE_FLOAT:
          row[name] = sqlite3_column_double(stmt, i);
          break;
        case SQLITE_TEXT: {
          auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
          int size = sqlite3_column_bytes(stmt, i);
          row[name] = valid_utf8(text ? std::string_view(text, static_cast<std::size_t>(size)) : "");
          break;
        }
        case SQLITE_BLOB: {
          auto bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
          int size = sqlite3_column_bytes(stmt, i);
          Json list = Json::array();
          // A blob is sent as an array of byte values from 0 to 255.
          for (int b = 0; b < size; ++b) list.push_back(static_cast<int>(bytes[b]));
          row[name] = std::move(list);
          break;
        }
        default:
          row[name] = nullptr;
      }
    }
    rows.push_back(std::move(row));
  }
}

}  // namespace stillwren::sql
