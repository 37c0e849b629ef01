#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace t726 {

std::unique_ptr<DirectoryLock> DirectoryLock::Acquire(const std::string& path) {
  // The directory, not a file in it: a directory that takes no new files
  // can still be locked.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unique_ptr<DirectoryLock>(new DirectoryLock(-1));
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<DirectoryLock>(new DirectoryLock(fd));
  int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return nullptr;
  return std::unique_ptr<DirectoryLock>(new DirectoryLock(-1));
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace t726
