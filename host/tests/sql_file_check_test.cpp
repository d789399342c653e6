// A journal file that cannot be used is refused at load with its kind and path, and is left
// exactly as it was.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sql/sql_service.h"
#include "sql_test_support.h"

namespace stillwren {
namespace {

using sqltest::Client;
using sqltest::contains;
using sqltest::read_file;
using sqltest::TempDir;

// Makes a file or folder unwritable even for root (who ignores modes); false where it cannot.
bool lock_down(const std::filesystem::path& path) {
  // Without root, clearing the write bits is enough. Root ignores modes, so the immutable
  // attribute is set with chattr instead, and false means the file system did not allow it.
  if (geteuid() != 0) return chmod(path.c_str(), 0555) == 0;
  return std::system(("chattr +i '" + path.string() + "' 2>/dev/null").c_str()) == 0;
}
void release(const std::filesystem::path& path) {
  // Write permission is restored so the temporary folder can be removed. Under root, the immutable
  // attribute must come off for the same reason, so failing to remove it is reported.
  if (geteuid() != 0) {
    chmod(path.c_str(), 0755);
    return;
  }
  if (std::system(("chattr -i '" + path.string() + "' 2>/dev/null").c_str()) != 0) {
    ADD_FAILURE() << "could not release " << path;
  }
}

// Each test runs with HOME pointing at its temporary folder, so the service names the journal as
// ~/config/com.stillwren.client/stillwren.db.
class JournalFile : public ::testing::Test {
 public:
  TempDir dir;
  std::filesystem::path folder = dir.path() / "config" / "com.stillwren.client";
  std::filesystem::path file = folder / "stillwren.db";
  // The old HOME is kept for TearDown to restore; an unset HOME comes back as an empty string.
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";

  void SetUp() override { setenv("HOME", dir.path().c_str(), 1); }
  void TearDown() override { setenv("HOME", saved_home.c_str(), 1); }

  // A migrated journal with enough rows to span several pages.
  void make_journal() {
    // Loading once creates and migrates the journal. The 200 bodies of 300 bytes add 60,000 bytes
    // of text, well over several pages.
    SqlService service(folder, MigrationMap{{kLocalJournalKey, local_journal_migrations()}});
    Client client(service);
    ASSERT_TRUE(client.load(kLocalJournalKey).ok);
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(client
                      .execute(kLocalJournalKey,
                               "INSERT INTO thoughts (id, body, visible_from, created_at, updated_at)"
                               " VALUES ($1, $2, 'x', 'x', 'x')",
                               {std::to_string(i), std::string(300, 'a' + i % 26)})
                      .ok);
    }
  }

