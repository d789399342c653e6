#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "assets/asset_table.h"
#include "bridge/router.h"
#include "platform/platform.h"
#include "services/host_commands.h"
#include "sql/sql_service.h"

namespace {

std::filesystem::path user_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw std::runtime_error("HOME is not set");
  return std::filesystem::path(home) / ".config";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace stillwren;
  try {
    bool automation = false;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], "--automation") == 0) automation = true;

    const auto config_dir = user_config_dir() / kIdentifier;
    SqlService sql(config_dir, MigrationMap{{kLocalJournalKey, local_journal_migrations()}});
    auto platform = make_platform(argc, argv);

    Router router("stillwren", "localhost");
    SaveFileService files(*platform);
    AccountWindowCommand account(*platform, STILLWREN_ACCOUNT_ORIGIN);
    register_host_commands(router, sql, files, account, *platform);

    AssetTable assets(embedded_assets(), content_security_policy(STILLWREN_BACKEND_URL));
    HostOptions options;
    options.data_dir = config_dir;
    options.automation = automation;
    return platform->run(options, assets, router);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "błąd podczas uruchamiania aplikacji: %s\n", e.what());
    return 1;
  }
}
