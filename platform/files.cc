#include "platform/files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t726 {

std::string DiskFiles::path(const std::string& name) const {
  if (dir_.empty() || dir_ == ".") return name;
  return dir_ + "/" + name;
}

std::optional<std::string> DiskFiles::read(const std::string& name, std::string* error) {
  // Without blocking: a FIFO or a device in place of a file would otherwise
  // hold the program in open() or read() for good.
  int fd = ::open(path(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = kNotARegularFile;
    ::close(fd);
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
    // reading a huge file into memory.
    if (out.size() > (1u << 20)) {
      if (error) *error = "file too large";
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return out;
}

namespace {

// Follows symbolic links to the file they end at (which need not exist), so
// a write replaces the link's target and keeps the link.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || size_t(n) >= target.size()) return path;
    target.resize(size_t(n));
    if (target.front() != '/') {
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return path;
}

bool WriteAll(int fd, const std::string& content, int* err) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Where no new file can be made beside the target (a directory the user may
// write files in but not create them, an immutable one), the existing file
// is overwritten in place: not atomic, but the only write there is. False,
// and the first reason kept, when that cannot be done either.
bool WriteInPlace(const std::string& target, const std::string& content) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  int err = 0;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, content, &err) &&
            ::ftruncate(fd, off_t(content.size())) == 0 && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

int DiskFiles::make_temporary(std::string& tmpl) { return ::mkstemp(tmpl.data()); }

FileResult DiskFiles::write(const std::string& name, const std::string& content) {
  // Write a temporary file beside the target, flush it, then rename it over
  // the target: a full disk or a crash leaves the old file, never half a new one.
  std::string target = FollowLinks(path(name));
  std::string tmp = target + kTemporarySuffix;
  int fd = make_temporary(tmp);
  auto cannot_create = [&](int err) {
    if ((err == EACCES || err == EPERM) && WriteInPlace(target, content)) return FileResult{};
    return FileResult{false, std::strerror(err)};
  };
  if (fd < 0) return cannot_create(errno);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return FileResult{false, std::strerror(err)};
  };
  int err = 0;
  if (!WriteAll(fd, content, &err)) return fail(err);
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
    err = errno;
    ::unlink(tmp.c_str());
    return {false, std::strerror(err)};
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    // An append-only directory lets a file be made but not renamed.
    err = errno;
    ::unlink(tmp.c_str());
    return cannot_create(err);
  }
  return {};
}

void DiskFiles::remove_stale_temporaries(const std::vector<std::string>& names) {
  const std::string suffix = kTemporarySuffix;
  const size_t random = suffix.size() - suffix.find('X');
  const std::string marker = suffix.substr(0, suffix.size() - random);  // ".tmp"
  DIR* d = ::opendir(dir_.empty() ? "." : dir_.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    for (const std::string& name : names) {
      const std::string head = name + marker;
      if (entry.size() != head.size() + random || entry.compare(0, head.size(), head) != 0) continue;
      bool letters = true;
      for (size_t i = head.size(); i < entry.size(); ++i) letters = letters && std::isalnum(uint8_t(entry[i]));
      struct stat st {};
      if (letters && ::lstat(path(entry).c_str(), &st) == 0 && S_ISREG(st.st_mode)) stale.push_back(entry);
    }
  }
  ::closedir(d);
  for (const std::string& entry : stale) ::unlink(path(entry).c_str());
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
  directories.insert(name);
  return {};
}

FileResult MemoryFiles::write(const std::string& name, const std::string& content) {
  if (auto u = unwritable.find(name); u != unwritable.end()) return {false, u->second};
  files[name] = content;
  ++writes;
  return {};
}

}  // namespace t726
