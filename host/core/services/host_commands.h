#pragma once

#include "bridge/router.h"
#include "services/journal_backup.h"
#include "services/services.h"
#include "sql/sql_service.h"

namespace stillwren {

// Everything the main window's page may call, registered in start-up order.
void register_host_commands(Router& router, SqlService& sql, SaveFileService& files,
                            AccountWindowCommand& account, JournalBackupService& backup, Desktop& desktop);

}  // namespace stillwren
