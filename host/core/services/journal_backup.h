#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/router.h"
#include "services/desktop.h"
#include "services/services.h"
#include "sql/sql_service.h"

namespace stillwren {

// Beside the journal, the journal as it was before the last restore.
inline constexpr const char* kKeptJournalSuffix = ".przed-przywroceniem";

// journal.backup, journal.choose_backup, journal.restore and journal.cancel_restore: a copy of
// the whole journal out to a file, and a checked copy back in. The page never names a file to
// read, and writes only to the path its save dialog has just returned.
class JournalBackupService {
 public:
  // `key` is the one database these commands serve, `migrations` its scripts.
  JournalBackupService(SqlService& sql, SaveFileService& files, Desktop& desktop, std::string key,
                       std::vector<Migration> migrations);
  ~JournalBackupService();
  void register_commands(Router& router);

  // {db, path}: the journal, read with the online backup API, to the granted path.
  void backup(const Json& args, ReplyFn reply);
  // {db}: the open dialog; replies null when cancelled, else the check's verdict ("ok",
  // "foreign", "damaged", "newer", "modified", "incomplete"). The file is checked on the
  // service's own thread, never the journal's; a good one is held, as a fresh journal of
  // our schema holding its rows, in memory until restore or cancel_restore.
  void choose(const Json& args, ReplyFn reply);
  // {db}: keeps the journal beside itself with kKeptJournalSuffix, then replaces its contents
  // with the held copy.
  void restore(const Json& args, ReplyFn reply);
  // Lets go of the held copy; the journal was never touched.
  void cancel(ReplyFn reply);

 private:
  bool known_key(const Json& args, const ReplyFn& reply) const;

  struct State;
  SqlService& sql_;
  SaveFileService& files_;
  Desktop& desktop_;
  std::string key_;
  std::shared_ptr<State> state_;  // shared with tasks still queued on the database's worker
};

}  // namespace stillwren
