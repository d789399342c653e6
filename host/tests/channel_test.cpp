// The channel as plain text: the scripts a platform installs, the posted form, and the reply
// that goes back to the page on the UI thread whether or not it ran.
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/channel.h"
#include "bridge/router.h"

namespace stillwren {
namespace {

std::string source_of(const char* name) {
  std::ifstream in(std::string(STILLWREN_BRIDGE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Channel, TheScriptsAreTheFilesWithTheHostsLimitFilledIn) {
  EXPECT_EQ(invoke_script(), source_of("invoke.js"));
  const std::string channel = channel_script();
  EXPECT_EQ(channel.find("MAX_MESSAGE_BYTES"), std::string::npos);
  EXPECT_EQ(channel.find("TOO_LARGE_REPLY"), std::string::npos);
  EXPECT_NE(channel.find("> " + std::to_string(kMaxMessageBytes) + ")"), std::string::npos);
  // The too-large reply is the router's own, code and all, as a JavaScript string.
  const std::string reply = Json(Reply::failure(message_too_large_error()).to_wire()).dump();
  EXPECT_NE(channel.find("answer(" + reply + ")"), std::string::npos) << channel;
  EXPECT_NE(reply.find("malformed_request"), std::string::npos);
  EXPECT_NE(channel.find(std::string("messageHandlers.") + kChannelHandler), std::string::npos);
}

TEST(Channel, APostIsTheCallersAddressThenTheMessage) {
  struct Case {
    std::string text;
    std::string address;
    std::string message;
  };
  const Case read[] = {
      {"stillwren://localhost/index.html\n{\"command\":\"app.name\"}", "stillwren://localhost/index.html",
       "{\"command\":\"app.name\"}"},
      {"a\n{\"x\":\"line\nbreak\"}", "a", "{\"x\":\"line\nbreak\"}"},
      {"\n{}", "", "{}"},
      {"a\n", "a", ""},
  };
  for (const auto& c : read) {
    auto posted = read_posted(c.text);
    ASSERT_TRUE(posted.ok()) << c.text;
    EXPECT_EQ(posted->address, c.address);
    EXPECT_EQ(posted->message, c.message);
  }
  for (const char* text : {"", "{\"command\":\"app.name\"}"}) {
    auto posted = read_posted(text);
    ASSERT_FALSE(posted.ok());
    EXPECT_EQ(posted.error().code, Code::malformed_request);
    EXPECT_EQ(posted.error().message, "malformed request: no caller address");
  }
  EXPECT_EQ(not_text_error().message, "malformed request: expected JSON text");
}

// A target that counts what it was given and when it went; the "UI thread" is a queue run by
// the test.
struct Counts {
  std::vector<std::string> delivered;
  int released = 0;
  bool released_off_ui = false;
};

class CountingTarget final : public ReplyTarget {
 public:
  CountingTarget(Counts& counts, const bool& on_ui) : counts_(counts), on_ui_(on_ui) {}
  ~CountingTarget() override {
    ++counts_.released;
    if (!on_ui_) counts_.released_off_ui = true;
  }
  void deliver(const std::string& wire) override { counts_.delivered.push_back(wire); }

 private:
  Counts& counts_;
  const bool& on_ui_;
};

struct UiQueue {
  std::vector<std::function<void()>> tasks;
  bool on_ui = false;
  UiPost post() {
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void run() {
    on_ui = true;
    auto now = std::move(tasks);
    tasks.clear();
    for (auto& task : now) task();
    now.clear();  // a task's captures go here, on the UI thread
    on_ui = false;
  }
};

TEST(Channel, AReplyIsDeliveredOnceOnTheUiThreadAndThenLetGo) {
  Counts counts;
  UiQueue ui;
  {
    ReplyFn reply = reply_through(std::make_unique<CountingTarget>(counts, ui.on_ui), ui.post());
    std::thread worker([&] { reply(Reply::failure(Code::sql_failed, "no such table: x")); });
    worker.join();
    EXPECT_TRUE(counts.delivered.empty());  // not before the UI thread runs it
  }
  EXPECT_EQ(counts.released, 0);
  ui.run();
  ASSERT_EQ(counts.delivered.size(), 1u);
  EXPECT_EQ(Json::parse(counts.delivered[0]),
            Json::parse(R"({"ok":false,"error":"no such table: x","code":"sql_failed"})"));
  EXPECT_EQ(counts.released, 1);
  EXPECT_FALSE(counts.released_off_ui);
}

TEST(Channel, AReplyWhoseCallbackNeverRunsIsLetGoAllTheSame) {
  Counts counts;
  UiQueue ui;
  {
    ReplyFn reply = reply_through(std::make_unique<CountingTarget>(counts, ui.on_ui), ui.post());
    ReplyFn copy = reply;  // as the router keeps one while a handler holds another
    std::thread worker([dropped = std::move(copy)] {});
    worker.join();
  }
  EXPECT_EQ(counts.released, 0);  // only on the UI thread
  ui.run();
  EXPECT_TRUE(counts.delivered.empty());
  EXPECT_EQ(counts.released, 1);
  EXPECT_FALSE(counts.released_off_ui);

  // Through the router: a handler that drops its reply lets the target go too.
  Router router("stillwren", "localhost");
  router.add_granted("forget", [](const Caller&, Json, ReplyFn) {});
  Counts forgotten;
  router.handle({kMainWindowLabel, "stillwren://localhost/"}, R"({"command":"forget"})",
                reply_through(std::make_unique<CountingTarget>(forgotten, ui.on_ui), ui.post()));
  ui.run();
  EXPECT_EQ(forgotten.released, 1);
  EXPECT_TRUE(forgotten.delivered.empty());
}

}  // namespace
}  // namespace stillwren
