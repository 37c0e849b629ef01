// Keeps a second program out of a working directory: an exclusive advisory
// lock on the directory itself, held for the whole run. Two editors on one
// directory would replace each other's image files.
#pragma once

#include <memory>
#include <string>

namespace t726 {

class DirectoryLock {
 public:
  // Locks the directory `path`. Null when another program holds it. Where
  // the directory cannot be opened or locked at all (a file system without
  // locks), an empty lock rather than a refusal.
  static std::unique_ptr<DirectoryLock> Acquire(const std::string& path);
  ~DirectoryLock();

  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  explicit DirectoryLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace t726