  // A fresh service on the same folder, as at a new start of the program, returns its load reply.
  Reply load() {
    SqlService service(folder, MigrationMap{{kLocalJournalKey, local_journal_migrations()}});
    return Client(service).load(kLocalJournalKey);
  }
};

TEST_F(JournalFile, AFileThatCannotBeUsedIsNamedAndLeftUntouched) {
  struct Case {
    const char* name;
    std::function<void(JournalFile&)> prepare;
    const char* kind;
    Code code;
  };
  // Each case builds the file from nothing and names the kind and code the load must report.
  const std::vector<Case> cases = {
      {"text, not a database",
       [](JournalFile& t) {
         std::filesystem::create_directories(t.folder);
         std::ofstream(t.file) << std::string(5000, 'x');
       },
       "foreign", Code::database_foreign},
      {"another program's database",
       [](JournalFile& t) {
         std::filesystem::create_directories(t.folder);
         // A valid SQLite file with none of the journal's tables.
         sqltest::raw_exec(t.file, "CREATE TABLE notes (x); INSERT INTO notes VALUES (1);");
       },
       "foreign", Code::database_foreign},
      {"a journal from a newer version",
       [](JournalFile& t) {
         t.make_journal();
         // Records a successful migration with version 7, which the load is expected to report as
         // newer.
         sqltest::raw_exec(
             t.file,
             "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)"
             " VALUES (7, 'later', TRUE, x'00', -1)");
       },
       "newer", Code::database_newer},
      {"a damaged page",
       [](JournalFile& t) {
         t.make_journal();
         std::fstream out(t.file, std::ios::in | std::ios::out | std::ios::binary);
         // Offset 16384 is the start of the fifth page at SQLite's default 4096-byte page size,
         // and 64 bytes of 0xff overwrite its start.
         out.seekp(4096 * 4);
         out << std::string(64, '\xff');
       },
       "damaged", Code::database_damaged},
      {"a journal cut short",
       [](JournalFile& t) {
         t.make_journal();
         // Halving the size drops the second half of the pages.
         std::filesystem::resize_file(t.file, std::filesystem::file_size(t.file) / 2);
       },
       "damaged", Code::database_damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the whole config folder keeps one case's file from carrying into the next.
    std::filesystem::remove_all(dir.path() / "config");
    c.prepare(*this);
    // Bytes read before loading prove afterwards that the failed load changed nothing.
    const std::string before = read_file(file);
    Reply reply = load();
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(contains(reply.error.message, std::string("database ") + c.kind +
                                                  " (~/config/com.stillwren.client/stillwren.db): "))
        << reply.error.message;
    // What the page reads: the kind as the code, the file as the person knows it.
    EXPECT_EQ(reply.error.code, c.code);
    EXPECT_EQ(reply.error.file, "~/config/com.stillwren.client/stillwren.db");
    EXPECT_EQ(read_file(file), before);
    // No rollback journal beside the file means the load left no unfinished write behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "stillwren.db-journal"));
  }
}

TEST_F(JournalFile, AFolderThatCannotBeMadeIsNamed) {
  // A plain file where the folder should be.
  std::filesystem::create_directories(folder.parent_path());
  // A regular file at the folder's path makes creating the folder fail.
  std::ofstream(folder) << "in the way";
  Reply reply = load();
  ASSERT_FALSE(reply.ok);
  EXPECT_TRUE(
      contains(reply.error.message, "database unwritable (~/config/com.stillwren.client/stillwren.db): "))
      << reply.error.message;
  EXPECT_EQ(reply.error.code, Code::database_unwritable);
  EXPECT_EQ(read_file(folder), "in the way");
}

TEST_F(JournalFile, AReadOnlyJournalOrFolderIsNamedAndLeftUntouched) {
  for (bool whole_folder : {false, true}) {
    SCOPED_TRACE(whole_folder ? "read-only folder" : "read-only file");
    std::filesystem::remove_all(dir.path() / "config");
    make_journal();
    // The first pass locks the journal file alone, and the second pass locks its whole folder.
    const std::filesystem::path target = whole_folder ? folder : file;
    const std::string before = read_file(file);
    // Skips the rest of the test where neither chmod nor chattr can lock the target.
    if (!lock_down(target)) GTEST_SKIP() << "this file system cannot make files read-only";
    Reply reply = load();
    // The target is released before any assertion, so a failed assertion cannot leave a locked
    // file that TempDir could not remove.
    release(target);
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(
        contains(reply.error.message, "database unwritable (~/config/com.stillwren.client/stillwren.db): "))
        << reply.error.message;
    EXPECT_EQ(reply.error.code, Code::database_unwritable);
    EXPECT_EQ(read_file(file), before);
  }
}

TEST_F(JournalFile, AFailedMigrationIsNamed) {
  // The second migration is not valid SQL, so migrating cannot complete.
  MigrationMap broken{{kLocalJournalKey, {{1, "first", "CREATE TABLE t (x);"}, {2, "second", "NOT SQL;"}}}};
  SqlService service(folder, broken);
  Client client(service);
  Reply reply = client.load(kLocalJournalKey);
  ASSERT_FALSE(reply.ok);
  EXPECT_TRUE(
      contains(reply.error.message, "database migration (~/config/com.stillwren.client/stillwren.db): "))
      << reply.error.message;
  EXPECT_EQ(reply.error.code, Code::database_migration);
  EXPECT_EQ(reply.error.file, "~/config/com.stillwren.client/stillwren.db");
}

TEST_F(JournalFile, AHealthyJournalStillLoadsAndTakesWrites) {
  make_journal();
  SqlService service(folder, MigrationMap{{kLocalJournalKey, local_journal_migrations()}});
  Client client(service);
  // A sound journal must still load and take a write, so the checks above do not refuse a healthy
  // file.
  ASSERT_TRUE(client.load(kLocalJournalKey).ok);
  EXPECT_TRUE(client.execute(kLocalJournalKey, "INSERT INTO settings (key, value) VALUES ('a', 'b')").ok);
}

}  // namespace
}  // namespace stillwren
