#include "sql/file_check.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace stillwren::sql {

namespace {

const char* name_of(FileProblem kind) {
  switch (kind) {
    case FileProblem::unwritable: return "unwritable";
    case FileProblem::damaged: return "damaged";
    case FileProblem::foreign: return "foreign";
    case FileProblem::newer: return "newer";
    case FileProblem::migration: return "migration";
    case FileProblem::unreadable: return "unreadable";
  }
  return "unreadable";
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

std::string error_text(sqlite3* db) { return valid_utf8(sqlite3_errmsg(db)); }

// One value of a one-row query; a failing read means the file cannot be read as a database.
bool first_text(sqlite3* db, const char* query, std::string& out) {
  out.clear();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, query, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  bool row = rc == SQLITE_ROW;
  if (row) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    out = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(stmt);
  return row || rc == SQLITE_DONE;
}

}  // namespace

SqlError file_error(FileProblem kind, const std::filesystem::path& file, const std::string& detail) {
  return SqlError(std::string("database ") + name_of(kind) + " (" + shown_path(file) + "): " + detail);
}

bool folder_writable(const std::filesystem::path& file) {
  return ::access(file.parent_path().c_str(), W_OK | X_OK) == 0;
}

void check_file(sqlite3* db, const std::filesystem::path& file, const std::vector<Migration>* migrations) {
  std::string value;
  // The first read of the schema tells a file that is no database (or is cut short) apart.
  if (!first_text(db, "SELECT count(*) FROM sqlite_schema", value)) {
    int code = sqlite3_extended_errcode(db) & 0xff;
    FileProblem kind = code == SQLITE_CORRUPT ? FileProblem::damaged
                       : code == SQLITE_NOTADB ? FileProblem::foreign
                                               : FileProblem::unreadable;
    throw file_error(kind, file, error_text(db));
  }
  const bool empty = value == "0";

  // A file with a damaged page would otherwise open and keep taking writes.
  if (!first_text(db, "PRAGMA quick_check(1)", value)) {
    // A second copy of the program holding the file past the busy timeout is no damage.
    int code = sqlite3_extended_errcode(db) & 0xff;
    bool broken = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    throw file_error(broken ? FileProblem::damaged : FileProblem::unreadable, file, error_text(db));
  }
  if (value != "ok") throw file_error(FileProblem::damaged, file, "quick_check: " + valid_utf8(value));

  if (sqlite3_db_readonly(db, "main") == 1) {
    throw file_error(FileProblem::unwritable, file, "the file is read-only");
  }
  if (!folder_writable(file)) {
    throw file_error(FileProblem::unwritable, file, "the folder does not take new files");
  }

  if (!migrations || empty) return;
  if (!first_text(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = '_sqlx_migrations'", value) ||
      value.empty()) {
    throw file_error(FileProblem::foreign, file, "the file holds tables but no migration history");
  }
  std::int64_t newest_known = 0;
  for (const auto& m : *migrations) newest_known = std::max(newest_known, m.version);
  if (first_text(db, "SELECT max(version) FROM _sqlx_migrations", value) && !value.empty() &&
      std::strtoll(value.c_str(), nullptr, 10) > newest_known) {
    throw file_error(FileProblem::newer, file,
                     "migration " + value +
                         " was applied before but is missing from the migration list: the file comes from a newer"
                         " version of the program");
  }
}

}  // namespace stillwren::sql
