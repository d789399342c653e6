// The journal's backup and restore on real SQLite files: what is written out, what is taken
// back, and every refused file leaving the journal byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "fake_desktop.h"
#include "services/journal_backup.h"
#include "services/services.h"
#include "sql/migration_runner.h"
#include "sql_test_support.h"

namespace stillwren {
namespace {

namespace fs = std::filesystem;
using sqltest::Client;
using sqltest::TempDir;
using testing::FakeDesktop;

const std::string kKey = kLocalJournalKey;
const Json kDb = {{"db", kKey}};

// Waits for a reply that may come from the database's worker.
Reply await(const std::function<void(ReplyFn)>& start) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  start([promise](Reply reply) { promise->set_value(std::move(reply)); });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no reply within 10 s";
    return Reply::failure("no reply");
  }
  return future.get();
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every row of every journal table, so two journals can be compared by what they hold.
Json contents_of(Client& client) {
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
    all[table] = client.rows("sqlite:" + file.filename().string(), std::string("SELECT * FROM ") + table + " ORDER BY rowid");
  }
  return all;
}

void add_entry(Client& client, const std::string& day, int mood, const std::string& note) {
  Reply r = client.execute(kKey,
                           "INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at, custom_tags)"
                           " VALUES ($1, $2, $3, 2, $4, '2026-12-01T08:00:00.000Z', '2026-12-01T08:00:00.000Z', '[\"joga\"]')",
                           {"id-" + day, day, mood, note});
  ASSERT_TRUE(r.ok) << r.error;
}

struct JournalBackupTest : ::testing::Test {
  TempDir config;  // the journal's folder
  TempDir outside;  // where the person keeps backups
  FakeDesktop desktop;
  SqlService sql{config.path(), MigrationMap{{kKey, local_journal_migrations()}}};
  SaveFileService files{desktop};
  JournalBackupService service{sql, files, desktop, kKey, local_journal_migrations()};
  Client client{sql};
  fs::path journal = config.path() / "stillwren.db";
  fs::path kept = config.path() / "stillwren.db.przed-przywroceniem";

  void SetUp() override {
    ASSERT_TRUE(client.load(kKey).ok);
    add_entry(client, "2026-12-01", 4, "spacer nad rzeką");
    add_entry(client, "2026-12-02", 2, "zmęczenie; \"cytat\"");
    ASSERT_TRUE(client.execute(kKey, "INSERT INTO settings (key, value) VALUES ('reminder', '20:00')").ok);
    ASSERT_TRUE(client.execute(kKey, "INSERT INTO activity_tags (slot, name_key, name) VALUES (1, 'joga', 'Joga')").ok);
  }

  // The save dialog answers `path`, then the backup is written there.
  Reply backup_to(const fs::path& path) {
    desktop.dialog_answer = path.string();
    Reply chosen = await([&](ReplyFn r) { files.save(Json::object(), std::move(r)); });
    EXPECT_TRUE(chosen.ok);
    return await([&](ReplyFn r) { service.backup({{"db", kKey}, {"path", path.string()}}, std::move(r)); });
  }
  Reply choose(const std::optional<fs::path>& file) {
    desktop.open_answer = file ? std::optional<std::string>(file->string()) : std::nullopt;
    return await([&](ReplyFn r) { service.choose(kDb, std::move(r)); });
  }
  Reply restore() { return await([&](ReplyFn r) { service.restore(kDb, std::move(r)); }); }

  // A good backup of the journal as seeded, at `path`.
  fs::path good_backup(const std::string& name = "kopia.db") {
    fs::path path = outside.path() / name;
    Reply r = backup_to(path);
    EXPECT_TRUE(r.ok) << r.error;
    return path;
  }
};

