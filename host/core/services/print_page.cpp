// The page printed to a PDF file at the path the save dialog granted. WebKit writes the file
// itself; it writes a fresh file beside the target, which replaces the target only when complete.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/services.h"

namespace stillwren {

namespace {

Error failed(const std::string& what) {
  return Error(Code::write_failed, "cannot write the PDF file: " + what + ": " + std::strerror(errno));
}

}  // namespace

Result<std::filesystem::path> reserve_beside(const std::filesystem::path& target) {
  const std::string base = target.filename().string();
  if (base.empty() || base == "." || base == "..") {
    return Error(Code::write_failed, "cannot write the PDF file: the path names no file");
  }
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // mkstemp's name is fresh and never followed: nothing planted there is written through.
  std::string pattern = (folder / ("." + base + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return failed("cannot create a temporary file");
  ::close(fd);
  return std::filesystem::path(pattern);
}

Status finish_beside(const std::filesystem::path& temp, const std::filesystem::path& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    Error error = failed("cannot rename");
    ::unlink(temp.c_str());
    return error;
  }
  return {};
}

void SaveFileService::print_pdf(const Json& args, ReplyFn reply) {
  auto it = args.find("path");
  if (it == args.end() || !it->is_string()) {
    reply(Reply::failure(Code::bad_arguments, "invalid args: \"path\" must be a text"));
    return;
  }
  const std::filesystem::path target = it->get<std::string>();
  if (!take_grant(target.string())) {
    reply(Reply::failure(path_not_granted()));
    return;
  }
  auto temp = reserve_beside(target);
  if (!temp) {
    reply(Reply::failure(std::move(temp).error()));
    return;
  }
  desktop_.print_to_pdf(temp->string(), [reply, temp = *temp, target](Status printed) {
    if (!printed) {
      ::unlink(temp.c_str());
      reply(Reply::of(printed));
      return;
    }
    reply(Reply::of(finish_beside(temp, target)));
  });
}

}  // namespace stillwren
