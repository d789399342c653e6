/*
 * Tests the Router that takes a JSON request from a web view, checks the caller's window label and
 * page origin, enforces limits on size and nesting depth, validates the request's shape, and
 * passes the named command to a granted handler that replies once. RouterTest grants an echo
 * handler, which counts calls and records its args, and a handler that throws. call() runs handle
 * and returns the captured reply. The helper builders produce messages of an exact depth or byte
 * length, so each limit is tested on both sides of its edge. The last test registers the host
 * commands against a fake desktop and pins the granted command set and a few replies.
 */
#include <gtest/gtest.h>

#include <set>

#include "bridge/router.h"
#include "fake_desktop.h"
#include "services/host_commands.h"

using namespace stillwren;
using stillwren::testing::Captured;
using stillwren::testing::FakeDesktop;

namespace {

// Label "main" on scheme stillwren and host localhost; the tests below show that the path and
// fragment do not matter.
const Caller kMain{"main", "stillwren://localhost/index.html#dzis"};

struct RouterTest : ::testing::Test {
  Router router{"stillwren", "localhost"};
  int calls = 0;
  Json seen_args;
  void SetUp() override {
    // Replies with its args unchanged; calls and seen_args let a test prove whether a handler ran
    // and what it was given.
    router.add_granted("echo", [this](const Caller&, const Json& args, ReplyFn reply) {
      ++calls;
      seen_args = args;
      reply(Reply::success(args));
    });
    // at("missing") throws because no request below supplies that key, and the handler never
    // replies, so any reply must come from the router.
    router.add_granted("throws", [](const Caller&, const Json& args, ReplyFn) {
      (void)args.at("missing").get<std::string>();
    });
  }
  Reply call(const Caller& caller, std::string_view message) {
    Captured c;
    router.handle(caller, message, c.fn());
    EXPECT_TRUE(c.reply.has_value());
    // If no reply arrived, the EXPECT above has already failed, and an internal "no reply" failure
    // stands in so the caller can keep checking.
    return c.reply.value_or(Reply::failure(Code::internal, "no reply"));
  }
};

}  // namespace

TEST_F(RouterTest, ServesTheMainWindowOnTheAppOrigin) {
  Reply r = call(kMain, R"({"command":"echo","args":{"a":[1,"ż",null]}})");
  ASSERT_TRUE(r.ok) << r.error.message;
  EXPECT_EQ(r.value, Json::parse(R"({"a":[1,"ż",null]})"));
  EXPECT_EQ(call(kMain, R"({"command":"echo"})").value, Json::object());
  // An upper-case scheme and host are accepted, so the origin comparison ignores case.
  EXPECT_EQ(call({"main", "STILLWREN://LOCALHOST/"}, R"({"command":"echo"})").ok, true);
  EXPECT_EQ(r.to_wire(), R"({"ok":true,"result":{"a":[1,"ż",null]}})");
}

TEST_F(RouterTest, RefusesMalformedRequestsWithoutRunningAnything) {
  // Non-JSON, non-objects, a missing or non-string command, non-object args, an unknown command,
  // and commands that are never granted; none may reach a handler.
  const char* cases[] = {
      "",
      "{",
      "[]",
      "\"echo\"",
      R"({"args":{}})",
      R"({"command":7})",
      R"({"command":"echo","args":[1]})",
      R"({"command":"echo","args":"x"})",
      R"({"command":"nope"})",
      R"({"command":"dialog.open","args":{}})",
      R"({"command":"fs.read_text_file","args":{"path":"/etc/passwd"}})",
      R"({"command":"fs.write_file","args":{}})",
      R"({"command":"fs.remove","args":{}})",
  };
  for (const char* message : cases) {
    Reply r = call(kMain, message);
    EXPECT_FALSE(r.ok) << message;
    EXPECT_FALSE(r.error.message.empty()) << message;
  }
  EXPECT_EQ(calls, 0);
}

// {"command":"echo","args":{"a":[[…]]}} nests `brackets` + 2 levels deep.
std::string nested(std::size_t brackets, bool closed = true) {
  // Depth is counted from the outer object: nested(62) is 1 for the outer object, 1 for args and
  // 62 for the brackets, i.e. 64 levels.
  std::string message = R"({"command":"echo","args":{"a":)" + std::string(brackets, '[');
  if (closed) message += std::string(brackets, ']') + "}}";
  return message;
}

