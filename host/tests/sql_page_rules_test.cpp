// What the page's SQL may not do: reach files beside the journal, switch off crash safety,
// hold the database, or grow the host without bound.

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sql/page_statement.h"
#include "sql/sql_service.h"
#include "sql_test_support.h"

namespace stillwren {
namespace {

using sqltest::call;
using sqltest::Client;
using sqltest::contains;
using sqltest::TempDir;
using Clock = std::chrono::steady_clock;

// open() makes this the only key the service knows, with no migrations.
constexpr const char* kKey = "sqlite:test.db";

// Posts a request without waiting; the future gets its reply.
std::future<Reply> post(SqlService& service, sqltest::Method method, const std::string& db,
                        const std::string& query, Json values = Json::array()) {
  // The promise sits behind a shared_ptr so the callback capturing it stays copyable. It may be
  // called after post has returned.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  (service.*method)({{"db", db}, {"query", query}, {"values", values}},
                    [promise](Reply reply) { promise->set_value(std::move(reply)); });
  return future;
}

Reply wait(std::future<Reply>& reply, std::chrono::seconds limit = std::chrono::seconds(60)) {
  // A bounded wait fails the test instead of hanging it, returning an internal failure in place of
  // a reply.
  if (reply.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "no reply within " << limit.count() << " s";
    return Reply::failure(Code::internal, "no reply");
  }
  return reply.get();
}

// Host work on the service's connection, outside the page's rules.
Reply host_sql(SqlService& service, const std::string& key, const std::string& query) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  service.with_database(
      key,
      [query](sqlite3* db, const std::filesystem::path&) -> Result<Json> {
        // The statement is prepared directly on the service's connection, not through the page's
        // checks.
        auto statement = sql::PageStatement::prepare(db, query);
        if (!statement) return std::move(statement).error();
        return statement->select();
      },
      [promise](Reply reply) { promise->set_value(std::move(reply)); });
  return wait(future);
}

// One value from a plain connection with SQLite's own functions.
Json plain_value(const std::string& expression) {
  // A fresh in-memory connection with no service around it, so functions behave as SQLite's own.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  Json value;
  auto statement = sql::PageStatement::prepare(db, "SELECT " + expression + " AS v");
  Result<Json> rows = statement ? statement->select() : Result<Json>(statement.error());
  if (rows) {
    value = rows->at(0).at("v");
  } else {
    // An error comes back as an object holding its message. SQL values are never objects, so
    // callers can tell the two apart.
    value = Json{{"error", rows.error().message}};
  }
  sqlite3_close(db);
  return value;
}

int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // substr(8) drops the 8-character Threads: prefix, and stoi skips the whitespace before the
    // number. -1 means no such line was found.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// SetUp opens with default limits. Tests that need other limits change them and call open() again,
// which reuses the file on disk.
class PageRules : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path folder = dir.path() / "com.stillwren.client";
  sql::PageLimits limits;
  std::unique_ptr<SqlService> service;
  std::unique_ptr<Client> client;

  void open() {
    // Builds the service with the current limits, loads the test database and makes sure table t
    // exists.
    service = std::make_unique<SqlService>(folder, sqltest::without_migrations(kKey), limits);
    client = std::make_unique<Client>(*service);
    Reply loaded = client->load(kKey);
    ASSERT_TRUE(loaded.ok) << loaded.error.message;
    ASSERT_TRUE(client->execute(kKey, "CREATE TABLE IF NOT EXISTS t (x)").ok);
  }
  void SetUp() override { open(); }

  // Both ways of running a statement get the same refusal.
  void expect_refused(const std::string& query, const std::string& error, Json values = Json::array()) {
    // Both ways of running a statement must refuse, with a message containing error.
    for (auto method : {&SqlService::execute, &SqlService::select}) {
      Reply reply = call(*service, method, {{"db", kKey}, {"query", query}, {"values", values}});
      EXPECT_FALSE(reply.ok) << query;
      EXPECT_TRUE(contains(reply.error.message, error)) << query << " -> " << reply.error.message;
    }
  }
  std::set<std::string> files() {
    std::set<std::string> names;
    // Lists every entry under the temporary folder by relative path, to show that a refused
    // statement made nothing new.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      names.insert(std::filesystem::relative(entry.path(), dir.path()).string());
    }
    return names;
  }
};

