#include "services/journal_backup.h"

#include <chrono>
#include <mutex>

#include "sql/backup.h"
#include "sql/statement.h"

namespace stillwren {

namespace {

// As long as the SQL service waits for another running copy of the program.
constexpr std::chrono::milliseconds kLockPatience{5000};

}  // namespace

struct JournalBackupService::State {
  std::vector<Migration> migrations;
  std::mutex mutex;
  sql::Connection staged;

  sql::Connection take() {
    std::lock_guard lock(mutex);
    return std::move(staged);
  }
};

JournalBackupService::JournalBackupService(SqlService& sql, SaveFileService& files, Desktop& desktop,
                                           std::string key, std::vector<Migration> migrations)
    : sql_(sql), files_(files), desktop_(desktop), key_(std::move(key)), state_(std::make_shared<State>()) {
  state_->migrations = std::move(migrations);
}

JournalBackupService::~JournalBackupService() = default;

void JournalBackupService::register_commands(Router& router) {
  router.add_granted("journal.backup", [this](const Caller&, Json args, ReplyFn reply) {
    backup(args, std::move(reply));
  });
  router.add_granted("journal.choose_backup", [this](const Caller&, Json args, ReplyFn reply) {
    choose(args, std::move(reply));
  });
  router.add_granted("journal.restore", [this](const Caller&, Json args, ReplyFn reply) {
    restore(args, std::move(reply));
  });
  router.add_granted("journal.cancel_restore", [this](const Caller&, Json, ReplyFn reply) {
    cancel(std::move(reply));
  });
}

bool JournalBackupService::known_key(const Json& args, const ReplyFn& reply) const {
  auto db = args.find("db");
  if (db == args.end() || !db->is_string() || db->get<std::string>() != key_) {
    reply(Reply::failure("invalid args: \"db\" must name the journal"));
    return false;
  }
  return true;
}

void JournalBackupService::backup(const Json& args, ReplyFn reply) {
  if (!known_key(args, reply)) return;
  auto path = args.find("path");
  if (path == args.end() || !path->is_string()) {
    reply(Reply::failure("invalid args: \"path\" must be a text"));
    return;
  }
  if (!files_.take_grant(path->get<std::string>())) {
    reply(Reply::failure("refused: the path was not chosen in the save dialog"));
    return;
  }
  sql_.with_database(key_, [target = path->get<std::string>()](sqlite3* db, const std::filesystem::path&) -> Json {
    auto error = write_file_atomically(target, sql::snapshot(db));
    if (!error.empty()) throw sql::SqlError(error);
    return nullptr;
  }, std::move(reply));
}

void JournalBackupService::choose(const Json& args, ReplyFn reply) {
  if (!known_key(args, reply)) return;
  SaveDialogOptions options;
  options.title = "Wybierz kopię dziennika";
  options.filters.push_back({"Kopia dziennika", {"db"}});
  // A copy held from an earlier choice is let go whatever this one brings.
  state_->take();
  desktop_.open_dialog(options, [this, reply = std::move(reply)](std::optional<std::string> path) mutable {
    if (!path) {
      reply(Reply::success(nullptr));
      return;
    }
    sql_.with_database(key_, [state = state_, file = *path](sqlite3*, const std::filesystem::path&) -> Json {
      auto checked = sql::check_backup(file, state->migrations);
      if (checked.problem == sql::BackupProblem::none) {
        std::lock_guard lock(state->mutex);
        state->staged = std::move(checked.staged);
      }
      return sql::name_of(checked.problem);
    }, std::move(reply));
  });
}

void JournalBackupService::restore(const Json& args, ReplyFn reply) {
  if (!known_key(args, reply)) return;
  sql_.with_database(key_, [state = state_](sqlite3* db, const std::filesystem::path& file) -> Json {
    sql::Connection staged = state->take();
    if (!staged) throw sql::SqlError("refused: no checked backup is waiting to be restored");
    // The journal as it is now stays beside it before anything is replaced.
    auto error = write_file_atomically(file.string() + kKeptJournalSuffix, sql::snapshot(db));
    if (!error.empty()) throw sql::SqlError(error);
    sql::replace_contents(db, staged.get(), kLockPatience);
    return nullptr;
  }, std::move(reply));
}

void JournalBackupService::cancel(ReplyFn reply) {
  state_->take();
  reply(Reply::success(nullptr));
}

}  // namespace stillwren
