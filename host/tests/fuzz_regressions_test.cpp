// Replays what the bridge fuzz target found, and its seeds, through the same harness.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/reply.h"
#include "bridge_harness.h"

namespace stillwren {
namespace {

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Json reply_of(const std::string& wire) { return Json::parse(wire); }

TEST(FuzzRegressions, DeeplyNestedMessagesGetAnErrorReply) {
  fuzz::BridgeHarness host;
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // Through the router's own arguments and through the SQL service's values.
  for (const std::string& message : {
           R"({"command":"app.name","args":{"a":)" + deep + "}}",
           R"({"command":"sql.execute","args":{"db":"sqlite:stillwren.db","query":"SELECT $1","values":)" +
               deep + "}}",
       }) {
    Json reply = reply_of(host.send(message));
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], "malformed request: nested deeper than 64 levels");
  }
  EXPECT_EQ(reply_of(host.send(R"({"command":"app.name"})")),
            Json::parse(R"({"ok":true,"result":"stillwren"})"));
}

TEST(FuzzRegressions, EveryKeptInputGetsOneReplyAndTheJournalStaysUsable) {
  fuzz::BridgeHarness host;
  int replayed = 0;
  for (const char* kept : {"regressions", "corpus"}) {
    const auto folder = std::filesystem::path(STILLWREN_FUZZ_DIR) / kept;
    // In name order, on one host: a finding that needs several messages is kept as numbered
    // files (fts3-tokenizer-1-..., fts3-tokenizer-2-...).
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      SCOPED_TRACE(file.filename().string());
      Json reply = reply_of(host.send(read_all(file)));
      EXPECT_TRUE(reply["ok"].is_boolean());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
  // A kept input may have closed the journal; the page would load it again.
  ASSERT_EQ(reply_of(host.send(R"({"command":"sql.load","args":{"db":"sqlite:stillwren.db"}})"))["ok"], true);
  Json after = reply_of(
      host.send(R"({"command":"sql.select","args":{"db":"sqlite:stillwren.db","query":"SELECT 1 AS one"}})"));
  EXPECT_EQ(after, Json::parse(R"({"ok":true,"result":[{"one":1}]})"));
}

}  // namespace
}  // namespace stillwren
