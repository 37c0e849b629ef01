#include "platform/exclusive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace t726 {

bool ExclusiveLock::Take(int fd, std::unique_ptr<ExclusiveLock>* lock) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lock->reset(new ExclusiveLock(fd));
    return true;
  }
  const int error = errno;
  ::close(fd);
  return error != EWOULDBLOCK;
}

std::unique_ptr<ExclusiveLock> ExclusiveLock::ForDirectory(const std::string& path) {
  // The directory, not a file in it: a directory that takes no new files
  // can still be locked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::unique_ptr<ExclusiveLock> lock;
  if (fd >= 0 && !Take(fd, &lock)) return nullptr;
  if (!lock) lock.reset(new ExclusiveLock(-1));
  return lock;
}

std::unique_ptr<ExclusiveLock> ExclusiveLock::ForLockFile(const std::string& name) {
  for (const char* dir : {"/run/lock", "/var/lock", "/tmp"}) {
    const std::string path = std::string(dir) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) continue;
    std::unique_ptr<ExclusiveLock> lock;
    if (!Take(fd, &lock)) return nullptr;
    if (lock) return lock;
  }
  return std::unique_ptr<ExclusiveLock>(new ExclusiveLock(-1));
}

ExclusiveLock::~ExclusiveLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace t726
