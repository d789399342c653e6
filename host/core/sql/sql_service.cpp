#include "sql/sql_service.h"

#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "bridge/router.h"
#include "sql/file_check.h"
#include "sql/migration_runner.h"
#include "sql/statement.h"
#include "sql/worker.h"

namespace stillwren {

using sql::exec_sql;
using sql::FileProblem;
using sql::SqlError;
using sql::Statement;
using sql::valid_utf8;

namespace {

constexpr std::string_view kKeyPrefix = "sqlite:";
// A second running copy of the program waits this long for the file lock instead of failing.
constexpr int kBusyTimeoutMs = 5000;

// Keys come from the page, so echo only a short, valid piece of them.
std::string shown(std::string_view text) {
  constexpr std::size_t kMax = 80;
  if (text.size() <= kMax) return valid_utf8(text);
  return valid_utf8(text.substr(0, kMax)) + "...";
}

// The file name of a key: one plain name inside the folder, so page input cannot
// point anywhere else.
std::string file_name_of(const std::string& key) {
  if (key.compare(0, kKeyPrefix.size(), kKeyPrefix) != 0) {
    throw SqlError("invalid database key (expected sqlite:<file name>): " + shown(key));
  }
  std::string_view name = std::string_view(key).substr(kKeyPrefix.size());
  bool ok = !name.empty() && name.size() <= 255 && name.front() != '.' &&
            name.find("..") == std::string_view::npos;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    if (!plain) ok = false;
  }
  if (!ok) throw SqlError("invalid database file name in key: " + shown(key));
  return std::string(name);
}

const Json& object_of(const Json& args) {
  if (!args.is_object()) throw SqlError("arguments must be an object");
  return args;
}

std::string text_arg(const Json& args, const char* name) {
  auto it = object_of(args).find(name);
  if (it == args.end()) throw SqlError(std::string("missing argument '") + name + "'");
  if (!it->is_string()) throw SqlError(std::string("argument '") + name + "' must be a text");
  return it->get<std::string>();
}

// Taken out of the request, never copied: what the page sends may be large.
Json values_arg(Json& args) {
  auto it = object_of(args).find("values");
  if (it == args.end() || it->is_null()) return Json::array();
  if (!it->is_array()) throw SqlError("argument 'values' must be a list");
  return std::move(*it);
}

// Exactly one call per request; a throwing callback must not take the worker down.
void deliver(const ReplyFn& reply, Reply outcome) {
  if (!reply) return;
  try {
    reply(std::move(outcome));
  } catch (...) {
  }
}

SqlError not_loaded(const std::string& key) { return SqlError("database not loaded: " + shown(key)); }

// One database file, its connection and the thread that alone uses it.
struct Database {
  std::filesystem::path path;
  sqlite3* handle = nullptr;  // used only on the worker
  bool migrated = false;      // once per key for the life of the service
  sql::PageGuard guard;       // used only on the worker
  sql::Worker worker;

  Database(std::filesystem::path p, sql::PageLimits limits, sql::Watchdog& watchdog)
      : path(std::move(p)), guard(limits, &watchdog) {}
  ~Database() {
    worker.stop();
    close();
  }

  // Nothing is written to a file that fails the checks: the person's journal stays as it was.
  void open(const std::vector<Migration>* migrations) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      throw sql::file_error(FileProblem::unwritable, path, "cannot create the folder: " + error.message());
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close_v2(db);
      throw sql::file_error(sql::folder_writable(path) ? FileProblem::unreadable : FileProblem::unwritable, path,
                            "cannot open: " + valid_utf8(message));
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    try {
      guard.install(db);
      sql::check_file(db, path, migrations);
      // Files from the earlier build may be in WAL mode; the rollback journal is the one we
      // trust with two processes on one file.
      exec_sql(db, "PRAGMA journal_mode=DELETE");
      // EXTRA also syncs the folder once the journal file is deleted: without it the last
      // acknowledged save can roll back after a power cut.
      exec_sql(db, "PRAGMA synchronous=EXTRA");
      // The CSV import stages the person's notes in a temporary table: never in a file on disk.
      exec_sql(db, "PRAGMA temp_store=MEMORY");
    } catch (...) {
      sqlite3_close_v2(db);
      throw;
    }
    handle = db;
  }

  void close() {
    if (handle) sqlite3_close_v2(handle);
    handle = nullptr;
  }
};

}  // namespace

struct SqlService::Impl {
  std::filesystem::path folder;
  MigrationMap migrations;  // read-only after construction, so workers may read it
  sql::PageLimits limits;
  sql::Watchdog watchdog;  // outlives every database's connection
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Database>> databases;  // entries live as long as the service

  Database* find(const std::string& key) {
    std::lock_guard lock(mutex);
    auto it = databases.find(key);
    return it == databases.end() ? nullptr : it->second.get();
  }

  Database& obtain(const std::string& key, const std::string& file) {
    std::lock_guard lock(mutex);
    auto& slot = databases[key];
    if (!slot) slot = std::make_unique<Database>(folder / file, limits, watchdog);
    return *slot;
  }

