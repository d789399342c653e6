// Each signed-in account's copy of the journal: its own file beside the local journal, served
// by the SQL service like the journal itself, and removed only through its own command.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "sql/sql_service.h"
#include "sql_test_support.h"

namespace stillwren {
namespace {

namespace fs = std::filesystem;
using sqltest::call;
using sqltest::Client;
using sqltest::contains;
using sqltest::TempDir;

// Two different well-formed lowercase UUIDs, so the tests can show that one account's copy never
// touches the other's file or rows.
constexpr const char* kUser = "0f8c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kOtherUser = "ffffffff-0000-4000-b000-123456789abc";

// The key a copy is loaded by. Its file has the same name without the "sqlite:" prefix and sits in
// the service folder, as the loading test checks.
std::string key_of(const std::string& user) { return "sqlite:account-" + user + ".db"; }

// The local journal and the account copies share one migration list. kAccountCopyKeys is a single
// entry covering every copy key, and a service built without it serves no copy at all.
MigrationMap journals() {
  return {{kLocalJournalKey, local_journal_migrations()}, {kAccountCopyKeys, local_journal_migrations()}};
}

// Returns file names only. A folder that does not exist yet gives an empty set instead of throwing
// from directory_iterator.
std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Each test gets a new temporary directory, with the service folder inside it and one client using
// that service.
class AccountCopies : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path folder = dir.path() / "com.stillwren.client";
  SqlService service{folder, journals()};
  Client client{service};

