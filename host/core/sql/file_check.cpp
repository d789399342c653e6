#include "sql/file_check.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

#include "sql/connection.h"
#include "sql/tracking.h"

namespace stillwren::sql {

namespace {

struct Kind {
  const char* name;
  Code code;
};

Kind kind_of(FileProblem problem) {
  switch (problem) {
    case FileProblem::unwritable:
      return {"unwritable", Code::database_unwritable};
    case FileProblem::damaged:
      return {"damaged", Code::database_damaged};
    case FileProblem::foreign:
      return {"foreign", Code::database_foreign};
    case FileProblem::newer:
      return {"newer", Code::database_newer};
    case FileProblem::migration:
      return {"migration", Code::database_migration};
    case FileProblem::unreadable:
      return {"unreadable", Code::database_unreadable};
  }
  return {"unreadable", Code::database_unreadable};
}

// The path as the person knows it: under their home folder it starts with "~".
std::string shown_path(const std::filesystem::path& file) {
  std::string text = file.string();
  const char* home = std::getenv("HOME");
  if (home && *home) {
    std::string prefix = std::filesystem::path(home).lexically_normal().string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (prefix != "/" && text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
        text[prefix.size()] == '/') {
      return "~" + text.substr(prefix.size());
    }
  }
  return text;
}

// One value of a one-row query; a failing read (its error) means the file cannot be read as
// a database.
Result<std::string> first_text(sqlite3* db, const char* query) {
  auto rows = first_column(db, query);
  if (!rows) return std::move(rows).error();
  return rows->empty() ? std::string() : rows->front().value_or("");
}

}  // namespace

Error file_error(FileProblem problem, const std::filesystem::path& file, const std::string& detail) {
  const Kind kind = kind_of(problem);
  Error error(kind.code, std::string("database ") + kind.name + " (" + shown_path(file) + "): " + detail);
  error.file = shown_path(file);
  return error;
}

bool folder_writable(const std::filesystem::path& file) {
  return ::access(file.parent_path().c_str(), W_OK | X_OK) == 0;
}

Status check_file(sqlite3* db, const std::filesystem::path& file, const std::vector<Migration>* migrations) {
  // The first read of the schema tells a file that is no database (or is cut short) apart.
  auto count = first_text(db, "SELECT count(*) FROM sqlite_schema");
  if (!count) {
    const int code = count.error().sqlite;
    FileProblem kind = code == SQLITE_CORRUPT  ? FileProblem::damaged
                       : code == SQLITE_NOTADB ? FileProblem::foreign
                                               : FileProblem::unreadable;
    return file_error(kind, file, count.error().message);
  }
  const bool empty = *count == "0";

  // A file with a damaged page would otherwise open and keep taking writes.
  auto verdict = first_text(db, "PRAGMA quick_check(1)");
  if (!verdict) {
    // A second copy of the program holding the file past the busy timeout is no damage.
    const int code = verdict.error().sqlite;
    const bool broken = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    return file_error(broken ? FileProblem::damaged : FileProblem::unreadable, file, verdict.error().message);
  }
  if (*verdict != "ok") return file_error(FileProblem::damaged, file, "quick_check: " + valid_utf8(*verdict));

  if (sqlite3_db_readonly(db, "main") == 1)
    return file_error(FileProblem::unwritable, file, "the file is read-only");
  if (!folder_writable(file))
    return file_error(FileProblem::unwritable, file, "the folder does not take new files");

  if (!migrations || empty) return {};
  auto tracked = tracking::present(db);
  if (!tracked || !*tracked) {
    return file_error(FileProblem::foreign, file, "the file holds tables but no migration history");
  }
  std::int64_t newest_known = 0;
  for (const auto& m : *migrations) newest_known = std::max(newest_known, m.version);
  if (auto newest = tracking::newest(db); newest && *newest > newest_known) {
    return file_error(
        FileProblem::newer, file,
        "migration " + std::to_string(*newest) +
            " was applied before but is missing from the migration list: the file comes from a newer"
            " version of the program");
  }
  return {};
}

}  // namespace stillwren::sql