TEST_F(PageRules, RefusesStatementsThatReachPastTheJournalOrItsSafety) {
  const std::string elsewhere = (dir.path() / "elsewhere.db").string();
  struct Case {
    std::string query;
    const char* error;
  };
  const Case cases[] = {
      {"ATTACH DATABASE '" + elsewhere + "' AS other", "may not attach, detach or vacuum"},
      {"ATTACH '" + elsewhere + "' AS other", "may not attach, detach or vacuum"},
      {"ATTACH ':memory:' AS scratch", "may not attach, detach or vacuum"},
      {"DETACH DATABASE temp", "may not attach, detach or vacuum"},
      {"VACUUM INTO '" + elsewhere + "'", "may not attach, detach or vacuum"},
      {"VACUUM", "may not attach, detach or vacuum"},
      {"PRAGMA journal_mode=OFF", "PRAGMA journal_mode may not be changed"},
      {"PRAGMA main.journal_mode = MEMORY", "PRAGMA journal_mode may not be changed"},
      {"PRAGMA journal_mode=WAL", "PRAGMA journal_mode may not be changed"},
      {"PRAGMA synchronous=OFF", "PRAGMA synchronous may not be changed"},
      {"PRAGMA Synchronous = 0", "PRAGMA Synchronous may not be changed"},
      {"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA locking_mode may not be changed"},
      {"PRAGMA writable_schema=ON", "PRAGMA writable_schema may not be changed"},
      {"PRAGMA foreign_keys=OFF", "PRAGMA foreign_keys may not be changed"},
      {"PRAGMA user_version=9", "PRAGMA user_version may not be changed"},
      {"PRAGMA schema_version=1", "PRAGMA schema_version may not be changed"},
      {"PRAGMA ignore_check_constraints=ON", "PRAGMA ignore_check_constraints may not be changed"},
      {"PRAGMA temp_store_directory='" + dir.path().string() + "'",
       "PRAGMA temp_store_directory may not be changed"},
      {"PRAGMA mmap_size=1000000", "PRAGMA mmap_size may not be changed"},
      {"PRAGMA busy_timeout=0", "PRAGMA busy_timeout may not be changed"},
      {"PRAGMA database_list", "PRAGMA database_list is not allowed"},
      {"PRAGMA compile_options", "PRAGMA compile_options is not allowed"},
      {"SELECT * FROM pragma_database_list", "PRAGMA database_list is not allowed"},
      {"SELECT load_extension('" + (dir.path() / "x.so").string() + "')", "may not load extensions"},
      // Page SQL must not make the host hand out, take in or call a pointer.
      {"SELECT hex(fts3_tokenizer('simple')) AS p", "refused: the page may not call fts3_tokenizer()"},
      {"SELECT fts3_tokenizer('evil', x'4141414141414141')",
       "refused: the page may not call fts3_tokenizer()"},
      {"SELECT fts5(NULL)", "refused: the page may not call fts5()"},
      {"CREATE VIRTUAL TABLE temp.v USING fts3(tokenize=simple)",
       "refused: the page may not create or drop virtual tables"},
      {"CREATE VIRTUAL TABLE v USING fts4(x)", "may not create or drop virtual tables"},
      {"CREATE VIRTUAL TABLE temp.v USING fts5(x)", "may not create or drop virtual tables"},
      {"CREATE VIRTUAL TABLE temp.v USING fts3tokenize(simple)", "may not create or drop virtual tables"},
      {"CREATE VIRTUAL TABLE temp.v USING rtree(id, a, b)", "may not create or drop virtual tables"},
      {"CREATE VIRTUAL TABLE temp.v USING dbstat", "may not create or drop virtual tables"},
      {"SELECT count(*) FROM dbstat", "refused: the page may not read dbstat"},
      {"SELECT * FROM dbstat", "refused: the page may not read dbstat"},
      {"SELECT sql FROM sqlite_stmt", "refused: the page may not read sqlite_stmt"},
  };
  for (const auto& c : cases) expect_refused(c.query, c.error);

  // Nothing was made beside the journal and its settings are as the host set them.
  EXPECT_EQ(files(), (std::set<std::string>{"com.stillwren.client", "com.stillwren.client/test.db"}));
  // The journal mode is still delete, so none of the refused journal_mode statements took effect.
  EXPECT_EQ(client->rows(kKey, "PRAGMA journal_mode"), Json::parse(R"([{"journal_mode":"delete"}])"));
  EXPECT_EQ(client->rows(kKey, "PRAGMA synchronous"), Json::parse(R"([{"synchronous":3}])"));
  // user_version is still 0 and t keeps its single column x, so no schema change got through.
  EXPECT_EQ(client->rows(kKey, "PRAGMA user_version"), Json::parse(R"([{"user_version":0}])"));
  EXPECT_EQ(client->rows(kKey, "SELECT name FROM pragma_table_info('t')"), Json::parse(R"([{"name":"x"}])"));
  // A refusal leaves no rule behind for the next, ordinary statement.
  EXPECT_TRUE(client->execute(kKey, "INSERT INTO t VALUES (1)").ok);
}

