/*
 * Builds a whole host for fuzzing in a fresh temporary folder. Impl holds a fake desktop, the
 * router, the SQL service with small limits and the file, account and backup services, all wired
 * through register_host_commands. The constructor loads the local journal once. Each send pushes
 * one message through the router, blocks until the reply callback fires, checks the reply and
 * clears what the desktop recorded. Removing the folder is left to Impl's destructor.
 */
#include "bridge_harness.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "bridge/router.h"
#include "fake_desktop.h"
#include "services/host_commands.h"
#include "sql/sql_service.h"

namespace stillwren::fuzz {

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bridge harness: %s\n", what);
  std::abort();
}

std::filesystem::path make_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "stillwren-fuzz-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so the pattern turns into the path of the folder it
  // created.
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
  return pattern;
}

// Small limits keep each input quick; the rules are the same as in the program.
sql::PageLimits fuzz_limits() {
  sql::PageLimits limits;
  limits.time = std::chrono::milliseconds(100);
  // 64 << 10 is 64 KiB per value, and 1u << 20 is 1 MiB per reply.
  limits.value_bytes = 64 << 10;
  limits.reply_bytes = 1u << 20;
  return limits;
}

}  // namespace

struct BridgeHarness::Impl {
  // Members are built in declaration order. The folder comes first because sql takes it, and the
  // desktop comes before the services that hold it.
  std::filesystem::path folder = make_folder();
  testing::FakeDesktop desktop;
  Router router{"stillwren", "localhost"};
  SqlService sql{folder,
                 MigrationMap{{kLocalJournalKey, local_journal_migrations()},
                              {kAccountCopyKeys, local_journal_migrations()}},
                 fuzz_limits()};
  SaveFileService files{desktop};
  AccountWindowCommand account{desktop, "https://konto.example"};
  JournalBackupService backup{sql, files, desktop, kLocalJournalKey, local_journal_migrations()};

  Impl() {
    // Every file dialog answers with a path inside the temporary folder, so exports land where the
    // destructor removes them.
    desktop.dialog_answer = (folder / "eksport.csv").string();
    register_host_commands(router, sql, files, account, backup, desktop);
  }
  ~Impl() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

BridgeHarness::BridgeHarness() : impl_(std::make_unique<Impl>()) {
  std::string loaded = send(R"({"command":"sql.load","args":{"db":"sqlite:stillwren.db"}})");
  // Only the substring is looked for, so an ok of true anywhere in the reply passes.
  if (loaded.find(R"("ok":true)") == std::string::npos) fail("the journal does not load");
}

BridgeHarness::~BridgeHarness() = default;

const std::filesystem::path& BridgeHarness::folder() const { return impl_->folder; }

std::string BridgeHarness::send(std::string_view message) {
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    int replies = 0;
    std::string wire;
  };
  // State is shared so that the callback's copy stays valid wherever and whenever the router calls
  // it.
  auto state = std::make_shared<State>();
  impl_->router.handle({"main", "stillwren://localhost/index.html"}, message, [state](Reply reply) {
    std::string wire = reply.to_wire();
    std::lock_guard lock(state->mutex);
    // A counter rather than a flag: the predicate below then also covers a reply that arrived
    // before the wait began, and a spurious wake-up. When several replies arrive, the last one is
    // kept.
    ++state->replies;
    state->wire = std::move(wire);
    state->done.notify_all();
  });
  std::unique_lock lock(state->mutex);
  if (!state->done.wait_for(lock, std::chrono::seconds(20), [&] { return state->replies > 0; })) {
    fail("no reply within 20 s");
  }
  // Without exceptions, text that is not JSON parses to a discarded value, which is_object
  // rejects.
  Json wire = Json::parse(state->wire, nullptr, /*allow_exceptions=*/false);
  if (!wire.is_object() || !wire.contains("ok")) fail("the reply is no reply object");
  // Desktop calls are only recorded; keep the records from growing over millions of runs.
  impl_->desktop.notifications.clear();
  impl_->desktop.dialogs.clear();
  impl_->desktop.open_dialogs.clear();
  impl_->desktop.created.clear();
  impl_->desktop.focused.clear();
  return state->wire;
}

}  // namespace stillwren::fuzz
