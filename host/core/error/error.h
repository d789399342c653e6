#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace stillwren {

// What went wrong, as the page switches on it. The wire carries the name (name_of), so a
// name never changes once the page reads it; the browser's database worker sends the same
// names for the same failures (store/errorCodes.ts).
enum class Code {
  // The channel and the router
  malformed_request,  // the message could not be read as a request
  not_allowed,        // the caller may not run this command
  unknown_command,
  bad_arguments,
  // The SQL service
  unknown_database,     // a key the host does not serve
  database_not_loaded,  // the page has not loaded that database
  database_unwritable,  // opening a database file failed; the error names the file
  database_damaged,
  database_foreign,
  database_newer,
  database_migration,
  database_unreadable,
  sql_invalid,      // the statement or its values were refused before they ran
  sql_refused,      // the statement broke a rule or a limit for the page's SQL
  sql_interrupted,  // the statement ran out of time, or the program is closing
  sql_failed,       // SQLite's own failure; the message is SQLite's
  // Files, backups and the desktop
  path_not_granted,  // a write to a path the save dialog did not just return
  write_failed,
  no_checked_backup,
  program_closing,
  notification_failed,
  window_failed,
  invalid_url,
  // Made by the page-world scripts of bridge/, never by the host's C++
  channel_unavailable,  // the page's channel to the host is missing or failed
  malformed_reply,      // a reply that is no JSON
  internal,
};

// The wire name of a code: "database_damaged", ...
const char* name_of(Code code);

// A failure: its code, and the text the page shows or logs as it stands. `file` names the
// database file an opening failure is about, as the person knows it; `sqlite` keeps SQLite's
// primary result code for the host's own decisions and never reaches the wire.
struct Error {
  Code code = Code::internal;
  std::string message;
  std::string file;
  int sqlite = 0;

  Error() = default;
  Error(Code c, std::string m, int sqlite_code = 0) : code(c), message(std::move(m)), sqlite(sqlite_code) {}
};

std::ostream& operator<<(std::ostream& out, const Error& error);

// A value or the error that stopped it. Errors travel as values through the core; nothing
// there throws across an interface.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<1>(data_); }
  Error&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

// Success or the error, for work that answers nothing.
using Status = Result<void>;

}  // namespace stillwren