  // Runs `work` on the database's worker and replies with its value or its error.
  static void post(Database& db, ReplyFn reply, std::function<Json(Database&)> work) {
    db.worker.post([&db, reply = std::move(reply), work = std::move(work)] {
      Reply outcome;
      try {
        outcome = Reply::success(work(db));
      } catch (const std::exception& e) {
        outcome = Reply::failure(e.what());
      } catch (...) {
        outcome = Reply::failure("unexpected error in the SQL service");
      }
      deliver(reply, std::move(outcome));
    });
  }

  // execute and select: the same arguments and binding, a different way of running.
  void run_statement(Json& args, ReplyFn reply, bool select) {
    std::string key, query;
    Json values;
    Database* db = nullptr;
    try {
      key = text_arg(args, "db");
      query = text_arg(args, "query");
      values = values_arg(args);
      db = find(key);
      if (!db) throw not_loaded(key);
    } catch (const std::exception& e) {
      deliver(reply, Reply::failure(e.what()));
      return;
    }
    post(*db, std::move(reply), [key, query = std::move(query), values = std::move(values), select](Database& d) {
      if (!d.handle) throw not_loaded(key);
      return d.guard.run(d.handle, [&] {
        sql::Statement statement(d.handle, query);
        statement.bind(values);
        return select ? statement.select(d.guard.limits().reply_bytes) : statement.execute();
      });
    });
  }
};

SqlService::SqlService(std::filesystem::path folder, MigrationMap migrations, sql::PageLimits limits)
    : impl_(std::make_unique<Impl>()) {
  impl_->folder = std::move(folder);
  impl_->migrations = std::move(migrations);
  impl_->limits = limits;
}

SqlService::~SqlService() {
  std::vector<Database*> all;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& [key, db] : impl_->databases) all.push_back(db.get());
  }
  // Quitting never waits for the page: its running statement is interrupted, and what it
  // queued runs with its time already up, so a short save still lands. Queued statements
  // finish before anything they use goes away.
  impl_->watchdog.close();
  for (Database* db : all) db->worker.stop();
}

void SqlService::load(Json args, ReplyFn reply) {
  std::string key;
  std::string file;
  auto it = impl_->migrations.end();
  try {
    key = text_arg(args, "db");
    file = file_name_of(key);
    // Each database costs a thread, a connection and a file, so only the program's own.
    it = impl_->migrations.find(key);
    if (it == impl_->migrations.end()) throw SqlError("unknown database: " + shown(key));
  } catch (const std::exception& e) {
    deliver(reply, Reply::failure(e.what()));
    return;
  }
  Database& db = impl_->obtain(key, file);
  // A database without migrations is taken as it is: no tracking table, no checks.
  const std::vector<Migration>* list = it->second.empty() ? nullptr : &it->second;
  Impl::post(db, std::move(reply), [key, list](Database& d) -> Json {
    if (!d.handle) d.open(list);
    if (!d.migrated) {
      if (list) {
        try {
          sql::run_migrations(d.handle, *list);
        } catch (const std::exception& e) {
          // Closed again so that the next load starts over and retries.
          d.close();
          throw sql::file_error(FileProblem::migration, d.path, e.what());
        } catch (...) {
          d.close();
          throw;
        }
      }
      d.migrated = true;
    }
    return key;
  });
}

void SqlService::execute(Json args, ReplyFn reply) {
  impl_->run_statement(args, std::move(reply), /*select=*/false);
}

void SqlService::select(Json args, ReplyFn reply) {
  impl_->run_statement(args, std::move(reply), /*select=*/true);
}

void SqlService::close(Json args, ReplyFn reply) {
  Database* db = nullptr;
  try {
    db = impl_->find(text_arg(args, "db"));
  } catch (const std::exception& e) {
    deliver(reply, Reply::failure(e.what()));
    return;
  }
  if (!db) {
    deliver(reply, Reply::success(false));
    return;
  }
  Impl::post(*db, std::move(reply), [](Database& d) -> Json {
    bool was_open = d.handle != nullptr;
    d.close();
    return was_open;
  });
}

void SqlService::with_database(const std::string& key, HostWork work, ReplyFn reply) {
  Database* db = impl_->find(key);
  if (!db) {
    deliver(reply, Reply::failure(not_loaded(key).what()));
    return;
  }
  Impl::post(*db, std::move(reply), [key, work = std::move(work)](Database& d) -> Json {
    if (!d.handle) throw not_loaded(key);
    return work(d.handle, d.path);
  });
}

void SqlService::register_commands(Router& router) {
  router.add_granted("sql.load", [this](const Caller&, Json args, ReplyFn reply) {
    load(std::move(args), std::move(reply));
  });
  router.add_granted("sql.execute", [this](const Caller&, Json args, ReplyFn reply) {
    execute(std::move(args), std::move(reply));
  });
  router.add_granted("sql.select", [this](const Caller&, Json args, ReplyFn reply) {
    select(std::move(args), std::move(reply));
  });
  router.add_granted("sql.close", [this](const Caller&, Json args, ReplyFn reply) {
    close(std::move(args), std::move(reply));
  });
}

}  // namespace stillwren
