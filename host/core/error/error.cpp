/*
 * Maps each Code to the wire name the page switches on, spelled exactly as its enumerator, and
 * prints an Error as that name, a colon and the message. The switch lists every enumerator and has
 * no default, so a new Code needs a case here, and a compiler's switch warnings can point to a
 * missing one.
 */
#include "error/error.h"

#include <ostream>

namespace stillwren {

const char* name_of(Code code) {
  switch (code) {
    case Code::malformed_request:
      return "malformed_request";
    case Code::not_allowed:
      return "not_allowed";
    case Code::unknown_command:
      return "unknown_command";
    case Code::bad_arguments:
      return "bad_arguments";
    case Code::unknown_database:
      return "unknown_database";
    case Code::database_not_loaded:
      return "database_not_loaded";
    case Code::database_unwritable:
      return "database_unwritable";
    case Code::database_damaged:
      return "database_damaged";
    case Code::database_foreign:
      return "database_foreign";
    case Code::database_newer:
      return "database_newer";
    case Code::database_migration:
      return "database_migration";
    case Code::database_unreadable:
      return "database_unreadable";
    case Code::sql_invalid:
      return "sql_invalid";
    case Code::sql_refused:
      return "sql_refused";
    case Code::sql_interrupted:
      return "sql_interrupted";
    case Code::sql_failed:
      return "sql_failed";
    case Code::path_not_granted:
      return "path_not_granted";
    case Code::write_failed:
      return "write_failed";
    case Code::no_checked_backup:
      return "no_checked_backup";
    case Code::program_closing:
      return "program_closing";
    case Code::notification_failed:
      return "notification_failed";
    case Code::window_failed:
      return "window_failed";
    case Code::invalid_url:
      return "invalid_url";
    case Code::channel_unavailable:
      return "channel_unavailable";
    case Code::malformed_reply:
      return "malformed_reply";
    case Code::internal:
      return "internal";
  }
  // Reached only by a value cast from an integer outside the enumerators; such a value is reported
  // as "internal".
  return "internal";
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
  // The printed form leaves out the file and sqlite fields.
  return out << name_of(error.code) << ": " << error.message;
}

}  // namespace stillwren
