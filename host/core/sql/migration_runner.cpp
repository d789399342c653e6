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

// The tracking table's rows, checked against the list; answers the migrations still to apply.
// Throws, before anything is written, on a failed, unknown or modified version.
std::vector<const Migration*> pending(sqlite3* db, const std::vector<const Migration*>& ordered,
                                      const std::map<std::int64_t, std::string>& checksums) {
  {
    Query failed(db, "SELECT version FROM _sqlx_migrations WHERE NOT success ORDER BY version LIMIT 1");
    if (failed.step()) {
      throw SqlError("migration " + std::to_string(failed.integer(0)) +
                     " is partially applied; repair the database and remove its row from " +
                     kMigrationTable);
    }
  }
  auto applied = recorded(db);
  for (const auto& [version, checksum] : applied) {
    auto known = checksums.find(version);
    if (known == checksums.end()) {
      throw SqlError("migration " + std::to_string(version) +
                     " was applied before but is missing from the migration list");
    }
    if (known->second != checksum) throw modified(version);
  }
  std::vector<const Migration*> missing;
  for (const Migration* m : ordered)
    if (applied.count(m->version) == 0) missing.push_back(m);
  return missing;
}

bool has_tracking_table(sqlite3* db) {
  Query query(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = '_sqlx_migrations'");
  return query.step();
}

// Runs one script and records it, inside the caller's transaction.
void apply(sqlite3* db, const Migration& m, const std::string& checksum) {
  auto started = std::chrono::steady_clock::now();
  try {
    exec_sql(db, std::string(m.sql));
  } catch (const SqlError& e) {
    throw SqlError(name_of(m) + " failed: " + e.what());
  }
  auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  Query insert(db,
               "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)"
               " VALUES (?1, ?2, TRUE, ?3, ?4)");
  sqlite3_bind_int64(insert.get(), 1, m.version);
  sqlite3_bind_text(insert.get(), 2, m.description.data(), static_cast<int>(m.description.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_blob(insert.get(), 3, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(insert.get(), 4, static_cast<sqlite3_int64>(took.count()));
  insert.step();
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

  std::map<std::int64_t, std::string> checksums;
  for (const Migration* m : ordered) checksums.emplace(m->version, sha384(m->sql));

  // An up-to-date file is only read: no write lock, nothing written, no sync.
  if (has_tracking_table(db) && pending(db, ordered, checksums).empty()) return;

  // Every pending script in one transaction: one commit (and its syncs) for a new journal,
  // and a failing script leaves the file as it was before this run.
  exec_sql(db, "BEGIN IMMEDIATE");
  try {
    exec_sql(db, kCreateMigrationTable);
    // A second copy of the program may have migrated between our read and this lock.
    for (const Migration* m : pending(db, ordered, checksums)) apply(db, *m, checksums.at(m->version));
    exec_sql(db, "COMMIT");
  } catch (...) {
    // Some errors end the transaction on their own.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace stillwren::sql
