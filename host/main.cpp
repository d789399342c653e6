#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

#include "assets/asset_table.h"
#include "bridge/router.h"
#include "build_settings.h"
#include "platform/platform.h"
#include "services/host_commands.h"
#include "services/journal_lock.h"
#include "services/services.h"
#include "sql/sql_service.h"

namespace {

std::filesystem::path user_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw std::runtime_error("HOME is not set");
  return std::filesystem::path(home) / ".config";
}

struct CommandLine {
  bool automation = false;
};

// The program's options, read before anything needs a display. Answers the exit status when
// the program should stop here: 0 after --version or --help, 2 after an unknown option.
std::optional<int> parse_command_line(int& argc, char**& argv, CommandLine& line) {
  gboolean version = FALSE;
  gboolean automation = FALSE;
  GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Wypisz wersję programu", nullptr},
      // Only the WebDriver service starts the program with this.
      {"automation", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, &automation, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  g_autoptr(GOptionContext) context = g_option_context_new(nullptr);
  g_option_context_set_summary(context, "Prywatny dziennik: codzienny wpis, odłożone myśli i wiadomości.");
  g_option_context_add_main_entries(context, entries, nullptr);
  g_autoptr(GError) error = nullptr;
  const bool parsed = g_option_context_parse(context, &argc, &argv, &error);
  if (!parsed || argc > 1) {
    g_autofree char* usage = g_option_context_get_help(context, TRUE, nullptr);
    std::fprintf(stderr, "%s: %s\n\n%s", stillwren::kProductName,
                 parsed ? "nieznany argument" : error->message, usage);
    return 2;
  }
  if (version) {
    std::printf("%s %s\n", stillwren::kProductName, STILLWREN_VERSION);
    return 0;
  }
  line.automation = automation;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace stillwren;
  try {
    CommandLine line;
    if (auto status = parse_command_line(argc, argv, line)) return *status;

    const auto config_dir = user_config_dir() / kIdentifier;
    // Declared before the journal's service, so the lock is let go only after the journal closed.
    std::optional<JournalLock> lock;
    // The journal's lock covers every journal in the folder: the local one and each account's
    // copy are only ever opened by the copy of the program that holds it.
    SqlService sql(config_dir, MigrationMap{{kLocalJournalKey, local_journal_migrations()},
                                            {kAccountCopyKeys, local_journal_migrations()}});
    auto platform = make_platform(argc, argv);

    Router router("stillwren", "localhost");
    SaveFileService files(*platform);
    AccountWindowCommand account(*platform, std::string(account_origin()));
    JournalBackupService backup(sql, files, *platform, kLocalJournalKey, local_journal_migrations());
    register_host_commands(router, sql, files, account, backup, *platform);

    AssetTable assets(embedded_assets(), content_security_policy(backend_url()));
    HostOptions options;
    options.data_dir = config_dir;
    options.automation = line.automation;
    // WebDriver sessions run side by side on one session bus; the single-instance test asks
    // for the rule back with STILLWREN_SINGLE_INSTANCE=1.
    options.single_instance = !line.automation || g_strcmp0(g_getenv("STILLWREN_SINGLE_INSTANCE"), "1") == 0;
    // The journal is opened and migrated on its own thread while WebKit starts, so the page's
    // first load finds it ready. A failure here is not reported: the page's load tries again
    // and gets the error itself.
    //
    // Only the copy that opens the window takes the journal's lock, and keeps it to the end;
    // a copy that finds it taken opens nothing.
    options.on_primary_start = [&sql, &lock, &config_dir]() -> std::string {
      lock.emplace(config_dir / kJournalLockName);
      if (lock->state() == JournalLock::State::taken) {
        const std::string refusal = "Dziennik " + (config_dir / "stillwren.db").string() +
                                    " jest już otwarty w innym oknie programu stillwren. "
                                    "Wróć do tamtego okna albo je zamknij i uruchom program ponownie.";
        std::fprintf(stderr, "%s: %s\n", kProductName, refusal.c_str());
        return refusal;
      }
      // A folder that takes no files takes no saves either: the page hears of it from its load.
      if (lock->state() == JournalLock::State::unusable)
        std::fprintf(stderr, "%s: nie można zablokować dziennika: %s\n", kProductName, lock->error().c_str());
      sql.load(Json{{"db", kLocalJournalKey}}, nullptr);
      return {};
    };
    return platform->run(options, assets, router);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "błąd podczas uruchamiania aplikacji: %s\n", e.what());
    return 1;
  }
}