TEST_F(PageRules, ATransactionLeftOpenIsRolledBackAndReported) {
  // Each opener must be refused and rolled back, leaving no transaction open.
  for (const char* opener : {"BEGIN", "BEGIN IMMEDIATE", "SAVEPOINT s"}) {
    Reply reply = client->execute(kKey, opener);
    EXPECT_FALSE(reply.ok) << opener;
    EXPECT_EQ(reply.error.message,
              "refused: a statement may not leave a transaction open; it was rolled back")
        << opener;
    // The next write is committed at once: another connection sees it.
    ASSERT_TRUE(client->execute(kKey, "INSERT INTO t VALUES ($1)", {opener}).ok);
    // ...and holds no lock: another writer needs no wait.
    sqltest::raw_exec(folder / "test.db", "CREATE TABLE IF NOT EXISTS other_writer (x)");
  }
  // A second connection counting 3 rows, one per opener, proves each insert after a refusal was
  // committed.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((folder / "test.db").c_str(), &other), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT count(*) FROM t", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 3);
  sqlite3_finalize(count);
  sqlite3_close(other);
}

TEST_F(PageRules, ARunawayQueryIsInterruptedAndTheDatabaseStaysUsable) {
  // With a 300 ms limit the endless recursive query must be stopped, and the message quotes that
  // limit.
  limits.time = std::chrono::milliseconds(300);
  open();
  const char* forever =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";
  expect_refused(forever, "interrupted: the statement ran longer than 300 ms");
  expect_refused(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) INSERT INTO t SELECT x FROM c",
      "interrupted");
  // The interrupted insert left nothing, and the next save goes through.
  EXPECT_EQ(client->rows(kKey, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
  EXPECT_TRUE(client->execute(kKey, "INSERT INTO t VALUES (1)").ok);
}

TEST_F(PageRules, HugeValuesAndRepliesAreRefused) {
  // 1e8 gives 100,000,000 bytes, far above 4 MiB (4,194,304 bytes). The value is refused even when
  // length() would reduce it to a number.
  expect_refused("SELECT zeroblob(1e8) AS b", "string or blob too big (one value may hold at most 4 MiB)");
  expect_refused("SELECT length(zeroblob(1e8)) AS n", "at most 4 MiB");
  // 5e6 random bytes is 5,000,000, just over 4 MiB.
  expect_refused("SELECT randomblob(5e6) AS b", "at most 4 MiB");
  // hex() doubles 3,000,000 bytes to 6,000,000 characters, so the result is refused although the
  // input is under the limit.
  expect_refused("SELECT hex(zeroblob(3000000)) AS s", "at most 4 MiB");
  // 5u << 20 is 5,242,880 bytes of bound input, refused on the way in.
  expect_refused("INSERT INTO t VALUES ($1)", "at most 4 MiB", {std::string(5u << 20, 'x')});
  // Under the limit is fine, for the page's own input too.
  EXPECT_EQ(client->rows(kKey, "SELECT length($1) AS n", {std::string(1u << 20, 'x')}),
            Json::parse(R"([{"n":1048576}])"));
  // The refused insert added nothing.
  EXPECT_EQ(client->rows(kKey, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
}

TEST_F(PageRules, ARowSetBeyondTheReplyLimitIsRefused) {
  // Lowers the reply limit to 1 MiB (1,048,576 bytes) and reopens with it.
  limits.reply_bytes = 1u << 20;
  open();
  const char* rows =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < $1)"
      " SELECT x, zeroblob(10000) AS b FROM c";
  // $1 caps the recursion. 100 rows carry 1,000,000 blob bytes before encoding, and the encoded
  // reply is expected to pass 1 MiB.
  Reply many = client->select(kKey, rows, {100});
  EXPECT_FALSE(many.ok);
  EXPECT_EQ(many.error.message, "refused: the reply would be larger than 1 MiB");
  // 20 rows carry 200,000 blob bytes; they must fit, and their wire form must stay under the
  // limit.
  Reply few = client->select(kKey, rows, {20});
  ASSERT_TRUE(few.ok) << few.error.message;
  EXPECT_EQ(few.value.size(), 20u);
  EXPECT_LT(Reply::success(few.value).to_wire().size(), limits.reply_bytes);
}

TEST_F(PageRules, AQueryWithANulIsRefused) {
  // The explicit length of 26 keeps the NUL and the text after it. If only DELETE FROM t ran, both
  // rows would be deleted.
  const std::string query("DELETE FROM t\0 WHERE x = 1", 26);
  ASSERT_TRUE(client->execute(kKey, "INSERT INTO t VALUES (1), (2)").ok);
  expect_refused(query, "refused: the query holds a NUL character");
  expect_refused(std::string("SELECT 1;\0DROP TABLE t", 22), "refused: the query holds a NUL character");
  // Both rows remain, so no part of either query ran.
  EXPECT_EQ(client->rows(kKey, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":2}])"));
}

TEST_F(PageRules, NoSqlOnTheConnectionCanRegisterATokenizerPointer) {
  // A virtual table the file already has may not be dropped by the page either.
  ASSERT_TRUE(host_sql(*service, kKey, "CREATE VIRTUAL TABLE kept USING fts4(x)").ok);
  expect_refused("DROP TABLE kept", "refused: the page may not create or drop virtual tables");
  // Not even the host's own SQL on the page's connection: the two-argument form is off, so
  // nothing is registered and the table that would call through it is an error, not a jump.
  Reply registered = host_sql(*service, kKey, "SELECT fts3_tokenizer('evil', x'4141414141414141') AS p");
  // The host's own SQL on the same connection must fail with the two-argument form too.
  EXPECT_FALSE(registered.ok);
  Reply used = host_sql(*service, kKey, "CREATE VIRTUAL TABLE temp.v USING fts3(tokenize=evil)");
  EXPECT_FALSE(used.ok);
  // The tokenizer name was never registered, so the fts3 table fails with unknown tokenizer.
  EXPECT_TRUE(contains(used.error.message, "unknown tokenizer")) << used.error.message;
  EXPECT_TRUE(client->execute(kKey, "INSERT INTO t VALUES (1)").ok);
}

// The costly built-ins run through the guard's replacements; their results must stay
// exactly SQLite's own.
TEST_F(PageRules, GuardedBuiltinsGiveSqlitesOwnResultsForOrdinaryInputs) {
  // Covers Unicode text, empty and NULL arguments, blobs, numbers, ESCAPE clauses, and printf
  // conversions with odd, missing or extra arguments.
  const char* expressions[] = {
      "instr('zażółć gęślą', 'gę')",
      "instr('abc', '')",
      "instr(NULL, 'a')",
      "instr(x'0102030405', x'0304')",
      "instr(12345, 34)",
      "instr('abc', 'z')",
      "replace('ala ma kota', 'a', 'ę')",
      "replace('abc', '', 'x')",
      "replace('abc', 'b', NULL)",
      "replace(x'616263', 'b', 'XY')",
      "replace(1.5, '.', ',')",
      "trim('  x  ')",
      "trim('xxhixx', 'x')",
      "ltrim('ąąbą', 'ą')",
      "rtrim('abc...', '.c')",
      "trim(NULL, 'x')",
      "trim('abc', '')",
      "ltrim(12300, '1')",
      "'Żółw' LIKE 'ż%'",
      "'Abc' LIKE 'a_c'",
      "'abc' NOT LIKE '%b%'",
      "'10%' LIKE '10\\%' ESCAPE '\\'",
      "like('a%', 'ABC')",
      "like('a', 'b', 'xy')",
      "'a_b' LIKE 'a$_b' ESCAPE '$'",
      "NULL LIKE 'a'",
      "'abc' GLOB 'a*'",
      "'abc' GLOB 'A*'",
      "glob('[a-c]?c', 'bbc')",
      "'x' GLOB NULL",
      "printf('%d|%5.2f|%-6s|%06d', 42, 3.14159, 'ab', 7)",
      "printf('%q %Q %w', 'it''s', NULL, 'a\"b')",
      "printf('%.*c|%*d|%-*d|', 3, 'x', 5, 42, -4, 7)",
      "printf('%%|%,d|%!.3g|%x|%o', 1234567, 0.1, 255, 8)",
      "printf('%s %s', 'only one')",
      "printf(NULL)",
      "printf('%.3s', 'abcdef')",
      "printf('%c', 'żółw')",
      "format('%lld/%10.3e', 9007199254740993, 12345.678)",
      "printf('%5c|%-5c|', 'a', 'b')",
      "printf()",
      "printf('%z', 1)",
      "length(printf('%.1000c', 'x'))",
  };
  for (const char* expression : expressions) {
    Reply reply = client->select(kKey, std::string("SELECT ") + expression + " AS v");
    Json expected = plain_value(expression);
    // An object from plain_value means SQLite itself failed, so the guarded call must fail with
    // the same message.
    if (expected.is_object()) {
      EXPECT_FALSE(reply.ok) << expression;
      EXPECT_EQ(reply.error.message, expected["error"]) << expression;
    } else {
      ASSERT_TRUE(reply.ok) << expression << " -> " << reply.error.message;
      // Otherwise the single row's v must equal SQLite's own value exactly.
      EXPECT_EQ(reply.value, Json::array({Json{{"v", expected}}})) << expression;
    }
  }
}

TEST_F(PageRules, OneCallOfACostlyBuiltinIsRefusedAndTheNextSaveGoesThrough) {
  // Each statement gets 500 ms, yet the save that follows each case must still go through.
  limits.time = std::chrono::milliseconds(500);
  open();
  struct Case {
    std::string query;
    const char* error;
  };
  // hex(zeroblob(n)) gives 2n zero characters, and substr(...,2)||'1' makes a needle that nearly
  // matches everywhere. For example, hex(zeroblob(450)) gives 900 characters, so the pattern after
  // '%' is 899 zeros plus '1'. The 25000 case builds a pattern of 1 + 49,999 + 1 = 50,001
  // characters, and the 501 case one of 1,001.
  const Case cases[] = {
      // These held the SQL thread for minutes.
      {"SELECT instr(hex(zeroblob(2000000)), substr(hex(zeroblob(1000000)),2)||'1') AS n",
       "refused: instr()"},
      {"SELECT length(replace(hex(zeroblob(2000000)), substr(hex(zeroblob(1000000)),2)||'1', 'x')) AS n",
       "refused: replace()"},
      {"SELECT hex(zeroblob(500000)) LIKE '%' || substr(hex(zeroblob(25000)),2) || '1' AS m",
       "LIKE or GLOB pattern too complex"},
      {"SELECT hex(zeroblob(2000000)) LIKE '%' || substr(hex(zeroblob(450)),2) || '1' AS m",
       "refused: like()"},
      {"SELECT 'a' LIKE substr(hex(zeroblob(501)), 2) AS m", "LIKE or GLOB pattern too complex"},
      {"SELECT hex(zeroblob(2000000)) NOT LIKE '%' || substr(hex(zeroblob(450)),2) || '1' ESCAPE '!' AS m",
       "refused: like()"},
      {"SELECT hex(zeroblob(2000000)) GLOB '*' || substr(hex(zeroblob(450)),2) || '1' AS m",
       "refused: glob()"},
      {"SELECT length(trim(hex(zeroblob(2000000)), replace(hex(zeroblob(1000000)),'0','1')||'0')) AS n",
       "refused: trim()"},
      {"SELECT length(rtrim(hex(zeroblob(2000000)), replace(hex(zeroblob(1000000)),'0','1')||'0')) AS n",
       "refused: rtrim()"},
      {"SELECT printf('%.*c', 2000000000, 'x') AS s", "refused: the widths and precisions of one printf()"},
      {"SELECT format('%.*c', -2000000000, 'x') AS s", "refused: the widths and precisions of one format()"},
      {"SELECT printf('%.*c', 4294967301, 'x') AS s", "refused: the widths and precisions"},
      {"SELECT printf('%2000000000c', 'x') AS s", "at most 4 MiB"},
      {"SELECT printf('%.99999999999999999999999d', 1) AS s", "at most 4 MiB"},
      {"SELECT printf('%s%.3000000c%.3000000c', 'a', 'x', 'y') AS s", "at most 4 MiB"},
  };
  // 4294967301 is 2^32 + 5, so read in 32 bits it would look like 5, and it must still be refused.
  // '%s%.3000000c%.3000000c' yields 1 + 3,000,000 + 3,000,000 = 6,000,001 characters, over 4 MiB
  // although each part is under it.
  for (const auto& c : cases) {
    const auto start = Clock::now();
    // Both requests are posted before either reply is awaited, so the save queues behind the
    // costly call and must still succeed after it.
    auto probe = post(*service, &SqlService::select, kKey, c.query);
    auto save = post(*service, &SqlService::execute, kKey, "INSERT INTO t VALUES ($1)", {c.query});
    Reply probed = wait(probe);
    Reply saved = wait(save);
    EXPECT_FALSE(probed.ok) << c.query;
    EXPECT_TRUE(contains(probed.error.message, c.error)) << c.query << " -> " << probed.error.message;
    EXPECT_TRUE(saved.ok) << saved.error.message;
    // It used to take minutes.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << c.query;
  }
  // Each of the 15 cases added one row.
  EXPECT_EQ(client->rows(kKey, "SELECT count(*) AS n FROM t"), Json::array({Json{{"n", std::size(cases)}}}));
  // The host's own SQL keeps SQLite's limits: this one is quick (no first byte matches).
  Reply host = host_sql(*service, kKey,
                        "SELECT instr(hex(zeroblob(1000000)), '1' || hex(zeroblob(500000))) AS n,"
                        " length(printf('%.*c', 5000000, 'x')) AS s");
  ASSERT_TRUE(host.ok) << host.error.message;
  // n is 0 because '1' never occurs among the zeros. s is 5,000,000 characters, above the page's 4
  // MiB value limit.
  EXPECT_EQ(host.value, Json::parse(R"([{"n":0,"s":5000000}])"));
}

TEST_F(PageRules, AStatementWithManyCallsAndNoLoopIsRefused) {
  // Each call is cheap enough, but nothing between them looks at the clock.
  std::string columns;
  // 40 columns with four calls each make 160 calls, far past the 20 allowed.
  for (int i = 0; i < 40; ++i) {
    columns +=
        (i ? ", " : "") + std::string("length(upper(hex(zeroblob(2000000)) || '") + std::to_string(i) + "'))";
  }
  expect_refused("SELECT " + columns, "refused: a statement may call at most 20 functions");
  std::string steps = "SELECT 0";
  // 400 additions of $1 push the statement past 1000 steps without calling a function.
  for (int i = 0; i < 400; ++i) steps += " + $1";
  expect_refused(steps, "(a statement may compile to at most 1000 steps)", {1});
  EXPECT_TRUE(client->execute(kKey, "INSERT INTO t VALUES (1)").ok);
}

TEST_F(PageRules, QuittingInterruptsTheRunningStatementAndKeepsAQueuedSave) {
  // A 10-minute limit leaves quitting as the only thing that can stop the endless statements.
  limits.time = std::chrono::minutes(10);
  open();
  const char* forever =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";
  auto running = post(*service, &SqlService::select, kKey, forever);
  auto save = post(*service, &SqlService::execute, kKey, "INSERT INTO t VALUES ('saved before quitting')");
  auto queued = post(*service, &SqlService::select, kKey, forever);
  // Gives the first statement time to start before quitting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = Clock::now();
  // client is reset first because it refers to service. Destroying service must interrupt both
  // endless queries yet still run the queued save, as the waits below check.
  client.reset();
  service.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));  // the statement had 10 minutes
  Reply interrupted = wait(running);
  EXPECT_EQ(interrupted.error.message, "interrupted: the program is closing");
  EXPECT_TRUE(wait(save).ok);
  EXPECT_EQ(wait(queued).error.message, "interrupted: the program is closing");
  open();
  // The reopened service finds the save committed.
  EXPECT_EQ(client->rows(kKey, "SELECT x FROM t"), Json::parse(R"([{"x":"saved before quitting"}])"));
}

