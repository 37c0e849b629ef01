#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t726 {

std::string DiskFiles::path(const std::string& name) const {
  if (dir_.empty() || dir_ == ".") return name;
  return dir_ + "/" + name;
}

std::optional<std::string> DiskFiles::read(const std::string& name, std::string* error) {
  int fd = ::open(path(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Image files are about 1 KB; refuse anything absurd rather than
    // reading a device or a huge file into memory.
    if (out.size() > (1u << 20)) {
      if (error) *error = "file too large";
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return out;
}

FileResult DiskFiles::write(const std::string& name, const std::string& content) {
  // Write a temporary file beside the target, flush it, then rename it over
  // the target: a full disk or a crash leaves the old file, never half a new one.
  std::string target = path(name);
  std::string tmp = target + ".tmpXXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return {false, std::strerror(errno)};
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return FileResult{false, std::strerror(err)};
  };
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file private; give it the mode the old file had, or
  // what a plain create would under the user's umask.
  struct stat old {};
  mode_t mode;
  if (::stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return {false, std::strerror(err)};
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return {false, std::strerror(err)};
  }
  return {};
}

bool DiskFiles::exists(const std::string& name) { return ::access(path(name).c_str(), F_OK) == 0; }

FileResult DiskFiles::remove(const std::string& name) {
  if (::unlink(path(name).c_str()) != 0 && errno != ENOENT) return {false, std::strerror(errno)};
  return {};
}

FileResult DiskFiles::make_directory(const std::string& name) {
  if (::mkdir(path(name).c_str(), 0777) != 0 && errno != EEXIST) return {false, std::strerror(errno)};
  return {};
}

std::optional<std::string> MemoryFiles::read(const std::string& name, std::string* error) {
  if (auto u = unreadable.find(name); u != unreadable.end()) {
    if (error) *error = u->second;
    return std::nullopt;
  }
  auto it = files.find(name);
  if (it == files.end()) {
    if (error) *error = "No such file or directory";
    return std::nullopt;
  }
  return it->second;
}

FileResult MemoryFiles::remove(const std::string& name) {
  if (auto u = unwritable.find(name); u != unwritable.end()) return {false, u->second};
  files.erase(name);
  return {};
}

FileResult MemoryFiles::make_directory(const std::string& name) {
  if (auto u = unwritable.find(name); u != unwritable.end()) return {false, u->second};
  directories[name] = true;
  return {};
}

FileResult MemoryFiles::write(const std::string& name, const std::string& content) {
  if (auto u = unwritable.find(name); u != unwritable.end()) return {false, u->second};
  files[name] = content;
  ++writes;
  return {};
}

}  // namespace t726
