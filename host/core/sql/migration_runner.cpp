#include "sql/migration_runner.h"

#include <chrono>
#include <string>

#include "sql/connection.h"
#include "sql/tracking.h"

namespace stillwren::sql {

namespace {

std::string name_of(const Migration& m) {
  return "migration " + std::to_string(m.version) + " (" + m.description + ")";
}

Error refused(std::string message) { return Error(Code::database_migration, std::move(message)); }

// The tracking table's rows, checked against our scripts; answers the migrations still to
// apply. Fails, before anything is written, on a failed, unknown or modified version.
Result<std::vector<const Migration*>> pending(sqlite3* db, const tracking::Scripts& scripts) {
  auto rows = tracking::read(db);
  if (!rows) return std::move(rows).error();
  for (const auto& row : *rows) {
    if (!row.success) {
      return refused("migration " + std::to_string(row.version) +
                     " is partially applied; repair the database and remove its row from " +
                     tracking::kTable);
    }
  }
  for (const auto& row : *rows) {
    switch (tracking::standing_of(row, scripts)) {
      case tracking::Standing::newer:
      case tracking::Standing::unknown:
        return refused("migration " + std::to_string(row.version) +
                       " was applied before but is missing from the migration list");
      case tracking::Standing::modified:
        return refused("migration " + std::to_string(row.version) +
                       " was applied before but has been modified since");
      case tracking::Standing::failed:
      case tracking::Standing::ours:
        break;
    }
  }
  std::vector<const Migration*> missing;
  for (const Migration* m : scripts.ordered) {
    bool applied = false;
    for (const auto& row : *rows) applied = applied || row.version == m->version;
    if (!applied) missing.push_back(m);
  }
  return missing;
}

// Runs one script and records it, inside the caller's transaction.
Status apply(sqlite3* db, const Migration& m, const std::string& checksum) {
  auto started = std::chrono::steady_clock::now();
  if (auto ran = exec(db, std::string(m.sql)); !ran) {
    return Error(ran.error().code, name_of(m) + " failed: " + ran.error().message, ran.error().sqlite);
  }
  auto took =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  return tracking::record(db, m, checksum, took);
}

// Every pending script, inside the caller's transaction.
Status apply_pending(sqlite3* db, const tracking::Scripts& scripts) {
  if (auto made = tracking::create(db); !made) return made;
  // A second copy of the program may have migrated between our read and this lock.
  auto todo = pending(db, scripts);
  if (!todo) return std::move(todo).error();
  for (const Migration* m : *todo) {
    if (auto applied = apply(db, *m, scripts.checksums.at(m->version)); !applied) return applied;
  }
  return exec(db, "COMMIT");
}

}  // namespace

Status run_migrations(sqlite3* db, const std::vector<Migration>& migrations) {
  auto scripts = tracking::Scripts::of(migrations);
  if (!scripts) return std::move(scripts).error();

  // An up-to-date file is only read: no write lock, nothing written, no sync.
  auto tracked = tracking::present(db);
  if (!tracked) return std::move(tracked).error();
  if (*tracked) {
    auto todo = pending(db, *scripts);
    if (!todo) return std::move(todo).error();
    if (todo->empty()) return {};
  }

  // Every pending script in one transaction: one commit (and its syncs) for a new journal,
  // and a failing script leaves the file as it was before this run.
  if (auto begun = exec(db, "BEGIN IMMEDIATE"); !begun) return begun;
  Status done = apply_pending(db, *scripts);
  // Some errors end the transaction on their own.
  if (!done && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return done;
}

}  // namespace stillwren::sql
