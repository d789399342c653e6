#include "sql/backup.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "sql/migration_runner.h"
#include "sql/sha384.h"
#include "sql/statement.h"

namespace stillwren::sql {

namespace {

Connection open_memory() {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection held(db);
  if (rc != SQLITE_OK) throw SqlError("cannot open a database in memory: " + std::string(sqlite3_errstr(rc)), rc);
  return held;
}

// Copies every page of `from` into `to` in one step; answers SQLite's result code.
int copy_pages(sqlite3* to, sqlite3* from) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (!backup) return sqlite3_extended_errcode(to);
  int rc = sqlite3_backup_step(backup, -1);
  int finished = sqlite3_backup_finish(backup);
  return rc == SQLITE_DONE ? finished : rc;
}

std::string text_column(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Rows of a query as texts of their first column; throws SqlError with the code on failure.
std::vector<std::string> first_column(sqlite3* db, const std::string& query) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr);
  std::vector<std::string> rows;
  while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    rows.push_back(text_column(stmt, 0));
    rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw SqlError(valid_utf8(sqlite3_errmsg(db)), rc & 0xff);
  return rows;
}

CheckedBackup refused(BackupProblem problem, std::string detail) {
  CheckedBackup result;
  result.problem = problem;
  result.detail = std::move(detail);
  return result;
}

// The column names of `table` in `db`; none when it has no such table. Only our own table
// names are asked for, so nothing from the file is ever spliced into SQL.
std::set<std::string> columns_of(sqlite3* db, const std::string& table) {
  auto columns = first_column(db, "SELECT name FROM pragma_table_info('" + table + "')");
  return std::set<std::string>(columns.begin(), columns.end());
}

// What the history of `db` says about it against our scripts.
CheckedBackup check_history(sqlite3* db, const std::vector<Migration>& migrations) {
  std::map<std::int64_t, std::string> ours;
  for (const auto& m : migrations) ours.emplace(m.version, sha384(m.sql));
  const std::int64_t newest = ours.empty() ? 0 : ours.rbegin()->first;

  if (first_column(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = '_sqlx_migrations'").empty()) {
    // The browser's journal counts its migrations in user_version instead: the same scripts,
    // recorded here as ours so the runner carries on from there.
    const std::int64_t counted = std::stoll(first_column(db, "PRAGMA user_version").at(0));
    if (counted > newest) return refused(BackupProblem::newer, "user_version " + std::to_string(counted));
    if (counted < 1) return refused(BackupProblem::foreign, "no migration history");
    exec_sql(db, kCreateMigrationTable);
    for (const auto& m : migrations) {
      if (m.version > counted) continue;
      sqlite3_stmt* insert = nullptr;
      sqlite3_prepare_v2(db,
                         "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)"
                         " VALUES (?1, ?2, TRUE, ?3, 0)",
                         -1, &insert, nullptr);
      const std::string& checksum = ours.at(m.version);
      sqlite3_bind_int64(insert, 1, m.version);
      sqlite3_bind_text(insert, 2, m.description.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 3, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
      int rc = sqlite3_step(insert);
      sqlite3_finalize(insert);
      if (rc != SQLITE_DONE) throw SqlError(valid_utf8(sqlite3_errmsg(db)), rc);
    }
    return {};
  }

  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT version, checksum, success FROM _sqlx_migrations ORDER BY version", -1,
                              &stmt, nullptr);
  CheckedBackup verdict;
  bool any = false;
  while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    rc = SQLITE_OK;
    any = true;
    const std::int64_t version = sqlite3_column_int64(stmt, 0);
    auto data = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
    std::string checksum(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
    // A newer version outweighs anything else: that file is simply not for this program.
    if (version > newest) {
      verdict = refused(BackupProblem::newer, "migration " + std::to_string(version) + " is newer than ours");
      break;
    }
    if (verdict.problem != BackupProblem::none) continue;
    auto known = ours.find(version);
    if (known == ours.end()) {
      verdict = refused(BackupProblem::modified, "migration " + std::to_string(version) + " is not one of ours");
    } else if (known->second != checksum) {
      verdict = refused(BackupProblem::modified, "migration " + std::to_string(version) + " was modified");
    } else if (sqlite3_column_int(stmt, 2) == 0) {
      verdict = refused(BackupProblem::modified, "migration " + std::to_string(version) + " failed");
    }
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW && rc != SQLITE_OK) {
    return refused(BackupProblem::foreign, "unreadable migration history: " + valid_utf8(sqlite3_errmsg(db)));
  }
  if (verdict.problem == BackupProblem::none && !any) return refused(BackupProblem::foreign, "empty migration history");
  return verdict;
}

}  // namespace

