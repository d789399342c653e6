/*
 * Wraps SQLite's C API in owning handles and error values. Statement and Connection free their
 * handles when destroyed or move-assigned over. prepare and Connection::open wrap the handle
 * before checking SQLite's result, so a handle is freed even when SQLite fails. Failures become
 * Errors through sqlite_error. exec and first_column run the host's own SQL, and valid_utf8 cleans
 * SQLite's messages before they enter an error.
 */
#include "sql/connection.h"

#include <climits>
#include <utility>
#include <vector>

namespace stillwren::sql {

Error sqlite_error(sqlite3* db, int rc) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // With rc 0 the connection's last code is used; the mask keeps only the primary code, so
  // SQLITE_IOERR_READ (266) reports as 10, SQLITE_IOERR.
  if (rc == 0 && db) rc = sqlite3_errcode(db);
  return Error(Code::sql_failed, valid_utf8(message ? message : "unknown SQLite error"), rc & 0xff);
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement this object held is finalized before it takes the other's; finalizing a null
    // statement does nothing, so an empty target is fine.
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text need not outlive the
  // statement.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_, rc);
}

void Statement::reset() { sqlite3_reset(stmt_); }

std::optional<std::string> Statement::text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string Statement::bytes(int column) const {
  auto data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

Result<Statement> prepare(sqlite3* db, std::string_view sql, const char** tail, unsigned flags) {
  // sqlite3_prepare_v3 takes the length as an int, so longer text is refused before the cast.
  if (sql.size() >= static_cast<std::size_t>(INT_MAX)) return Error(Code::sql_invalid, "query is too long");
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, tail);
  // The statement is wrapped before rc is checked, so anything SQLite handed back is finalized on
  // every return path.
  Statement held(db, stmt);
  if (rc != SQLITE_OK) return sqlite_error(db, rc);
  return held;
}

Status exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
    // SQLite allocated the message; it is freed on both returns, after valid_utf8 has copied it.
    std::unique_ptr<char, decltype(&sqlite3_free)> held(message, &sqlite3_free);
    if (!message) return sqlite_error(db, rc);
    return Error(Code::sql_failed, valid_utf8(message), rc & 0xff);
  }
  return {};
}

Result<std::vector<std::optional<std::string>>> first_column(sqlite3* db, const std::string& sql) {
  auto query = prepare(db, sql);
  if (!query) return std::move(query).error();
  std::vector<std::optional<std::string>> out;
  for (;;) {
    auto row = query->step();
    if (!row) return std::move(row).error();
    // SQLITE_DONE ends the loop; a query with no rows gives an empty vector, and a NULL value
    // stays nullopt.
    if (!*row) return out;
    out.push_back(query->text(0));
  }
}

Result<Connection> Connection::open(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  // SQLite can return a handle even when opening fails; wrapping it first closes that handle when
  // the error is returned.
  Connection held(db);
  if (rc != SQLITE_OK) return sqlite_error(db, rc);
  return held;
}

Result<Connection> Connection::open_memory() {
  return open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

std::string valid_utf8(std::string_view text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // Any byte that cannot start or complete a valid sequence becomes one U+FFFD, and scanning
  // resumes at the next byte. For example, E0 80 80 decodes to 0, which is overlong, so it yields
  // three replacements. Lead bytes C0, C1 and F5 to FF get length 0 and are always replaced.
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
    // A lead byte whose sequence would run past the end of the text is replaced rather than read
    // beyond it.
    bool ok = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) ok = false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
    if (ok && ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
               (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) {
      ok = false;
    }
    if (ok) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      ++i;
    }
  }
  return out;
}

}  // namespace stillwren::sql
