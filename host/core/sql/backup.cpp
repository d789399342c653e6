#include "sql/backup.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <thread>
#include <tuple>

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

using Value = std::optional<std::string>;  // NULL stays apart from the text 'NULL'
using Row = std::vector<Value>;

// A statement of the host's own SQL; errors carry SQLite's primary code.
class Query {
 public:
  Query(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) fail(sqlite3_errcode(db));
  }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  sqlite3_stmt* get() { return stmt_; }
  // True for a row, false at the end.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(rc);
  }
  void reset() { sqlite3_reset(stmt_); }
  std::vector<Row> rows() {
    std::vector<Row> out;
    while (step()) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(stmt_); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt_, i);
        row.push_back(text ? Value(reinterpret_cast<const char*>(text)) : std::nullopt);
      }
      out.push_back(std::move(row));
    }
    return out;
  }

 private:
  [[noreturn]] void fail(int rc) const {
    throw SqlError(valid_utf8(sqlite3_errmsg(db_)), rc & 0xff);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Rows of a query as texts of their first column.
std::vector<std::string> first_column(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  Query query(db, sql);
  for (auto& row : query.rows()) out.push_back(row.at(0).value_or(""));
  return out;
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
  CheckedBackup verdict;     // refused, or none
  std::size_t applied = 0;   // how many of our scripts, in order, the file has had
  bool tracked = false;      // a desktop history table rather than the browser's user_version
};

History refused_history(BackupProblem problem, std::string detail) {
  History history;
  history.verdict = refused(problem, std::move(detail));
  return history;
}

// What the history of `db` says about it against our scripts, `ordered` by version.
History read_history(sqlite3* db, const std::vector<const Migration*>& ordered) {
  const std::int64_t newest = ordered.empty() ? 0 : ordered.back()->version;
  Query kind(db, "SELECT type FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE");
  kind.bind(1, kMigrationTable);
  auto kinds = kind.rows();
  History history;
  if (kinds.empty()) {
    // The browser's journal counts its migrations in user_version instead: the same scripts.
    const std::int64_t counted = std::stoll(first_column(db, "PRAGMA user_version").at(0));
    if (counted > newest) return refused_history(BackupProblem::newer, "user_version " + std::to_string(counted));
    if (counted < 1) return refused_history(BackupProblem::foreign, "no migration history");
    for (const Migration* m : ordered) history.applied += m->version <= counted ? 1 : 0;
    return history;
  }
  if (kinds.size() != 1 || kinds[0].at(0) != "table") {
    return refused_history(BackupProblem::modified, "the migration history is no table");
  }
  history.tracked = true;

  std::vector<std::tuple<std::int64_t, std::string, bool>> rows;
  try {
    Query query(db, "SELECT version, checksum, success FROM _sqlx_migrations ORDER BY version");
    while (query.step()) {
      auto data = static_cast<const char*>(sqlite3_column_blob(query.get(), 1));
      rows.emplace_back(sqlite3_column_int64(query.get(), 0),
                        std::string(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(query.get(), 1))),
                        sqlite3_column_int(query.get(), 2) != 0);
    }
  } catch (const SqlError& e) {
    if (e.code() == SQLITE_CORRUPT || e.code() == SQLITE_INTERRUPT) throw;
    return refused_history(BackupProblem::foreign, std::string("unreadable migration history: ") + e.what());
  }
  if (rows.empty()) return refused_history(BackupProblem::foreign, "empty migration history");
  // A newer version outweighs anything else: that file is simply not for this program.
  for (const auto& [version, checksum, success] : rows) {
    if (version > newest) {
      return refused_history(BackupProblem::newer, "migration " + std::to_string(version) + " is newer than ours");
    }
  }
  for (const auto& [version, checksum, success] : rows) {
    const std::string name = "migration " + std::to_string(version);
    auto ours = std::find_if(ordered.begin(), ordered.end(), [v = version](const Migration* m) { return m->version == v; });
    if (ours == ordered.end()) return refused_history(BackupProblem::modified, name + " is not one of ours");
    if (sha384((*ours)->sql) != checksum) return refused_history(BackupProblem::modified, name + " was modified");
    if (!success) return refused_history(BackupProblem::modified, name + " failed");
  }
  // Our scripts run in order, so a history of ours is always their beginning, each once.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i >= ordered.size() || std::get<0>(rows[i]) != ordered[i]->version) {
      return refused_history(BackupProblem::modified, "the migration history is not our scripts in order");
    }
  }
  history.applied = rows.size();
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
std::map<std::string, SchemaObject> objects_of(sqlite3* db) {
  std::map<std::string, SchemaObject> objects;
  Query query(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\'");
  for (auto& row : query.rows()) {
    objects[row.at(1).value_or("")] = {row.at(0).value_or(""), row.at(2).value_or(""), normalized(row.at(3))};
  }
  return objects;
}

// Each column of `table` as it is declared: name, type, NOT NULL, default, key and whether
// it is hidden or generated.
std::vector<Row> columns_of(sqlite3* db, const std::string& table) {
  Query query(db, "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1) ORDER BY cid");
  query.bind(1, table);
  return query.rows();
}

// The file's schema against the one our scripts made in `reference`: exactly the same
// tables, columns, indexes and their texts (so their CHECKs), and nothing else.
CheckedBackup compare_schema(sqlite3* file, sqlite3* reference, bool tracked) {
  auto ours = objects_of(reference);
  if (!tracked) std::erase_if(ours, [](const auto& entry) { return entry.second.table == kMigrationTable; });
  auto theirs = objects_of(file);
  // What is missing first: that file is a part of a journal rather than a changed one.
  for (const auto& [name, object] : ours) {
    if (object.type != "table") continue;
    auto found = theirs.find(name);
    if (found == theirs.end() || found->second.type != "table") {
      return refused(found == theirs.end() ? BackupProblem::incomplete : BackupProblem::modified,
                     "table " + name + " is missing");
    }
    auto have = columns_of(file, name);
    for (const auto& column : columns_of(reference, name)) {
      bool present = std::any_of(have.begin(), have.end(), [&](const Row& row) { return row.at(0) == column.at(0); });
      if (!present) return refused(BackupProblem::incomplete, "column " + name + "." + column.at(0).value_or("") + " is missing");
    }
  }
  for (const auto& [name, object] : ours) {
    auto found = theirs.find(name);
    if (found == theirs.end()) return refused(BackupProblem::modified, object.type + " " + name + " is missing");
    if (found->second.type != object.type || found->second.table != object.table) {
      return refused(BackupProblem::modified, name + " is a " + found->second.type + " on " + found->second.table);
    }
    if (object.type == "table" && columns_of(file, name) != columns_of(reference, name)) {
      return refused(BackupProblem::modified, "the columns of " + name + " differ");
    }
    // The tracking table's text is whatever the program that made the file wrote; its
    // columns are what is read from it.
    if (name != kMigrationTable && found->second.sql != object.sql) {
      return refused(BackupProblem::modified, "the definition of " + name + " differs");
    }
  }
  for (const auto& [name, object] : theirs) {
    if (!ours.count(name)) return refused(BackupProblem::modified, "unexpected " + object.type + " " + name);
  }
  return {};
}

// Every row of the reference's journal tables, read from `file` by the columns our schema
// names and written into `staged` under its own constraints.
void copy_rows(sqlite3* file, sqlite3* staged) {
  exec_sql(staged, "BEGIN");
  for (const auto& table : first_column(staged, "SELECT name FROM sqlite_schema WHERE type = 'table'"
                                                 " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")) {
    if (table == kMigrationTable) continue;
    // The rowid too: activity tags are listed in the order they were added.
    std::string names = "rowid";
    std::string slots = "?1";
    int count = 1;
    for (const auto& column : columns_of(staged, table)) {
      if (column.at(5) != "0") continue;
      names += ", " + quoted(column.at(0).value_or(""));
      slots += ", ?" + std::to_string(++count);
    }
    Query read(file, "SELECT " + names + " FROM main." + quoted(table));
    Query write(staged, "INSERT INTO main." + quoted(table) + " (" + names + ") VALUES (" + slots + ")");
    while (read.step()) {
      for (int i = 0; i < count; ++i) sqlite3_bind_value(write.get(), i + 1, sqlite3_column_value(read.get(), i));
      write.step();
      write.reset();
    }
  }
  exec_sql(staged, "COMMIT");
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

CheckedBackup check_backup(const std::filesystem::path& file, const std::vector<Migration>& migrations,
                           const BackupCheckLimits& limits) {
  std::vector<const Migration*> ordered;
  for (const auto& m : migrations) ordered.push_back(&m);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Migration* a, const Migration* b) { return a->version < b->version; });

  Limit limit{std::chrono::steady_clock::now() + limits.time_limit, limits.cancelled};
  // Opening a pipe or a device could wait for ever, where no time limit reaches.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return refused(BackupProblem::foreign, "not a regular file");
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(read_only_uri(file).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  Connection source(raw);
  if (rc != SQLITE_OK) return refused(BackupProblem::foreign, "cannot open: " + std::string(sqlite3_errstr(rc)));
  harden(source.get(), limit, false);
  Connection staged = open_memory();
  harden(staged.get(), limit, true);

  try {
    try {
      auto verdict = first_column(source.get(), "PRAGMA integrity_check");
      if (verdict.size() != 1 || verdict[0] != "ok") {
        return refused(BackupProblem::damaged, "integrity_check: " + valid_utf8(verdict.empty() ? "" : verdict[0]));
      }
    } catch (const SqlError& e) {
      if (e.code() == SQLITE_INTERRUPT) throw;
      bool broken = e.code() == SQLITE_CORRUPT;
      return refused(broken ? BackupProblem::damaged : BackupProblem::foreign, e.what());
    }

    History history = read_history(source.get(), ordered);
    if (history.verdict.problem != BackupProblem::none) return std::move(history.verdict);

    // A fresh journal at the file's own version: the schema the file must have, and where
    // its rows go.
    if (limits.page_size > 0) exec_sql(staged.get(), "PRAGMA page_size = " + std::to_string(limits.page_size));
    std::vector<Migration> applied;
    for (std::size_t i = 0; i < history.applied; ++i) applied.push_back(*ordered[i]);
    run_migrations(staged.get(), applied);

    CheckedBackup schema = compare_schema(source.get(), staged.get(), history.tracked);
    if (schema.problem != BackupProblem::none) return schema;
    try {
      copy_rows(source.get(), staged.get());
      run_migrations(staged.get(), migrations);
    } catch (const SqlError& e) {
      if (limit.reached || e.code() == SQLITE_CORRUPT) throw;
      return refused(BackupProblem::modified, std::string("rows break the schema: ") + e.what());
    }
  } catch (const SqlError& e) {
    if (limit.reached) return refused(BackupProblem::foreign, "the check ran out of time");
    if (e.code() == SQLITE_CORRUPT) return refused(BackupProblem::damaged, e.what());
    if (e.code() == SQLITE_NOTADB) return refused(BackupProblem::foreign, e.what());
    throw;
  }
  // The copy outlives this call's limit.
  sqlite3_progress_handler(staged.get(), 0, nullptr, nullptr);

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
