// A restore killed at any moment leaves the journal whole: either as it was or as the backup.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "sql/backup.h"
#include "sql/migration_runner.h"
#include "sql_test_support.h"

namespace stillwren {
namespace {

namespace fs = std::filesystem;

// A journal of `count` entries whose notes all begin with `mark`, big enough to take many pages.
void make_journal(const fs::path& file, int count, const std::string& mark) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_TRUE(sql::run_migrations(db, local_journal_migrations()).ok());
  std::string insert = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(count) +
                       ") INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at)"
                       " SELECT 'id' || i, 'd' || i, 3, 3, '" +
                       mark + "' || hex(randomblob(200)), 't', 't' FROM n";
  ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Restores `backup` into `journal` as the host does, in a child process; answers its pid once
// the child has checked the backup and is about to replace the journal.
pid_t restore_in_child(const fs::path& journal, const fs::path& backup) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid != 0) {
    close(ready[1]);
    char byte;
    (void)!read(ready[0], &byte, 1);
    close(ready[0]);
    return pid;
  }
  close(ready[0]);
  sqlite3* db = nullptr;
  if (sqlite3_open(journal.c_str(), &db) != SQLITE_OK) _exit(2);
  sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  auto checked = sql::check_backup(backup, local_journal_migrations());
  if (!checked || checked->problem != sql::BackupProblem::none) _exit(3);
  (void)!write(ready[1], "r", 1);
  if (!sql::replace_contents(db, checked->staged.get(), std::chrono::milliseconds(1000))) _exit(4);
  _exit(0);
}

std::string one_text(const fs::path& file, const char* query) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  std::string out = "(error)";
  if (sqlite3_prepare_v2(db, query, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    auto text = sqlite3_column_text(stmt, 0);
    out = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

TEST(JournalRestoreCrash, AKillAtAnyMomentLeavesTheOldOrTheNewJournalWhole) {
  sqltest::TempDir dir;
  const fs::path old_journal = dir.path() / "stary.db";
  const fs::path backup = dir.path() / "kopia.db";
  const fs::path journal = dir.path() / "stillwren.db";
  make_journal(old_journal, 2000, "old");
  make_journal(backup, 3000, "new");

  // How long the replacement takes here, so the kills spread over it.
  fs::copy_file(old_journal, journal);
  pid_t first = restore_in_child(journal, backup);
  auto started = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto whole = std::chrono::steady_clock::now() - started;

  std::mt19937 random(20261213);
  int old_seen = 0, new_seen = 0;
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove(journal);
    fs::remove(dir.path() / "stillwren.db-journal");
    fs::copy_file(old_journal, journal);
    pid_t pid = restore_in_child(journal, backup);
    std::uniform_int_distribution<long long> when(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
    std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);

    // The next opening rolls back what a killed restore left half done.
    EXPECT_EQ(one_text(journal, "PRAGMA integrity_check"), "ok");
    const std::string seen = one_text(
        journal, "SELECT group_concat(DISTINCT substr(note, 1, 3)) || ':' || count(*) FROM day_entries");
    EXPECT_TRUE(seen == "old:2000" || seen == "new:3000") << seen;
    (seen == "old:2000" ? old_seen : new_seen)++;
  }
  // Not a rule, only a look at how the kills fell.
  std::printf("kills before the commit: %d, after: %d\n", old_seen, new_seen);
}

}  // namespace
}  // namespace stillwren
