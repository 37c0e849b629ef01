#include "platform/files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t726 {

std::string AbsolutePath(const std::string& path, const std::string& start_dir) {
  if (path.empty() || path[0] == '/') return path;
  if (start_dir.empty() || start_dir.back() == '/') return start_dir + path;
  return start_dir + "/" + path;
}

std::string DiskFiles::path(const std::string& name) const {
  if (dir_.empty() || dir_ == "." || name.rfind('/', 0) == 0) return name;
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

// The directory a path's entry lives in.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why nothing may be written at `path` (itself, not what a link there
// points to), or null when it is free or a regular file.
const char* InTheWay(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return nullptr;
  if (S_ISLNK(st.st_mode)) return kSymbolicLink;
  return S_ISREG(st.st_mode) ? nullptr : kNotARegularFile;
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

}  // namespace

int DiskFiles::make_temporary(std::string& tmpl) { return ::mkstemp(tmpl.data()); }

// A file's data and what reading it back needs (its size), without the
// times a full fsync would also wait for; a directory's entries whole.
int DiskFiles::sync(int fd, const std::string&) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return ::fsync(fd);
  return ::fdatasync(fd);
}

// A directory's entries on disk: what a rename or a mkdir in it made
// survives a power cut only once the directory itself is synced.
int DiskFiles::sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = sync(fd, dir) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

// Where no new file can be made beside the target (a directory the user may
// write files in but not create them, an immutable one), the existing file
// is overwritten in place: not atomic, but the only write there is. False
// when that cannot be done either (the first reason is kept).
bool DiskFiles::write_in_place(const std::string& target, const std::string& content) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  int err = 0;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, content, &err) &&
            ::ftruncate(fd, off_t(content.size())) == 0 && sync(fd, target) == 0;
  return ::close(fd) == 0 && ok;
}

FileResult DiskFiles::write(const std::string& name, const std::string& content, Links links) {
  // Write a temporary file beside the target, flush it, then rename it over
  // the target and sync the directory: a full disk or a crash leaves the
  // old file, never half a new one, and ok means the new one is on disk.
  const std::string target = links == Links::kFollow ? FollowLinks(path(name)) : path(name);
  if (const char* why = InTheWay(target)) return {false, why};
  std::string tmp = target + kTemporarySuffix;
  int fd = make_temporary(tmp);
  auto cannot_create = [&](int err) {
    if ((err == EACCES || err == EPERM) && write_in_place(target, content)) return FileResult{};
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
  if (::lstat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (sync(fd, target) != 0) return fail(errno);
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
  if (int e = sync_directory(DirectoryOf(target)); e != 0) return {false, std::strerror(e)};
  return {};
}

FileResult DiskFiles::append(const std::string& name, const std::string& text, const std::string& header) {
  // O_NOFOLLOW: a link in the log's place is refused, not written through;
  // O_NONBLOCK: a FIFO there does not hold the program in open().
  const std::string file = path(name);
  // Read as well: the last byte says whether the file ends a line.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) {
    if (errno == ELOOP) return {false, kSymbolicLink};
    if (errno == ENXIO) return {false, kNotARegularFile};  // a FIFO that nobody reads
    return {false, std::strerror(errno)};
  }
  struct stat st {};
  auto done = [&](int err) {
    ::close(fd);  // also drops the lock
    return err == 0 ? FileResult{} : FileResult{false, std::strerror(err)};
  };
  if (::fstat(fd, &st) != 0) return done(errno);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return {false, kNotARegularFile};
  }
  // Another program appending to the same file waits here; the size and
  // the last byte are looked at only once the file is ours.
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return done(errno);
  if (::fstat(fd, &st) != 0) return done(errno);
  const off_t end = st.st_size;
  std::string out;
  if (end == 0) {
    out = header;
  } else {
    // A row an older version left cut short keeps its own line.
    char last = '\n';
    if (::pread(fd, &last, 1, end - 1) == 1 && last != '\n') out = "\n";
  }
  out += text;
  // Into the file's unused end, under the lock: a write or a sync that
  // fails is cut back off, so the file holds the whole text or none of it
  // (a full disk leaves no partial row, a failed sync no row said "not
  // logged").
  int err = 0;
  for (size_t put = 0; put < out.size() && err == 0;) {
    const ssize_t n = ::pwrite(fd, out.data() + put, out.size() - put, end + off_t(put));
    if (n > 0) put += size_t(n);
    else if (n == 0) err = ENOSPC;
    else if (errno != EINTR) err = errno;
  }
  if (err == 0 && sync(fd, file) != 0) err = errno;
  // A new file's name is on disk too.
  if (err == 0 && end == 0) err = sync_directory(DirectoryOf(file));
  if (err != 0) {
    if (::ftruncate(fd, end) == 0) (void)::fdatasync(fd);
  }
  return done(err);
}