TEST_F(JournalBackupTest, BackupThenRestoreBringsBackTheSameJournalAndKeepsThePreviousOne) {
  const Json seeded = contents_of(client);
  fs::path copy = good_backup();
  // Only the file itself: no temporary or journal file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(contents_of_file(copy), seeded);

  // The journal moves on after the backup.
  add_entry(client, "2026-12-03", 5, "po kopii");
  ASSERT_TRUE(client.execute(kKey, "DELETE FROM settings").ok);
  const Json changed = contents_of(client);
  ASSERT_NE(changed, seeded);

  Reply verdict = choose(copy);
  ASSERT_TRUE(verdict.ok) << verdict.error;
  EXPECT_EQ(verdict.value, "ok");
  ASSERT_EQ(desktop.open_dialogs.size(), 1u);
  EXPECT_EQ(desktop.open_dialogs[0].filters.at(0).extensions, std::vector<std::string>{"db"});
  Reply restored = restore();
  ASSERT_TRUE(restored.ok) << restored.error;

  // The open connection sees the restored journal at once, and it keeps taking writes.
  EXPECT_EQ(contents_of(client), seeded);
  ASSERT_TRUE(fs::exists(kept));
  EXPECT_EQ(contents_of_file(kept), changed);
  add_entry(client, "2026-12-04", 3, "po przywróceniu");
  EXPECT_EQ(client.rows(kKey, "SELECT count(*) AS n FROM day_entries")[0]["n"], 3);
  {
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

TEST_F(JournalBackupTest, ABackupFromAnOlderVersionIsMigratedOnTheWayIn) {
  fs::path older = outside.path() / "starsza.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(older.c_str(), &db), SQLITE_OK);
    const auto& all = local_journal_migrations();
    sql::run_migrations(db, std::vector<Migration>(all.begin(), all.begin() + 3));
    sqlite3_exec(db,
                 "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at)"
                 " VALUES ('stary', '2020-05-05', 10, 1, '2020-05-05T08:00:00.000Z', '2020-05-05T08:00:00.000Z')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  EXPECT_EQ(choose(older).value, "ok");
  ASSERT_TRUE(restore().ok);
  Json rows = client.rows(kKey, "SELECT mood, legacy_mood_10, custom_tags FROM day_entries");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["mood"], 5);
  EXPECT_EQ(rows[0]["legacy_mood_10"], 10);
  EXPECT_EQ(rows[0]["custom_tags"], "[]");
  EXPECT_EQ(client.rows(kKey, "SELECT max(version) AS v FROM _sqlx_migrations")[0]["v"], 5);
}

// The browser's journal: the same scripts, counted in user_version with no tracking table.
void make_browser_journal(const fs::path& file, std::int64_t version) {
  std::string sql;
  for (const auto& m : local_journal_migrations()) sql += std::string(m.sql) + ";\n";
  sqltest::raw_exec(file, sql + "PRAGMA user_version = " + std::to_string(version));
}

TEST_F(JournalBackupTest, ABackupOfTheBrowsersJournalIsTakenWithItsHistoryRecorded) {
  fs::path browser = outside.path() / "z-przegladarki.db";
  make_browser_journal(browser, 5);
  sqltest::raw_exec(browser,
                    "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at)"
                    " VALUES ('web', '2025-03-10', 3, 3, '2025-03-10T08:00:00.000Z', '2025-03-10T08:00:00.000Z')");
  EXPECT_EQ(choose(browser).value, "ok");
  ASSERT_TRUE(restore().ok);
  EXPECT_EQ(client.rows(kKey, "SELECT id FROM day_entries"), (Json{{{"id", "web"}}}));
  EXPECT_EQ(client.rows(kKey, "SELECT count(*) AS n FROM _sqlx_migrations WHERE success")[0]["n"], 5);
  // The next start finds a history it knows.
  SqlService again(config.path(), MigrationMap{{kKey, local_journal_migrations()}});
  ASSERT_TRUE(Client(again).load(kKey).ok);
}

// How a refused file is made from a good backup, or from nothing.
struct RefusedCase {
  const char* name;
  const char* verdict;
  std::function<void(const fs::path& good, const fs::path& file)> make;
};

void edit(const fs::path& good, const fs::path& file, const std::string& sql) {
  fs::copy_file(good, file);
  sqltest::raw_exec(file, sql);
}

const RefusedCase kRefused[] = {
    {"text file", "foreign",
     [](const fs::path&, const fs::path& f) { write_bytes(f, "\xEF\xBB\xBF" "data;nastrój (1-5)\r\n2026-12-01;4\r\n"); }},
    {"empty file", "foreign", [](const fs::path&, const fs::path& f) { write_bytes(f, ""); }},
    {"other SQLite database", "foreign",
     [](const fs::path&, const fs::path& f) { sqltest::raw_exec(f, "CREATE TABLE notes (body TEXT)"); }},
    {"damaged pages", "damaged",
     [](const fs::path& good, const fs::path& f) {
       std::string bytes = sqltest::read_file(good);
       // Page 2 onwards: a b-tree page's header and cells overwritten.
       const std::size_t page = 4096;
       ASSERT_GT(bytes.size(), 3 * page);
       for (std::size_t i = page; i < page + 64; ++i) bytes[i] = '\x5a';
       write_bytes(f, bytes);
     }},
    {"damaged entries table", "damaged",
     [](const fs::path& good, const fs::path& f) {
       // Only the entries' b-tree: the history and the schema read well, so only a full
       // integrity check finds it.
       sqlite3* db = nullptr;
       ASSERT_EQ(sqlite3_open_v2(good.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
       sqlite3_stmt* stmt = nullptr;
       sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'day_entries'", -1, &stmt, nullptr);
       ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
       const auto root = static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
       sqlite3_finalize(stmt);
       sqlite3_close(db);
       std::string bytes = sqltest::read_file(good);
       const std::size_t page = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
       bytes[(root - 1) * page] = '\x01';  // no page type there is
       write_bytes(f, bytes);
     }},
    {"cut short", "damaged",
     [](const fs::path& good, const fs::path& f) {
       std::string bytes = sqltest::read_file(good);
       write_bytes(f, bytes.substr(0, bytes.size() - 4096));
     }},
    {"newer version", "newer",
     [](const fs::path& good, const fs::path& f) {
       edit(good, f,
            "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)"
            " VALUES (6, 'future', TRUE, x'00', 0)");
     }},
    {"newer browser journal", "newer",
     [](const fs::path&, const fs::path& f) { make_browser_journal(f, 6); }},
    {"edited script", "modified",
     [](const fs::path& good, const fs::path& f) {
       edit(good, f, "UPDATE _sqlx_migrations SET checksum = x'0102' WHERE version = 2");
     }},
    {"failed migration recorded", "modified",
     [](const fs::path& good, const fs::path& f) {
       edit(good, f, "UPDATE _sqlx_migrations SET success = FALSE WHERE version = 5");
     }},
    {"missing table", "incomplete",
     [](const fs::path& good, const fs::path& f) { edit(good, f, "DROP TABLE thoughts"); }},
    {"missing column", "incomplete",
     [](const fs::path& good, const fs::path& f) { edit(good, f, "ALTER TABLE messages DROP COLUMN sent_at"); }},
};

TEST_F(JournalBackupTest, EveryRefusedFileLeavesTheJournalByteForByteAsItWas) {
  const fs::path good = good_backup("dobra.db");
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    const fs::path file = outside.path() / (std::string(c.name) + ".db");
    c.make(good, file);
    const std::string before = sqltest::read_file(journal);
    const std::string offered = sqltest::read_file(file);

    Reply verdict = choose(file);
    ASSERT_TRUE(verdict.ok) << verdict.error;
    EXPECT_EQ(verdict.value, c.verdict);
    // Nothing is waiting to replace the journal, whatever the page asks next.
    EXPECT_FALSE(restore().ok);

    EXPECT_EQ(sqltest::read_file(journal), before);
    EXPECT_FALSE(fs::exists(kept));
    // The offered file is only read.
    EXPECT_EQ(sqltest::read_file(file), offered);
  }
}

TEST_F(JournalBackupTest, ACancelledConfirmationOrDialogChangesNothing) {
  const fs::path copy = good_backup();
  add_entry(client, "2026-12-03", 5, "po kopii");
  const std::string before = sqltest::read_file(journal);

  ASSERT_EQ(choose(copy).value, "ok");
  EXPECT_TRUE(await([&](ReplyFn r) { service.cancel(std::move(r)); }).ok);
  EXPECT_FALSE(restore().ok);

  Reply cancelled = choose(std::nullopt);
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_FALSE(restore().ok);

  // A good file chosen and then a dialog cancelled: the earlier choice is gone too.
  ASSERT_EQ(choose(copy).value, "ok");
  ASSERT_TRUE(choose(std::nullopt).ok);
  EXPECT_FALSE(restore().ok);

  EXPECT_EQ(sqltest::read_file(journal), before);
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(JournalBackupTest, BackupWritesOnlyTheGrantedPathAndLeavesNothingOnFailure) {
  // Never chosen in the dialog.
  Reply refused = await([&](ReplyFn r) {
    service.backup({{"db", kKey}, {"path", (outside.path() / "inna.db").string()}}, std::move(r));
  });
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(fs::exists(outside.path() / "inna.db"));

  // Another database key is no journal of ours.
  desktop.dialog_answer = (outside.path() / "a.db").string();
  ASSERT_TRUE(await([&](ReplyFn r) { files.save(Json::object(), std::move(r)); }).ok);
  EXPECT_FALSE(await([&](ReplyFn r) {
                 service.backup({{"db", "sqlite:inna.db"}, {"path", (outside.path() / "a.db").string()}}, std::move(r));
               }).ok);

  // A folder that takes no files: the failure is reported and nothing is left behind.
  fs::path locked = outside.path() / "tylko-do-odczytu";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  Reply failed = backup_to(locked / "kopia.db");
  fs::permissions(locked, fs::perms::owner_all);
  if (::geteuid() != 0) {
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(fs::is_empty(locked));
  }

  // The grant was for one write: the same path again is refused.
  fs::path copy = good_backup();
  EXPECT_FALSE(await([&](ReplyFn r) { service.backup({{"db", kKey}, {"path", copy.string()}}, std::move(r)); }).ok);
}

TEST_F(JournalBackupTest, AFailedKeepOfThePreviousJournalReplacesNothing) {
  const fs::path copy = good_backup();
  add_entry(client, "2026-12-03", 5, "po kopii");
  const std::string before = sqltest::read_file(journal);
  // Something that is no file stands where the previous journal would be kept.
  fs::create_directories(kept / "zajęte");
  ASSERT_EQ(choose(copy).value, "ok");
  EXPECT_FALSE(restore().ok);
  EXPECT_EQ(sqltest::read_file(journal), before);
}

TEST_F(JournalBackupTest, NothingWorksBeforeThePageHasLoadedTheJournal) {
  SqlService fresh(outside.path(), MigrationMap{{kKey, local_journal_migrations()}});
  JournalBackupService other(fresh, files, desktop, kKey, local_journal_migrations());
  desktop.open_answer = good_backup().string();
  EXPECT_FALSE(await([&](ReplyFn r) { other.choose(kDb, std::move(r)); }).ok);
  EXPECT_FALSE(await([&](ReplyFn r) { other.restore(kDb, std::move(r)); }).ok);
  EXPECT_FALSE(fs::exists(outside.path() / "stillwren.db"));
}

}  // namespace
}  // namespace stillwren
