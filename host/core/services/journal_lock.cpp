/*
 * Takes an exclusive, non-blocking flock on the lock file when constructed and keeps the
 * descriptor open until destruction, recording held, taken or an error message.
 */
#include "services/journal_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace stillwren {

JournalLock::JournalLock(const std::filesystem::path& lock_file) {
  std::error_code made;
  std::filesystem::create_directories(lock_file.parent_path(), made);
  if (made) {
    error_ = "cannot create the folder: " + made.message();
    return;
  }
  // Never followed through a link, never inherited by a program started from here.
  fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = std::string("cannot open: ") + std::strerror(errno);
    return;
  }
  int rc;
  // Retried on EINTR, so an interrupting signal is not taken for a failure to lock.
  do rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::held;
    return;
  }
  // errno is saved before close can change it; EWOULDBLOCK means another holder, anything else
  // leaves the state unusable.
  const int why = errno;
  ::close(fd_);
  fd_ = -1;
  if (why == EWOULDBLOCK) {
    state_ = State::taken;
  } else {
    error_ = std::string("cannot lock: ") + std::strerror(why);
  }
}

JournalLock::~JournalLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace stillwren
