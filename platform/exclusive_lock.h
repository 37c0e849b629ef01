// Keeps a second program away for the whole run: an exclusive advisory lock
// held open. On a working directory, because two editors on one directory
// would replace each other's image files; on a file named after a port,
// because two programs clocking the same cable would interleave their bits
// and corrupt the pager.
#pragma once

#include <memory>
#include <string>

namespace t726 {

class ExclusiveLock {
 public:
  // Locks the directory `path`. Null when another program holds it. Where
  // the directory cannot be opened or locked at all (a file system without
  // locks), an empty lock rather than a refusal.
  static std::unique_ptr<ExclusiveLock> ForDirectory(const std::string& path);
  // Locks `name` (a plain file name) in the system's lock directory. Null
  // when another program holds it. Where no lock file can be made at all,
  // an empty lock rather than refuse the port.
  static std::unique_ptr<ExclusiveLock> ForLockFile(const std::string& name);
  ~ExclusiveLock();

  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  explicit ExclusiveLock(int fd) : fd_(fd) {}
  // Takes the lock on `fd`; false only when another program holds it.
  // Either way `fd` is this lock's or closed.
  static bool Take(int fd, std::unique_ptr<ExclusiveLock>* lock);
  int fd_;
};

}  // namespace t726
