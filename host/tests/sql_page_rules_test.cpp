// What the page's SQL may not do: reach files beside the journal, switch off crash safety,
// hold the database, or grow the host without bound.

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "sql/sql_service.h"
#include "sql_test_support.h"

namespace stillwren {
namespace {

using sqltest::call;
using sqltest::Client;
using sqltest::contains;
using sqltest::TempDir;

constexpr const char* kKey = "sqlite:test.db";

int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

class PageRules : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path folder = dir.path() / "com.stillwren.client";
  sql::PageLimits limits;
  std::unique_ptr<SqlService> service;
  std::unique_ptr<Client> client;

  void open() {
    service = std::make_unique<SqlService>(folder, sqltest::without_migrations(kKey), limits);
    client = std::make_unique<Client>(*service);
    Reply loaded = client->load(kKey);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    ASSERT_TRUE(client->execute(kKey, "CREATE TABLE IF NOT EXISTS t (x)").ok);
  }
  void SetUp() override { open(); }

  // Both ways of running a statement get the same refusal.
  void expect_refused(const std::string& query, const std::string& error, Json values = Json::array()) {
    for (auto method : {&SqlService::execute, &SqlService::select}) {
      Reply reply = call(*service, method, {{"db", kKey}, {"query", query}, {"values", values}});
      EXPECT_FALSE(reply.ok) << query;
      EXPECT_TRUE(contains(reply.error, error)) << query << " -> " << reply.error;
    }
  }
  std::set<std::string> files() {
    std::set<std::string> names;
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
      {"PRAGMA temp_store_directory='" + dir.path().string() + "'", "PRAGMA temp_store_directory may not be changed"},
      {"PRAGMA mmap_size=1000000", "PRAGMA mmap_size may not be changed"},
      {"PRAGMA busy_timeout=0", "PRAGMA busy_timeout may not be changed"},
      {"PRAGMA database_list", "PRAGMA database_list is not allowed"},
      {"PRAGMA compile_options", "PRAGMA compile_options is not allowed"},
      {"SELECT * FROM pragma_database_list", "PRAGMA database_list is not allowed"},
      {"SELECT load_extension('" + (dir.path() / "x.so").string() + "')", "may not load extensions"},
  };
  for (const auto& c : cases) expect_refused(c.query, c.error);

  // Nothing was made beside the journal and its settings are as the host set them.
  EXPECT_EQ(files(), (std::set<std::string>{"com.stillwren.client", "com.stillwren.client/test.db"}));
  EXPECT_EQ(client->rows(kKey, "PRAGMA journal_mode"), Json::parse(R"([{"journal_mode":"delete"}])"));
  EXPECT_EQ(client->rows(kKey, "PRAGMA synchronous"), Json::parse(R"([{"synchronous":3}])"));
  EXPECT_EQ(client->rows(kKey, "PRAGMA user_version"), Json::parse(R"([{"user_version":0}])"));
  EXPECT_EQ(client->rows(kKey, "SELECT name FROM pragma_table_info('t')"), Json::parse(R"([{"name":"x"}])"));
  // A refusal leaves no rule behind for the next, ordinary statement.
  EXPECT_TRUE(client->execute(kKey, "INSERT INTO t VALUES (1)").ok);
}

TEST_F(PageRules, ATransactionLeftOpenIsRolledBackAndReported) {
  for (const char* opener : {"BEGIN", "BEGIN IMMEDIATE", "SAVEPOINT s"}) {
    Reply reply = client->execute(kKey, opener);
    EXPECT_FALSE(reply.ok) << opener;
    EXPECT_EQ(reply.error, "refused: a statement may not leave a transaction open; it was rolled back") << opener;
    // The next write is committed at once: another connection sees it.
    ASSERT_TRUE(client->execute(kKey, "INSERT INTO t VALUES ($1)", {opener}).ok);
    // ...and holds no lock: another writer needs no wait.
    sqltest::raw_exec(folder / "test.db", "CREATE TABLE IF NOT EXISTS other_writer (x)");
  }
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
  limits.time = std::chrono::milliseconds(300);
  open();
  const char* forever = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";
  expect_refused(forever, "interrupted: the statement ran longer than 300 ms");
  expect_refused("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) INSERT INTO t SELECT x FROM c",
                 "interrupted");
  // The interrupted insert left nothing, and the next save goes through.
  EXPECT_EQ(client->rows(kKey, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
  EXPECT_TRUE(client->execute(kKey, "INSERT INTO t VALUES (1)").ok);
}

TEST_F(PageRules, HugeValuesAndRepliesAreRefused) {
  expect_refused("SELECT zeroblob(1e8) AS b", "string or blob too big (one value may hold at most 4 MiB)");
  expect_refused("SELECT length(zeroblob(1e8)) AS n", "at most 4 MiB");
  expect_refused("SELECT randomblob(5e6) AS b", "at most 4 MiB");
  expect_refused("SELECT hex(zeroblob(3000000)) AS s", "at most 4 MiB");
  expect_refused("INSERT INTO t VALUES ($1)", "at most 4 MiB", {std::string(5u << 20, 'x')});
  // Under the limit is fine, for the page's own input too.
  EXPECT_EQ(client->rows(kKey, "SELECT length($1) AS n", {std::string(1u << 20, 'x')}),
            Json::parse(R"([{"n":1048576}])"));
  EXPECT_EQ(client->rows(kKey, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
}

TEST_F(PageRules, ARowSetBeyondTheReplyLimitIsRefused) {
  limits.reply_bytes = 1u << 20;
  open();
  const char* rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < $1)"
                     " SELECT x, zeroblob(10000) AS b FROM c";
  Reply many = client->select(kKey, rows, {100});
  EXPECT_FALSE(many.ok);
  EXPECT_EQ(many.error, "refused: the reply would be larger than 1 MiB");
  Reply few = client->select(kKey, rows, {20});
  ASSERT_TRUE(few.ok) << few.error;
  EXPECT_EQ(few.value.size(), 20u);
  EXPECT_LT(Reply::success(few.value).to_wire().size(), limits.reply_bytes);
}

TEST_F(PageRules, AQueryWithANulIsRefused) {
  const std::string query("DELETE FROM t\0 WHERE x = 1", 26);
  ASSERT_TRUE(client->execute(kKey, "INSERT INTO t VALUES (1), (2)").ok);
  expect_refused(query, "refused: the query holds a NUL character");
  expect_refused(std::string("SELECT 1;\0DROP TABLE t", 22), "refused: the query holds a NUL character");
  EXPECT_EQ(client->rows(kKey, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":2}])"));
}

TEST(SqlServiceKeys, OnlyTheProgramsOwnDatabasesCanBeLoaded) {
  TempDir dir;
  SqlService service(dir.path(), sqltest::without_migrations(kLocalJournalKey));
  Client client(service);
  const int threads = thread_count();
  for (int i = 0; i < 200; ++i) {
    std::string key = "sqlite:k" + std::to_string(i) + ".db";
    Reply reply = client.load(key);
    ASSERT_FALSE(reply.ok) << key;
    EXPECT_EQ(reply.error, "unknown database: " + key);
  }
  Reply other = client.load("sqlite:test.db");
  EXPECT_EQ(other.error, "unknown database: sqlite:test.db");
  // No thread, connection or file was made for any of them.
  EXPECT_EQ(thread_count(), threads);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  Reply journal = client.load(kLocalJournalKey);
  ASSERT_TRUE(journal.ok) << journal.error;
  EXPECT_EQ(thread_count(), threads + 1);
}

}  // namespace
}  // namespace stillwren
