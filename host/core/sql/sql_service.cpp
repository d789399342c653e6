#include "sql/sql_service.h"

#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "bridge/router.h"
#include "sql/connection.h"
#include "sql/file_check.h"
#include "sql/migration_runner.h"
#include "sql/page_statement.h"
#include "sql/worker.h"

namespace stillwren {

using sql::FileProblem;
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

Error bad_arguments(std::string message) { return Error(Code::bad_arguments, std::move(message)); }

// The file name of a key: one plain name inside the folder, so page input cannot
// point anywhere else.
Result<std::string> file_name_of(const std::string& key) {
  if (key.compare(0, kKeyPrefix.size(), kKeyPrefix) != 0) {
    return Error(Code::unknown_database, "invalid database key (expected sqlite:<file name>): " + shown(key));
  }
  std::string_view name = std::string_view(key).substr(kKeyPrefix.size());
  bool ok =
      !name.empty() && name.size() <= 255 && name.front() != '.' && name.find("..") == std::string_view::npos;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    if (!plain) ok = false;
  }
  if (!ok) return Error(Code::unknown_database, "invalid database file name in key: " + shown(key));
  return std::string(name);
}

constexpr std::string_view kAccountCopyPrefix = "sqlite:account-";
constexpr std::string_view kAccountCopySuffix = ".db";

// Only the canonical lowercase form, so one account never has two files.
bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_account_copy_key(std::string_view key) {
  if (key.size() != kAccountCopyPrefix.size() + 36 + kAccountCopySuffix.size()) return false;
  if (key.substr(0, kAccountCopyPrefix.size()) != kAccountCopyPrefix) return false;
  if (key.substr(key.size() - kAccountCopySuffix.size()) != kAccountCopySuffix) return false;
  return is_canonical_uuid(key.substr(kAccountCopyPrefix.size(), 36));
}

// The file and the companions SQLite may leave beside it. The companions go first: a stale
// rollback journal must never meet a new file of the same name.
Result<Json> remove_database_files(const std::filesystem::path& path) {
  bool existed = false;
  for (const char* suffix : {"-journal", "-wal", "-shm", ""}) {
    std::filesystem::path file = path;
    file += suffix;
    std::error_code error;
    const bool removed = std::filesystem::remove(file, error);
    if (error) {
      return Error(Code::write_failed, "cannot delete " + file.filename().string() + ": " + error.message());
    }
    if (removed && *suffix == '\0') existed = true;
  }
  return Json(existed);
}

Result<std::string> text_arg(const Json& args, const char* name) {
  if (!args.is_object()) return bad_arguments("arguments must be an object");
  auto it = args.find(name);
  if (it == args.end()) return bad_arguments(std::string("missing argument '") + name + "'");
  if (!it->is_string()) return bad_arguments(std::string("argument '") + name + "' must be a text");
  return it->get<std::string>();
}

