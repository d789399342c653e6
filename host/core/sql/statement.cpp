/*
 * Prepares, binds and runs one SQL statement from page input, and turns every refusal or SQLite
 * failure into a thrown SqlError whose text goes back to the page. The constructor prepares the
 * statement and refuses any text after it that would form another one. bind then fills the
 * parameters from a JSON list, and execute or select steps the statement to its end. Every text
 * that leaves this code, error messages and column values alike, passes through valid_utf8 so the
 * JSON output stays UTF-8. exec_sql runs the host's own multi-statement SQL and reports errors the
 * same way.
 */
#include "sql/statement.h"

#include <climits>
#include <cstdint>
#include <limits>

#include "sql/page_guard.h"

namespace stillwren::sql {

namespace {

// SQLite keeps the error text of the last failed call on the connection.
std::string last_error(sqlite3* db) {
  // Read right after the failing call, because a later SQLite call on the connection may replace
  // this text.
  const char* message = sqlite3_errmsg(db);
  return valid_utf8(message ? message : "unknown SQLite error");
}

bool only_digits(std::string_view text) {
  // At most nine digits, so the number built in value_number stays below one billion and cannot
  // overflow; a bare "$" or "?" is refused here as well.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The 1-based entry of `values` that a named parameter stands for. Names other than $N and
// ?N are refused rather than guessed at.
std::size_t value_number(const char* name) {
  std::string_view text(name);
  // Example: "?3" gives 3 and so binds values[2]; names like ":name" or "@x" fall through to the
  // refusal below.
  if ((text.front() == '$' || text.front() == '?') && only_digits(text.substr(1))) {
    std::size_t number = 0;
    for (char c : text.substr(1)) number = number * 10 + static_cast<std::size_t>(c - '0');
    // "$0" passes the digit check, but no values entry comes before values[0].
    if (number == 0) throw SqlError("parameter " + valid_utf8(text) + " does not exist; values count from $1");
    return number;
  }
  throw SqlError("unsupported parameter " + valid_utf8(text) + "; use $1, $2, ...");
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view query) : db_(db) {
  // SQLite takes the length as an int, so a longer text could not be handed over whole.
  if (query.size() >= static_cast<std::size_t>(INT_MAX)) throw SqlError("query is too long");
  if (query.find('\0') != std::string_view::npos) throw SqlError("refused: the query holds a NUL character");
  const char* end = query.data() + query.size();
  const char* tail = nullptr;
  if (int rc = sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &stmt_, &tail);
      rc != SQLITE_OK) {
    std::string message = last_error(db);
    // The constructor throws here, so the destructor never runs; whatever prepare left in stmt_
    // must be finalized now.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    // Masking with 0xff keeps SQLite's primary result code out of an extended one.
    throw SqlError(message, rc & 0xff);
  }
  // Text that holds only blanks, comments or semicolons prepares without error but yields no
  // statement.
  if (stmt_ == nullptr) throw SqlError("query holds no SQL statement");

  // Whatever follows may only be blanks, comments and semicolons. Preparing it checks that
  // without running anything.
  while (tail != nullptr && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &after);
    bool another = rc != SQLITE_OK || next != nullptr;
    // The trial statement is finalized before the decision, so it never outlives this check;
    // finalizing NULL does nothing.
    sqlite3_finalize(next);
    if (another) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      throw SqlError("query must hold exactly one SQL statement");
    }
    // Stops when prepare consumed nothing, because the loop would otherwise never advance.
    if (after == nullptr || after <= tail) break;
    tail = after;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Must follow the failing SQLite call directly, since both the message and the code belong to the
// connection's most recent call.
void Statement::fail() const { throw SqlError(last_error(db_), sqlite3_errcode(db_)); }

void Statement::bind(const Json& values) {
  // SQLite numbers parameters from 1 up to the largest index used, and each distinct name takes a
  // single index, so a repeated $2 is bound only once.
  int count = sqlite3_bind_parameter_count(stmt_);
  for (int index = 1; index <= count; ++index) {
    const char* name = sqlite3_bind_parameter_name(stmt_, index);
    if (name == nullptr) {
      // A bare "?" or a slot below a "?N" that nothing uses: positional when there is a
      // value for it, else left NULL.
      if (static_cast<std::size_t>(index) <= values.size()) bind_one(index, values[index - 1], nullptr);
      continue;
    }
    // Example: in "a = ?2 OR b = ?2" the count is 2; index 1 has no name and takes values[0] when
    // that exists, and index 2 is "?2" and takes values[1].
    std::size_t number = value_number(name);
    // A named parameter with no value is refused, unlike the unnamed slots above, which are left
    // NULL.
    if (number > values.size()) {
      throw SqlError("no value for parameter " + valid_utf8(name) + " (" + std::to_string(values.size()) +
                     " given)");
    }
    bind_one(index, values[number - 1], name);
  }
}

void Statement::bind_one(int index, const Json& value, const char* name) {
  int rc = SQLITE_OK;
  // Booleans become 0 or 1, and arrays and objects reach the refusal in default.
  switch (value.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int(stmt_, index, value.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt_, index, value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      // Example: 2^63 is one past int64's maximum, so it is bound as the double
      // 9223372036854775808.0.
      auto number = value.get<std::uint64_t>();
      // Beyond int64 the page only had an approximate number anyway.
      rc = number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? sqlite3_bind_int64(stmt_, index, static_cast<std::int64_t>(number))
               : sqlite3_bind_double(stmt_, index, static_cast<double>(number));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(stmt_, index, value.get<double>());
      break;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite keep its own copy of the text, so the binding does not
      // depend on `values` staying alive; the 64-bit call takes the size without an int limit.
      rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      // Unnamed slots are named by their index in the message, e.g. "?1".
      std::string shown = name ? valid_utf8(name) : "?" + std::to_string(index);
      throw SqlError("parameter " + shown + " must be null, a boolean, a number or a text");
    }
  }
  if (rc != SQLITE_OK) fail();
}

Json Statement::execute() {
  // The connection's running total, read before stepping, shows whether this statement changed any
  // row. Example: after an earlier INSERT of 3 rows, a SELECT here leaves the total unchanged and
  // reports 0, not 3.
  sqlite3_int64 before = sqlite3_total_changes64(db_);
  int rc;
  // Rows the statement returns, for instance through RETURNING, are stepped over and dropped.
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) fail();
  // sqlite3_changes keeps the count of an earlier write when this statement wrote nothing.
  sqlite3_int64 affected = sqlite3_total_changes64(db_) == before ? 0 : sqlite3_changes64(db_);
  return Json::array({affected, sqlite3_last_insert_rowid(db_)});
}

Json Statement::select(std::size_t max_reply_bytes) {
  Json rows = Json::array();
  int columns = sqlite3_column_count(stmt_);
  // What the rows will take as JSON text, counted before each value is built.
  std::size_t reply_bytes = 2;
  // Throwing here stops the loop before the row that crosses the limit is added to `rows`.
  auto count = [&](std::size_t bytes) {
    reply_bytes += bytes;
    if (reply_bytes > max_reply_bytes) {
      throw SqlError("refused: the reply would be larger than " + size_text(max_reply_bytes));
    }
  };
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    Json row = Json::object();
    // Three characters for the row's braces and the comma after it; the starting 2 covers the
    // list's brackets.
    count(3);
    for (int i = 0; i < columns; ++i) {
      const char* raw_name = sqlite3_column_name(stmt_, i);
      std::string name = valid_utf8(raw_name ? raw_name : "");
      // The type is read before any value call, since fetching a column as text or blob can
      // convert it and change the type SQLite reports afterwards.
      int type = sqlite3_column_type(stmt_, i);
      // Numbers take at most 24 characters; a blob byte up to four ("255,").
      std::size_t value_bytes = type == SQLITE_TEXT   ? static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)) + 2
                                : type == SQLITE_BLOB ? 4 * static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)) + 2
                                                      : 24;
      // Four more characters for the name's quotes, the colon and the comma. Example: an integer
      // column "id" costs 2 + 4 + 24 = 30, so a reply with one such row comes to 2 + 3 + 30 = 35.
      count(name.size() + 4 + value_bytes);
      switch (type) {
        case SQLITE_INTEGER:
          row[name] = static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i));
          break;
        case SQLITE_FLOAT:
          row[name] = sqlite3_column_double(stmt_, i);
          break;
        case SQLITE_TEXT: {
          auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
          int size = sqlite3_column_bytes(stmt_, i);
          // The column may hold any bytes, so its text is made valid UTF-8; a null pointer is
          // taken as empty text.
          row[name] = valid_utf8(text ? std::string_view(text, static_cast<std::size_t>(size)) : "");
          break;
        }
        case SQLITE_BLOB: {
          auto bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, i));
          int size = sqlite3_column_bytes(stmt_, i);
          Json list = Json::array();
          // A blob becomes a list of byte values from 0 to 255.
          for (int b = 0; b < size; ++b) list.push_back(static_cast<int>(bytes[b]));
          row[name] = std::move(list);
          break;
        }
        default:
          // SQLITE_NULL becomes JSON null.
          row[name] = nullptr;
      }
    }
    rows.push_back(std::move(row));
  }
  // Any end other than DONE is an error, even after some rows were read; the rows gathered so far
  // are then dropped.
  if (rc != SQLITE_DONE) fail();
  return rows;
}

void exec_sql(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  // sqlite3_exec runs each statement in the text in turn and stops at the first failure.
  if (int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
    // The message is allocated by SQLite, so it is copied before sqlite3_free releases it; when
    // there is none, the connection's last error text is used.
    std::string text = message ? valid_utf8(message) : last_error(db);
    sqlite3_free(message);
    throw SqlError(text, rc & 0xff);
  }
}

std::string valid_utf8(std::string_view text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  // Valid input is copied through unchanged, so the output is usually the same size as the input.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    }
    // A sequence cut off by the end of the text fails here, e.g. a lone C3 as the last byte.
    bool ok = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) ok = false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
    if (ok && ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
               (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) {
      // Example: ED A0 80 decodes to 0xD800, a surrogate, and is refused.
      ok = false;
    }
    if (ok) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      // Only the first byte is replaced, and the scan resumes at the next byte, so a valid
      // character right after a bad lead byte is kept.
      ++i;
    }
  }
  return out;
}

}  // namespace stillwren::sql
