/*
 * Tests that a JournalLock is held by only one object at a time, is created with owner-only
 * permissions, and passes on to a new object once the holder is destroyed. They also check that
 * paths which cannot become a lock file are reported as unusable with an error message, rather
 * than as taken.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "services/journal_lock.h"

namespace fs = std::filesystem;
using namespace stillwren;
using State = JournalLock::State;

namespace {

struct JournalLockTest : ::testing::Test {
  fs::path folder;
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "stillwren-lock-XXXXXX").string();
    // mkdtemp rewrites the X's in place, so pattern then names the new folder.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
};

}  // namespace

// Each object opens the file anew, so two of them in one process stand for two copies.
TEST_F(JournalLockTest, OneHolderAtATimeUntilItLetsGo) {
  // The client folder does not exist yet, so the lock is expected to create it.
  const fs::path file = folder / "com.stillwren.client" / kJournalLockName;
  std::optional<JournalLock> first(std::in_place, file);
  ASSERT_EQ(first->state(), State::held) << first->error();
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  JournalLock second(file);
  EXPECT_EQ(second.state(), State::taken);
  JournalLock third(file);
  EXPECT_EQ(third.state(), State::taken);

  // Destroying the holder releases the lock.
  first.reset();
  JournalLock after(file);
  EXPECT_EQ(after.state(), State::held) << after.error();
  // The temporary is refused while the lock object named after still holds the lock.
  EXPECT_EQ(JournalLock(file).state(), State::taken);
}

TEST_F(JournalLockTest, ALockFileThatCannotBeMadeIsReportedNotTaken) {
  std::ofstream(folder / "a file") << "in the way";
  fs::create_directory(folder / "a folder");
  fs::create_symlink(folder / "elsewhere", folder / "a link");
  const fs::path cases[] = {folder / "a file" / kJournalLockName, folder / "a folder", folder / "a link"};
  for (const auto& path : cases) {
    JournalLock lock(path);
    EXPECT_EQ(lock.state(), State::unusable) << path;
    EXPECT_FALSE(lock.error().empty()) << path;
  }
  // The dangling link must not be followed to create its target.
  EXPECT_FALSE(fs::exists(folder / "elsewhere"));
}
