#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

std::string write_file_atomically(const std::filesystem::path& path, const std::string& contents) {
  auto temp = path;
  temp += ".stillwren-part";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::string("cannot write the file: ") + std::strerror(errno);
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string error = std::string("cannot write the file: ") + std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string error = std::string("cannot write the file: ") + std::strerror(errno);
    ::unlink(temp.c_str());
    return error;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::string error = std::string("cannot write the file: ") + std::strerror(errno);
    ::unlink(temp.c_str());
    return error;
  }
  return {};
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

void SaveFileService::write_text_file(const Json& args, ReplyFn reply) {
  auto path = string_arg(args, "path");
  auto contents = string_arg(args, "contents");
  if (!path || !contents) {
    reply(Reply::failure("invalid args: \"path\" and \"contents\" must be texts"));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (!granted_path_ || *granted_path_ != *path) {
      reply(Reply::failure("refused: the path was not chosen in the save dialog"));
      return;
    }
    granted_path_.reset();
  }
  auto error = write_file_atomically(*path, *contents);
  reply(error.empty() ? Reply::success() : Reply::failure(error));
}

}  // namespace stillwren
