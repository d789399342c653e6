/*
 * Checks the SQL service end to end through its asynchronous load, execute, select and close
 * operations, using the blocking Client and call helpers so each request is sent and its reply
 * awaited within ten seconds. The tests cover how a database file is created and configured, which
 * keys and argument shapes are refused, how numbered parameters bind and how column values come
 * back as JSON. They also cover the [rows affected, last insert id] reply of execute, and that
 * replies never run on the calling thread. Finally they check that pending work finishes before
 * the service is destroyed and that its commands can be reached through a Router.
 */
#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/router.h"
#include "sql/sql_service.h"
#include "sql_test_support.h"

namespace stillwren {
namespace {

using sqltest::call;
using sqltest::Client;
using sqltest::contains;
using sqltest::TempDir;

// The key names a file inside the service's folder: the part after the "sqlite:" prefix becomes
// the file name, as the test.db check in the first test shows.
constexpr const char* kKey = "sqlite:test.db";

// Gives each test a service whose only known database is already loaded, so tests can execute and
// select at once.
class SqlServiceOpen : public ::testing::Test {
 protected:
  TempDir dir;
  // Members are built in declaration order, so dir exists before the service uses its path and the
  // service before the client refers to it. Destruction runs the other way, so the folder is
  // removed only after the service is gone. The config subfolders do not exist yet, and the load
  // in SetUp has to create them.
  SqlService service{dir.path() / "config" / "com.stillwren.client", sqltest::without_migrations(kKey)};
  Client client{service};

  // ASSERT inside SetUp stops the test body from running when the load fails.
  void SetUp() override {
    Reply loaded = client.load(kKey);
    ASSERT_TRUE(loaded.ok) << loaded.error.message;
  }
};

// The folder is two levels deeper than anything that exists, so a successful load proves every
// missing parent folder is created.
TEST(SqlService, LoadCreatesFolderAndFileWithRollbackJournal) {
  TempDir dir;
  auto folder = dir.path() / "a" / "b" / "com.stillwren.client";
  SqlService service(folder, sqltest::without_migrations(kKey));
  Client client(service);

  Reply loaded = client.load(kKey);
  ASSERT_TRUE(loaded.ok) << loaded.error.message;
  EXPECT_EQ(loaded.value, kKey);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "test.db"));

  EXPECT_EQ(client.rows(kKey, "PRAGMA journal_mode"), Json::parse(R"([{"journal_mode":"delete"}])"));
  EXPECT_EQ(client.rows(kKey, "PRAGMA synchronous"), Json::parse(R"([{"synchronous":3}])"));
  EXPECT_EQ(client.rows(kKey, "PRAGMA busy_timeout"), Json::parse(R"([{"timeout":5000}])"));
  EXPECT_EQ(client.rows(kKey, "PRAGMA user_version"), Json::parse(R"([{"user_version":0}])"));
  EXPECT_EQ(client.rows(kKey, "PRAGMA temp_store"), Json::parse(R"([{"temp_store":2}])"));
}

// raw_exec leaves the file in WAL mode before the service ever sees it, so the delete mode read
// back afterwards has to come from load itself.
TEST(SqlService, LoadTurnsAWalFileBackToTheRollbackJournal) {
  TempDir dir;
  sqltest::raw_exec(dir.path() / "old.db", "PRAGMA journal_mode=WAL; CREATE TABLE t (x);");
  SqlService service(dir.path(), sqltest::without_migrations("sqlite:old.db"));
  Client client(service);
  ASSERT_TRUE(client.load("sqlite:old.db").ok);
  EXPECT_EQ(client.rows("sqlite:old.db", "PRAGMA journal_mode"),
            Json::parse(R"([{"journal_mode":"delete"}])"));
}

