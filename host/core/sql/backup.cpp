#include "sql/backup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "sql/migration_runner.h"
#include "sql/tracking.h"

namespace stillwren::sql {

namespace {

// Copies every page of `from` into `to` in one step; answers SQLite's result code.
int copy_pages(sqlite3* to, sqlite3* from) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (!backup) return sqlite3_extended_errcode(to);
  int rc = sqlite3_backup_step(backup, -1);
  int finished = sqlite3_backup_finish(backup);
  return rc == SQLITE_DONE ? finished : rc;
}

using Value = std::optional<std::string>;  // NULL stays apart from the text 'NULL'
using Row = std::vector<Value>;

// Every row of the host's own query, each value as text.
Result<std::vector<Row>> rows_of(Statement& query) {
  std::vector<Row> out;
  for (;;) {
    auto more = query.step();
    if (!more) return std::move(more).error();
    if (!*more) return out;
    Row row;
    for (int i = 0; i < query.columns(); ++i) row.push_back(query.text(i));
    out.push_back(std::move(row));
  }
}

Result<std::vector<Row>> rows_of(sqlite3* db, const std::string& sql) {
  auto query = prepare(db, sql);
  if (!query) return std::move(query).error();
  return rows_of(*query);
}

// Names of our own schema, quoted for SQL; nothing from the file is ever spliced in.
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

CheckedBackup refused(BackupProblem problem, std::string detail) {
  CheckedBackup result;
  result.problem = problem;
  result.detail = std::move(detail);
  return result;
}

struct Limit {
  std::chrono::steady_clock::time_point until;
  const std::atomic<bool>* cancelled;
  bool reached = false;
};

int on_progress(void* context) {
  auto* limit = static_cast<Limit*>(context);
  if ((limit->cancelled && limit->cancelled->load()) || std::chrono::steady_clock::now() >= limit->until) {
    limit->reached = true;
  }
  return limit->reached ? 1 : 0;
}

// Nothing a file brings runs here: no triggers, views, extensions or schema functions with
// side effects (`trusted` only for our own schema, whose CHECKs call json_valid, which this
// SQLite does not count as harmless), and every statement stops at the time limit.
void harden(sqlite3* db, Limit& limit, bool trusted) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, trusted ? 1 : 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_progress_handler(db, 1000, on_progress, &limit);
}

// A URI that opens `file` only to read it, as a file nothing else changes: SQLite then
// writes no journal, -wal or -shm beside it and ignores any it finds.
std::string read_only_uri(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : std::filesystem::absolute(file).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?mode=ro&immutable=1";
}

struct History {
  CheckedBackup verdict;    // refused, or none
  std::size_t applied = 0;  // how many of our scripts, in order, the file has had
  bool tracked = false;     // a desktop history table rather than the browser's user_version
};

History refused_history(BackupProblem problem, std::string detail) {
  History history;
  history.verdict = refused(problem, std::move(detail));
  return history;
}

// What the history of `db` says about it against our scripts.
Result<History> read_history(sqlite3* db, const tracking::Scripts& ours) {
  auto kinds = tracking::kinds_of_name(db);
  if (!kinds) return std::move(kinds).error();
  History history;
  if (kinds->empty()) {
    // The browser's journal counts its migrations in user_version instead: the same scripts.
    auto version = first_column(db, "PRAGMA user_version");
    if (!version) return std::move(version).error();
    const std::int64_t counted = std::strtoll(version->at(0).value_or("0").c_str(), nullptr, 10);
    if (counted > ours.newest)
      return refused_history(BackupProblem::newer, "user_version " + std::to_string(counted));
    if (counted < 1) return refused_history(BackupProblem::foreign, "no migration history");
    for (const Migration* m : ours.ordered) history.applied += m->version <= counted ? 1 : 0;
    return history;
  }
  if (kinds->size() != 1 || kinds->front() != "table") {
    return refused_history(BackupProblem::modified, "the migration history is no table");
  }
  history.tracked = true;

  auto rows = tracking::read(db);
  if (!rows) {
    const int code = rows.error().sqlite;
    if (code == SQLITE_CORRUPT || code == SQLITE_INTERRUPT) return std::move(rows).error();
    return refused_history(BackupProblem::foreign, "unreadable migration history: " + rows.error().message);
  }
  if (rows->empty()) return refused_history(BackupProblem::foreign, "empty migration history");
  // A newer version outweighs anything else: that file is simply not for this program.
  for (const auto& row : *rows) {
    if (tracking::standing_of(row, ours) == tracking::Standing::newer) {
      return refused_history(BackupProblem::newer,
                             "migration " + std::to_string(row.version) + " is newer than ours");
    }
  }
  for (const auto& row : *rows) {
    const std::string name = "migration " + std::to_string(row.version);
    switch (tracking::standing_of(row, ours)) {
      case tracking::Standing::unknown:
        return refused_history(BackupProblem::modified, name + " is not one of ours");
      case tracking::Standing::modified:
        return refused_history(BackupProblem::modified, name + " was modified");
      case tracking::Standing::failed:
        return refused_history(BackupProblem::modified, name + " failed");
      case tracking::Standing::newer:
      case tracking::Standing::ours:
        break;
    }
  }
  if (!tracking::is_our_beginning(*rows, ours)) {
    return refused_history(BackupProblem::modified, "the migration history is not our scripts in order");
  }
  history.applied = rows->size();
  return history;
}