// {"command":"echo","args":{"a":…}} with `levels` arrays, objects or both in turn inside,
// so `levels` + 2 deep.
std::string nested_of(const std::string& kind, std::size_t levels) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    // For "mixed", even steps open an array and odd steps open an object; close is built by
    // prepending, so it mirrors open in reverse.
    bool array = kind == "arrays" || (kind == "mixed" && i % 2 == 0);
    open += array ? "[" : R"({"k":)";
    close.insert(0, array ? "]" : "}");
  }
  // The innermost level holds a value, so an empty object is not its own level.
  return R"({"command":"echo","args":{"a":)" + open + "1" + close + "}}";
}

TEST_F(RouterTest, TheDepthLimitCountsObjectsAndArraysAlike) {
  for (const std::string kind : {"arrays", "objects", "mixed"}) {
    // 63 inner levels plus the outer two make 65, one past the limit.
    Reply over = call(kMain, nested_of(kind, 63));
    EXPECT_FALSE(over.ok) << kind;
    EXPECT_EQ(over.error.message, "malformed request: nested deeper than 64 levels") << kind;
    EXPECT_EQ(calls, 0) << kind;
  }
  for (const std::string kind : {"arrays", "objects", "mixed"}) {
    calls = 0;
    // 62 inner levels make exactly 64, the deepest accepted message.
    Reply deepest = call(kMain, nested_of(kind, 62));
    ASSERT_TRUE(deepest.ok) << kind << ": " << deepest.error.message;
    EXPECT_EQ(calls, 1) << kind;
    EXPECT_EQ(seen_args, Json::parse(nested_of(kind, 62)).at("args")) << kind;
  }
  // Depth, not count: many closed levels side by side stay shallow.
  std::string wide = R"({"command":"echo","args":{"a":[)";
  for (int i = 0; i < 100; ++i) wide += std::string(i ? "," : "") + R"([{"k":[1]}])";
  wide += "]}}";
  EXPECT_TRUE(call(kMain, wide).ok);
}

TEST_F(RouterTest, ADeeplyNestedMessageIsRefusedBeforeAnythingIsBuilt) {
  // Deep enough to overflow any recursive walk of the value on the UI thread.
  for (const std::string& message : {nested(200000), nested(200000, false), std::string(200000, '[')}) {
    Reply r = call(kMain, message);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.message, "malformed request: nested deeper than 64 levels");
  }
  // The limit is on the whole message, counted from its outer object.
  EXPECT_FALSE(call(kMain, nested(63)).ok);
  EXPECT_EQ(calls, 0);
  Reply deepest = call(kMain, nested(62));
  ASSERT_TRUE(deepest.ok) << deepest.error.message;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_args, Json::parse(nested(62)).at("args"));
}

// {"command":"echo","args":{"s":"xx…"}} exactly `bytes` long.
std::string padded(std::size_t bytes) {
  // head is 31 bytes and tail 3, so padded(n) holds n - 34 bytes of x and n must be at least 34.
  const std::string head = R"({"command":"echo","args":{"s":")", tail = R"("}})";
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

TEST_F(RouterTest, AMessageOverTheSizeLimitIsRefusedUnread) {
  // 16 << 20 is 16777216 bytes.
  EXPECT_EQ(kMaxMessageBytes, 16u << 20);
  EXPECT_EQ(message_too_large_error().message, "malformed request: larger than 16 MiB");
  EXPECT_EQ(message_too_large_error().code, Code::malformed_request);
  // Too long, and too deep as well: the length alone answers.
  std::string deep = nested(kMaxMessageBytes);
  for (const std::string& message :
       {padded(kMaxMessageBytes + 1), deep, std::string(kMaxMessageBytes + 1, ' ')}) {
    Reply r = call(kMain, message);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.message, "malformed request: larger than 16 MiB");
  }
  EXPECT_EQ(calls, 0);
  // A message of exactly the limit is accepted, and its string keeps all 16777216 - 34 bytes of
  // padding.
  Reply longest = call(kMain, padded(kMaxMessageBytes));
  ASSERT_TRUE(longest.ok) << longest.error.message;
  EXPECT_EQ(longest.value.at("s").get_ref<const std::string&>().size(), kMaxMessageBytes - 34);
}

