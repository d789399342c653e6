#include "services/journal_backup.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "sql/backup.h"
#include "sql/connection.h"
#include "sql/worker.h"

namespace stillwren {

namespace {

// As long as the SQL service waits for another running copy of the program.
constexpr std::chrono::milliseconds kLockPatience{5000};

}  // namespace

struct JournalBackupService::State : std::enable_shared_from_this<State> {
  std::vector<Migration> migrations;
  std::mutex mutex;
  sql::Connection staged;
  // Each choice or cancel starts a new one: a check still running for an older choice keeps
  // nothing.
  std::uint64_t choice = 0;
  std::atomic<bool> stopping{false};
  // Offered files are checked here, never on the journal's own thread, so a file that takes
  // long to check holds up no save.
  sql::Worker checker;

  sql::Connection take() {
    std::lock_guard lock(mutex);
    ++choice;
    return std::move(staged);
  }

  // Lets go of any held copy; answers the new choice's number.
  std::uint64_t begin_choice() {
    std::lock_guard lock(mutex);
    staged.close();
    return ++choice;
  }

  void check(std::string file, int page_size, std::uint64_t mine, ReplyFn reply) {
    std::unique_lock lock(mutex);
    if (stopping) {
      lock.unlock();
      reply(Reply::failure(Code::program_closing, "the program is closing"));
      return;
    }
    // Posted under the lock, so nothing is posted once the worker has stopped.
    checker.post(
        [this, self = shared_from_this(), file = std::move(file), page_size, reply = std::move(reply), mine] {
          sql::BackupCheckLimits limits;
          limits.page_size = page_size;
          limits.cancelled = &stopping;
          Result<sql::CheckedBackup> checked = Error();
          try {
            checked = sql::check_backup(file, migrations, limits);
          } catch (const std::exception& e) {
            // Only running out of memory gets here.
            checked = Error(Code::internal, e.what());
          }
          if (!checked) {
            reply(Reply::failure(std::move(checked).error()));
            return;
          }
          if (checked->problem == sql::BackupProblem::none) {
            std::lock_guard lock(mutex);
            if (choice == mine) staged = std::move(checked->staged);
          }
          reply(Reply::success(sql::name_of(checked->problem)));
        });
  }
};
JournalBackupService::JournalBackupService(SqlService& sql, SaveFileService& files, Desktop& desktop,
                                           std::string key, std::vector<Migration> migrations)
    : sql_(sql), files_(files), desktop_(desktop), key_(std::move(key)), state_(std::make_shared<State>()) {
  state_->migrations = std::move(migrations);
}

JournalBackupService::~JournalBackupService() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  // A check under way stops at its next step.
  state_->checker.stop();
}

void JournalBackupService::register_commands(Router& router) {
  router.add_granted("journal.backup",
                     [this](const Caller&, Json args, ReplyFn reply) { backup(args, std::move(reply)); });
  router.add_granted("journal.choose_backup",
                     [this](const Caller&, Json args, ReplyFn reply) { choose(args, std::move(reply)); });
  router.add_granted("journal.restore",
                     [this](const Caller&, Json args, ReplyFn reply) { restore(args, std::move(reply)); });
  router.add_granted("journal.cancel_restore",
                     [this](const Caller&, Json, ReplyFn reply) { cancel(std::move(reply)); });
}

bool JournalBackupService::known_key(const Json& args, const ReplyFn& reply) const {
  auto db = args.find("db");
  if (db == args.end() || !db->is_string() || db->get<std::string>() != key_) {
    reply(Reply::failure(Code::bad_arguments, "invalid args: \"db\" must name the journal"));
    return false;
  }
  return true;
}

void JournalBackupService::backup(const Json& args, ReplyFn reply) {
  if (!known_key(args, reply)) return;
  auto path = args.find("path");
  if (path == args.end() || !path->is_string()) {
    reply(Reply::failure(Code::bad_arguments, "invalid args: \"path\" must be a text"));
    return;
  }
  if (!files_.take_grant(path->get<std::string>())) {
    reply(Reply::failure(path_not_granted()));
    return;
  }
  sql_.with_database(
      key_,
      [target = path->get<std::string>()](sqlite3* db, const std::filesystem::path&) -> Result<Json> {
        auto copy = sql::snapshot(db);
        if (!copy) return std::move(copy).error();
        if (auto written = write_file_atomically(target, *copy); !written) return std::move(written).error();
        return Json(nullptr);
      },
      std::move(reply));
}

void JournalBackupService::choose(const Json& args, ReplyFn reply) {
  if (!known_key(args, reply)) return;
  SaveDialogOptions options;
  options.title = "Wybierz kopię dziennika";
  options.filters.push_back({"Kopia dziennika", {"db"}});
  // A copy held from an earlier choice is let go whatever this one brings.
  const std::uint64_t choice = state_->begin_choice();
  desktop_.open_dialog(
      options, [this, choice, reply = std::move(reply)](std::optional<std::string> path) mutable {
        if (!path) {
          reply(Reply::success(nullptr));
          return;
        }
        // The staged copy takes the journal's own page size; asking also makes sure the journal
        // is loaded.
        sql_.with_database(
            key_,
            [](sqlite3* db, const std::filesystem::path&) -> Result<Json> {
              auto size = sql::first_column(db, "PRAGMA page_size");
              if (!size || size->empty()) return Json(0);
              return Json(std::atoi(size->front().value_or("0").c_str()));
            },
            [state = state_, file = *path, choice, reply = std::move(reply)](Reply answer) mutable {
              if (!answer.ok) {
                reply(std::move(answer));
                return;
              }
              state->check(file, answer.value.is_number_integer() ? answer.value.get<int>() : 0, choice,
                           std::move(reply));
            });
      });
}

void JournalBackupService::restore(const Json& args, ReplyFn reply) {
  if (!known_key(args, reply)) return;
  sql_.with_database(
      key_,
      [state = state_](sqlite3* db, const std::filesystem::path& file) -> Result<Json> {
        sql::Connection staged = state->take();
        if (!staged) {
          return Error(Code::no_checked_backup, "refused: no checked backup is waiting to be restored");
        }
        // The journal as it is now stays beside it before anything is replaced.
        auto kept = sql::snapshot(db);
        if (!kept) return std::move(kept).error();
        if (auto written = write_file_atomically(file.string() + kKeptJournalSuffix, *kept); !written) {
          return std::move(written).error();
        }
        if (auto replaced = sql::replace_contents(db, staged.get(), kLockPatience); !replaced) {
          return std::move(replaced).error();
        }
        return Json(nullptr);
      },
      std::move(reply));
}

void JournalBackupService::cancel(ReplyFn reply) {
  state_->take();
  reply(Reply::success(nullptr));
}

}  // namespace stillwren