// A schema text with its spacing made regular: the same statement reads the same wherever
// and however SQLite stored it.
std::string normalized(const Value& sql) {
  if (!sql) return "(none)";
  std::string out;
  bool space = false;
  for (char c : *sql) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    const bool tight = c == '(' || c == ')' || c == ',';
    if (space && !out.empty() && !tight && out.back() != '(' && out.back() != ',') out += ' ';
    space = false;
    out += c;
  }
  return out;
}

struct SchemaObject {
  std::string type;
  std::string table;
  std::string sql;
};

// Every object of the schema by name, statistics aside.
Result<std::map<std::string, SchemaObject>> objects_of(sqlite3* db) {
  auto rows = rows_of(
      db,
      "SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\'");
  if (!rows) return std::move(rows).error();
  std::map<std::string, SchemaObject> objects;
  for (auto& row : *rows) {
    objects[row.at(1).value_or("")] = {row.at(0).value_or(""), row.at(2).value_or(""), normalized(row.at(3))};
  }
  return objects;
}

// Each column of `table` as it is declared: name, type, NOT NULL, default, key and whether
// it is hidden or generated.
Result<std::vector<Row>> columns_of(sqlite3* db, const std::string& table) {
  auto query = prepare(
      db, "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1) ORDER BY cid");
  if (!query) return std::move(query).error();
  query->bind(1, table);
  return rows_of(*query);
}

// The file's schema against the one our scripts made in `reference`: exactly the same
// tables, columns, indexes and their texts (so their CHECKs), and nothing else.
Result<CheckedBackup> compare_schema(sqlite3* file, sqlite3* reference, bool tracked) {
  auto our_objects = objects_of(reference);
  if (!our_objects) return std::move(our_objects).error();
  auto& ours = *our_objects;
  if (!tracked) std::erase_if(ours, [](const auto& entry) { return entry.second.table == tracking::kTable; });
  auto their_objects = objects_of(file);
  if (!their_objects) return std::move(their_objects).error();
  const auto& theirs = *their_objects;
  // What is missing first: that file is a part of a journal rather than a changed one.
  for (const auto& [name, object] : ours) {
    if (object.type != "table") continue;
    auto found = theirs.find(name);
    if (found == theirs.end() || found->second.type != "table") {
      return refused(found == theirs.end() ? BackupProblem::incomplete : BackupProblem::modified,
                     "table " + name + " is missing");
    }
    auto have = columns_of(file, name);
    if (!have) return std::move(have).error();
    auto want = columns_of(reference, name);
    if (!want) return std::move(want).error();
    for (const auto& column : *want) {
      bool present =
          std::any_of(have->begin(), have->end(), [&](const Row& row) { return row.at(0) == column.at(0); });
      if (!present)
        return refused(BackupProblem::incomplete,
                       "column " + name + "." + column.at(0).value_or("") + " is missing");
    }
  }
  for (const auto& [name, object] : ours) {
    auto found = theirs.find(name);
    if (found == theirs.end())
      return refused(BackupProblem::modified, object.type + " " + name + " is missing");
    if (found->second.type != object.type || found->second.table != object.table) {
      return refused(BackupProblem::modified,
                     name + " is a " + found->second.type + " on " + found->second.table);
    }
    if (object.type == "table") {
      auto have = columns_of(file, name);
      if (!have) return std::move(have).error();
      auto want = columns_of(reference, name);
      if (!want) return std::move(want).error();
      if (*have != *want) return refused(BackupProblem::modified, "the columns of " + name + " differ");
    }
    // The tracking table's text is whatever the program that made the file wrote; its
    // columns are what is read from it.
    if (name != tracking::kTable && found->second.sql != object.sql) {
      return refused(BackupProblem::modified, "the definition of " + name + " differs");
    }
  }
  for (const auto& [name, object] : theirs) {
    if (!ours.count(name)) return refused(BackupProblem::modified, "unexpected " + object.type + " " + name);
  }
  return CheckedBackup{};
}