  // Takes Json rather than a string so the refusal test can pass null, a number or an array as the
  // user.
  Reply remove(const Json& user) { return call(service, &SqlService::remove_account_copy, {{"user", user}}); }
  void write_note(const std::string& key, const std::string& id, const std::string& body) {
    Reply written = client.execute(key,
                                   "INSERT INTO thoughts (id, body, visible_from, created_at, updated_at)"
                                   " VALUES ($1, $2, 'v', 'c', 'u')",
                                   {id, body});
    // ASSERT here returns from this void helper only; the calling test carries on, though gtest
    // has already recorded the failure.
    ASSERT_TRUE(written.ok) << written.error.message;
  }
  // Ordered by id so the comparison with an expected JSON array does not depend on insert order.
  Json notes(const std::string& key) { return client.rows(key, "SELECT id, body FROM thoughts ORDER BY id"); }
};

// Only "sqlite:account-", then a UUID in exactly kUser's lowercase dashed form, then ".db" make a
// copy key. Every near miss is answered with unknown_database and creates no file.
TEST_F(AccountCopies, OnlyACanonicalLowercaseUuidNamesACopy) {
  const std::string uuid = kUser;
  const std::string refused[] = {
      "sqlite:account-0F8C1E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B.db",   // upper case
      "sqlite:account-0f8c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5B.db",   // one upper-case digit
      "sqlite:account-0f8c1e2a3b4d4e5f8a9b0c1d2e3f4a5b.db",       // without dashes
      "sqlite:account-0f8c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5.db",    // a digit short
      "sqlite:account-0f8c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b0.db",  // a digit over
      "sqlite:account-0f8c1e2a-3b4d4-e5f-8a9b-0c1d2e3f4a5b.db",   // a dash moved
      "sqlite:account-0g8c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b.db",   // not hex
      "sqlite:account-" + uuid,
      "sqlite:account-" + uuid + ".DB",
      "sqlite:account-" + uuid + ".db.db",
      "sqlite:account-" + uuid + ".db-journal",
      "sqlite:account-" + uuid + ".dbx",
      "sqlite:Account-" + uuid + ".db",
      "sqlite:account_" + uuid + ".db",
      "sqlite:x-account-" + uuid + ".db",
      "sqlite:account-.db",
      "sqlite:account-<uuid>.db",
      "sqlite:account-{" + uuid + "}.db",
      "sqlite:account-" + uuid + " .db",
      "account-" + uuid + ".db",
      "sqlite:../account-" + uuid + ".db",
  };
  for (const auto& key : refused) {
    Reply reply = client.load(key);
    EXPECT_FALSE(reply.ok) << key;
    EXPECT_EQ(reply.error.code, Code::unknown_database) << key << " -> " << reply.error.message;
  }
  // Nothing was made for any of them.
  EXPECT_EQ(files_in(folder), std::set<std::string>{});

  // Any well-formed lowercase UUID loads. Load answers with the key itself and leaves a regular
  // file named after it in the folder.
  for (const std::string& user :
       {std::string(kUser), std::string(kOtherUser), std::string("00000000-0000-0000-0000-000000000000")}) {
    Reply loaded = client.load(key_of(user));
    ASSERT_TRUE(loaded.ok) << user << " -> " << loaded.error.message;
    EXPECT_EQ(loaded.value, key_of(user));
    EXPECT_TRUE(fs::is_regular_file(folder / ("account-" + user + ".db"))) << user;
  }
  // account_copy_key builds the same key from a bare user id and gives nullopt for upper case or a
  // path.
  EXPECT_EQ(account_copy_key(kUser), key_of(kUser));
  EXPECT_EQ(account_copy_key("0F8C1E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B"), std::nullopt);
  EXPECT_EQ(account_copy_key("../stillwren"), std::nullopt);
}

// With no kAccountCopyKeys entry in the migrations, a copy key is unknown to both load and remove,
// and nothing is written to the directory.
TEST(AccountCopyKeys, AServiceWithoutCopiesServesNone) {
  TempDir dir;
  SqlService service(dir.path(), MigrationMap{{kLocalJournalKey, local_journal_migrations()}});
  Client client(service);
  Reply loaded = client.load(key_of(kUser));
  EXPECT_EQ(loaded.error.code, Code::unknown_database) << loaded.error.message;
  Reply removed = call(service, &SqlService::remove_account_copy, {{"user", kUser}});
  EXPECT_EQ(removed.error.code, Code::unknown_database) << removed.error.message;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(AccountCopies, ACopyGetsTheJournalsScriptsAndRulesAndKeepsItsOwnRows) {
  ASSERT_TRUE(client.load(kLocalJournalKey).ok);
  ASSERT_TRUE(client.load(key_of(kUser)).ok);
  ASSERT_TRUE(client.load(key_of(kOtherUser)).ok);

  // Comparing version, description, checksum and success row for row shows that a copy ran the
  // very same scripts as the journal, not merely as many.
  const std::string history =
      "SELECT version, description, checksum, success FROM _sqlx_migrations ORDER BY version";
  const std::string tables =
      "SELECT name, sql FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY name";
  Json local_history = client.rows(kLocalJournalKey, history);
  ASSERT_EQ(local_history.size(), local_journal_migrations().size());
  // Pinned to the last migration: adding one to local_journal_migrations() must move this number.
  EXPECT_EQ(local_history.back()["version"], 6);
  for (const char* user : {kUser, kOtherUser}) {
    EXPECT_EQ(client.rows(key_of(user), history), local_history) << user;
    EXPECT_EQ(client.rows(key_of(user), tables), client.rows(kLocalJournalKey, tables)) << user;
    EXPECT_EQ(client.rows(key_of(user), "SELECT count(*) AS n FROM sync_rows"), Json::parse(R"([{"n":0}])"));
    // The page's rules hold on a copy as on the journal.
    Reply attach = client.execute(key_of(user), "ATTACH DATABASE ':memory:' AS other");
    // The service refuses ATTACH and any journal_mode change with sql_refused on a copy, as on the
    // journal. Reading journal_mode stays allowed, as the check below shows.
    EXPECT_EQ(attach.error.code, Code::sql_refused) << attach.error.message;
    Reply journal_mode = client.execute(key_of(user), "PRAGMA journal_mode=OFF");
    EXPECT_EQ(journal_mode.error.code, Code::sql_refused) << journal_mode.error.message;
  }
  EXPECT_EQ(client.rows(key_of(kUser), "PRAGMA journal_mode"), Json::parse(R"([{"journal_mode":"delete"}])"));

  // Each database gets a distinct id and then reads back only its own row, so the three files
  // share nothing.
  write_note(kLocalJournalKey, "l", "lokalna");
  write_note(key_of(kUser), "a", "konto A");
  write_note(key_of(kOtherUser), "b", "konto B");
  EXPECT_EQ(notes(kLocalJournalKey), Json::parse(R"([{"id":"l","body":"lokalna"}])"));
  EXPECT_EQ(notes(key_of(kUser)), Json::parse(R"([{"id":"a","body":"konto A"}])"));
  EXPECT_EQ(notes(key_of(kOtherUser)), Json::parse(R"([{"id":"b","body":"konto B"}])"));
}

TEST_F(AccountCopies, RemovingAnOpenCopyDeletesItsFilesAndAReloadStartsAfresh) {
  ASSERT_TRUE(client.load(kLocalJournalKey).ok);
  ASSERT_TRUE(client.load(key_of(kUser)).ok);
  ASSERT_TRUE(client.load(key_of(kOtherUser)).ok);
  write_note(kLocalJournalKey, "l", "lokalna");
  write_note(key_of(kUser), "a", "konto A");
  write_note(key_of(kOtherUser), "b", "konto B");
  // Companions as a crash or an earlier build may leave them.
  const std::string base = std::string("account-") + kUser + ".db";
  // These stale companions must go with the copy. Afterwards the folder holds only the local
  // journal and the other account's main file.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) std::ofstream(folder / (base + suffix)) << "x";

  Reply removed = remove(kUser);
  ASSERT_TRUE(removed.ok) << removed.error.message;
  EXPECT_EQ(removed.value, true);
  EXPECT_EQ(files_in(folder),
            (std::set<std::string>{"stillwren.db", std::string("account-") + kOtherUser + ".db"}));
  // A removed copy reads as database_not_loaded, not unknown_database. Its key stays valid, and
  // the later load recreates the file from the migrations.
  Reply after = client.select(key_of(kUser), "SELECT 1");
  EXPECT_EQ(after.error.code, Code::database_not_loaded) << after.error.message;
  // The others are untouched and still open.
  EXPECT_EQ(notes(kLocalJournalKey), Json::parse(R"([{"id":"l","body":"lokalna"}])"));
  EXPECT_EQ(notes(key_of(kOtherUser)), Json::parse(R"([{"id":"b","body":"konto B"}])"));

  // Opened again, the copy is a new file with every script.
  ASSERT_TRUE(client.load(key_of(kUser)).ok);
  // Empty rows and every migration marked successful: nothing of the removed file survives the
  // reload.
  EXPECT_EQ(notes(key_of(kUser)), Json::array());
  EXPECT_EQ(client.rows(key_of(kUser), "SELECT count(*) AS n FROM _sqlx_migrations WHERE success")[0]["n"],
            local_journal_migrations().size());
}

TEST_F(AccountCopies, RemovingACopyNotOpenInThisRunOrAbsentIsFine) {
  {
    // A separate service, gone at the end of the block, leaves a copy on disk that this fixture's
    // service has never opened.
    SqlService earlier(folder, journals());
    Client before(earlier);
    ASSERT_TRUE(before.load(key_of(kUser)).ok);
    ASSERT_TRUE(before.execute(key_of(kUser), "INSERT INTO settings (key, value) VALUES ('k', 'v')").ok);
  }
  ASSERT_TRUE(fs::exists(folder / (std::string("account-") + kUser + ".db")));
  Reply removed = remove(kUser);
  ASSERT_TRUE(removed.ok) << removed.error.message;
  EXPECT_EQ(removed.value, true);
  // The copy was the folder's only file, so nothing remains.
  EXPECT_EQ(files_in(folder), std::set<std::string>{});

  // Removing a copy that is not there succeeds with false, as often as asked.
  for (int i = 0; i < 2; ++i) {
    Reply absent = remove(kUser);
    ASSERT_TRUE(absent.ok) << absent.error.message;
    EXPECT_EQ(absent.value, false);
  }
  // Loaded and removed in one run, then removed again.
  ASSERT_TRUE(client.load(key_of(kOtherUser)).ok);
  // Removal answers true only when a file was deleted, so the second removal in a row gives false.
  EXPECT_EQ(remove(kOtherUser).value, true);
  EXPECT_EQ(remove(kOtherUser).value, false);
  EXPECT_EQ(files_in(folder), std::set<std::string>{});
}

TEST_F(AccountCopies, TheLocalJournalAndOtherFilesAreNeverRemoved) {
  ASSERT_TRUE(client.load(kLocalJournalKey).ok);
  write_note(kLocalJournalKey, "l", "lokalna");
  // A stray file beside the journal. It must survive every refused removal, as the journal and its
  // rows do.
  std::ofstream(folder / "stillwren.db.lock") << "";
  // Non-canonical ids, names of other files, paths, empty text and non-string JSON all give
  // bad_arguments, unlike the unknown_database that load gives for a bad key.
  const Json refused[] = {
      "stillwren",
      "stillwren.db",
      "../stillwren",
      "",
      "0F8C1E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B",
      std::string(kUser) + ".db",
      std::string(kUser) + "/../../stillwren",
      " " + std::string(kUser),
      "account-" + std::string(kUser),
      nullptr,
      42,
      Json::array({kUser}),
  };
  for (const Json& user : refused) {
    Reply reply = remove(user);
    EXPECT_FALSE(reply.ok) << user.dump();
    EXPECT_EQ(reply.error.code, Code::bad_arguments) << user.dump() << " -> " << reply.error.message;
  }
  // An arguments object without "user" is refused the same way.
  Reply without_user = call(service, &SqlService::remove_account_copy, Json::object());
  EXPECT_EQ(without_user.error.code, Code::bad_arguments);
  EXPECT_EQ(files_in(folder), (std::set<std::string>{"stillwren.db", "stillwren.db.lock"}));
  EXPECT_EQ(notes(kLocalJournalKey), Json::parse(R"([{"id":"l","body":"lokalna"}])"));
}

TEST_F(AccountCopies, AFileThatCannotBeDeletedIsACodedErrorAndTheCopyStays) {
  ASSERT_TRUE(client.load(key_of(kUser)).ok);
  write_note(key_of(kUser), "a", "konto A");
  // A folder in the place of a companion cannot be deleted as a file, whoever runs the test.
  const fs::path in_the_way = folder / (std::string("account-") + kUser + ".db-journal");
  // The removal then fails with write_failed, and its message names the companion it could not
  // delete.
  fs::create_directories(in_the_way / "inside");

  Reply removed = remove(kUser);
  EXPECT_FALSE(removed.ok);
  EXPECT_EQ(removed.error.code, Code::write_failed) << removed.error.message;
  EXPECT_TRUE(contains(removed.error.message, ".db-journal")) << removed.error.message;

  // Once the obstacle is cleared, the copy loads again with its row, so the failed removal left
  // the main file in place.
  fs::remove_all(in_the_way);
  ASSERT_TRUE(client.load(key_of(kUser)).ok);
  EXPECT_EQ(notes(key_of(kUser)), Json::parse(R"([{"id":"a","body":"konto A"}])"));
}

}  // namespace
}  // namespace stillwren
