#pragma once

// Shared fixtures for the SQL service and migration tests: a fresh folder per test, a
// blocking wrapper over the asynchronous service, and direct SQLite access for seeding.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include "sql/sql_service.h"

namespace stillwren::sqltest {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stillwren-sql-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using Method = void (SqlService::*)(Json, ReplyFn);

// A service's database list with one database that has no migrations.
inline MigrationMap without_migrations(const std::string& key) { return {{key, {}}}; }

// Calls one asynchronous operation and waits for its reply.
inline Reply call(SqlService& service, Method method, const Json& args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  (service.*method)(args, [promise](Reply reply) { promise->set_value(std::move(reply)); });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no reply within 10 s for " << args.dump();
    return Reply::failure(Code::internal, "no reply");
  }
  return future.get();
}

// The service's four operations with their JSON arguments spelled out once.
class Client {
 public:
  explicit Client(SqlService& service) : service_(service) {}
  Reply load(const std::string& db) { return call(service_, &SqlService::load, {{"db", db}}); }
  Reply close(const std::string& db) { return call(service_, &SqlService::close, {{"db", db}}); }
  Reply execute(const std::string& db, const std::string& query, Json values = Json::array()) {
    return call(service_, &SqlService::execute, {{"db", db}, {"query", query}, {"values", values}});
  }
  Reply select(const std::string& db, const std::string& query, Json values = Json::array()) {
    return call(service_, &SqlService::select, {{"db", db}, {"query", query}, {"values", values}});
  }
  // Rows of a query that must succeed.
  Json rows(const std::string& db, const std::string& query, Json values = Json::array()) {
    Reply reply = select(db, query, std::move(values));
    EXPECT_TRUE(reply.ok) << query << " -> " << reply.error.message;
    return reply.value;
  }

 private:
  SqlService& service_;
};

// Changes a file behind the service's back, as an older build or a damaged file would.
inline void raw_exec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << sql << " -> " << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline Json sha384_bytes(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha384(), nullptr);
  Json bytes = Json::array();
  for (unsigned int i = 0; i < length; ++i) bytes.push_back(static_cast<int>(digest[i]));
  return bytes;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace stillwren::sqltest
