#include "sql/migration_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "sql/sha384.h"
#include "sql/statement.h"

namespace stillwren::sql {

namespace {

std::string error_of(sqlite3* db) {
  const char* message = sqlite3_errmsg(db);
  return valid_utf8(message ? message : "unknown SQLite error");
}

// A prepared statement of the runner's own, fixed SQL.
class Query {
 public:
  Query(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      std::string text = error_of(db);
      sqlite3_finalize(stmt_);
      throw SqlError(text);
    }
  }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  sqlite3_stmt* get() { return stmt_; }
  // True for a row, false at the end.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SqlError(error_of(db_));
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string bytes(int column) {
    auto data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::string name_of(const Migration& m) {
  return "migration " + std::to_string(m.version) + " (" + m.description + ")";
}

SqlError modified(std::int64_t version) {
  return SqlError("migration " + std::to_string(version) +
                  " was applied before but has been modified since");
}

// Version → recorded checksum, for the versions that are recorded now.
std::map<std::int64_t, std::string> recorded(sqlite3* db) {
  std::map<std::int64_t, std::string> rows;
  Query query(db, "SELECT version, checksum FROM _sqlx_migrations ORDER BY version");
  while (query.step()) rows.emplace(query.integer(0), query.bytes(1));
  return rows;
}

void apply(sqlite3* db, const Migration& m, const std::string& checksum) {
  auto started = std::chrono::steady_clock::now();
  exec_sql(db, "BEGIN IMMEDIATE");
  try {
    // A second copy of the program may have applied it between our check and this lock.
    Query again(db, "SELECT checksum FROM _sqlx_migrations WHERE version = ?1");
    sqlite3_bind_int64(again.get(), 1, m.version);
    if (again.step()) {
      if (again.bytes(0) != checksum) throw modified(m.version);
      exec_sql(db, "COMMIT");
      return;
    }
    try {
      exec_sql(db, std::string(m.sql));
    } catch (const SqlError& e) {
      throw SqlError(name_of(m) + " failed: " + e.what());
    }
    Query insert(db,
                 "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)"
                 " VALUES (?1, ?2, TRUE, ?3, -1)");
    sqlite3_bind_int64(insert.get(), 1, m.version);
    sqlite3_bind_text(insert.get(), 2, m.description.data(), static_cast<int>(m.description.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert.get(), 3, checksum.data(), static_cast<int>(checksum.size()),
                      SQLITE_TRANSIENT);
    insert.step();
    exec_sql(db, "COMMIT");
  } catch (...) {
    // Some errors end the transaction on their own.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }

  auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  // Only bookkeeping: the migration itself is committed, so a failure here is not the load's.
  try {
    Query update(db, "UPDATE _sqlx_migrations SET execution_time = ?1 WHERE version = ?2");
    sqlite3_bind_int64(update.get(), 1, static_cast<sqlite3_int64>(took));
    sqlite3_bind_int64(update.get(), 2, m.version);
    update.step();
  } catch (const SqlError&) {
  }
}

}  // namespace

void run_migrations(sqlite3* db, const std::vector<Migration>& migrations) {
  std::vector<const Migration*> ordered;
  for (const auto& m : migrations) ordered.push_back(&m);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Migration* a, const Migration* b) { return a->version < b->version; });
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    if (ordered[i]->version == ordered[i - 1]->version) {
      throw SqlError("the migration list holds version " + std::to_string(ordered[i]->version) +
                     " twice");
    }
  }

  exec_sql(db, kCreateMigrationTable);

  {
    Query failed(db, "SELECT version FROM _sqlx_migrations WHERE NOT success ORDER BY version LIMIT 1");
    if (failed.step()) {
      throw SqlError("migration " + std::to_string(failed.integer(0)) +
                     " is partially applied; repair the database and remove its row from " +
                     kMigrationTable);
    }
  }

  // Every check comes before the first change, so a refused run writes nothing.
  auto applied = recorded(db);
  std::map<std::int64_t, std::string> checksums;
  for (const Migration* m : ordered) checksums.emplace(m->version, sha384(m->sql));
  for (const auto& [version, checksum] : applied) {
    auto known = checksums.find(version);
    if (known == checksums.end()) {
      throw SqlError("migration " + std::to_string(version) +
                     " was applied before but is missing from the migration list");
    }
    if (known->second != checksum) throw modified(version);
  }

  for (const Migration* m : ordered) {
    if (applied.count(m->version) == 0) apply(db, *m, checksums.at(m->version));
  }
}

}  // namespace stillwren::sql
