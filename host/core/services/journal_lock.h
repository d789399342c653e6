#pragma once

#include <filesystem>
#include <string>

namespace stillwren {

// An exclusive advisory lock (flock) on a lock file beside the journal, held for the life of
// the object: two running copies never write one journal, whatever the session bus says.
// Tries once and never waits. The lock goes with the process, however it ends.
class JournalLock {
 public:
  enum class State {
    held,      // this object holds the lock
    taken,     // another open file description (another copy of the program) holds it
    unusable,  // the lock file could not be made or locked; see error()
  };

  // Creates the lock file's folder and the file (mode 0600) when missing.
  explicit JournalLock(const std::filesystem::path& lock_file);
  ~JournalLock();
  JournalLock(const JournalLock&) = delete;
  JournalLock& operator=(const JournalLock&) = delete;

  State state() const { return state_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  State state_ = State::unusable;
  std::string error_;
};

// The lock file of the local journal in the app's config folder.
inline constexpr const char* kJournalLockName = "stillwren.db.lock";

}  // namespace stillwren
