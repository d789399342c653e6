/*
 * Lets the page write only to the path its save dialog last returned: save stores that path as a
 * single grant under a mutex, and write_text_file and print.pdf must take it before writing.
 * write_file_atomically writes a fresh temporary file in the target's folder, flushes it, renames
 * it over the target and flushes the folder.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include <fcntl.h>

#include "services/services.h"

namespace stillwren {
namespace {

// A missing key and a value of another JSON type both give nothing; an empty text is still a
// value.
std::optional<std::string> string_arg(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

namespace {

Error failed(const char* what) {
  return Error(Code::write_failed,
               std::string("cannot write the file: ") + what + ": " + std::strerror(errno));
}

// A fresh name beside the target; never one that exists, so nothing planted there is followed.
int create_temp(int dir, const std::string& base, std::string& name) {
  std::random_device random;
  // Only a name collision (EEXIST) leads to another attempt; after 100 collisions -1 comes back
  // with errno still EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    // Two draws of eight hex digits each fill the 16 characters of suffix, plus its terminator.
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    name = "." + base + "." + suffix + ".stillwren-part";
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The target's folder, open for the calls relative to it; closed on every way out.
struct FolderHandle {
  explicit FolderHandle(int descriptor) : fd(descriptor) {}
  ~FolderHandle() {
    if (fd >= 0) ::close(fd);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  const int fd;
};

bool write_all(int fd, const std::string& contents) {
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes from done; EINTR retries, other
  // errors return false.
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, const std::string& contents) {
  const std::string base = path.filename().string();
  // A path such as "/tmp/" or ".." names no file, so no temporary name can be built from it.
  if (base.empty() || base == "." || base == "..") {
    return Error(Code::write_failed, "cannot write the file: the path names no file");
  }
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // Every later step uses this one descriptor with *at calls, so the temporary file and the rename
  // share a folder.
  const FolderHandle folder_handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int dir = folder_handle.fd;
  if (dir < 0) return failed("cannot open its folder");

  std::string temp;
  const int fd = create_temp(dir, base, temp);
  if (fd < 0) return failed("cannot create a temporary file");
  // The file is flushed before the rename, so the target never names unflushed contents; && skips
  // fsync after a failed write.
  const bool written = write_all(fd, contents) && ::fsync(fd) == 0;
  std::optional<Error> error;
  if (!written) error = failed("cannot write the temporary file");
  // A close failure is recorded only when writing succeeded, so the first error and its errno
  // message stay.
  if (::close(fd) != 0 && written) error = failed("cannot write the temporary file");
  // The rename replaces whatever is at the path (a symlink included) and follows nothing.
  if (!error && ::renameat(dir, temp.c_str(), dir, base.c_str()) != 0) error = failed("cannot rename");
  if (error) {
    ::unlinkat(dir, temp.c_str(), 0);
    return std::move(*error);
  }
  // Flushing the folder makes the rename durable; on failure the new file is already in place, yet
  // an error is returned.
  if (::fsync(dir) != 0) return failed("cannot flush its folder");
  return {};
}

Error path_not_granted() {
  return Error(Code::path_not_granted, "refused: the path was not chosen in the save dialog");
}

void SaveFileService::register_commands(Router& router) {
  router.add_granted("dialog.save", [this](const Caller&, const Json& args, ReplyFn reply) {
    save(args, std::move(reply));
  });
  router.add_granted("fs.write_text_file", [this](const Caller&, const Json& args, ReplyFn reply) {
    write_text_file(args, std::move(reply));
  });
  router.add_granted("print.pdf", [this](const Caller&, const Json& args, ReplyFn reply) {
    print_pdf(args, std::move(reply));
  });
  // Takes no arguments and no grant, and replies with the dialog's status once it is closed.
  router.add_granted("print.dialog", [this](const Caller&, const Json&, ReplyFn reply) {
    desktop_.print_dialog([reply](Status status) { reply(Reply::of(status)); });
  });
}

void SaveFileService::save(const Json& args, ReplyFn reply) {
  SaveDialogOptions options;
  Json o = args.contains("options") ? args["options"] : Json::object();
  if (o.is_null()) o = Json::object();
  if (!o.is_object()) {
    reply(Reply::failure(Code::bad_arguments, "invalid args: \"options\" must be an object"));
    return;
  }
  if (auto t = o.find("title"); t != o.end() && t->is_string()) options.title = *t;
  if (auto d = o.find("defaultPath"); d != o.end() && d->is_string()) {
    // Only a suggested file name: the page does not choose the folder.
    options.default_name = std::filesystem::path(d->get<std::string>()).filename().string();
  }
  if (auto f = o.find("filters"); f != o.end() && !f->is_null()) {
    if (!f->is_array()) {
      reply(Reply::failure(Code::bad_arguments, "invalid args: \"filters\" must be a list"));
      return;
    }
    for (const auto& filter : *f) {
      if (!filter.is_object() || !filter.value("name", Json()).is_string() ||
          !filter.value("extensions", Json()).is_array()) {
        reply(Reply::failure(Code::bad_arguments,
                             "invalid args: a filter needs a name and a list of extensions"));
        return;
      }
      FileFilter ff{filter["name"].get<std::string>(), {}};
      for (const auto& e : filter["extensions"]) {
        if (!e.is_string()) {
          reply(Reply::failure(Code::bad_arguments, "invalid args: extensions must be texts"));
          return;
        }
        ff.extensions.push_back(e.get<std::string>());
      }
      options.filters.push_back(std::move(ff));
    }
  }
  desktop_.save_dialog(options, [this, reply](std::optional<std::string> path) {
    {
      std::lock_guard lock(mutex_);
      // Every dialog result replaces the grant: a cancel clears one left from an earlier choice.
      granted_path_ = path;
    }
    reply(path ? Reply::success(*path) : Reply::success(nullptr));
  });
}

bool SaveFileService::take_grant(const std::string& path) {
  std::lock_guard lock(mutex_);
  // The match is on exact text, so "/a/./b" does not match "/a/b"; a mismatch leaves the grant in
  // place.
  if (!granted_path_ || *granted_path_ != path) return false;
  // Used once: a second write to the same path needs the dialog again.
  granted_path_.reset();
  return true;
}

void SaveFileService::write_text_file(const Json& args, ReplyFn reply) {
  auto path = string_arg(args, "path");
  auto contents = string_arg(args, "contents");
  if (!path || !contents) {
    reply(Reply::failure(Code::bad_arguments, "invalid args: \"path\" and \"contents\" must be texts"));
    return;
  }
  // The grant is spent before writing, so a write that then fails also needs a new dialog.
  if (!take_grant(*path)) {
    reply(Reply::failure(path_not_granted()));
    return;
  }
  reply(Reply::of(write_file_atomically(*path, *contents)));
}

}  // namespace stillwren
