/*
 * Tests the runner that brings each SQLite file to the latest schema. A service built from a map
 * of database keys to migration lists runs the pending scripts when a key is loaded, records each
 * one in _sqlx_migrations with a SHA-384 checksum of its bytes, and refuses a file whose tracking
 * disagrees with the list. The helpers build shortened or edited lists and maps. Inspector opens a
 * file through a service given no migrations, so a test can read what a refused or failed load
 * left behind. Most tests first migrate with an older list in a scoped service, let it close, then
 * load with the full or altered list and compare tracking rows, schema and data. Raw sqlite3
 * handles are used to count commits and to run two migrators at once.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sql/migration_runner.h"
#include "sql/sha384.h"
#include "sql/sql_service.h"
#include "sql_test_support.h"

namespace stillwren {
namespace {

using sqltest::Client;
using sqltest::contains;
using sqltest::TempDir;

// Every journal test loads under this key; the refusal messages checked below show it resolves to
// stillwren.db inside the test folder.
const std::string kKey = kLocalJournalKey;

// The tracking row expected for one embedded migration, plus the file under
// STILLWREN_MIGRATIONS_DIR whose bytes the embedded script must equal.
struct Script {
  std::int64_t version;
  const char* description;
  const char* file;
};
// Entry i is compared both with local_journal_migrations()[i] and with the i-th tracking row
// ordered by version, so the table must keep ascending version order.
const Script kScripts[] = {
    {1, "day_entries_and_settings", "0001_init.sql"},
    {2, "thoughts_and_messages", "0002_thoughts_messages.sql"},
    {3, "message_sent_at", "0003_message_sent_at.sql"},
    {4, "five_level_ratings", "0004_five_levels.sql"},
    {5, "activity_tags", "0005_activity_tags.sql"},
    {6, "sync", "0006_sync.sql"},
};

// Gives the first `count` journal migrations, so a test can build a file as an older program would
// have, e.g. first_migrations(3) yields versions 1 to 3. `count` must not exceed the list size.
std::vector<Migration> first_migrations(std::size_t count) {
  const auto& all = local_journal_migrations();
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Wraps a list under the journal key; the default is the full list, and tests pass shortened or
// edited lists to stand for older or changed programs.
MigrationMap journal_map(std::vector<Migration> list = local_journal_migrations()) {
  return {{kKey, std::move(list)}};
}

// A service without migrations, for looking at a file as it is.
struct Inspector {
  // Declared before client, because members are built in declaration order and client is
  // constructed from this service.
  SqlService service;
  Client client{service};
  // Loading through a service with no migrations for the key runs no script, so the file is read
  // exactly as the last load left it.
  Inspector(const std::filesystem::path& folder, const std::string& key)
      : service(folder, sqltest::without_migrations(key)) {
    EXPECT_TRUE(client.load(key).ok);
  }
};

// Applied versions in ascending order as a JSON array, e.g. [1,2,3] after a run with three
// scripts.
Json versions(Client& client, const std::string& key) {
  Json list = Json::array();
  for (const auto& row : client.rows(key, "SELECT version FROM _sqlx_migrations ORDER BY version")) {
    list.push_back(row["version"]);
  }
  return list;
}

// Collects the "name" column of every row, so a query selecting another column must alias it AS
// name, as the name_key query below does.
Json names(Client& client, const std::string& key, const std::string& query, Json values = Json::array()) {
  Json list = Json::array();
  for (const auto& row : client.rows(key, query, std::move(values))) list.push_back(row["name"]);
  return list;
}

Json columns(Client& client, const std::string& table) {
  return names(client, kKey, "SELECT name FROM pragma_table_info($1) ORDER BY cid", {table});
}

// Each digest byte is hex-encoded high nibble first in lowercase, e.g. byte 0xcb becomes "cb", so
// the result can be compared with a fixed 96-character string.
TEST(MigrationRunner, ChecksumIsSha384OfTheScriptBytes) {
  std::string hex;
  for (unsigned char c : sql::sha384("abc")) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  EXPECT_EQ(hex,
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded163"
            "1a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
}

// A new file gets every script in order, one complete tracking row per script, and exactly the
// final set of tables, columns and indexes.
TEST(MigrationRunner, FreshFileGetsEveryMigrationAndTheFinalSchema) {
  TempDir dir;
  MigrationMap databases = journal_map();
  // A second key with an empty list, used at the end to show that such a key gets no tracking
  // table.
  databases["sqlite:other.db"] = {};
  SqlService service(dir.path(), databases);
  Client client(service);
  ASSERT_TRUE(client.load(kKey).ok);

  Json rows = client.rows(kKey,
                          "SELECT version, description, success, checksum, execution_time,"
                          " installed_on IS NOT NULL AS stamped FROM _sqlx_migrations ORDER BY version");
  ASSERT_EQ(rows.size(), std::size(kScripts));
  for (std::size_t i = 0; i < std::size(kScripts); ++i) {
    const Script& s = kScripts[i];
    std::string bytes = sqltest::read_file(std::filesystem::path(STILLWREN_MIGRATIONS_DIR) / s.file);
    ASSERT_FALSE(bytes.empty()) << s.file;
    // The checksum in row i is taken over these exact bytes, so any difference between the file
    // and the embedded copy, even one newline, would make existing files refuse to load.
    EXPECT_EQ(local_journal_migrations()[i].sql, bytes) << s.file << " is embedded byte for byte";
    EXPECT_EQ(rows[i]["version"], s.version);
    EXPECT_EQ(rows[i]["description"], s.description);
    EXPECT_EQ(rows[i]["success"], 1);
    EXPECT_EQ(rows[i]["checksum"], sqltest::sha384_bytes(bytes)) << s.file;
    // Only non-negative is required, because a fast script may record zero.
    EXPECT_GE(rows[i]["execution_time"].get<std::int64_t>(), 0) << s.file;
    EXPECT_EQ(rows[i]["stamped"], 1);
  }

  EXPECT_EQ(names(client, kKey, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            Json({"_sqlx_migrations", "activity_tags", "day_entries", "messages", "settings", "sync_others",
                  "sync_rows", "sync_state", "thoughts"}));
  EXPECT_EQ(columns(client, "day_entries"),
            Json({"id", "day", "mood", "anxiety", "legacy_mood_10", "legacy_anxiety_10", "sleep_hours",
                  "rescue_med", "workout", "walk", "note", "created_at", "updated_at", "deleted_at", "dirty",
                  "custom_tags"}));
  EXPECT_EQ(columns(client, "messages"),
            Json({"id", "recipient", "body", "unlock_at", "notified_at", "created_at", "updated_at",
                  "deleted_at", "dirty", "sent_at"}));
  EXPECT_EQ(columns(client, "thoughts"), Json({"id", "body", "visible_from", "status", "reviewed_at",
                                               "created_at", "updated_at", "deleted_at", "dirty"}));
  EXPECT_EQ(columns(client, "settings"), Json({"key", "value"}));
  EXPECT_EQ(columns(client, "activity_tags"), Json({"name_key", "name", "slot"}));
  EXPECT_EQ(columns(client, "sync_rows"), Json({"tbl", "id", "revision"}));
  EXPECT_EQ(columns(client, "sync_others"), Json({"tbl", "id", "body", "kept_at"}));
  EXPECT_EQ(columns(client, "sync_state"), Json({"key", "value"}));

  // Named indexes: table, unique, columns and the partial condition.
  EXPECT_EQ(client.rows(kKey,
                        "SELECT m.name, m.tbl_name AS tbl, l.\"unique\" AS uniq,"
                        " (SELECT group_concat(name, ',') FROM pragma_index_info(m.name)) AS cols,"
                        " substr(m.sql, instr(m.sql, ' WHERE ') + 7) AS cond"
                        " FROM sqlite_master m JOIN pragma_index_list(m.tbl_name) l ON l.name = m.name"
                        " WHERE m.type = 'index' AND m.sql IS NOT NULL ORDER BY m.name"),
            Json::parse(R"([
              {"name":"day_entries_dirty","tbl":"day_entries","uniq":0,"cols":"dirty","cond":"dirty = 1"},
              {"name":"day_entries_one_per_day","tbl":"day_entries","uniq":1,"cols":"day","cond":"deleted_at IS NULL"},
              {"name":"messages_by_unlock","tbl":"messages","uniq":0,"cols":"unlock_at","cond":"deleted_at IS NULL"},
              {"name":"thoughts_by_status","tbl":"thoughts","uniq":0,"cols":"status,visible_from","cond":"deleted_at IS NULL"}
            ])"));
  // The runner keeps its state in the tracking table and leaves user_version at zero.
  EXPECT_EQ(client.rows(kKey, "PRAGMA user_version"), Json::parse(R"([{"user_version":0}])"));

  // A key without a migration list gets no tracking table.
  ASSERT_TRUE(client.load("sqlite:other.db").ok);
  // The key with no list ends with an empty schema: no tracking table and no objects.
  EXPECT_EQ(client.rows("sqlite:other.db", "SELECT count(*) AS n FROM sqlite_master"),
            Json::parse(R"([{"n":0}])"));
}

TEST(MigrationRunner, LaterLoadsAndNewServicesApplyNothing) {
  TempDir dir;
  SqlService service(dir.path(), journal_map());
  Client client(service);
  ASSERT_TRUE(client.load(kKey).ok);
  ASSERT_TRUE(client
                  .execute(kKey,
                           "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at)"
                           " VALUES ('e', '2025-03-04', 5, 1, 't', 't')")
                  .ok);
  const std::string tracking = "SELECT * FROM _sqlx_migrations ORDER BY version";
  const std::string entry = "SELECT mood, anxiety, legacy_mood_10 FROM day_entries";
  // A snapshot of whole tracking rows, including timestamps and durations, so equality later shows
  // that no row was rewritten by a repeat load.
  const Json recorded = client.rows(kKey, tracking);
  const Json stored = Json::parse(R"([{"mood":5,"anxiety":1,"legacy_mood_10":null}])");

  ASSERT_TRUE(client.load(kKey).ok);
  EXPECT_EQ(client.rows(kKey, tracking), recorded);
  EXPECT_EQ(client.rows(kKey, entry), stored);
  {
    // A second service on the same folder opens the same file; the scope closes it before the
    // tracking row is corrupted below.
    SqlService second(dir.path(), journal_map());
    Client other(second);
    ASSERT_TRUE(other.load(kKey).ok);
    EXPECT_EQ(other.rows(kKey, tracking), recorded);
    EXPECT_EQ(other.rows(kKey, entry), stored);
  }

  // Within one service life the list is not even checked again; a new service checks it.
  ASSERT_TRUE(client.execute(kKey, "UPDATE _sqlx_migrations SET checksum = X'00' WHERE version = 3").ok);
  EXPECT_TRUE(client.load(kKey).ok);
  SqlService third(dir.path(), journal_map());
  // A new service checks the list on its first load: the X'00' stored for version 3 no longer
  // matches the script's digest, so the load is refused with the file path in the message.
  Reply refused = Client(third).load(kKey);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.message, "database migration (" + (dir.path() / "stillwren.db").string() +
                                       "): migration 3 was applied before but has been modified since");
}

TEST(MigrationRunner, RefusesInconsistentTrackingWithoutApplyingAnything) {
  // Each case builds a file with versions 1 to 3, then corrupts one tracking row or edits script
  // 2, and expects the named refusal with nothing applied.
  struct Case {
    const char* what;
    std::string tamper;
    bool edit_script_2;
    Json recorded;
    const char* error;
  };
  // In the "failed flags" case versions 2 and 3 are both marked failed, and the expected message
  // names version 2.
  const Case cases[] = {
      {"edited script", "", true, {1, 2, 3}, "migration 2 was applied before but has been modified since"},
      {"recorded checksum differs",
       "UPDATE _sqlx_migrations SET checksum = X'00' WHERE version = 1",
       false,
       {1, 2, 3},
       "migration 1 was applied before but has been modified since"},
      {"version missing from the list",
       "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)"
       " VALUES (9, 'gone', TRUE, X'00', 1)",
       false,
       {1, 2, 3, 9},
       "migration 9 was applied before but is missing from the migration list"},
      {"failed flags",
       "UPDATE _sqlx_migrations SET success = FALSE WHERE version IN (3, 2)",
       false,
       {1, 2, 3},
       "migration 2 is partially applied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    {
      // Scoped, so this service has closed the file before raw_exec changes it behind any service.
      SqlService early(dir.path(), journal_map(first_migrations(3)));
      ASSERT_TRUE(Client(early).load(kKey).ok);
    }
    if (!c.tamper.empty()) sqltest::raw_exec(dir.path() / "stillwren.db", c.tamper);

    auto list = local_journal_migrations();
    // Appending an SQL comment changes the bytes, and so the checksum, without changing what the
    // script does.
    std::string edited = std::string(list[1].sql) + "-- poprawka\n";
    if (c.edit_script_2) list[1].sql = edited;
    SqlService service(dir.path(), journal_map(list));
    Client client(service);
    Reply reply = client.load(kKey);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(contains(reply.error.message, c.error)) << reply.error.message;
    // The refused load leaves the database closed.
    EXPECT_EQ(client.select(kKey, "SELECT 1").error.message, "database not loaded: " + kKey);

    // After the refusal, tracking must be exactly as tampered, and neither the legacy column added
    // by script 4 nor the table from script 5 may exist.
    Inspector look(dir.path(), kKey);
    EXPECT_EQ(versions(look.client, kKey), c.recorded);
    EXPECT_EQ(look.client.rows(kKey,
                               "SELECT count(*) AS n FROM sqlite_master WHERE name = 'activity_tags'"
                               " OR (name = 'day_entries' AND sql LIKE '%legacy_mood_10%')"),
              Json::parse(R"([{"n":0}])"));
  }
}

// All pending scripts run in one transaction: a failing one takes the whole run back, while
// versions that an earlier run applied stay.
TEST(MigrationRunner, FailingScriptRollsBackTheRunKeepsEarlierRunsAndIsRetried) {
  TempDir dir;
  const std::string key = "sqlite:custom.db";
  // Script 2 creates table b and inserts into it before failing, so a rollback has to remove b and
  // its row as well, not just skip the failing statement.
  std::vector<Migration> list{
      {1, "first", "CREATE TABLE a (x);"},
      {2, "second", "CREATE TABLE b (x); INSERT INTO b VALUES (1); INSERT INTO nope VALUES (1);"},
      {3, "third", "CREATE TABLE c (x);"},
      {4, "fourth", "CREATE TABLE d (x);"},
  };
  // Message layout: the file path, then the version and description of the failing script, then
  // SQLite's own error.
  const std::string failure = "database migration (" + (dir.path() / "custom.db").string() +
                              "): migration 2 (second) failed: no such table: nope";
  {
    // A new file: the failing run leaves no table at all, not even the tracking table.
    SqlService fresh(dir.path(), {{key, {list[0], list[1]}}});
    // Script 1 succeeds and script 2 fails within one run; because both run in one transaction,
    // even version 1 and the tracking table vanish.
    Reply reply = Client(fresh).load(key);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error.message, failure);
    Inspector look(dir.path(), key);
    EXPECT_EQ(look.client.rows(key, "SELECT count(*) AS n FROM sqlite_master"), Json::parse(R"([{"n":0}])"));
  }
  {
    // Version 1 is committed here by a run of its own, so the failure below cannot take it back.
    SqlService early(dir.path(), {{key, {list[0]}}});
    ASSERT_TRUE(Client(early).load(key).ok);
  }
  SqlService service(dir.path(), {{key, list}});
  Client client(service);
  // The same service refuses twice in a row: a failed load is not remembered as done, so each
  // attempt retries and rolls back again to version 1 only.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Reply reply = client.load(key);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error.message, failure);
    Inspector look(dir.path(), key);
    EXPECT_EQ(versions(look.client, key), Json({1}));
    EXPECT_EQ(names(look.client, key, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              Json({"_sqlx_migrations", "a"}));
  }

  // Once the cause is gone, the next load of the same service applies the rest.
  sqltest::raw_exec(dir.path() / "custom.db", "CREATE TABLE nope (x)");
  // With table nope now present, the same client's next load runs scripts 2 to 4; b then holds the
  // single row that script 2 inserted.
  ASSERT_TRUE(client.load(key).ok);
  EXPECT_EQ(versions(client, key), Json({1, 2, 3, 4}));
  EXPECT_EQ(client.rows(key, "SELECT x FROM b"), Json::parse(R"([{"x":1}])"));
  EXPECT_EQ(client.rows(key, "SELECT count(*) AS n FROM _sqlx_migrations WHERE execution_time < 0"),
            Json::parse(R"([{"n":0}])"));
}

// A new journal is built by one commit, not one per script.
TEST(MigrationRunner, NewJournalIsMigratedInOneTransaction) {
  TempDir dir;
  const auto file = dir.path() / "stillwren.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  int commits = 0;
  // The hook counts every commit and returns zero; by SQLite's rules a non-zero return would turn
  // that commit into a rollback.
  sqlite3_commit_hook(
      db, [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  EXPECT_TRUE(sql::run_migrations(db, local_journal_migrations()).ok());
  // Six scripts and the tracking table are built by one commit.
  EXPECT_EQ(commits, 1);
  // An up-to-date journal is only read.
  EXPECT_TRUE(sql::run_migrations(db, local_journal_migrations()).ok());
  // Nothing is pending, so the second run commits nothing.
  EXPECT_EQ(commits, 1);
  sqlite3_close(db);
}

// Two copies of the program open a new journal at the same moment: each has read the empty
// tracking table before either gets the write lock, so the second must look again under it.
TEST(MigrationRunner, TwoCopiesMigratingANewFileAtOnceBothSucceed) {
  TempDir dir;
  const auto file = dir.path() / "stillwren.db";
  auto open = [&file] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    return db;
  };
  // The holder opens the file first and later takes the write lock with BEGIN IMMEDIATE, so both
  // copies must block on it.
  sqlite3* holder = open();
  EXPECT_TRUE(sql::run_migrations(holder, {}).ok());
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  // Per-thread state; waiting is atomic because the busy handler sets it on a worker thread while
  // the main thread polls it.
  struct Copy {
    sqlite3* db = nullptr;
    std::atomic<bool> waiting{false};
    std::string error;
    bool ok = false;
  };
  // Waits like the service's busy timeout, and says when it first had to.
  auto on_busy = [](void* copy, int tries) -> int {
    static_cast<Copy*>(copy)->waiting = true;
    if (tries > 10000) return 0;
    sqlite3_sleep(1);
    return 1;
  };
  // A fixed array whose elements never move, so the references captured by the threads and passed
  // to the busy handler stay valid.
  Copy copies[2];
  std::vector<std::thread> threads;
  for (Copy& copy : copies) {
    copy.db = open();
    sqlite3_busy_handler(copy.db, on_busy, &copy);
    threads.emplace_back([&copy] {
      Status migrated = sql::run_migrations(copy.db, local_journal_migrations());
      copy.ok = migrated.ok();
      if (!migrated) copy.error = migrated.error().message;
    });
  }
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls for up to 10 seconds until both copies have hit the lock, which shows that both read the
  // tracking table before either could write.
  while (!(copies[0].waiting && copies[1].waiting) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(copies[0].waiting && copies[1].waiting) << "both copies should wait for the write lock";
  // Releasing the lock lets one copy migrate; the other then has to look again under its own lock
  // and find nothing left to apply.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  for (auto& thread : threads) thread.join();
  for (Copy& copy : copies) {
    EXPECT_TRUE(copy.ok) << copy.error;
    sqlite3_close(copy.db);
  }
  sqlite3_close(holder);

  // Reopened without migrations, the file must hold versions 1 to 6, each marked successful, so
  // neither copy ran a script twice or left one half recorded.
  SqlService service(dir.path(), sqltest::without_migrations(kKey));
  Client client(service);
  ASSERT_TRUE(client.load(kKey).ok);
  EXPECT_EQ(versions(client, kKey), Json({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(client.rows(kKey, "SELECT count(*) AS n FROM _sqlx_migrations WHERE success"),
            Json::parse(R"([{"n":6}])"));
  EXPECT_EQ(columns(client, "activity_tags"), Json({"name_key", "name", "slot"}));
  EXPECT_EQ(columns(client, "sync_state"), Json({"key", "value"}));
}

TEST(MigrationRunner, FiveLevelRatingsKeepTheFormerOnes) {
  TempDir dir;
  {
    // Built with scripts 1 to 3, so the entries below use the former 10-level ratings.
    SqlService early(dir.path(), journal_map(first_migrations(3)));
    Client client(early);
    ASSERT_TRUE(client.load(kKey).ok);
    const char* insert =
        "INSERT INTO day_entries (id, day, mood, anxiety, sleep_hours, note, created_at, updated_at,"
        " deleted_at, dirty) VALUES ($1, $2, $3, $4, 7.5, 'n', 'c', $5, $6, $7)";
    // Mood counts up and anxiety down through 1 to 10, dirty alternates, and each updated_at
    // differs, so the test shows each row's own values surviving migration 4.
    for (int old = 1; old <= 10; ++old) {
      char day[16];
      std::snprintf(day, sizeof day, "2025-01-%02d", old);
      ASSERT_TRUE(client
                      .execute(kKey, insert,
                               {"e" + std::to_string(old), day, old, 11 - old, "u" + std::to_string(old),
                                nullptr, old % 2})
                      .ok);
    }
    // A soft-deleted entry of a day that also has a live one.
    ASSERT_TRUE(client.execute(kKey, insert, {"gone", "2025-01-01", 4, 9, "u", "d", 1}).ok);
  }

  SqlService service(dir.path(), journal_map());
  Client client(service);
  ASSERT_TRUE(client.load(kKey).ok);

  // Maps a former 10-level value to the five-level one, slot 0 being unused: (old + 1) / 2 in
  // integers, e.g. 7 becomes 4 and 10 becomes 5.
  const int five_level[11] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  Json expected = Json::array();
  for (int old = 1; old <= 10; ++old) {
    expected.push_back({{"id", "e" + std::to_string(old)},
                        {"mood", five_level[old]},
                        {"anxiety", five_level[11 - old]},
                        {"legacy_mood_10", old},
                        {"legacy_anxiety_10", 11 - old},
                        {"updated_at", "u" + std::to_string(old)},
                        {"deleted_at", nullptr},
                        {"dirty", old % 2},
                        {"sleep_hours", 7.5},
                        {"custom_tags", "[]"}});
  }
  // The soft-deleted row is converted too: mood 4 becomes 2, anxiety 9 becomes 5, and its
  // deleted_at is kept.
  expected.push_back({{"id", "gone"},
                      {"mood", 2},
                      {"anxiety", 5},
                      {"legacy_mood_10", 4},
                      {"legacy_anxiety_10", 9},
                      {"updated_at", "u"},
                      {"deleted_at", "d"},
                      {"dirty", 1},
                      {"sleep_hours", 7.5},
                      {"custom_tags", "[]"}});
  // Sorting by id = 'gone' puts that row last, and the numeric suffix places e10 after e9 rather
  // than after e1.
  EXPECT_EQ(client.rows(kKey,
                        "SELECT id, mood, anxiety, legacy_mood_10, legacy_anxiety_10, updated_at, deleted_at,"
                        " dirty, sleep_hours, custom_tags FROM day_entries"
                        " ORDER BY id = 'gone', CAST(substr(id, 2) AS INTEGER)"),
            expected);

  // One live entry per day still holds; more soft-deleted ones may sit beside it.
  const char* add =
      "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at, deleted_at)"
      " VALUES ($1, '2025-01-01', 3, 3, 'c', 'u', $2)";
  // A second live entry for a day that already has one hits the partial unique index
  // day_entries_one_per_day.
  Reply second_live = client.execute(kKey, add, {"live2", nullptr});
  EXPECT_FALSE(second_live.ok);
  EXPECT_TRUE(contains(second_live.error.message, "UNIQUE constraint failed: day_entries.day"))
      << second_live.error.message;
  // The index covers only rows with deleted_at NULL, so another soft-deleted row for the same day
  // is accepted; new rows get NULL legacy values and the "[]" default for custom_tags.
  EXPECT_TRUE(client.execute(kKey, add, {"gone2", "d2"}).ok);
  EXPECT_EQ(
      client.rows(kKey, "SELECT legacy_mood_10 AS l, custom_tags AS t FROM day_entries WHERE id = 'gone2'"),
      Json::parse(R"([{"l":null,"t":"[]"}])"));
}

TEST(MigrationRunner, ActivityTagAndCustomTagConstraints) {
  TempDir dir;
  SqlService service(dir.path(), journal_map());
  Client client(service);
  ASSERT_TRUE(client.load(kKey).ok);

  struct Tag {
    const char* key;
    std::string name;
    int slot;
    const char* error;  // nullptr: accepted
  };
  // Twenty copies of a two-byte UTF-8 letter, 40 bytes in all; accepting it while rejecting 21 of
  // them shows the limit counts characters, not bytes.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "ż";
  // Refused: a leading or trailing space, an empty name, more than 20 characters, slot 0 or 6,
  // three keys the check rejects even though slot 4 is free, a taken slot and a taken name_key.
  const Tag tags[] = {
      {"joga", "Joga", 1, nullptr},
      {"basen", "Basen", 2, nullptr},
      {"zzz", twenty, 3, nullptr},
      {"x1", " Joga", 4, "CHECK constraint failed"},
      {"x2", "Joga ", 4, "CHECK constraint failed"},
      {"x3", "", 4, "CHECK constraint failed"},
      {"x4", std::string(21, 'a'), 4, "CHECK constraint failed"},
      {"x5", twenty + "ż", 4, "CHECK constraint failed"},
      {"lek doraźny", "Lek doraźny", 4, "CHECK constraint failed"},
      {"trening", "Trening", 4, "CHECK constraint failed"},
      {"spacer", "Spacer", 4, "CHECK constraint failed"},
      {"szósty", "Szósty", 6, "CHECK constraint failed"},
      {"zero", "Zero", 0, "CHECK constraint failed"},
      {"inny", "Inny", 1, "UNIQUE constraint failed: activity_tags.slot"},
      {"joga", "JOGA", 5, "UNIQUE constraint failed: activity_tags.name_key"},
  };
  for (const auto& t : tags) {
    Reply reply = client.execute(kKey, "INSERT INTO activity_tags (name_key, name, slot) VALUES ($1, $2, $3)",
                                 {t.key, t.name, t.slot});
    if (t.error == nullptr) {
      EXPECT_TRUE(reply.ok) << t.key << " -> " << reply.error.message;
    } else {
      EXPECT_FALSE(reply.ok) << t.key;
      EXPECT_TRUE(contains(reply.error.message, t.error)) << t.key << " -> " << reply.error.message;
    }
  }
  // Only the three accepted inserts left rows; each refused insert left nothing.
  EXPECT_EQ(names(client, kKey, "SELECT name_key AS name FROM activity_tags ORDER BY rowid"),
            Json({"joga", "basen", "zzz"}));

  struct Tags {
    Json value;
    bool ok;
  };
  // custom_tags must hold a JSON array: an object, non-JSON text, a JSON string, a number and NULL
  // are all refused.
  const Tags custom[] = {
      {"[]", true},         {"[\"Joga\",\"Basen\"]", true},
      {"{\"a\":1}", false}, {"nie json", false},
      {"\"Joga\"", false},  {"3", false},
      {nullptr, false},
  };
  // Each insert uses "d1", "d2" and so on for both id and day, so no row collides with another
  // day's live entry.
  int day = 0;
  for (const auto& c : custom) {
    ++day;
    Reply reply = client.execute(kKey,
                                 "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at,"
                                 " custom_tags) VALUES ($1, $1, 3, 3, 'c', 'u', $2)",
                                 {"d" + std::to_string(day), c.value});
    EXPECT_EQ(reply.ok, c.ok) << c.value.dump() << " -> " << reply.error.message;
    if (!c.ok) {
      EXPECT_TRUE(contains(reply.error.message, "constraint failed")) << reply.error.message;
    }
  }
  // The check also applies on UPDATE, not only on INSERT.
  Reply update = client.execute(kKey, "UPDATE day_entries SET custom_tags = $1 WHERE id = 'd1'", {"{}"});
  EXPECT_FALSE(update.ok);
  EXPECT_TRUE(contains(update.error.message, "CHECK constraint failed")) << update.error.message;
}

}  // namespace
}  // namespace stillwren