TEST(SqlService, LoadOfAFileThatIsNoDatabaseFailsAndCanBeRetried) {
  TempDir dir;
  { std::ofstream(dir.path() / "bad.db") << "this is not a database, just some text long enough"; }
  // This database has one migration, at version 1, which creates table t. It only runs once the
  // file can be opened.
  SqlService service(dir.path(), {{"sqlite:bad.db", {{1, "t", "CREATE TABLE t (x);"}}}});
  Client client(service);
  Reply reply = client.load("sqlite:bad.db");
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(contains(reply.error.message, "file is not a database")) << reply.error.message;

  // After a failed load the same service accepts a second load of the same key. The empty table t
  // shows the migration ran on the new file.
  std::filesystem::remove(dir.path() / "bad.db");
  ASSERT_TRUE(client.load("sqlite:bad.db").ok);
  EXPECT_EQ(client.rows("sqlite:bad.db", "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
}

TEST(SqlService, LoadRefusesKeysThatAreNotAPlainFileName) {
  TempDir dir;
  auto folder = dir.path() / "cfg";
  SqlService service(folder, {});
  Client client(service);
  // Each key breaks the plain-file-name rule in a different way: a missing or upper-case prefix,
  // an empty name, a dot-dot or a leading dot, a path separator or absolute path, the in-memory
  // name, a space, non-ASCII letters, or a query suffix.
  const char* keys[] = {
      "test.db",        "sqlite:",       "sqlite:../x.db",   "sqlite:..",           "sqlite:a..b.db",
      "sqlite:.hidden", "sqlite:a/b.db", "sqlite:a\\b.db",   "sqlite:/etc/x.db",    "sqlite::memory:",
      "sqlite:a b.db",  "SQLITE:x.db",   "sqlite:zażółć.db", "sqlite:x.db?mode=ro",
  };
  for (const char* key : keys) {
    Reply reply = client.load(key);
    EXPECT_FALSE(reply.ok) << key;
    EXPECT_TRUE(contains(reply.error.message, "invalid database")) << key << " -> " << reply.error.message;
  }
  // The length 13 keeps the embedded NUL and the trailing y, so a name that would end early at the
  // NUL is refused as well.
  std::string with_nul("sqlite:x.db\0y", 13);
  EXPECT_FALSE(client.load(with_nul).ok);
  // A refused request writes nothing, not even the folder.
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.db"));
}

TEST_F(SqlServiceOpen, BadArgumentsAreErrorsNotCrashes) {
  struct Case {
    sqltest::Method method;
    Json args;
    const char* error;
  };
  // The expected texts show the order of checks: first that the arguments are an object, then db,
  // then query, then values. A syntactically bad key given to execute or select is reported as not
  // loaded, not as invalid, because only load validates keys.
  const Case cases[] = {
      {&SqlService::load, Json::object(), "missing argument 'db'"},
      {&SqlService::load, {{"db", 5}}, "argument 'db' must be a text"},
      {&SqlService::load, {{"db", nullptr}}, "argument 'db' must be a text"},
      {&SqlService::load, Json("sqlite:test.db"), "arguments must be an object"},
      {&SqlService::load, Json::array({kKey}), "arguments must be an object"},
      {&SqlService::execute, {{"db", kKey}}, "missing argument 'query'"},
      {&SqlService::execute, {{"db", kKey}, {"query", 3}}, "argument 'query' must be a text"},
      {&SqlService::execute,
       {{"db", kKey}, {"query", "SELECT 1"}, {"values", "x"}},
       "argument 'values' must be a list"},
      {&SqlService::execute,
       {{"db", kKey}, {"query", "SELECT 1"}, {"values", Json::object()}},
       "argument 'values' must be a list"},
      {&SqlService::select, {{"db", Json::array()}, {"query", "SELECT 1"}}, "argument 'db' must be a text"},
      {&SqlService::select, {{"query", "SELECT 1"}}, "missing argument 'db'"},
      {&SqlService::select,
       {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}},
       "database not loaded: sqlite:other.db"},
      {&SqlService::execute,
       {{"db", "sqlite:../x.db"}, {"query", "SELECT 1"}},
       "database not loaded: sqlite:../x.db"},
      {&SqlService::close, Json::object(), "missing argument 'db'"},
      {&SqlService::close, {{"db", false}}, "argument 'db' must be a text"},
  };
  for (const auto& c : cases) {
    Reply reply = call(service, c.method, c.args);
    EXPECT_FALSE(reply.ok) << c.args.dump();
    EXPECT_EQ(reply.error.message, c.error) << c.args.dump();
  }
  // "values" may be left out.
  Reply without_values = call(service, &SqlService::select, {{"db", kKey}, {"query", "SELECT 1 AS one"}});
  ASSERT_TRUE(without_values.ok) << without_values.error.message;
  EXPECT_EQ(without_values.value, Json::parse(R"([{"one":1}])"));
}

TEST_F(SqlServiceOpen, BindsNumberedParametersAndMapsColumnTypes) {
  struct Case {
    const char* query;
    Json values;
    Json row;
  };
  // $n and ?n with the same number bind the same value, and a number may repeat. Values beyond the
  // highest number used are ignored, as with four values for $3. 9007199254740993 is 2^53+1, so it
  // only comes back exact if it stays an integer rather than a double. Booleans are stored as the
  // integers 1 and 0. Blobs come back as byte lists. The invalid UTF-8 sequence 41 C3 28 becomes
  // A, U+FFFD (EF BF BD) and then (.
  const Case cases[] = {
      {"SELECT $1 AS a, $2 AS b, $1 AS c", {7, "x"}, {{"a", 7}, {"b", "x"}, {"c", 7}}},
      {"SELECT $2 AS second, $1 AS first", {1, 2}, {{"second", 2}, {"first", 1}}},
      {"SELECT ?2 AS b, ?1 AS a, $2 AS c", {"p", "q"}, {{"b", "q"}, {"a", "p"}, {"c", "q"}}},
      {"SELECT $3 AS only", {1, 2, 3, 4}, {{"only", 3}}},
      {"SELECT $1 AS only; -- a trailing semicolon and comment are fine\n", {5}, {{"only", 5}}},
      {"SELECT ?3 AS only", {1, 2, 3}, {{"only", 3}}},
      {"SELECT $1 AS v, typeof($1) AS t", {nullptr}, {{"v", nullptr}, {"t", "null"}}},
      {"SELECT $1 AS v, typeof($1) AS t",
       {9007199254740993LL},
       {{"v", 9007199254740993LL}, {"t", "integer"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {-42}, {{"v", -42}, {"t", "integer"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {2.5}, {{"v", 2.5}, {"t", "real"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {"zażółć gęślą jaźń"}, {{"v", "zażółć gęślą jaźń"}, {"t", "text"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {""}, {{"v", ""}, {"t", "text"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {true}, {{"v", 1}, {"t", "integer"}}},
      {"SELECT $1 AS v, typeof($1) AS t", {false}, {{"v", 0}, {"t", "integer"}}},
      {"SELECT X'00FF10' AS b, X'' AS empty", {}, {{"b", {0, 255, 16}}, {"empty", Json::array()}}},
      {"SELECT NULL AS n, 1.0 / 4 AS r, 10 / 4 AS i", {}, {{"n", nullptr}, {"r", 0.25}, {"i", 2}}},
      // Text that is not UTF-8 must still become valid JSON.
      {"SELECT CAST(X'41C328' AS TEXT) AS t", {}, {{"t", "A\xEF\xBF\xBD("}}},
  };
  for (const auto& c : cases) {
    Reply reply = client.select(kKey, c.query, c.values);
    ASSERT_TRUE(reply.ok) << c.query << " -> " << reply.error.message;
    EXPECT_EQ(reply.value, Json::array({c.row})) << c.query << " " << c.values.dump();
    // Calling dump proves every returned value, including the repaired text, serialises without a
    // JSON exception.
    EXPECT_NO_THROW(reply.value.dump());
  }
}

// Rows come back as objects keyed by column name, in the query's ORDER BY order. A query that
// matches nothing gives an empty list, not an error.
TEST_F(SqlServiceOpen, SelectReturnsAllRowsInOrder) {
  ASSERT_TRUE(client.execute(kKey, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)").ok);
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_TRUE(client.execute(kKey, "INSERT INTO t (name) VALUES ($1)", {name}).ok);
  }
  EXPECT_EQ(client.rows(kKey, "SELECT id, name FROM t WHERE id >= $1 ORDER BY id DESC", {2}),
            Json::parse(R"([{"id":3,"name":"c"},{"id":2,"name":"b"}])"));
  EXPECT_EQ(client.rows(kKey, "SELECT * FROM t WHERE id > 10"), Json::array());
}

TEST_F(SqlServiceOpen, RefusesBadStatementsAndParameters) {
  ASSERT_TRUE(client.execute(kKey, "CREATE TABLE t (x INTEGER UNIQUE)").ok);
  ASSERT_TRUE(client.execute(kKey, "INSERT INTO t VALUES (1)").ok);
  struct Case {
    const char* query;
    Json values;
    const char* error;  // part of the error text
  };
  // Each case is matched by substring, because SQLite's own messages may carry more text. The two
  // multi-statement inserts must fail before either part runs, which the final check of table t
  // confirms.
  const Case cases[] = {
      {"SELECT $2", {1}, "no value for parameter $2 (1 given)"},
      {"SELECT $1", {}, "no value for parameter $1 (0 given)"},
      {"SELECT ?3", {1}, "no value for parameter ?3 (1 given)"},
      {"SELECT $0", {1}, "parameter $0 does not exist"},
      {"SELECT :name", {1}, "unsupported parameter :name"},
      {"SELECT $x", {1}, "unsupported parameter $x"},
      {"SELECT $1", Json::array({Json::object({{"a", 1}})}),
       "parameter $1 must be null, a boolean, a number or a text"},
      {"SELECT $1", Json::array({Json::array({1, 2})}),
       "parameter $1 must be null, a boolean, a number or a text"},
      {"INSERT INTO t VALUES (2); INSERT INTO t VALUES (3)", {}, "exactly one SQL statement"},
      {"INSERT INTO t VALUES (4);; garbage", {}, "exactly one SQL statement"},
      {"  -- only a comment", {}, "no SQL statement"},
      {"", {}, "no SQL statement"},
      {"SELEC 1", {}, "near \"SELEC\": syntax error"},
      {"SELECT * FROM missing", {}, "no such table: missing"},
      {"INSERT INTO t VALUES ($1)", {1}, "UNIQUE constraint failed: t.x"},
  };
  for (const auto& c : cases) {
    // Both operations share the same statement and parameter checks, so every case runs through
    // each of them.
    for (auto method : {&SqlService::execute, &SqlService::select}) {
      Reply reply = call(service, method, {{"db", kKey}, {"query", c.query}, {"values", c.values}});
      EXPECT_FALSE(reply.ok) << c.query;
      EXPECT_TRUE(contains(reply.error.message, c.error)) << c.query << " -> " << reply.error.message;
    }
  }
  // None of the refused requests wrote anything.
  EXPECT_EQ(client.rows(kKey, "SELECT x FROM t"), Json::parse(R"([{"x":1}])"));
}

TEST_F(SqlServiceOpen, ExecuteRepliesRowsAffectedAndLastInsertId) {
  struct Step {
    const char* query;
    Json values;
    Json reply;
  };
  // Traced from the steps: insert a gives id 1. The two-row insert stores ids 8 and 7, as the text
  // "8" becomes an integer key, and the last row inserted sets 7. The update matches ids 7 and 8.
  // Reads and no-match deletes keep 7. Deleting three rows empties the table, so the next insert
  // reuses id 1.
  const Step steps[] = {
      {"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)", {}, {0, 0}},
      {"INSERT INTO t (v) VALUES ($1)", {"a"}, {1, 1}},
      {"INSERT INTO t (id, v) VALUES ($2, $1), ($1, $2)", {"7", "8"}, {2, 7}},
      {"UPDATE t SET v = $1 WHERE id > $2", {"z", 1}, {2, 7}},
      {"SELECT * FROM t", {}, {0, 7}},  // reading changes nothing
      {"DELETE FROM t WHERE v = $1", {"none"}, {0, 7}},
      {"DELETE FROM t", {}, {3, 7}},
      {"INSERT INTO t (v) VALUES ('b') RETURNING id", {}, {1, 1}},
  };
  for (const auto& s : steps) {
    Reply reply = client.execute(kKey, s.query, s.values);
    ASSERT_TRUE(reply.ok) << s.query << " -> " << reply.error.message;
    EXPECT_EQ(reply.value, s.reply) << s.query;
  }
}

// Close replies true only when the key was loaded. A second close, or a key never loaded, replies
// false rather than failing. Data survives in the file and is visible after a fresh load.
TEST_F(SqlServiceOpen, CloseThenReloadKeepsDataAndUnknownCloseIsFalse) {
  ASSERT_TRUE(client.execute(kKey, "CREATE TABLE t (x)").ok);
  ASSERT_TRUE(client.execute(kKey, "INSERT INTO t VALUES (42)").ok);

  Reply closed = client.close(kKey);
  ASSERT_TRUE(closed.ok);
  EXPECT_EQ(closed.value, true);
  Reply after = client.select(kKey, "SELECT x FROM t");
  EXPECT_FALSE(after.ok);
  EXPECT_EQ(after.error.message, "database not loaded: sqlite:test.db");
  EXPECT_EQ(client.close(kKey).value, false);
  EXPECT_EQ(client.close("sqlite:never.db").value, false);

  ASSERT_TRUE(client.load(kKey).ok);
  EXPECT_EQ(client.rows(kKey, "SELECT x FROM t"), Json::parse(R"([{"x":42}])"));
}

// Four threads each queue 25 inserts of distinct values without waiting, 100 in all. Each reply
// records whether it failed and whether it ran on the thread that sent the request.
TEST_F(SqlServiceOpen, RepliesOnceFromTheWorkerEvenUnderConcurrentCalls) {
  ASSERT_TRUE(client.execute(kKey, "CREATE TABLE t (n INTEGER)").ok);
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::atomic<int> replies{0};
  std::atomic<int> failures{0};
  std::atomic<int> on_caller_thread{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto caller = std::this_thread::get_id();
      for (int i = 0; i < kEach; ++i) {
        service.execute({{"db", kKey}, {"query", "INSERT INTO t VALUES ($1)"}, {"values", {t * kEach + i}}},
                        [&, caller](Reply reply) {
                          if (!reply.ok) ++failures;
                          if (std::this_thread::get_id() == caller) ++on_caller_thread;
                          ++replies;
                        });
      }
    });
  }
  // Joining only means every request has been queued. The select below is queued after them on the
  // same database, so its result waits for all the inserts.
  for (auto& thread : threads) thread.join();
  // Statements of one database run in order, so this select sees every insert.
  EXPECT_EQ(client.rows(kKey, "SELECT count(*) AS c, count(DISTINCT n) AS d FROM t"),
            Json::parse(R"([{"c":100,"d":100}])"));
  // The counters are read after the select has replied, by which point every insert's reply is
  // expected to have run.
  EXPECT_EQ(replies.load(), kThreads * kEach);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(on_caller_thread.load(), 0);
}

// Forty inserts are queued without waiting, and the service goes out of scope at the end of the
// inner block. The reply count and the reopened file show that destruction ran every queued task
// first.
TEST(SqlService, DestructorRunsPendingTasksBeforeJoining) {
  TempDir dir;
  std::atomic<int> replies{0};
  {
    SqlService service(dir.path(), sqltest::without_migrations(kKey));
    Client client(service);
    ASSERT_TRUE(client.load(kKey).ok);
    ASSERT_TRUE(client.execute(kKey, "CREATE TABLE t (n)").ok);
    for (int i = 0; i < 40; ++i) {
      service.execute({{"db", kKey}, {"query", "INSERT INTO t VALUES ($1)"}, {"values", {i}}},
                      [&](Reply reply) {
                        EXPECT_TRUE(reply.ok) << reply.error.message;
                        ++replies;
                      });
    }
  }
  EXPECT_EQ(replies.load(), 40);
  // A second service on the same folder reads the file from disk, so the 40 rows cannot come from
  // the destroyed service's state.
  SqlService again(dir.path(), sqltest::without_migrations(kKey));
  Client client(again);
  ASSERT_TRUE(client.load(kKey).ok);
  EXPECT_EQ(client.rows(kKey, "SELECT count(*) AS c FROM t"), Json::parse(R"([{"c":40}])"));
}

TEST(SqlService, RegistersItsOperationsAsGrantedCommands) {
  TempDir dir;
  SqlService service(dir.path(), sqltest::without_migrations(kKey));
  Router router("stillwren", "localhost");
  service.register_commands(router);
  const std::set<std::string> expected{"sql.load", "sql.execute", "sql.select", "sql.close",
                                       "journal.remove_account_copy"};
  // The set has five names: the four sql operations plus a journal command that register_commands
  // adds as well.
  EXPECT_EQ(router.capability(), expected);

  // Sends one JSON message as if from the named window on the app's page, then waits for the
  // router's reply.
  auto send = [&](const char* window, const Json& message) {
    std::promise<Reply> promise;
    auto future = promise.get_future();
    router.handle({window, "stillwren://localhost/index.html"}, message.dump(),
                  [&promise](Reply reply) { promise.set_value(std::move(reply)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  };
  Reply loaded = send("main", {{"command", "sql.load"}, {"args", {{"db", kKey}}}});
  ASSERT_TRUE(loaded.ok) << loaded.error.message;
  EXPECT_EQ(loaded.value, kKey);
  Reply selected = send("main", {{"command", "sql.select"},
                                 {"args", {{"db", kKey}, {"query", "SELECT $1 AS v"}, {"values", {5}}}}});
  EXPECT_EQ(selected.value, Json::parse(R"([{"v":5}])"));
  // The same load from the account window is refused, so these commands are granted only to the
  // main window.
  EXPECT_FALSE(send("account", {{"command", "sql.load"}, {"args", {{"db", kKey}}}}).ok);
}

}  // namespace
}  // namespace stillwren
