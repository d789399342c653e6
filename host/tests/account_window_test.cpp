/*
 * Tests the command that opens the account window, run directly against a FakeDesktop and, in the
 * last test, through a Router. Each case builds a fresh desktop and command, runs it as a given
 * caller with JSON arguments, and checks the Reply together with what the desktop recorded in
 * created and focused. The tests fix the sign-in URL chosen from the local flag and the configured
 * origin. They also check that a second run only focuses the open window and that a refused call
 * leaves both records empty.
 */
#include <gtest/gtest.h>

#include "bridge/router.h"
#include "fake_desktop.h"
#include "services/services.h"

using namespace stillwren;
using stillwren::testing::FakeDesktop;

namespace {
// The caller that every accepted case uses: the window labelled main on the app's own scheme and
// host, which matches the Router built with stillwren and localhost below.
const Caller kMain{"main", "stillwren://localhost/index.html"};
}

TEST(OpenAccount, OpensTheSignInPageOfTheChosenSite) {
  // Each case gives the flag passed as args.local, the origin handed to the command, and the URL
  // the window must open. With local true the origin is ignored and a fixed localhost address is
  // expected. Otherwise only the origin's scheme and host are kept and /login is appended, so the
  // path and query of the third case are dropped.
  const struct {
    bool local;
    std::string origin;
    std::string url;
  } cases[] = {
      {true, "https://konto.stillwren.example", "http://localhost:4321/login"},
      {false, "https://konto.stillwren.example", "https://konto.stillwren.example/login"},
      {false, "https://konto.stillwren.example/app/start?x=1", "https://konto.stillwren.example/login"},
  };
  for (const auto& c : cases) {
    // A fresh desktop for each case, so created holds only this case's window and the label
    // account is never already in use, which FakeDesktop would refuse.
    FakeDesktop desktop;
    AccountWindowCommand command(desktop, c.origin);
    Reply r = command.run(kMain, Json{{"local", c.local}});
    ASSERT_TRUE(r.ok) << r.error.message;
    ASSERT_EQ(desktop.created.size(), 1u);
    EXPECT_EQ(desktop.created[0].label, "account");
    EXPECT_EQ(desktop.created[0].url, c.url);
    // Title and size do not depend on the origin or the flag.
    EXPECT_EQ(desktop.created[0].title, "stillwren · Konto");
    EXPECT_EQ(desktop.created[0].width, 1080);
    EXPECT_EQ(desktop.created[0].height, 780);
  }
}

TEST(OpenAccount, ASecondCallFocusesTheOpenWindowWhateverLocalSays) {
  FakeDesktop desktop;
  AccountWindowCommand command(desktop, "https://konto.stillwren.example");
  // The first run creates the window. The second, with local flipped, must neither create another
  // window nor open a different URL; it only focuses the label account.
  ASSERT_TRUE(command.run(kMain, Json{{"local", true}}).ok);
  ASSERT_TRUE(command.run(kMain, Json{{"local", false}}).ok);
  EXPECT_EQ(desktop.created.size(), 1u);
  // One entry in focused: the first run did not focus, and the second focused exactly once.
  EXPECT_EQ(desktop.focused, std::vector<std::string>{"account"});

  // FakeDesktop turns a non-empty focus_error into a window_failed Error, and the command must
  // pass its text through as the reply's message.
  desktop.focus_error = "cannot focus";
  Reply r = command.run(kMain, Json{{"local", true}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.message, "cannot focus");
}

TEST(OpenAccount, RefusalsChangeNoWindow) {
  // The cases cover a caller other than main (the account window itself included), a missing
  // local, local given as a string or a number instead of a boolean, and an origin that is empty
  // or has no scheme. Only the window refusals have a fixed text.
  const struct {
    Caller caller;
    Json args;
    std::string origin;
    std::string error;  // empty: any text
  } cases[] = {
      {{"account", "stillwren://localhost/"},
       Json{{"local", true}},
       "https://k.example",
       "Niedozwolone okno"},
      {{"other", "stillwren://localhost/"}, Json{{"local", false}}, "https://k.example", "Niedozwolone okno"},
      {kMain, Json::object(), "https://k.example", ""},
      {kMain, Json{{"local", "true"}}, "https://k.example", ""},
      {kMain, Json{{"local", 1}}, "https://k.example", ""},
      {kMain, Json{{"local", false}}, "", ""},
      {kMain, Json{{"local", false}}, "konto bez schematu", ""},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    AccountWindowCommand command(desktop, c.origin);
    Reply r = command.run(c.caller, c.args);
    EXPECT_FALSE(r.ok) << c.args.dump();
    if (!c.error.empty()) EXPECT_EQ(r.error.message, c.error);
    // Even where the text is not fixed, a refusal must never carry an empty message.
    EXPECT_FALSE(r.error.message.empty());
    EXPECT_TRUE(desktop.created.empty());
    EXPECT_TRUE(desktop.focused.empty());
  }
}

TEST(OpenAccount, IsReachableOnlyThroughTheRouterOfTheAppOrigin) {
  FakeDesktop desktop;
  Router router("stillwren", "localhost");
  AccountWindowCommand command(desktop, "https://k.example");
  command.register_command(router);
  // Registered, yet open_account does not appear in the router's capability set.
  EXPECT_EQ(router.capability().count("open_account"), 0u);
  std::optional<Reply> reply;
  // The reply is dereferenced right after handle returns, so this relies on the router answering
  // synchronously. Through the router, the account window gets the same refusal as in a direct
  // call.
  router.handle({"account", "stillwren://localhost/"}, R"({"command":"open_account","args":{"local":true}})",
                [&](Reply r) { reply = r; });
  EXPECT_EQ(reply->error.message, "Niedozwolone okno");
  router.handle({"main", "https://k.example/login"}, R"({"command":"open_account","args":{"local":true}})",
                [&](Reply r) { reply = r; });
  EXPECT_FALSE(reply->ok);
  EXPECT_TRUE(desktop.created.empty());
}