// Taken out of the request, never copied: what the page sends may be large.
Result<Json> values_arg(Json& args) {
  if (!args.is_object()) return bad_arguments("arguments must be an object");
  auto it = args.find("values");
  if (it == args.end() || it->is_null()) return Json::array();
  if (!it->is_array()) return bad_arguments("argument 'values' must be a list");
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

Error not_loaded(const std::string& key) {
  return Error(Code::database_not_loaded, "database not loaded: " + shown(key));
}

// One database file, its connection and the thread that alone uses it.
struct Database {
  std::filesystem::path path;
  sql::Connection handle;  // used only on the worker
  bool migrated = false;   // once per key for the life of the service
  sql::PageGuard guard;    // used only on the worker
  sql::Worker worker;

  Database(std::filesystem::path p, sql::PageLimits limits, sql::Watchdog& watchdog)
      : path(std::move(p)), guard(limits, &watchdog) {}
  ~Database() {
    worker.stop();
    close();
  }

  // Nothing is written to a file that fails the checks: the person's journal stays as it was.
  Status open(const std::vector<Migration>* migrations) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      return sql::file_error(FileProblem::unwritable, path, "cannot create the folder: " + error.message());
    }
    auto opened = sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!opened) {
      return sql::file_error(sql::folder_writable(path) ? FileProblem::unreadable : FileProblem::unwritable,
                             path, "cannot open: " + opened.error().message);
    }
    sql::Connection db = std::move(opened).value();
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    if (auto guarded = guard.install(db.get()); !guarded) return guarded;
    if (auto checked = sql::check_file(db.get(), path, migrations); !checked) return checked;
    // Files from the earlier build may be in WAL mode; the rollback journal is the one we
    // trust with two processes on one file.
    if (auto set = sql::exec(db.get(), "PRAGMA journal_mode=DELETE"); !set) return set;
    // EXTRA also syncs the folder once the journal file is deleted: without it the last
    // acknowledged save can roll back after a power cut.
    if (auto set = sql::exec(db.get(), "PRAGMA synchronous=EXTRA"); !set) return set;
    // The CSV import stages the person's notes in a temporary table: never in a file on disk.
    if (auto set = sql::exec(db.get(), "PRAGMA temp_store=MEMORY"); !set) return set;
    handle = std::move(db);
    return {};
  }

  void close() { handle.close(); }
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
  static void post(Database& db, ReplyFn reply, std::function<Result<Json>(Database&)> work) {
    db.worker.post([&db, reply = std::move(reply), work = std::move(work)] {
      Reply outcome;
      try {
        outcome = Reply::of(work(db));
      } catch (const std::exception& e) {
        // Only running out of memory gets here.
        outcome = Reply::failure(Code::internal, e.what());
      } catch (...) {
        outcome = Reply::failure(Code::internal, "unexpected error in the SQL service");
      }
      deliver(reply, std::move(outcome));
    });
  }

  // execute and select: the same arguments and binding, a different way of running.
  void run_statement(Json& args, ReplyFn reply, bool select) {
    auto key = text_arg(args, "db");
    auto query = key ? text_arg(args, "query") : key;
    auto values = query ? values_arg(args) : Result<Json>(query.error());
    if (!values) {
      deliver(reply, Reply::failure(std::move(values).error()));
      return;
    }
    Database* db = find(*key);
    if (!db) {
      deliver(reply, Reply::failure(not_loaded(*key)));
      return;
    }
    post(*db, std::move(reply),
         [key = *key, query = std::move(query).value(), values = std::move(values).value(),
          select](Database& d) {
           if (!d.handle) return Result<Json>(not_loaded(key));
           return d.guard.run(d.handle.get(), [&]() -> Result<Json> {
             auto statement = sql::PageStatement::prepare(d.handle.get(), query);
             if (!statement) return std::move(statement).error();
             if (auto bound = statement->bind(values); !bound) return std::move(bound).error();
             return select ? statement->select(d.guard.limits().reply_bytes) : statement->execute();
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
  auto key = text_arg(args, "db");
  auto file = key ? file_name_of(*key) : key;
  if (!file) {
    deliver(reply, Reply::failure(std::move(file).error()));
    return;
  }
  // Each database costs a thread, a connection and a file, so only the program's own.
  auto it = impl_->migrations.find(*key);
  if (it == impl_->migrations.end() && is_account_copy_key(*key))
    it = impl_->migrations.find(kAccountCopyKeys);
  if (it == impl_->migrations.end()) {
    deliver(reply, Reply::failure(Code::unknown_database, "unknown database: " + shown(*key)));
    return;
  }
  Database& db = impl_->obtain(*key, *file);
  // A database without migrations is taken as it is: no tracking table, no checks.
  const std::vector<Migration>* list = it->second.empty() ? nullptr : &it->second;
  Impl::post(db, std::move(reply), [key = *key, list](Database& d) -> Result<Json> {
    if (!d.handle) {
      if (auto opened = d.open(list); !opened) return std::move(opened).error();
    }
    if (!d.migrated) {
      if (list) {
        if (auto migrated = sql::run_migrations(d.handle.get(), *list); !migrated) {
          // Closed again so that the next load starts over and retries.
          d.close();
          return sql::file_error(FileProblem::migration, d.path, migrated.error().message);
        }
      }
      d.migrated = true;
    }
    return Json(key);
  });
}

void SqlService::execute(Json args, ReplyFn reply) {
  impl_->run_statement(args, std::move(reply), /*select=*/false);
}

void SqlService::select(Json args, ReplyFn reply) {
  impl_->run_statement(args, std::move(reply), /*select=*/true);
}

void SqlService::close(Json args, ReplyFn reply) {
  auto key = text_arg(args, "db");
  if (!key) {
    deliver(reply, Reply::failure(std::move(key).error()));
    return;
  }
  Database* db = impl_->find(*key);
  if (!db) {
    deliver(reply, Reply::success(false));
    return;
  }
  Impl::post(*db, std::move(reply), [](Database& d) -> Result<Json> {
    bool was_open = static_cast<bool>(d.handle);
    d.close();
    return Json(was_open);
  });
}

void SqlService::remove_account_copy(Json args, ReplyFn reply) {
  auto user = text_arg(args, "user");
  if (!user) {
    deliver(reply, Reply::failure(std::move(user).error()));
    return;
  }
  auto key = account_copy_key(*user);
  if (!key) {
    deliver(reply,
            Reply::failure(bad_arguments("argument 'user' must be a lowercase UUID: " + shown(*user))));
    return;
  }
  if (impl_->migrations.count(kAccountCopyKeys) == 0) {
    deliver(reply, Reply::failure(Code::unknown_database, "unknown database: " + shown(*key)));
    return;
  }
  if (Database* db = impl_->find(*key)) {
    // In turn with the page's statements: whatever it queued before runs first.
    Impl::post(*db, std::move(reply), [](Database& d) -> Result<Json> {
      d.close();
      // A copy made again later is a new file and gets every script.
      d.migrated = false;
      return remove_database_files(d.path);
    });
    return;
  }
  // Never opened in this run: no connection to close. Held under the lock so that no load
  // makes the database meanwhile.
  Result<Json> removed = [&] {
    std::lock_guard lock(impl_->mutex);
    return remove_database_files(impl_->folder / key->substr(kKeyPrefix.size()));
  }();
  deliver(reply, Reply::of(std::move(removed)));
}

void SqlService::with_database(const std::string& key, HostWork work, ReplyFn reply) {
  Database* db = impl_->find(key);
  if (!db) {
    deliver(reply, Reply::failure(not_loaded(key)));
    return;
  }
  Impl::post(*db, std::move(reply), [key, work = std::move(work)](Database& d) -> Result<Json> {
    if (!d.handle) return not_loaded(key);
    return work(d.handle.get(), d.path);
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
  router.add_granted("journal.remove_account_copy", [this](const Caller&, Json args, ReplyFn reply) {
    remove_account_copy(std::move(args), std::move(reply));
  });
}

std::optional<std::string> account_copy_key(std::string_view user) {
  if (!is_canonical_uuid(user)) return std::nullopt;
  return std::string(kAccountCopyPrefix) + std::string(user) + std::string(kAccountCopySuffix);
}

}  // namespace stillwren