const char* name_of(BackupProblem problem) {
  switch (problem) {
    case BackupProblem::none: return "ok";
    case BackupProblem::foreign: return "foreign";
    case BackupProblem::damaged: return "damaged";
    case BackupProblem::newer: return "newer";
    case BackupProblem::modified: return "modified";
    case BackupProblem::incomplete: return "incomplete";
  }
  return "foreign";
}

std::string snapshot(sqlite3* db) {
  Connection copy = open_memory();
  int rc = copy_pages(copy.get(), db);
  if (rc != SQLITE_OK) throw SqlError("cannot copy the journal: " + std::string(sqlite3_errstr(rc)), rc & 0xff);
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(copy.get(), "main", &size, 0);
  if (!bytes) throw SqlError("cannot copy the journal: out of memory", SQLITE_NOMEM);
  std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  sqlite3_free(bytes);
  return out;
}

CheckedBackup check_backup(const std::filesystem::path& file, const std::vector<Migration>& migrations) {
  // Read once into memory: every check and the replacement then use the same bytes, whatever
  // happens to the file meanwhile.
  Connection staged = open_memory();
  {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    Connection source(raw);
    if (rc != SQLITE_OK) return refused(BackupProblem::foreign, "cannot open: " + std::string(sqlite3_errstr(rc)));
    rc = copy_pages(staged.get(), source.get()) & 0xff;
    if (rc == SQLITE_NOTADB) return refused(BackupProblem::foreign, "not a database");
    if (rc == SQLITE_CORRUPT) return refused(BackupProblem::damaged, "cannot be copied: corrupt");
    if (rc != SQLITE_OK) throw SqlError("cannot read the backup: " + std::string(sqlite3_errstr(rc)), rc);
  }
  try {
    auto verdict = first_column(staged.get(), "PRAGMA integrity_check");
    if (verdict.size() != 1 || verdict[0] != "ok") {
      return refused(BackupProblem::damaged, "integrity_check: " + valid_utf8(verdict.empty() ? "" : verdict[0]));
    }
  } catch (const SqlError& e) {
    bool broken = e.code() == SQLITE_CORRUPT || e.code() == SQLITE_NOTADB;
    return refused(broken ? BackupProblem::damaged : BackupProblem::foreign, e.what());
  }

  CheckedBackup history = check_history(staged.get(), migrations);
  if (history.problem != BackupProblem::none) return history;
  try {
    run_migrations(staged.get(), migrations);
  } catch (const SqlError& e) {
    return refused(BackupProblem::modified, e.what());
  }

  // A reference journal made by our scripts names the tables and columns the program reads.
  Connection reference = open_memory();
  run_migrations(reference.get(), migrations);
  for (const auto& table : first_column(reference.get(), "SELECT name FROM sqlite_schema WHERE type = 'table'"
                                                       " AND name <> '_sqlx_migrations'")) {
    auto have = columns_of(staged.get(), table);
    if (have.empty()) return refused(BackupProblem::incomplete, "table " + table + " is missing");
    for (const auto& column : columns_of(reference.get(), table)) {
      if (!have.count(column)) return refused(BackupProblem::incomplete, "column " + table + "." + column + " is missing");
    }
  }

  CheckedBackup good;
  good.staged = std::move(staged);
  return good;
}

void replace_contents(sqlite3* live, sqlite3* staged, std::chrono::milliseconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  sqlite3_backup* backup = sqlite3_backup_init(live, "main", staged, "main");
  if (!backup) throw SqlError("cannot replace the journal: " + valid_utf8(sqlite3_errmsg(live)));
  int rc;
  // All pages in one step: one transaction on the journal, under its rollback journal.
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw SqlError("cannot replace the journal: " + std::string(sqlite3_errstr(rc)), rc & 0xff);
  if (finished != SQLITE_OK) {
    throw SqlError("cannot replace the journal: " + std::string(sqlite3_errstr(finished)), finished & 0xff);
  }
}

}  // namespace stillwren::sql
