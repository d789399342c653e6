#include <glib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>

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

// Written by hand rather than by GLib, whose help comes out in English and, under a locale
// that is not UTF-8, with every Polish letter turned into "?".
constexpr const char* kUsage =
    "Użycie:\n"
    "  stillwren [OPCJA…]\n"
    "\n"
    "Prywatny dziennik: codzienny wpis, odłożone myśli i wiadomości.\n"
    "\n"
    "Opcje:\n"
    "  -h, --help     Wypisz tę pomoc\n"
    "  --version      Wypisz wersję programu\n";

// The program's options, read before anything needs a display. Answers the exit status when
// the program should stop here: 0 after --version or --help, 2 after an unknown option. What
// it reads is taken out of the arguments, so the toolkit sees none of it.
std::optional<int> parse_command_line(int& argc, char**& argv, CommandLine& line) {
  bool version = false;
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      version = true;
    } else if (arg == "--help" || arg == "-h" || arg == "-?") {
      help = true;
    } else if (arg == "--automation") {
      // Only the WebDriver service starts the program with this.
      line.automation = true;
    } else {
      // The bytes as given: a name in another encoding must not break the message around it.
      std::fprintf(stderr, "%s: %s: %s\n\n%s", stillwren::kProductName,
                   arg.starts_with('-') ? "nieznana opcja" : "nieznany argument", argv[i], kUsage);
      return 2;
    }
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (version) {
    std::printf("%s %s\n", stillwren::kProductName, STILLWREN_VERSION);
    return 0;
  }
  argc = argc > 0 ? 1 : 0;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace stillwren;
  // GLib and GTK speak to the terminal in its own encoding, and the toolkit's texts follow its
  // language; both come from the environment.
  std::setlocale(LC_ALL, "");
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
