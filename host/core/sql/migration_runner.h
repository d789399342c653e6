#pragma once

#include <vector>

#include <sqlite3.h>

#include "error/error.h"
#include "sql/sql_service.h"

namespace stillwren::sql {

// Brings `db` up to `migrations`: every missing version in one transaction, each recorded in
// the tracking table (sql/tracking.h). Refuses, applying nothing, when the table records a
// failed version, a version the list lacks, or a script whose text has changed since it was
// applied. A script that fails rolls the whole run back; versions applied by earlier runs stay.
Status run_migrations(sqlite3* db, const std::vector<Migration>& migrations);

}  // namespace stillwren::sql
