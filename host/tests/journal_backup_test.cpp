// The journal's backup and restore on real SQLite files: what is written out, what is taken
// back, and every refused file leaving the journal byte for byte as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_desktop.h"
#include "services/journal_backup.h"
#include "services/services.h"
#include "sql/backup.h"
#include "sql/migration_runner.h"
#include "sql_test_support.h"

namespace stillwren {
namespace {

namespace fs = std::filesystem;
using sqltest::Client;
using sqltest::TempDir;
using testing::FakeDesktop;

// The journal's database key. kDb is the argument object that choose and restore are given.
const std::string kKey = kLocalJournalKey;
const Json kDb = {{"db", kKey}};

// Waits for a reply that may come from the database's worker.
Reply await(const std::function<void(ReplyFn)>& start) {
  // Held in a shared_ptr so the callback stays valid even if it fires after this function has
  // given up at the timeout and returned.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  start([promise](Reply reply) { promise->set_value(std::move(reply)); });
  // A missing reply fails the test after 10 s instead of hanging it. The internal failure returned
  // lets the caller carry on.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no reply within 10 s";
    return Reply::failure(Code::internal, "no reply");
  }
  return future.get();
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  // trunc replaces any earlier contents, so the file holds exactly these bytes.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Returns names only, not paths, so a folder's contents can be compared with a fixed set and any
// temporary or side file shows up.
std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Rows of a query on a file opened only to read, each as its columns' texts joined by '|'.
std::vector<std::string> read_rows(const fs::path& file, const std::string& query) {
  // Opened read-only so that checking a file never changes it. A NULL column reads as the text
  // NULL, so a row (1, NULL) becomes 1|NULL.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::vector<std::string> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      auto text = sqlite3_column_text(stmt, i);
      row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// The schema of a journal our scripts make from nothing.
std::vector<std::string> fresh_schema() {
  // Runs every local journal migration on a new file in a temporary folder and lists its schema
  // rows by name. expect_our_journal compares against this.
  sqltest::TempDir dir;
  const fs::path file = dir.path() / "nowy.db";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_TRUE(sql::run_migrations(db, local_journal_migrations()).ok());
  sqlite3_close(db);
  return read_rows(file, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
}

// The journal file is exactly our schema, in rollback mode, with the page size it was made with.
void expect_our_journal(const fs::path& journal) {
  // The rows must match one for one, so any extra table, index or trigger, or any changed SQL
  // text, fails.
  EXPECT_EQ(read_rows(journal, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name"),
            fresh_schema());
  const std::string bytes = sqltest::read_file(journal);
  // The SQLite header is the first 100 bytes; anything shorter cannot be checked.
  ASSERT_GT(bytes.size(), 100u);
  // Bytes 16 and 17 hold the page size big-endian: 0x10 then 0x00 is 4096.
  EXPECT_EQ(bytes[16], '\x10');  // 4096
  EXPECT_EQ(bytes[17], '\x00');
  // Bytes 18 and 19 are the file's write and read format versions. 1 is legacy rollback, and 2
  // would mean WAL.
  EXPECT_EQ(bytes[18], '\x01') << "the journal must stay in rollback mode";
  EXPECT_EQ(bytes[19], '\x01');
  // 0 is no auto_vacuum.
  EXPECT_EQ(read_rows(journal, "PRAGMA auto_vacuum"), std::vector<std::string>{"0"});
  EXPECT_EQ(read_rows(journal, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  // No write-ahead log or shared-memory file may be left beside the journal.
  EXPECT_FALSE(fs::exists(journal.string() + "-wal"));
  EXPECT_FALSE(fs::exists(journal.string() + "-shm"));
}

// Every row of every journal table, so two journals can be compared by what they hold.
Json contents_of(Client& client) {
  // Tables are named in a fixed list and read by rowid, so two journals compare equal only with
  // the same rows in the same order.
  Json all = Json::object();
  for (const char* table : {"day_entries", "settings", "thoughts", "messages", "activity_tags"}) {
    all[table] = client.rows(kKey, std::string("SELECT * FROM ") + table + " ORDER BY rowid");
  }
  return all;
}

// The same for a file outside the service.
Json contents_of_file(const fs::path& file) {
  SqlService other(file.parent_path(), sqltest::without_migrations("sqlite:" + file.filename().string()));
  Client client(other);
  EXPECT_TRUE(client.load("sqlite:" + file.filename().string()).ok);
  Json all = Json::object();
  for (const char* table : {"day_entries", "settings", "thoughts", "messages", "activity_tags"}) {
    all[table] = client.rows("sqlite:" + file.filename().string(),
                             std::string("SELECT * FROM ") + table + " ORDER BY rowid");
  }
  return all;
}

void add_entry(Client& client, const std::string& day, int mood, const std::string& note) {
  // The id comes from the day, for example id-2026-12-01, so each day gets one entry. Anxiety, the
  // timestamps and custom_tags are fixed, and the values travel as parameters $1 to $4.
  Reply r = client.execute(
      kKey,
      "INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at, custom_tags)"
      " VALUES ($1, $2, $3, 2, $4, '2026-12-01T08:00:00.000Z', '2026-12-01T08:00:00.000Z', '[\"joga\"]')",
      {"id-" + day, day, mood, note});
  ASSERT_TRUE(r.ok) << r.error.message;
}

// Members are built in declaration order: the SqlService over config, the save-file service, the
// backup service that uses both, then the client. journal is the live file. kept is where a
// restore leaves the journal it replaced, as the first test checks.
struct JournalBackupTest : ::testing::Test {
  TempDir config;   // the journal's folder
  TempDir outside;  // where the person keeps backups
  FakeDesktop desktop;
  SqlService sql{config.path(), MigrationMap{{kKey, local_journal_migrations()}}};
  SaveFileService files{desktop};
  JournalBackupService service{sql, files, desktop, kKey, local_journal_migrations()};
  Client client{sql};
  fs::path journal = config.path() / "stillwren.db";
  fs::path kept = config.path() / "stillwren.db.przed-przywroceniem";

  void SetUp() override {
    // Seeds two entries, one setting and one tag. The second note holds a semicolon and quotes.
    ASSERT_TRUE(client.load(kKey).ok);
    add_entry(client, "2026-12-01", 4, "spacer nad rzeką");
    add_entry(client, "2026-12-02", 2, "zmęczenie; \"cytat\"");
    ASSERT_TRUE(client.execute(kKey, "INSERT INTO settings (key, value) VALUES ('reminder', '20:00')").ok);
    ASSERT_TRUE(
        client.execute(kKey, "INSERT INTO activity_tags (slot, name_key, name) VALUES (1, 'joga', 'Joga')")
            .ok);
  }

  // The save dialog answers `path`, then the backup is written there.
  Reply backup_to(const fs::path& path) {
    // The path must first be granted by the fake save dialog through files.save. service.backup is
    // then asked to write there.
    desktop.dialog_answer = path.string();
    Reply chosen = await([&](ReplyFn r) { files.save(Json::object(), std::move(r)); });
    EXPECT_TRUE(chosen.ok);
    return await([&](ReplyFn r) { service.backup({{"db", kKey}, {"path", path.string()}}, std::move(r)); });
  }
  Reply choose(const std::optional<fs::path>& file) {
    // Nothing as the answer makes the fake open dialog report a cancel.
    desktop.open_answer = file ? std::optional<std::string>(file->string()) : std::nullopt;
    return await([&](ReplyFn r) { service.choose(kDb, std::move(r)); });
  }
  Reply restore() {
    return await([&](ReplyFn r) { service.restore(kDb, std::move(r)); });
  }

  // A good backup of the journal as seeded, at `path`.
  fs::path good_backup(const std::string& name = "kopia.db") {
    // Backups go in the outside folder, apart from the journal's own folder.
    fs::path path = outside.path() / name;
    Reply r = backup_to(path);
    EXPECT_TRUE(r.ok) << r.error.message;
    return path;
  }
};

TEST_F(JournalBackupTest, BackupThenRestoreBringsBackTheSameJournalAndKeepsThePreviousOne) {
  const Json seeded = contents_of(client);
  fs::path copy = good_backup();
  // Only the file itself: no temporary or journal file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
  // The copy holds exactly the seeded rows.
  EXPECT_EQ(contents_of_file(copy), seeded);

  // The journal moves on after the backup.
  add_entry(client, "2026-12-03", 5, "po kopii");
  // An extra entry and the loss of every setting make the live journal differ from the backup, so
  // the restore's effect can be seen.
  ASSERT_TRUE(client.execute(kKey, "DELETE FROM settings").ok);
  const Json changed = contents_of(client);
  ASSERT_NE(changed, seeded);

  // choose opens the dialog, checks the file and answers a verdict text. ok means the file is held
  // for restore.
  Reply verdict = choose(copy);
  ASSERT_TRUE(verdict.ok) << verdict.error.message;
  EXPECT_EQ(verdict.value, "ok");
  ASSERT_EQ(desktop.open_dialogs.size(), 1u);
  // The open dialog's first filter allows only the db extension.
  EXPECT_EQ(desktop.open_dialogs[0].filters.at(0).extensions, std::vector<std::string>{"db"});
  Reply restored = restore();
  ASSERT_TRUE(restored.ok) << restored.error.message;

  // The open connection sees the restored journal at once, and it keeps taking writes.
  EXPECT_EQ(contents_of(client), seeded);
  expect_our_journal(journal);
  // The replaced journal is kept beside it and holds the changed rows, not the seeded ones.
  ASSERT_TRUE(fs::exists(kept));
  EXPECT_EQ(contents_of_file(kept), changed);
  // Two seeded entries plus this one make 3, which shows that writes after the restore land in the
  // restored file.
  add_entry(client, "2026-12-04", 3, "po przywróceniu");
  EXPECT_EQ(client.rows(kKey, "SELECT count(*) AS n FROM day_entries")[0]["n"], 3);
  {
    // A separate read-only connection checks the file on disk, not only what the service's
    // connection sees.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(journal.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }

  // The held copy was used up: a second restore has nothing to restore.
  EXPECT_FALSE(restore().ok);
}

// Version 5 is the last before the tables of the exchange with the server.
TEST_F(JournalBackupTest, ABackupFromAnOlderVersionIsMigratedOnTheWayIn) {
  const auto& all = local_journal_migrations();
  // Backups made with the first three scripts and with the first five. The loop reuses the
  // fixture, so each restore replaces the one before it.
  for (std::size_t applied : {std::size_t{3}, std::size_t{5}}) {
    SCOPED_TRACE(applied);
    fs::path older = outside.path() / ("starsza-" + std::to_string(applied) + ".db");
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(older.c_str(), &db), SQLITE_OK);
      EXPECT_TRUE(sql::run_migrations(db, std::vector<Migration>(all.begin(), all.begin() + applied)).ok());
      // With fewer than four scripts, mood is stored as 10. The restore is expected to move that
      // into legacy_mood_10 and leave mood 5. With five scripts it is already 5, and
      // legacy_mood_10 stays null.
      const std::string insert =
          "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at) VALUES ('stary', "
          "'2020-05-05', " +
          std::string(applied < 4 ? "10" : "5") +
          ", 1, '2020-05-05T08:00:00.000Z', '2020-05-05T08:00:00.000Z')";
      EXPECT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    EXPECT_EQ(choose(older).value, "ok");
    ASSERT_TRUE(restore().ok);
    Json rows = client.rows(kKey, "SELECT mood, legacy_mood_10, custom_tags FROM day_entries");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["mood"], 5);
    EXPECT_EQ(rows[0]["legacy_mood_10"], applied < 4 ? Json(10) : Json(nullptr));
    // custom_tags gets its default of [] from a later script on the way in.
    EXPECT_EQ(rows[0]["custom_tags"], "[]");
    // The history must reach the last script's version.
    EXPECT_EQ(client.rows(kKey, "SELECT max(version) AS v FROM _sqlx_migrations")[0]["v"],
              all.back().version);
    // sync_state, made by a script after the fifth, exists and is empty.
    EXPECT_EQ(client.rows(kKey, "SELECT count(*) AS n FROM sync_state"), Json::parse(R"([{"n":0}])"));
    expect_our_journal(journal);
  }
}

// The browser's journal: the first `version` scripts, counted in user_version with no tracking
// table, on the browser's larger pages.
void make_browser_journal(const fs::path& file, std::int64_t version) {
  // The scripts are joined into one text, each ending with a semicolon, and run in one raw_exec,
  // with no history table. For example, version 5 runs scripts 1 to 5 and then sets user_version
  // to 5.
  std::string sql = "PRAGMA page_size = 8192;";
  for (const auto& m : local_journal_migrations()) {
    if (m.version <= version) sql += std::string(m.sql) + ";\n";
  }
  sqltest::raw_exec(file, sql + "PRAGMA user_version = " + std::to_string(version));
}

TEST_F(JournalBackupTest, ABackupOfTheBrowsersJournalIsTakenWithItsHistoryRecorded) {
  fs::path browser = outside.path() / "z-przegladarki.db";
  make_browser_journal(browser, 5);
  // Tag slot 3 is added first and then deleted, so the tags left, B and A, come back in insertion
  // order by rowid, not by slot.
  sqltest::raw_exec(
      browser,
      "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at)"
      " VALUES ('web', '2025-03-10', 3, 3, '2025-03-10T08:00:00.000Z', '2025-03-10T08:00:00.000Z');"
      "INSERT INTO activity_tags (slot, name_key, name) VALUES (3, 'c', 'C'), (2, 'b', 'B'), (1, 'a', 'A');"
      "DELETE FROM activity_tags WHERE name_key = 'c';"
      "INSERT INTO thoughts (id, body, visible_from, created_at, updated_at) VALUES ('t', 'myśl', 'v', 'c', "
      "'u');"
      "INSERT INTO messages (id, body, unlock_at, created_at, updated_at, sent_at) VALUES ('m', 'list', 'u', "
      "'c', 'u', 's');"
      "INSERT INTO settings (key, value) VALUES ('reminder', '21:00')");
  // rowid is read too, so the restored file must keep the same rowids, not only the same values.
  const auto rows = [](const fs::path& file) {
    std::vector<std::string> all;
    for (const char* table : {"day_entries", "settings", "thoughts", "messages", "activity_tags"}) {
      for (auto& row : read_rows(file, std::string("SELECT rowid, * FROM ") + table + " ORDER BY rowid"))
        all.push_back(row);
    }
    return all;
  };
  const auto offered = rows(browser);
  EXPECT_EQ(choose(browser).value, "ok");
  ASSERT_TRUE(restore().ok);
  // Every row of every table comes back as offered.
  EXPECT_EQ(rows(journal), offered);
  // Tags keep the order they were added in.
  EXPECT_EQ(client.rows(kKey, "SELECT name FROM activity_tags ORDER BY rowid"),
            (Json{{{"name", "B"}}, {{"name", "A"}}}));
  // Brought up to date on the way in.
  EXPECT_EQ(client.rows(kKey, "SELECT count(*) AS n FROM _sqlx_migrations WHERE success")[0]["n"], 6);
  // Despite the browser's 8192-byte pages, the journal keeps the pages it was made with and
  // rollback mode.
  expect_our_journal(journal);
  // The next start finds a history it knows.
  SqlService again(config.path(), MigrationMap{{kKey, local_journal_migrations()}});
  // A fresh SqlService over the same folder must accept the history that the restore recorded.
  ASSERT_TRUE(Client(again).load(kKey).ok);
}

TEST_F(JournalBackupTest, AnOlderBrowserJournalIsBroughtUpToDate) {
  fs::path browser = outside.path() / "starsza-z-przegladarki.db";
  // Three scripts, with mood 7 and anxiety 2. The restore is expected to give mood 4 and anxiety
  // 1, and to keep 7 in legacy_mood_10.
  make_browser_journal(browser, 3);
  sqltest::raw_exec(
      browser,
      "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at)"
      " VALUES ('web', '2025-03-10', 7, 2, '2025-03-10T08:00:00.000Z', '2025-03-10T08:00:00.000Z')");
  EXPECT_EQ(choose(browser).value, "ok");
  ASSERT_TRUE(restore().ok);
  EXPECT_EQ(client.rows(kKey, "SELECT mood, anxiety, legacy_mood_10 FROM day_entries"),
            (Json{{{"mood", 4}, {"anxiety", 1}, {"legacy_mood_10", 7}}}));
  expect_our_journal(journal);
}

// How a refused file is made from a good backup, or from nothing.
struct RefusedCase {
  const char* name;
  // The verdict text that choose must answer for this file: foreign, damaged, newer, modified or
  // incomplete.
  const char* verdict;
  // Writes the file to offer at the second path, starting from the good backup at the first where
  // needed.
  std::function<void(const fs::path& good, const fs::path& file)> make;
};

void edit(const fs::path& good, const fs::path& file, const std::string& sql) {
  // copy_file with default options throws if the target exists, so every case file is removed once
  // its case ends.
  fs::copy_file(good, file);
  sqltest::raw_exec(file, sql);
}

// The entries' table made again by hand with `mood` declared as given and no CHECKs, its rows
// and indexes kept; `then` runs on the new table.
std::string rebuilt_entries(const std::string& mood, const std::string& then) {
  // Declares the columns in the same order as the original, so INSERT ... SELECT * copies rows by
  // position. The two indexes are made again after `then` has run.
  return "CREATE TABLE nowe (id TEXT PRIMARY KEY NOT NULL, day TEXT NOT NULL, " + mood +
         ", anxiety INTEGER NOT NULL, legacy_mood_10 INTEGER, legacy_anxiety_10 INTEGER, sleep_hours REAL,"
         " rescue_med INTEGER NOT NULL DEFAULT 0, workout INTEGER NOT NULL DEFAULT 0, walk INTEGER NOT NULL "
         "DEFAULT 0,"
         " note TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at "
         "TEXT,"
         " dirty INTEGER NOT NULL DEFAULT 1, custom_tags TEXT NOT NULL DEFAULT '[]');"
         "INSERT INTO nowe SELECT * FROM day_entries; DROP TABLE day_entries; ALTER TABLE nowe RENAME TO "
         "day_entries;" +
         then +
         "CREATE UNIQUE INDEX day_entries_one_per_day ON day_entries (day) WHERE deleted_at IS NULL;"
         "CREATE INDEX day_entries_dirty ON day_entries (dirty) WHERE dirty = 1;";
}

const RefusedCase kRefused[] = {
    {"text file", "foreign",
     [](const fs::path&, const fs::path& f) {
       // A semicolon-separated text file, not SQLite at all.
       write_bytes(f,
                   "\xEF\xBB\xBF"
                   "data;nastrój (1-5)\r\n2026-12-01;4\r\n");
     }},
    {"empty file", "foreign", [](const fs::path&, const fs::path& f) { write_bytes(f, ""); }},
    {"other SQLite database", "foreign",
     [](const fs::path&, const fs::path& f) { sqltest::raw_exec(f, "CREATE TABLE notes (body TEXT)"); }},
    {"damaged pages", "damaged",
     [](const fs::path& good, const fs::path& f) {
       // The file is copied as bytes and changed in memory, so the good backup is never touched.
       std::string bytes = sqltest::read_file(good);
       // Page 2 onwards: a b-tree page's header and cells overwritten.
       const std::size_t page = 4096;
       // The file must have at least three pages, so the overwrite falls inside it.
       ASSERT_GT(bytes.size(), 3 * page);
       // The first 64 bytes of the second page are overwritten with 0x5a.
       for (std::size_t i = page; i < page + 64; ++i) bytes[i] = '\x5a';
       write_bytes(f, bytes);
     }},
    {"damaged entries table", "damaged",
     [](const fs::path& good, const fs::path& f) {
       // Only the entries' b-tree: the history and the schema read well, so only a full
       // integrity check finds it.
       sqlite3* db = nullptr;
       // The good file is opened read-only only to find the root page of the entries table.
       ASSERT_EQ(sqlite3_open_v2(good.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
       sqlite3_stmt* stmt = nullptr;
       sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'day_entries'", -1, &stmt,
                          nullptr);
       ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
       const auto root = static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
       sqlite3_finalize(stmt);
       sqlite3_close(db);
       std::string bytes = sqltest::read_file(good);
       // The page size comes from header bytes 16 and 17; for example, 0x10 and 0x00 give 4096.
       // Page n starts at (n - 1) times that size.
       const std::size_t page =
           (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
       bytes[(root - 1) * page] = '\x01';  // no page type there is
       write_bytes(f, bytes);
     }},
    {"cut short", "damaged",
     [](const fs::path& good, const fs::path& f) {
       std::string bytes = sqltest::read_file(good);
       // The last 4096 bytes are dropped, so the file ends short of the pages its schema points
       // to.
       write_bytes(f, bytes.substr(0, bytes.size() - 4096));
     }},
    {"newer version", "newer",
     [](const fs::path& good, const fs::path& f) {
       // A history row for version 7, past the last script the host has, marks the file as newer.
       edit(good, f,
            "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)"
            " VALUES (7, 'future', TRUE, x'00', 0)");
     }},
    {"newer browser journal", "newer",
     [](const fs::path&, const fs::path& f) { make_browser_journal(f, 7); }},
    {"edited script", "modified",
     [](const fs::path& good, const fs::path& f) {
       // A changed checksum for script 2 no longer matches that script.
       edit(good, f, "UPDATE _sqlx_migrations SET checksum = x'0102' WHERE version = 2");
     }},
    {"failed migration recorded", "modified",
     [](const fs::path& good, const fs::path& f) {
       // Script 5 is recorded as not having succeeded.
       edit(good, f, "UPDATE _sqlx_migrations SET success = FALSE WHERE version = 5");
     }},
    {"history skipping a script", "modified",
     [](const fs::path& good, const fs::path& f) {
       // A gap in the history at script 3.
       edit(good, f, "DELETE FROM _sqlx_migrations WHERE version = 3");
     }},
    {"history recording a script twice", "modified",
     [](const fs::path& good, const fs::path& f) {
       // CREATE TABLE AS copies no key or constraint, so script 5 can then be recorded a second
       // time.
       edit(good, f,
            "CREATE TABLE h AS SELECT * FROM _sqlx_migrations; DROP TABLE _sqlx_migrations;"
            "ALTER TABLE h RENAME TO _sqlx_migrations; INSERT INTO _sqlx_migrations SELECT * FROM "
            "_sqlx_migrations WHERE version = 5");
     }},
    {"missing table", "incomplete",
     [](const fs::path& good, const fs::path& f) { edit(good, f, "DROP TABLE thoughts"); }},
    {"missing column", "incomplete",
     [](const fs::path& good, const fs::path& f) {
       // messages loses a column the schema has, which must be judged incomplete, not modified.
       edit(good, f, "ALTER TABLE messages DROP COLUMN sent_at");
     }},
    // Files made to lose what is saved after them, or to drop the schema's rules.
    {"trigger on the entries", "modified",
     [](const fs::path& good, const fs::path& f) {
       // After a restore, this trigger would delete each new entry as it is saved.
       edit(good, f,
            "CREATE TRIGGER zjadacz AFTER INSERT ON day_entries BEGIN DELETE FROM day_entries WHERE id = "
            "new.id; END");
     }},
    {"entries as a view", "modified",
     [](const fs::path& good, const fs::path& f) {
       // The entries live in a renamed table behind a view whose INSTEAD OF trigger swallows every
       // insert.
       edit(good, f,
            "ALTER TABLE day_entries RENAME TO schowek;"
            "CREATE VIEW day_entries AS SELECT * FROM schowek;"
            "CREATE TRIGGER w_miejsce INSTEAD OF INSERT ON day_entries BEGIN SELECT 1; END");
     }},
    {"entries rebuilt with mood as text", "modified",
     [](const fs::path& good, const fs::path& f) {
       // The rebuilt table declares mood as TEXT.
       edit(good, f, rebuilt_entries("mood TEXT NOT NULL", ""));
     }},
    {"entries rebuilt without checks", "modified",
     [](const fs::path& good, const fs::path& f) {
       // The same declared types, but without the CHECKs; that alone must be refused.
       edit(good, f, rebuilt_entries("mood INTEGER NOT NULL", ""));
     }},
    {"entries without checks holding a mood of 9", "modified",
     [](const fs::path& good, const fs::path& f) {
       // The missing CHECKs let every stored mood be 9.
       edit(good, f, rebuilt_entries("mood INTEGER NOT NULL", "UPDATE day_entries SET mood = 9;"));
     }},
    // This SQLite's integrity_check reads past CHECKs (newer ones call it damaged); copying
    // the rows into our schema finds it.
    {"a mood of 9 behind the checks' back", "modified",
     [](const fs::path& good, const fs::path& f) {
       edit(good, f,
            "PRAGMA ignore_check_constraints = ON; UPDATE day_entries SET mood = 9 WHERE day = '2026-12-01'");
     }},
    {"two live entries on one day", "modified",
     [](const fs::path& good, const fs::path& f) {
       // The unique index is replaced by a plain one with the same name and columns, which lets a
       // second live entry for 2026-12-01 in.
       edit(good, f,
            "DROP INDEX day_entries_one_per_day;"
            "CREATE INDEX day_entries_one_per_day ON day_entries (day) WHERE deleted_at IS NULL;"
            "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at)"
            " VALUES ('drugi', '2026-12-01', 1, 1, 't', 't')");
     }},
    {"extra table", "modified",
     [](const fs::path& good, const fs::path& f) { edit(good, f, "CREATE TABLE notatki (body TEXT)"); }},
    {"extra index", "modified",
     [](const fs::path& good, const fs::path& f) {
       // An index the schema does not have.
       edit(good, f, "CREATE INDEX thoughts_body ON thoughts (body)");
     }},
    {"endless trigger on the history", "modified",
     [](const fs::path&, const fs::path& f) {
       // Four of our scripts, so restoring it would record the fifth and fire the trigger.
       sqlite3* db = nullptr;
       // Made from nothing, not from the good backup.
       ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
       const auto& all = local_journal_migrations();
       EXPECT_TRUE(sql::run_migrations(db, std::vector<Migration>(all.begin(), all.begin() + 4)).ok());
       sqlite3_close(db);
       sqltest::raw_exec(
           f,
           "CREATE TRIGGER wieczny AFTER INSERT ON _sqlx_migrations BEGIN"
           " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n; END");
     }},
};

TEST_F(JournalBackupTest, EveryRefusedFileLeavesTheJournalByteForByteAsItWas) {
  const fs::path good = good_backup("dobra.db");
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    // Named after the case, so each offered file is distinct and is removed at the end of its
    // iteration.
    const fs::path file = outside.path() / (std::string(c.name) + ".db");
    c.make(good, file);
    // Both files are read as bytes before the check so that any write to either shows up.
    const std::string before = sqltest::read_file(journal);
    const std::string offered = sqltest::read_file(file);

    Reply verdict = choose(file);
    // A refused file still gets a successful reply; the refusal is in its value, not in ok.
    ASSERT_TRUE(verdict.ok) << verdict.error.message;
    EXPECT_EQ(verdict.value, c.verdict);
    // Nothing is waiting to replace the journal, whatever the page asks next.
    EXPECT_FALSE(restore().ok);

    // The journal is untouched and no previous journal was kept.
    EXPECT_EQ(sqltest::read_file(journal), before);
    EXPECT_FALSE(fs::exists(kept));
    // The offered file is only read, and nothing is written beside it.
    EXPECT_EQ(sqltest::read_file(file), offered);
    // Only the good backup and this offered file: no temporary copy is left in the folder.
    EXPECT_EQ(files_in(outside.path()), (std::set<std::string>{"dobra.db", file.filename().string()}));
    fs::remove(file);
  }
  // The journal still takes saves, and keeps them.
  add_entry(client, "2026-12-09", 3, "po odmowach");
  // Two seeded entries plus this one make 3.
  EXPECT_EQ(client.rows(kKey, "SELECT count(*) AS n FROM day_entries")[0]["n"], 3);
}

// Ways of storing the same journal that say nothing about its schema: taken, and the journal
// keeps its own.
const std::pair<const char*, const char*> kOtherFileFormats[] = {
    {"WAL mode", "PRAGMA journal_mode = WAL"},
    {"smaller pages", "PRAGMA page_size = 1024; VACUUM"},
    {"larger pages, as the browser writes them", "PRAGMA page_size = 8192; VACUUM"},
    {"auto_vacuum", "PRAGMA auto_vacuum = FULL; VACUUM"},
    {"incremental vacuum", "PRAGMA auto_vacuum = INCREMENTAL; VACUUM"},
};

TEST_F(JournalBackupTest, AFileStoredAnotherWayIsRestoredIntoARollbackJournalOfOurOwnPages) {
  const Json seeded = contents_of(client);
  const fs::path good = good_backup("dobra.db");
  for (const auto& [name, sql] : kOtherFileFormats) {
    SCOPED_TRACE(name);
    const fs::path file = outside.path() / (std::string(name) + ".db");
    // Each variant starts from the good backup and changes only how the file is stored, not what
    // it holds.
    edit(good, file, sql);
    // An entry added before each restore must be gone afterwards, because the restore brings back
    // the seeded rows.
    add_entry(client, "2026-12-05", 1, "zniknie");
    const std::string offered = sqltest::read_file(file);

    ASSERT_EQ(choose(file).value, "ok");
    // Checking only reads the offered file, whatever its mode or pages.
    EXPECT_EQ(sqltest::read_file(file), offered);
    EXPECT_EQ(files_in(outside.path()), (std::set<std::string>{"dobra.db", file.filename().string()}));
    Reply restored = restore();
    ASSERT_TRUE(restored.ok) << restored.error.message;
    EXPECT_EQ(contents_of(client), seeded);
    // Whatever mode, page size or vacuum setting the file had, the journal comes back in rollback
    // mode with 4096-byte pages and no auto_vacuum.
    expect_our_journal(journal);
    // kept is removed so the next restore can keep the journal there again.
    fs::remove(kept);
    fs::remove(file);
  }
  // Saves go on landing in the journal and staying there.
  add_entry(client, "2026-12-06", 2, "po przywróceniu");
  // A fresh service over the same folder sees the save made after the last restore, so it reached
  // the file on disk.
  SqlService again(config.path(), MigrationMap{{kKey, local_journal_migrations()}});
  Client reopened(again);
  ASSERT_TRUE(reopened.load(kKey).ok);
  EXPECT_EQ(reopened.rows(kKey, "SELECT note FROM day_entries WHERE day = '2026-12-06'"),
            (Json{{{"note", "po przywróceniu"}}}));
}

TEST_F(JournalBackupTest, AFileIsCheckedAwayFromTheJournalsThread) {
  const fs::path copy = good_backup();
  auto journal_thread = std::make_shared<std::thread::id>();
  // A task run through with_database records the id of the thread that works on the journal.
  Reply marked = await([&](ReplyFn r) {
    sql.with_database(
        kKey,
        [journal_thread](sqlite3*, const fs::path&) -> Result<Json> {
          *journal_thread = std::this_thread::get_id();
          return Json(nullptr);
        },
        std::move(r));
  });
  ASSERT_TRUE(marked.ok);
  desktop.open_answer = copy.string();
  std::thread::id answered_on;
  Reply verdict = await([&](ReplyFn r) {
    // The reply is wrapped to note the thread it arrives on.
    service.choose(kDb, [&answered_on, r = std::move(r)](Reply reply) {
      answered_on = std::this_thread::get_id();
      r(std::move(reply));
    });
  });
  EXPECT_EQ(verdict.value, "ok");
  // The check must answer neither on the journal's thread nor on the test's own thread.
  EXPECT_NE(answered_on, *journal_thread);
  EXPECT_NE(answered_on, std::this_thread::get_id());

  // A pipe, which would keep that thread waiting for ever, is no backup.
  const fs::path pipe = outside.path() / "potok.db";
  // mkfifo makes a named pipe. Opening it for reading blocks until a writer appears.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(choose(pipe).value, "foreign");
  // Should it be opened after all, a writer that comes and goes lets it go.
  int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
}

TEST(JournalBackupPages, AJournalOnLargerPagesKeepsThemWhateverTheBackupHas) {
  sqltest::TempDir config, outside;
  const fs::path journal = config.path() / "stillwren.db";
  // Creating and dropping a table writes the file with 8192-byte pages before the service opens
  // it.
  sqltest::raw_exec(journal, "PRAGMA page_size = 8192; CREATE TABLE x (y); DROP TABLE x");
  FakeDesktop desktop;
  SqlService sql{config.path(), MigrationMap{{kKey, local_journal_migrations()}}};
  SaveFileService files{desktop};
  JournalBackupService service{sql, files, desktop, kKey, local_journal_migrations()};
  Client client{sql};
  ASSERT_TRUE(client.load(kKey).ok);
  add_entry(client, "2026-12-01", 4, "przed");

  const fs::path backup = outside.path() / "kopia.db";
  {
    sqlite3* db = nullptr;
    // The backup is made with default pages and every script, and it has no entries.
    ASSERT_EQ(sqlite3_open(backup.c_str(), &db), SQLITE_OK);
    EXPECT_TRUE(sql::run_migrations(db, local_journal_migrations()).ok());
    sqlite3_close(db);
  }
  desktop.open_answer = backup.string();
  EXPECT_EQ(await([&](ReplyFn r) { service.choose(kDb, std::move(r)); }).value, "ok");
  ASSERT_TRUE(await([&](ReplyFn r) { service.restore(kDb, std::move(r)); }).ok);
  const std::string bytes = sqltest::read_file(journal);
  // Header bytes 16 and 17 must still read 8192 after the restore.
  EXPECT_EQ((static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]), 8192);
  EXPECT_EQ(read_rows(journal, "PRAGMA page_size"), std::vector<std::string>{"8192"});
  // The backup held no entries, so the one added before it is gone.
  EXPECT_EQ(client.rows(kKey, "SELECT count(*) AS n FROM day_entries")[0]["n"], 0);
  add_entry(client, "2026-12-02", 4, "po");
}

TEST_F(JournalBackupTest, ACancelledConfirmationOrDialogChangesNothing) {
  const fs::path copy = good_backup();
  add_entry(client, "2026-12-03", 5, "po kopii");
  const std::string before = sqltest::read_file(journal);

  ASSERT_EQ(choose(copy).value, "ok");
  // cancel drops the held choice, so restore then fails.
  EXPECT_TRUE(await([&](ReplyFn r) { service.cancel(std::move(r)); }).ok);
  EXPECT_FALSE(restore().ok);

  // A cancelled dialog answers ok with a null value, not a verdict.
  Reply cancelled = choose(std::nullopt);
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_FALSE(restore().ok);

  // A good file chosen and then a dialog cancelled: the earlier choice is gone too.
  ASSERT_EQ(choose(copy).value, "ok");
  ASSERT_TRUE(choose(std::nullopt).ok);
  EXPECT_FALSE(restore().ok);

  // After every cancel, the journal's bytes are unchanged and nothing was kept.
  EXPECT_EQ(sqltest::read_file(journal), before);
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(JournalBackupTest, ACheckThatEndsAfterItsChoiceWasCancelledKeepsNothing) {
  const fs::path copy = good_backup();
  // The journal's thread is held, so the check cannot start before the cancel.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // This task blocks the journal's thread until release is set; its reply is ignored.
  sql.with_database(
      kKey,
      [released](sqlite3*, const fs::path&) -> Result<Json> {
        released.wait();
        return Json(nullptr);
      },
      [](Reply) {});
  desktop.open_answer = copy.string();
  auto verdict = std::make_shared<std::promise<Reply>>();
  auto answered = verdict->get_future();
  // choose is started without waiting, so its check is queued behind the blocked task.
  service.choose(kDb, [verdict](Reply reply) { verdict->set_value(std::move(reply)); });
  ASSERT_TRUE(await([&](ReplyFn r) { service.cancel(std::move(r)); }).ok);
  // Only now can the check run, and it finishes after the cancel.
  release.set_value();
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The verdict still reads ok, but the cancelled choice is not held, so restore fails.
  EXPECT_EQ(answered.get().value, "ok");
  EXPECT_FALSE(restore().ok);
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(JournalBackupTest, BackupWritesOnlyTheGrantedPathAndLeavesNothingOnFailure) {
  // Never chosen in the dialog.
  Reply refused = await([&](ReplyFn r) {
    // service.backup is refused for a path the save dialog never granted, and no file appears
    // there.
    service.backup({{"db", kKey}, {"path", (outside.path() / "inna.db").string()}}, std::move(r));
  });
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(fs::exists(outside.path() / "inna.db"));

  // Another database key is no journal of ours.
  desktop.dialog_answer = (outside.path() / "a.db").string();
  ASSERT_TRUE(await([&](ReplyFn r) { files.save(Json::object(), std::move(r)); }).ok);
  // The path is granted, but a key other than the service's journal key is refused.
  EXPECT_FALSE(await([&](ReplyFn r) {
                 service.backup({{"db", "sqlite:inna.db"}, {"path", (outside.path() / "a.db").string()}},
                                std::move(r));
               }).ok);

  // A folder that takes no files: the failure is reported and nothing is left behind.
  fs::path locked = outside.path() / "tylko-do-odczytu";
  fs::create_directories(locked);
  // Read and execute only, so no file can be created inside.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  Reply failed = backup_to(locked / "kopia.db");
  // Full permissions are given back straight away so the temporary folder can be removed.
  fs::permissions(locked, fs::perms::owner_all);
  // root ignores folder permissions, so these expectations hold only for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(fs::is_empty(locked));
  }

  // The grant was for one write: the same path again is refused.
  fs::path copy = good_backup();
  // good_backup was granted this path and used it, so a second write there is refused.
  EXPECT_FALSE(await([&](ReplyFn r) {
                 service.backup({{"db", kKey}, {"path", copy.string()}}, std::move(r));
               }).ok);
}

TEST_F(JournalBackupTest, AFailedKeepOfThePreviousJournalReplacesNothing) {
  const fs::path copy = good_backup();
  add_entry(client, "2026-12-03", 5, "po kopii");
  const std::string before = sqltest::read_file(journal);
  // Something that is no file stands where the previous journal would be kept.
  fs::create_directories(kept / "zajęte");
  // A non-empty folder stands at kept, so the journal cannot be set aside, and the restore must
  // fail without touching the journal.
  ASSERT_EQ(choose(copy).value, "ok");
  EXPECT_FALSE(restore().ok);
  EXPECT_EQ(sqltest::read_file(journal), before);
}

TEST_F(JournalBackupTest, NothingWorksBeforeThePageHasLoadedTheJournal) {
  // A service over another folder, whose journal the page has never loaded.
  SqlService fresh(outside.path(), MigrationMap{{kKey, local_journal_migrations()}});
  JournalBackupService other(fresh, files, desktop, kKey, local_journal_migrations());
  desktop.open_answer = good_backup().string();
  EXPECT_FALSE(await([&](ReplyFn r) { other.choose(kDb, std::move(r)); }).ok);
  EXPECT_FALSE(await([&](ReplyFn r) { other.restore(kDb, std::move(r)); }).ok);
  // Neither call may create the journal file there.
  EXPECT_FALSE(fs::exists(outside.path() / "stillwren.db"));
}

// A journal of `count` entries, slow enough to check that a limit of nothing ends the check.
void make_big_journal(const fs::path& file, int count) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_TRUE(sql::run_migrations(db, local_journal_migrations()).ok());
  sqlite3_close(db);
  // A recursive query inserts count rows, each with a 200-character hex note from 100 random
  // bytes. For example, 5000 rows add about 1 MB of notes.
  sqltest::raw_exec(file,
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(count) +
                        ") INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at)"
                        " SELECT 'id' || i, 'd' || i, 3, 3, hex(randomblob(100)), 't', 't' FROM n");
}

TEST(BackupCheck, ACheckEndsAtItsTimeLimitOrWhenTheProgramStops) {
  sqltest::TempDir dir;
  const fs::path file = dir.path() / "duza.db";
  make_big_journal(file, 5000);

  // Called directly with the default limits, the check finds no problem in the big journal.
  auto ok = sql::check_backup(file, local_journal_migrations());
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->problem, sql::BackupProblem::none) << ok->detail;

  sql::BackupCheckLimits no_time;
  // A zero time limit must end the check. It is reported as foreign with time in the detail, and
  // nothing is staged.
  no_time.time_limit = std::chrono::milliseconds(0);
  auto late = sql::check_backup(file, local_journal_migrations(), no_time);
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(late->problem, sql::BackupProblem::foreign);
  EXPECT_TRUE(sqltest::contains(late->detail, "time")) << late->detail;
  EXPECT_FALSE(late->staged);

  // cancelled points at a flag that is already true, so the check stops as soon as it looks.
  std::atomic<bool> stopping{true};
  sql::BackupCheckLimits stopped;
  stopped.cancelled = &stopping;
  auto cancelled = sql::check_backup(file, local_journal_migrations(), stopped);
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_EQ(cancelled->problem, sql::BackupProblem::foreign);
  EXPECT_FALSE(cancelled->staged);
  // No staged or temporary file is left in the folder.
  EXPECT_EQ(files_in(dir.path()), std::set<std::string>{"duza.db"});
}

}  // namespace
}  // namespace stillwren
