// The tracking table's rules, which the runner, the file check and the backup check share.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql/sha384.h"
#include "sql/tracking.h"

namespace stillwren::sql {
namespace {

// Listed out of version order, so the test below checks that Scripts::of sorts the scripts by
// version rather than keeping the given order.
const std::vector<Migration> kOurs = {
    {2, "second", "CREATE TABLE b (x);"},
    {1, "first", "CREATE TABLE a (x);"},
    {3, "third", "CREATE TABLE c (x);"},
};

// With no checksum given, a version found in kOurs gets the sha384 of its own SQL, so row(2)
// matches script 2 while row(2, true, "changed") does not; versions absent from kOurs, such as 0
// and 4, get "x".
tracking::Row row(std::int64_t version, bool success = true, std::string checksum = "") {
  if (checksum.empty()) {
    for (const auto& m : kOurs)
      if (m.version == version) checksum = sha384(m.sql);
  }
  return {version, checksum.empty() ? std::string("x") : checksum, success};
}

TEST(Tracking, OurScriptsAreOrderedByVersionAndNoVersionComesTwice) {
  auto scripts = tracking::Scripts::of(kOurs);
  ASSERT_TRUE(scripts.ok());
  ASSERT_EQ(scripts->ordered.size(), 3u);
  EXPECT_EQ(scripts->ordered[0]->version, 1);
  EXPECT_EQ(scripts->ordered[2]->version, 3);
  EXPECT_EQ(scripts->newest, 3);
  EXPECT_EQ(scripts->checksums.at(2), sha384("CREATE TABLE b (x);"));

  // Two scripts with the same version make Scripts::of fail, and the message names the repeated
  // version.
  auto twice = tracking::Scripts::of({{1, "a", "x"}, {1, "b", "y"}});
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message, "the migration list holds version 1 twice");
}

TEST(Tracking, EachRecordedRowStandsToOurScriptsByTheGravestOfItsFaults) {
  auto scripts = tracking::Scripts::of(kOurs);
  ASSERT_TRUE(scripts.ok());
  using tracking::Standing;
  struct Case {
    tracking::Row row;
    Standing standing;
  };
  // The table sets the order of faults: version 4, above newest 3, is newer even when failed with
  // a changed checksum; a changed checksum on version 2 is modified whether or not it succeeded;
  // only a matching but unsuccessful row is failed.
  const Case cases[] = {
      {row(1), Standing::ours},
      {row(3), Standing::ours},
      {row(4), Standing::newer},
      {row(4, false, "changed"), Standing::newer},
      {row(0), Standing::unknown},
      {row(2, true, "changed"), Standing::modified},
      {row(2, false, "changed"), Standing::modified},
      {row(2, false), Standing::failed},
  };
  for (const auto& c : cases) {
    // The version is streamed so a failure names its case.
    EXPECT_EQ(tracking::standing_of(c.row, *scripts), c.standing) << c.row.version;
  }
}

TEST(Tracking, AHistoryOfOursIsTheBeginningOfOurScriptsEachOnce) {
  auto scripts = tracking::Scripts::of(kOurs);
  ASSERT_TRUE(scripts.ok());
  struct Case {
    std::vector<tracking::Row> rows;
    bool ours;
  };
  // An empty history counts as ours; otherwise it must start at version 1 with no gap, so {2} and
  // {1, 3} fail, and any row past newest, such as 4, fails too.
  const Case cases[] = {
      {{}, true},        {{row(1)}, true},          {{row(1), row(2), row(3)}, true},
      {{row(2)}, false}, {{row(1), row(3)}, false}, {{row(1), row(2), row(3), row(4)}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tracking::is_our_beginning(c.rows, *scripts), c.ours) << c.rows.size();
  }
}

}  // namespace
}  // namespace stillwren::sql
