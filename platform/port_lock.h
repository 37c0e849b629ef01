// Keeps a second program off a port: an exclusive advisory lock on a file
// named after the port, held for the whole run. Two programs clocking the
// same cable would interleave their bits and corrupt the pager.
#pragma once

#include <memory>
#include <string>

namespace t726 {

class PortLock {
 public:
  // Locks `name` (a plain file name) in the system's lock directory. Returns
  // null when another program holds it. Where no lock file can be made at
  // all, it returns an empty lock rather than refuse the port.
  static std::unique_ptr<PortLock> Acquire(const std::string& name);
  ~PortLock();

  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

 private:
  explicit PortLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace t726