// The program reads a long message on another thread and dispatches it on the UI thread.
TEST_F(RouterTest, ParsingAloneRunsNothingAndDispatchRepliesOnce) {
  // parse is static, so building a Request runs no handler.
  Result<Request> parsed = Router::parse(R"({"command":"echo","args":{"a":1}})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->command, "echo");
  EXPECT_EQ(parsed->args, Json::parse(R"({"a":1})"));
  EXPECT_EQ(calls, 0);
  int replies = 0;
  // dispatch takes the parse result as given and calls the reply function once.
  router.dispatch(kMain, std::move(parsed), [&](Reply r) {
    ++replies;
    EXPECT_TRUE(r.ok);
  });
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(calls, 1);

  EXPECT_EQ(Router::parse(R"({"command":"echo","args":[1]})").error().message,
            "malformed request: \"args\" must be an object");
  // A malformed message never reaches a handler, even from a window that may call it.
  router.dispatch(kMain, Router::parse("{"), [&](Reply r) {
    ++replies;
    EXPECT_EQ(r.error.message, "malformed request: expected a JSON object");
  });
  EXPECT_EQ(replies, 2);
  EXPECT_EQ(calls, 1);
}

TEST_F(RouterTest, RefusesOtherWindowsAndPagesOffTheAppOrigin) {
  // Each row differs from kMain in one respect: another or empty label, another scheme, a longer
  // or different host, user info before the host, a port, about:blank or an empty uri.
  const Caller refused[] = {
      {"account", "stillwren://localhost/index.html"},
      {"", "stillwren://localhost/index.html"},
      {"main", "https://evil.example/index.html"},
      {"main", "http://localhost/index.html"},
      {"main", "stillwren://localhost.evil.example/"},
      {"main", "stillwren://evil.example/?stillwren://localhost/"},
      {"main", "stillwren://localhost@evil.example/"},
      {"main", "stillwren://localhost:8080/"},
      {"main", "about:blank"},
      {"main", ""},
  };
  for (const auto& caller : refused) {
    Reply r = call(caller, R"({"command":"echo","args":{}})");
    EXPECT_FALSE(r.ok) << caller.window_label << " " << caller.uri;
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(RouterTest, AHandlerThatThrowsStillRepliesOnce) {
  int replies = 0;
  std::string error;
  // The router catches the handler's exception and sends a single error reply that names the
  // command.
  router.handle(kMain, R"({"command":"throws"})", [&](Reply r) {
    ++replies;
    error = r.error.message;
  });
  EXPECT_EQ(replies, 1);
  EXPECT_NE(error.find("throws"), std::string::npos);
}

TEST(HostCommands, MainWindowCapabilityIsExactlyTheGrantedList) {
  FakeDesktop desktop;
  Router router("stillwren", "localhost");
  // No keys are mapped, since the test only registers commands and never loads a database.
  SqlService sql(std::filesystem::temp_directory_path() / "stillwren-capability-test", {});
  SaveFileService files(desktop);
  AccountWindowCommand account(desktop, "https://konto.example");
  JournalBackupService backup(sql, files, desktop, kLocalJournalKey, {});
  register_host_commands(router, sql, files, account, backup, desktop);
  // Compared for equality, so adding or removing a host command means updating this set;
  // fs.read_text_file and dialog.open are absent, matching the refusals in the malformed-request
  // test.
  const std::set<std::string> expected = {
      "sql.load",
      "sql.execute",
      "sql.select",
      "sql.close",
      "journal.remove_account_copy",
      "notification.is_permission_granted",
      "notification.request_permission",
      "notification.permission_state",
      "notification.check_permissions",
      "notification.notify",
      "dialog.save",
      "fs.write_text_file",
      "print.pdf",
      "print.dialog",
      "journal.backup",
      "journal.choose_backup",
      "journal.restore",
      "journal.cancel_restore",
      "app.name",
      "app.version",
      "app.identifier",
      "window.state",
      "window.toggle_maximize",
  };
  EXPECT_EQ(router.capability(), expected);

  Captured c;
  router.handle(kMain, R"({"command":"notification.request_permission"})", c.fn());
  // This test's FakeDesktop answers "granted" to the permission request.
  EXPECT_EQ(c.reply->value, "granted");
  router.handle(kMain, R"({"command":"app.version"})", c.fn());
  EXPECT_EQ(c.reply->value, "0.2.1");
  router.handle(kMain,
                R"({"command":"notification.notify","args":{"title":"stillwren","body":"Wiadomość czeka"}})",
                c.fn());
  ASSERT_TRUE(c.reply->ok);
  ASSERT_EQ(desktop.notifications.size(), 1u);
  EXPECT_EQ(desktop.notifications[0].second, "Wiadomość czeka");
  // A non-string title is refused before anything reaches the desktop, so the count of
  // notifications stays at one.
  router.handle(kMain, R"({"command":"notification.notify","args":{"title":3}})", c.fn());
  EXPECT_FALSE(c.reply->ok);
  EXPECT_EQ(desktop.notifications.size(), 1u);
}
