#include "platform/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace t726 {

std::unique_ptr<PortLock> PortLock::Acquire(const std::string& name) {
  for (const char* dir : {"/run/lock", "/var/lock", "/tmp"}) {
    std::string path = std::string(dir) + "/" + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<PortLock>(new PortLock(fd));
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
  }
  return std::unique_ptr<PortLock>(new PortLock(-1));
}

PortLock::~PortLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace t726