void DiskFiles::remove_stale_temporaries(const std::function<bool(const std::string& name)>& ours) {
  const std::string suffix = kTemporarySuffix;
  const size_t random = suffix.size() - suffix.find('X');
  const std::string marker = suffix.substr(0, suffix.size() - random);  // ".tmp"
  DIR* d = ::opendir(dir_.empty() ? "." : dir_.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.size() <= marker.size() + random) continue;
    const size_t head = entry.size() - random - marker.size();
    if (entry.compare(head, marker.size(), marker) != 0 || !ours(entry.substr(0, head))) continue;
    bool letters = true;
    for (size_t i = head + marker.size(); i < entry.size(); ++i) letters = letters && std::isalnum(uint8_t(entry[i]));
    struct stat st {};
    if (letters && ::lstat(path(entry).c_str(), &st) == 0 && S_ISREG(st.st_mode)) stale.push_back(entry);
  }
  ::closedir(d);
  for (const std::string& entry : stale) ::unlink(path(entry).c_str());
}

std::vector<std::string> DiskFiles::names(const std::string& sub) {
  std::vector<std::string> out;
  const std::string where = sub.empty() ? (dir_.empty() ? "." : dir_) : path(sub);
  DIR* d = ::opendir(where.c_str());
  if (d == nullptr) return out;
  const std::string prefix = sub.empty() ? "" : sub + "/";
  while (dirent* e = ::readdir(d)) {
    struct stat st {};
    if (::lstat(path(prefix + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

bool DiskFiles::exists(const std::string& name) { return ::access(path(name).c_str(), F_OK) == 0; }

FileResult DiskFiles::remove(const std::string& name) {
  if (::unlink(path(name).c_str()) != 0 && errno != ENOENT) return {false, std::strerror(errno)};
  return {};
}

FileResult DiskFiles::make_directory(const std::string& name) {
  const std::string dir = path(name);
  if (::mkdir(dir.c_str(), 0777) != 0) {
    if (errno != EEXIST) return {false, std::strerror(errno)};
    // Files put in a linked folder would land wherever the link points.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return {false, std::strerror(errno)};
    if (S_ISLNK(st.st_mode)) return {false, kSymbolicLink};
    if (!S_ISDIR(st.st_mode)) return {false, kNotADirectory};
    return {};
  }
  if (int e = sync_directory(DirectoryOf(dir)); e != 0) return {false, std::strerror(e)};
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

FileResult MemoryFiles::write(const std::string& name, const std::string& content, Links) {
  if (auto u = unwritable.find(name); u != unwritable.end()) return {false, u->second};
  files[name] = content;
  ++writes;
  return {};
}

FileResult MemoryFiles::append(const std::string& name, const std::string& text, const std::string& header) {
  if (auto u = unwritable.find(name); u != unwritable.end()) return {false, u->second};
  std::string& file = files[name];
  if (file.empty()) file = header;
  else if (file.back() != '\n') file += '\n';
  file += text;
  return {};
}

std::vector<std::string> MemoryFiles::names(const std::string& sub) {
  std::vector<std::string> out;
  const std::string prefix = sub.empty() ? "" : sub + "/";
  for (const auto& [name, content] : files)
    if (name.compare(0, prefix.size(), prefix) == 0 && name.find('/', prefix.size()) == std::string::npos)
      out.push_back(name.substr(prefix.size()));
  return out;
}

}  // namespace t726
