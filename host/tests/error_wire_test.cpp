// Every failure reaches the page's wire with its code beside the unchanged text; the page
// decides by the code, and by the file for a journal that cannot be opened.
#include <string>

#include <gtest/gtest.h>

#include "bridge/reply.h"
#include "bridge_harness.h"

namespace stillwren {
namespace {

TEST(ErrorWire, AFailureCarriesItsCodeAndOnlyAnOpeningFailureItsFile) {
  // A success is written as ok plus result.
  EXPECT_EQ(Reply::success(3).to_wire(), R"({"ok":true,"result":3})");
  // A failure carries its text under error and its code by name.
  EXPECT_EQ(Json::parse(Reply::failure(Code::sql_failed, "no such table: x").to_wire()),
            Json::parse(R"({"ok":false,"error":"no such table: x","code":"sql_failed"})"));
  Error opening(Code::database_newer, "database newer (~/j.db): migration 9");
  opening.file = "~/j.db";
  opening.sqlite = 5;  // the host's own: never on the wire
  // Compared as parsed JSON so that key order does not matter. file appears because it was set,
  // while the sqlite number set above must be absent.
  EXPECT_EQ(
      Json::parse(Reply::failure(opening).to_wire()),
      Json::parse(R"({"ok":false,"error":"database newer (~/j.db): migration 9","code":"database_newer",)"
                  R"("file":"~/j.db"})"));
}

TEST(ErrorWire, TheBridgeNamesEachKindOfFailure) {
  // Messages go through one harness in order, so earlier cases set up later ones. The journal is
  // closed, a select then fails with database_not_loaded, and the journal is loaded again before
  // the SQL cases.
  fuzz::BridgeHarness host;
  struct Case {
    std::string message;
    const char* code;
    const char* error;  // the text, unchanged
  };
  // The one database key the harness accepts. Another name, or a name holding .., is refused as
  // unknown_database.
  const std::string db = R"("db":"sqlite:stillwren.db")";
  // The endless recursive query must be stopped at the 100 ms limit and reported as
  // sql_interrupted. Writing outside a save-dialog path and restoring with no checked backup each
  // have their own code.
  const Case cases[] = {
      {"{", "malformed_request", "malformed request: expected a JSON object"},
      {R"({"command":"fs.remove"})", "unknown_command", "unknown command: fs.remove"},
      {R"({"command":"open_account","args":{}})", "bad_arguments",
       "invalid args: \"local\" must be a boolean"},
      {R"({"command":"sql.select","args":{"db":7}})", "bad_arguments", "argument 'db' must be a text"},
      {R"({"command":"sql.load","args":{"db":"sqlite:other.db"}})", "unknown_database",
       "unknown database: sqlite:other.db"},
      {R"({"command":"sql.load","args":{"db":"sqlite:../x.db"}})", "unknown_database",
       "invalid database file name in key: sqlite:../x.db"},
      {R"({"command":"sql.close","args":{"db":"sqlite:stillwren.db"}})", nullptr, nullptr},
      {R"({"command":"sql.select","args":{)" + db + R"(,"query":"SELECT 1"}})", "database_not_loaded",
       "database not loaded: sqlite:stillwren.db"},
      {R"({"command":"sql.load","args":{)" + db + "}}", nullptr, nullptr},
      {R"({"command":"sql.select","args":{)" + db + R"(,"query":"SELECT 1; SELECT 2"}})", "sql_invalid",
       "query must hold exactly one SQL statement"},
      {R"({"command":"sql.select","args":{)" + db + R"(,"query":"SELECT $1"}})", "sql_invalid",
       "no value for parameter $1 (0 given)"},
      {R"({"command":"sql.select","args":{)" + db + R"(,"query":"SELECT * FROM nope"}})", "sql_failed",
       "no such table: nope"},
      {R"({"command":"sql.execute","args":{)" + db + R"(,"query":"ATTACH ':memory:' AS x"}})", "sql_refused",
       "refused: the page may not attach, detach or vacuum databases"},
      {R"({"command":"sql.execute","args":{)" + db + R"(,"query":"BEGIN"}})", "sql_refused",
       "refused: a statement may not leave a transaction open; it was rolled back"},
      {R"({"command":"sql.select","args":{)" + db +
           R"(,"query":"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"}})",
       "sql_interrupted", "interrupted: the statement ran longer than 100 ms"},
      {R"({"command":"fs.write_text_file","args":{"path":"/tmp/x","contents":"x"}})", "path_not_granted",
       "refused: the path was not chosen in the save dialog"},
      {R"({"command":"journal.restore","args":{)" + db + "}}", "no_checked_backup",
       "refused: no checked backup is waiting to be restored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Json reply = Json::parse(host.send(c.message));
    // A null code marks a step that only changes state. It must succeed and carry no code.
    if (!c.code) {
      EXPECT_EQ(reply["ok"], true);
      EXPECT_FALSE(reply.contains("code"));
      continue;
    }
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["code"], c.code);
    EXPECT_EQ(reply["error"], c.error);
    // None of these failures sets a file, so none may appear on the wire.
    EXPECT_FALSE(reply.contains("file"));
  }
}

}  // namespace
}  // namespace stillwren
