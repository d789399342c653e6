#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>

#include "services/services.h"

namespace stillwren {
namespace {

std::optional<std::string> string_arg(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

namespace {

std::string failed(const char* what) { return std::string("cannot write the file: ") + what + ": " + std::strerror(errno); }

// A fresh name beside the target; never one that exists, so nothing planted there is followed.
int create_temp(int dir, const std::string& base, std::string& name) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    name = "." + base + "." + suffix + ".stillwren-part";
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, const std::string& contents) {
  std::size_t done = 0;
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

std::string write_file_atomically(const std::filesystem::path& path, const std::string& contents) {
  const std::string base = path.filename().string();
  if (base.empty() || base == "." || base == "..") return "cannot write the file: the path names no file";
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failed("cannot open its folder");

  std::string temp;
  std::string error;
  int fd = create_temp(dir, base, temp);
  if (fd < 0) {
    error = failed("cannot create a temporary file");
  } else {
    bool ok = write_all(fd, contents) && ::fsync(fd) == 0;
    if (!ok) error = failed("cannot write the temporary file");
    if (::close(fd) != 0 && ok) error = failed("cannot write the temporary file");
    // The rename replaces whatever is at the path (a symlink included) and follows nothing.
    if (error.empty() && ::renameat(dir, temp.c_str(), dir, base.c_str()) != 0) error = failed("cannot rename");
    if (!error.empty()) {
      ::unlinkat(dir, temp.c_str(), 0);
    } else if (::fsync(dir) != 0) {
      error = failed("cannot flush its folder");
    }
  }
  ::close(dir);
  return error;
}

void SaveFileService::register_commands(Router& router) {
  router.add_granted("dialog.save", [this](const Caller&, const Json& args, ReplyFn reply) {
    save(args, std::move(reply));
  });
  router.add_granted("fs.write_text_file", [this](const Caller&, const Json& args, ReplyFn reply) {
    write_text_file(args, std::move(reply));
  });
}

void SaveFileService::save(const Json& args, ReplyFn reply) {
  SaveDialogOptions options;
  Json o = args.contains("options") ? args["options"] : Json::object();
  if (o.is_null()) o = Json::object();
  if (!o.is_object()) {
    reply(Reply::failure("invalid args: \"options\" must be an object"));
    return;
  }
  if (auto t = o.find("title"); t != o.end() && t->is_string()) options.title = *t;
  if (auto d = o.find("defaultPath"); d != o.end() && d->is_string()) {
    // Only a suggested file name: the page does not choose the folder.
    options.default_name = std::filesystem::path(d->get<std::string>()).filename().string();
  }
  if (auto f = o.find("filters"); f != o.end() && !f->is_null()) {
    if (!f->is_array()) {
      reply(Reply::failure("invalid args: \"filters\" must be a list"));
      return;
    }
    for (const auto& filter : *f) {
      if (!filter.is_object() || !filter.value("name", Json()).is_string() ||
          !filter.value("extensions", Json()).is_array()) {
        reply(Reply::failure("invalid args: a filter needs a name and a list of extensions"));
        return;
      }
      FileFilter ff{filter["name"].get<std::string>(), {}};
      for (const auto& e : filter["extensions"]) {
        if (!e.is_string()) {
          reply(Reply::failure("invalid args: extensions must be texts"));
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
      granted_path_ = path;
    }
    reply(path ? Reply::success(*path) : Reply::success(nullptr));
  });
}

bool SaveFileService::take_grant(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!granted_path_ || *granted_path_ != path) return false;
  granted_path_.reset();
  return true;
}

void SaveFileService::write_text_file(const Json& args, ReplyFn reply) {
  auto path = string_arg(args, "path");
  auto contents = string_arg(args, "contents");
  if (!path || !contents) {
    reply(Reply::failure("invalid args: \"path\" and \"contents\" must be texts"));
    return;
  }
  if (!take_grant(*path)) {
    reply(Reply::failure("refused: the path was not chosen in the save dialog"));
    return;
  }
  auto error = write_file_atomically(*path, *contents);
  reply(error.empty() ? Reply::success() : Reply::failure(error));
}

}  // namespace stillwren
