/*
 * Registers every command the main window's page may call on one router, each service adding its
 * own commands in a fixed order.
 */
#include "services/host_commands.h"

namespace stillwren {

void register_host_commands(Router& router, SqlService& sql, SaveFileService& files,
                            AccountWindowCommand& account, JournalBackupService& backup, Desktop& desktop) {
  sql.register_commands(router);
  register_notification_commands(router, desktop);
  files.register_commands(router);
  backup.register_commands(router);
  account.register_command(router);
  register_app_commands(router, desktop);
}

}  // namespace stillwren