// Every row of the reference's journal tables, read from `file` by the columns our schema
// names and written into `staged` under its own constraints.
Status copy_table(sqlite3* file, sqlite3* staged, const std::string& table) {
  auto columns = columns_of(staged, table);
  if (!columns) return std::move(columns).error();
  // The rowid too: activity tags are listed in the order they were added.
  std::string names = "rowid";
  std::string slots = "?1";
  int count = 1;
  for (const auto& column : *columns) {
    if (column.at(5) != "0") continue;
    names += ", " + quoted(column.at(0).value_or(""));
    slots += ", ?" + std::to_string(++count);
  }
  auto read = prepare(file, "SELECT " + names + " FROM main." + quoted(table));
  if (!read) return std::move(read).error();
  auto write =
      prepare(staged, "INSERT INTO main." + quoted(table) + " (" + names + ") VALUES (" + slots + ")");
  if (!write) return std::move(write).error();
  for (;;) {
    auto row = read->step();
    if (!row) return std::move(row).error();
    if (!*row) return {};
    for (int i = 0; i < count; ++i)
      sqlite3_bind_value(write->get(), i + 1, sqlite3_column_value(read->get(), i));
    auto written = write->step();
    if (!written) return std::move(written).error();
    write->reset();
  }
}

Status copy_rows(sqlite3* file, sqlite3* staged) {
  if (auto begun = exec(staged, "BEGIN"); !begun) return begun;
  auto tables = first_column(staged,
                             "SELECT name FROM sqlite_schema WHERE type = 'table'"
                             " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
  if (!tables) return std::move(tables).error();
  for (const auto& table : *tables) {
    if (table == tracking::kTable) continue;
    if (auto copied = copy_table(file, staged, table.value_or("")); !copied) return copied;
  }
  return exec(staged, "COMMIT");
}

// The checks of an open, hardened file against a fresh journal in `staged`. A refusal is a
// verdict; an error is SQLite's failure, which the caller judges.
Result<CheckedBackup> examine(sqlite3* source, sqlite3* staged, const std::vector<Migration>& migrations,
                              const tracking::Scripts& ours, const BackupCheckLimits& limits,
                              const Limit& limit) {
  auto integrity = first_column(source, "PRAGMA integrity_check");
  if (!integrity) {
    const int code = integrity.error().sqlite;
    if (code == SQLITE_INTERRUPT) return std::move(integrity).error();
    bool broken = code == SQLITE_CORRUPT;
    return refused(broken ? BackupProblem::damaged : BackupProblem::foreign, integrity.error().message);
  }
  if (integrity->size() != 1 || integrity->front() != "ok") {
    return refused(
        BackupProblem::damaged,
        "integrity_check: " + valid_utf8(integrity->empty() ? "" : integrity->front().value_or("")));
  }

  auto history = read_history(source, ours);
  if (!history) return std::move(history).error();
  if (history->verdict.problem != BackupProblem::none) return std::move(history->verdict);

  // A fresh journal at the file's own version: the schema the file must have, and where
  // its rows go.
  if (limits.page_size > 0) {
    if (auto set = exec(staged, "PRAGMA page_size = " + std::to_string(limits.page_size)); !set) {
      return std::move(set).error();
    }
  }
  std::vector<Migration> applied;
  for (std::size_t i = 0; i < history->applied; ++i) applied.push_back(*ours.ordered[i]);
  if (auto migrated = run_migrations(staged, applied); !migrated) return std::move(migrated).error();

  auto schema = compare_schema(source, staged, history->tracked);
  if (!schema || schema->problem != BackupProblem::none) return schema;
  Status copied = copy_rows(source, staged);
  if (copied) copied = run_migrations(staged, migrations);
  if (!copied) {
    if (limit.reached || copied.error().sqlite == SQLITE_CORRUPT) return std::move(copied).error();
    return refused(BackupProblem::modified, "rows break the schema: " + copied.error().message);
  }
  return CheckedBackup{};
}

Error in_memory_failed(const Error& error) {
  return Error(Code::sql_failed,
               "cannot open a database in memory: " + std::string(sqlite3_errstr(error.sqlite)),
               error.sqlite);
}

Error copy_failed(int rc) {
  return Error(Code::sql_failed, "cannot copy the journal: " + std::string(sqlite3_errstr(rc)), rc & 0xff);
}

Error replace_failed(int rc) {
  return Error(Code::sql_failed, "cannot replace the journal: " + std::string(sqlite3_errstr(rc)), rc & 0xff);
}

}  // namespace