// Closing the window right after pressing "Zapisz" must not cost the save.
TEST_F(PageRules, QuittingLetsAStatementUnderWayFinishWithinTheGrace) {
  limits.time = std::chrono::minutes(10);
  open();
  const char* slow_save =
      "INSERT INTO t SELECT 'n=' || count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
      "FROM c"
      " WHERE x < 400000) SELECT x FROM c)";
  auto save = post(*service, &SqlService::execute, kKey, slow_save);
  // 20 ms lets the insert start; quitting must then let it finish instead of interrupting it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  client.reset();
  service.reset();
  Reply saved = wait(save);
  EXPECT_TRUE(saved.ok) << saved.error.message;
  open();
  // The value n=400000 shows that all 400,000 rows were counted and the row was committed.
  EXPECT_EQ(client->rows(kKey, "SELECT x FROM t"), Json::parse(R"([{"x":"n=400000"}])"));
}

TEST(Watchdog, InterruptsAConnectionAtItsDeadlineAndNeverAfterDisarm) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sql::Watchdog watchdog;
  const char* forever =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
  // Nothing else on this connection looks at the clock.
  auto ticket = watchdog.arm(db, Clock::now() + std::chrono::milliseconds(200));
  // After 200 ms the watchdog interrupts the endless query.
  EXPECT_EQ(sqlite3_exec(db, forever, nullptr, nullptr, nullptr), SQLITE_INTERRUPT);
  // disarm returns true here because the deadline had already fired.
  EXPECT_TRUE(watchdog.disarm(ticket));

  ticket = watchdog.arm(db, Clock::now() + std::chrono::milliseconds(100));
  // Disarmed before its 100 ms deadline, so disarm returns false.
  EXPECT_FALSE(watchdog.disarm(ticket));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The old deadline has long passed, yet this 100,000-row query finishes, so a disarmed ticket
  // does not interrupt later statements.
  EXPECT_EQ(sqlite3_exec(db,
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000)"
                         " SELECT count(*) FROM c",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// Every statement the page runs on the journal, read from the page's catalogue: each entry is
// a JSON string or a list of them joined by new lines.
std::map<std::string, std::string> catalogue() {
  const std::string text =
      sqltest::read_file(std::filesystem::path(STILLWREN_FUZZ_DIR) / "../../store/catalogue.ts");
  std::map<std::string, std::string> statements;
  // Starts at an opening quote, skips each backslash together with the character after it, and
  // stops just past the closing quote. The span is then decoded as a JSON string, with i left one
  // past that quote.
  auto string_at = [&](std::size_t& i) {
    std::size_t start = i++;
    for (; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') ++i;
    }
    ++i;
    return Json::parse(text.substr(start, i - start)).get<std::string>();
  };
  // Matches a newline, exactly two spaces, a name and a colon, so only first-level entries are
  // taken.
  const std::regex key(R"(\n  (\w+):\s*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it) {
    std::size_t i = static_cast<std::size_t>(it->position() + it->length());
    // Entries whose value is neither a string nor a list are skipped.
    if (text[i] == '"') {
      statements[(*it)[1]] = string_at(i);
    } else if (text[i] == '[') {
      std::string joined;
      for (++i; i < text.size() && text[i] != ']'; ++i) {
        // string_at leaves i past the closing quote. Stepping back one lets the loop's ++i land
        // there instead of skipping a character, which could be the closing bracket.
        if (text[i] == '"') joined += (joined.empty() ? "" : "\n") + string_at(i), --i;
      }
      statements[(*it)[1]] = joined;
    }
  }
  return statements;
}

TEST(PageRulesJournal, EveryCatalogueStatementRunsUnderTheRules) {
  TempDir dir;
  SqlService service(dir.path(), MigrationMap{{kLocalJournalKey, local_journal_migrations()}});
  Client client(service);
  ASSERT_TRUE(client.load(kLocalJournalKey).ok);
  auto statements = catalogue();
  // Requiring at least 25 statements and an importEntries entry catches the parser finding too
  // few.
  ASSERT_GE(statements.size(), 25u);
  ASSERT_TRUE(statements.count("importEntries"));
  for (const auto& [name, query] : statements) {
    // Values that may break constraints, but never the rules.
    Reply reply =
        client.execute(kLocalJournalKey, query,
                       Json::array({"2024-01-01", "2024-01-02", 1, 1, 0, 0, "n", "2024", "[]", "id"}));
    // Constraint failures are allowed. Only refusals, interruptions and step limits count as
    // breaking the rules.
    EXPECT_FALSE(contains(reply.error.message, "refused") || contains(reply.error.message, "interrupted") ||
                 contains(reply.error.message, "steps"))
        << name << " -> " << reply.error.message;
  }
  // An import near the page's value limit, and a tag name checked by trim().
  Json rows = Json::array();
  // Rows are added until their JSON, with one separator byte each, reaches 3 MiB (3,145,728
  // bytes), below the 4 MiB value limit.
  for (std::size_t day = 0, bytes = 0; bytes < (3u << 20); ++day) {
    rows.push_back({3, 2, 7.5, 0, 1, 1, std::string(1500, 'n'), "[]", "id-" + std::to_string(day),
                    "d" + std::to_string(day)});
    bytes += rows.back().dump().size() + 1;
  }
  Reply imported =
      client.execute(kLocalJournalKey, statements["importEntries"], {rows.dump(), "2024-05-01T10:00:00Z"});
  ASSERT_TRUE(imported.ok) << imported.error.message;
  EXPECT_EQ(imported.value[0], rows.size());
  EXPECT_TRUE(client.execute(kLocalJournalKey, statements["addActivityTag"], {"joga", "Joga"}).ok);
  // A tag name with a leading space fails the CHECK, while Joga passes and is the only tag listed
  // afterwards.
  Reply untrimmed = client.execute(kLocalJournalKey, statements["addActivityTag"], {"x", " x"});
  EXPECT_TRUE(contains(untrimmed.error.message, "CHECK constraint failed")) << untrimmed.error.message;
  EXPECT_EQ(client.rows(kLocalJournalKey, statements["activityTags"]), Json::parse(R"([{"name":"Joga"}])"));
}

TEST(SqlServiceKeys, OnlyTheProgramsOwnDatabasesCanBeLoaded) {
  TempDir dir;
  SqlService service(dir.path(), sqltest::without_migrations(kLocalJournalKey));
  Client client(service);
  // Threads are counted before any load, so any later change is caused by the loads below.
  const int threads = thread_count();
  for (int i = 0; i < 200; ++i) {
    std::string key = "sqlite:k" + std::to_string(i) + ".db";
    Reply reply = client.load(key);
    ASSERT_FALSE(reply.ok) << key;
    // Each of 200 unknown keys is refused by name.
    EXPECT_EQ(reply.error.message, "unknown database: " + key);
  }
  Reply other = client.load("sqlite:test.db");
  // sqlite:test.db is unknown too, because this service knows only the journal key.
  EXPECT_EQ(other.error.message, "unknown database: sqlite:test.db");
  // No thread, connection or file was made for any of them.
  EXPECT_EQ(thread_count(), threads);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  Reply journal = client.load(kLocalJournalKey);
  ASSERT_TRUE(journal.ok) << journal.error.message;
  // Loading the journal adds exactly one thread.
  EXPECT_EQ(thread_count(), threads + 1);
}

}  // namespace
}  // namespace stillwren
