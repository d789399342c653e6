#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/reply.h"
#include "sql/page_guard.h"

struct sqlite3;

namespace stillwren {

class Router;

struct Migration {
  std::int64_t version;
  std::string description;
  std::string_view sql;  // exact script bytes; its SHA-384 is the recorded checksum
};

// Database key ("sqlite:stillwren.db") → its migrations, ascending by version. The key
// kAccountCopyKeys stands for every key of an account's copy of the journal.
using MigrationMap = std::map<std::string, std::vector<Migration>>;

// SQL on local database files in one folder (the app's config folder). Each open database
// has its own worker thread; every operation replies through ReplyFn from that thread.
// Only the databases named in the migration map exist: a page cannot make up new ones.
// Statements from the page run under the rules and limits of sql::PageGuard.
class SqlService {
 public:
  SqlService(std::filesystem::path folder, MigrationMap migrations, sql::PageLimits limits = {});
  ~SqlService();
  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  // args {db}: opens (creating folder and file), migrates on the first load of the key in
  // this process; replies with the key. The host also calls it at start with no reply, so
  // the page's first load finds the journal ready; a failed open is simply tried again.
  void load(Json args, ReplyFn reply);
  // args {db, query, values}: replies [rowsAffected, lastInsertId].
  void execute(Json args, ReplyFn reply);
  // args {db, query, values}: replies a list of row objects keyed by column name.
  void select(Json args, ReplyFn reply);
  // args {db}: closes the database; replies true when it was open.
  void close(Json args, ReplyFn reply);
  // args {user}: closes the copy of that account's journal when open and deletes its file with
  // SQLite's companions (-journal, -wal, -shm); replies true when there was a file. Only an
  // account's copy can be removed this way, never the local journal.
  void remove_account_copy(Json args, ReplyFn reply);

  // Host work on a loaded database's own connection, in turn with the page's statements and
  // outside the page's rules: `work` gets the connection and the file's path, and its value or
  // error is the reply. Fails when the page has not loaded the database.
  using HostWork = std::function<Result<Json>(sqlite3*, const std::filesystem::path&)>;
  void with_database(const std::string& key, HostWork work, ReplyFn reply);

  // Registers sql.load, sql.execute, sql.select, sql.close and journal.remove_account_copy as
  // granted commands.
  void register_commands(Router& router);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The migrations of the local journal ("sqlite:stillwren.db"), embedded at build time.
const std::vector<Migration>& local_journal_migrations();
inline constexpr const char* kLocalJournalKey = "sqlite:stillwren.db";

// In a MigrationMap: every "sqlite:account-<uuid>.db", one file per signed-in account holding
// its copy of the journal. No page key can equal this one: '<' is never in a file name.
inline constexpr const char* kAccountCopyKeys = "sqlite:account-<uuid>.db";
// The key of account `user`'s copy, or nothing unless `user` is a UUID in lowercase canonical form.
std::optional<std::string> account_copy_key(std::string_view user);

}  // namespace stillwren