const char* name_of(BackupProblem problem) {
  switch (problem) {
    case BackupProblem::none:
      return "ok";
    case BackupProblem::foreign:
      return "foreign";
    case BackupProblem::damaged:
      return "damaged";
    case BackupProblem::newer:
      return "newer";
    case BackupProblem::modified:
      return "modified";
    case BackupProblem::incomplete:
      return "incomplete";
  }
  return "foreign";
}

Result<std::string> snapshot(sqlite3* db) {
  auto copy = Connection::open_memory();
  if (!copy) return in_memory_failed(copy.error());
  int rc = copy_pages(copy->get(), db);
  if (rc != SQLITE_OK) return copy_failed(rc);
  sqlite3_int64 size = 0;
  std::unique_ptr<unsigned char, decltype(&sqlite3_free)> bytes(
      sqlite3_serialize(copy->get(), "main", &size, 0), &sqlite3_free);
  if (!bytes) return Error(Code::sql_failed, "cannot copy the journal: out of memory", SQLITE_NOMEM);
  return std::string(reinterpret_cast<const char*>(bytes.get()), static_cast<std::size_t>(size));
}

Result<CheckedBackup> check_backup(const std::filesystem::path& file,
                                   const std::vector<Migration>& migrations,
                                   const BackupCheckLimits& limits) {
  auto ours = tracking::Scripts::of(migrations);
  if (!ours) return std::move(ours).error();

  Limit limit{std::chrono::steady_clock::now() + limits.time_limit, limits.cancelled};
  // Opening a pipe or a device could wait for ever, where no time limit reaches.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error))
    return refused(BackupProblem::foreign, "not a regular file");
  auto source = Connection::open(read_only_uri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (!source) {
    return refused(BackupProblem::foreign,
                   "cannot open: " + std::string(sqlite3_errstr(source.error().sqlite)));
  }
  harden(source->get(), limit, false);
  auto staged = Connection::open_memory();
  if (!staged) return in_memory_failed(staged.error());
  harden(staged->get(), limit, true);

  auto verdict = examine(source->get(), staged->get(), migrations, *ours, limits, limit);
  if (!verdict) {
    const Error& e = verdict.error();
    if (limit.reached) return refused(BackupProblem::foreign, "the check ran out of time");
    if (e.sqlite == SQLITE_CORRUPT) return refused(BackupProblem::damaged, e.message);
    if (e.sqlite == SQLITE_NOTADB) return refused(BackupProblem::foreign, e.message);
    return verdict;
  }
  if (verdict->problem != BackupProblem::none) return verdict;
  // The copy outlives this call's limit.
  sqlite3_progress_handler(staged->get(), 0, nullptr, nullptr);

  CheckedBackup good;
  good.staged = std::move(staged).value();
  return good;
}

Status replace_contents(sqlite3* live, sqlite3* staged, std::chrono::milliseconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  sqlite3_backup* backup = sqlite3_backup_init(live, "main", staged, "main");
  if (!backup) {
    return Error(Code::sql_failed, "cannot replace the journal: " + valid_utf8(sqlite3_errmsg(live)),
                 sqlite3_errcode(live) & 0xff);
  }
  int rc;
  // All pages in one step: one transaction on the journal, under its rollback journal.
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return replace_failed(rc);
  if (finished != SQLITE_OK) return replace_failed(finished);
  return {};
}

}  // namespace stillwren::sql
