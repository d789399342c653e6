/*
 * Builds a version-ordered view of the program's migration scripts, each with the SHA-384 of its
 * text, and judges the rows of the tracking table against it. Scripts::of must succeed first;
 * standing_of and is_our_beginning then compare rows that read() returns in ascending order. The
 * remaining functions each run one SQLite statement on the table named kTable, with prepare or
 * exec, and pass any error back to the caller.
 */
#include "sql/tracking.h"

#include <algorithm>

#include "sql/connection.h"
#include "sql/sha384.h"

namespace stillwren::sql::tracking {

// The Scripts holds pointers into `migrations`, so that vector must outlive it and must not
// reallocate while it is in use.
Result<Scripts> Scripts::of(const std::vector<Migration>& migrations) {
  Scripts scripts;
  for (const auto& m : migrations) scripts.ordered.push_back(&m);
  // Sorting puts equal versions next to each other, so one pass over neighbours finds duplicates:
  // versions 3, 1, 3 become 1, 3, 3, and the check at i = 2 fails.
  std::stable_sort(scripts.ordered.begin(), scripts.ordered.end(),
                   [](const Migration* a, const Migration* b) { return a->version < b->version; });
  for (std::size_t i = 1; i < scripts.ordered.size(); ++i) {
    if (scripts.ordered[i]->version == scripts.ordered[i - 1]->version) {
      return Error(Code::internal, "the migration list holds version " +
                                       std::to_string(scripts.ordered[i]->version) + " twice");
    }
  }
  for (const Migration* m : scripts.ordered) scripts.checksums.emplace(m->version, sha384(m->sql));
  // With an empty list, newest stays 0, so any recorded row with a version above 0 counts as
  // newer.
  if (!scripts.ordered.empty()) scripts.newest = scripts.ordered.back()->version;
  return scripts;
}

// The checks run from gravest to mildest, and the first match wins. With our newest at 5, a row at
// 7 is newer and a row at 4 with no script is unknown. A failed row whose checksum differs is
// reported as modified, not failed.
Standing standing_of(const Row& row, const Scripts& ours) {
  if (row.version > ours.newest) return Standing::newer;
  auto known = ours.checksums.find(row.version);
  if (known == ours.checksums.end()) return Standing::unknown;
  if (known->second != row.checksum) return Standing::modified;
  if (!row.success) return Standing::failed;
  return Standing::ours;
}

// Only versions are compared, position by position; checksums and success are left to standing_of.
// With ours 1, 2, 3: rows 1, 2 pass, rows 1, 3 fail at i = 1, and no rows at all pass.
bool is_our_beginning(const std::vector<Row>& rows, const Scripts& ours) {
  if (rows.size() > ours.ordered.size()) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].version != ours.ordered[i]->version) return false;
  }
  return true;
}

// IF NOT EXISTS makes a repeated call harmless. Because version is the primary key, a version can
// be recorded only once.
Status create(sqlite3* db) {
  return exec(db, std::string("CREATE TABLE IF NOT EXISTS ") + kTable +
                      " ("
                      " version BIGINT PRIMARY KEY,"
                      " description TEXT NOT NULL,"
                      " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
                      " success BOOLEAN NOT NULL,"
                      " checksum BLOB NOT NULL,"
                      " execution_time BIGINT NOT NULL)");
}

Result<bool> present(sqlite3* db) {
  // The = comparison uses SQLite's default case-sensitive collation, so only the exact name
  // counts. step() answers true when a row came back.
  auto query = prepare(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  if (!query) return std::move(query).error();
  query->bind(1, kTable);
  return query->step();
}

Result<std::vector<std::string>> kinds_of_name(sqlite3* db) {
  // NOCASE also finds names that differ only in ASCII case, and several objects may match. A NULL
  // type is kept as an empty string.
  auto query = prepare(db, "SELECT type FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE");
  if (!query) return std::move(query).error();
  query->bind(1, kTable);
  std::vector<std::string> kinds;
  for (;;) {
    auto row = query->step();
    if (!row) return std::move(row).error();
    if (!*row) return kinds;
    kinds.push_back(query->text(0).value_or(""));
  }
}

Result<std::vector<Row>> read(sqlite3* db) {
  auto query =
      prepare(db, std::string("SELECT version, checksum, success FROM ") + kTable + " ORDER BY version");
  if (!query) return std::move(query).error();
  std::vector<Row> rows;
  for (;;) {
    auto row = query->step();
    if (!row) return std::move(row).error();
    if (!*row) return rows;
    // success is read as an integer, and any nonzero value counts as true.
    rows.push_back({query->integer(0), query->bytes(1), query->integer(2) != 0});
  }
}

std::optional<std::int64_t> newest(sqlite3* db) {
  auto query = prepare(db, std::string("SELECT max(version) FROM ") + kTable);
  if (!query) return std::nullopt;
  auto row = query->step();
  // max() over an empty table still returns one row, holding NULL, hence the column type check.
  // Errors from prepare and step also end as nothing.
  if (!row || !*row || sqlite3_column_type(query->get(), 0) == SQLITE_NULL) return std::nullopt;
  return query->integer(0);
}

Status record(sqlite3* db, const Migration& migration, const std::string& checksum,
              std::chrono::nanoseconds took) {
  // success is always written TRUE, so only runs that finished are recorded, and installed_on
  // takes its default. Recording an existing version makes step() fail on the primary key.
  auto insert = prepare(db, std::string("INSERT INTO ") + kTable +
                                " (version, description, success, checksum, execution_time)"
                                " VALUES (?1, ?2, TRUE, ?3, ?4)");
  if (!insert) return std::move(insert).error();
  insert->bind(1, migration.version)
      .bind(2, migration.description)
      .bind_blob(3, checksum)
      .bind(4, static_cast<std::int64_t>(took.count()));
  auto done = insert->step();
  if (!done) return std::move(done).error();
  return {};
}

}  // namespace stillwren::sql::tracking
