#include "cable/directio_port.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define T726_HAVE_PORT_IO 1
#endif

namespace t726 {

namespace {

// ioperm() reaches the first 0x400 port addresses; above that only iopl()
// opens the whole I/O space.
constexpr unsigned kIopermLimit = 0x400;
constexpr unsigned kRegisterCount = 3;

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

#ifdef T726_HAVE_PORT_IO

std::unique_ptr<DirectIoPort> DirectIoPort::Open(unsigned base, std::string* reason) {
  if (base == 0 || base > 0xFFFF - (kRegisterCount - 1)) {
    if (reason) *reason = "Port address " + Hex(base) + " is out of range (try --io 0x378)";
    return nullptr;
  }
  std::unique_ptr<ExclusiveLock> lock = ExclusiveLock::ForLockFile("t726prog-io-" + Hex(base) + ".lock");
  if (!lock) {
    if (reason) *reason = "Port " + Hex(base) + " is in use by another t726prog";
    return nullptr;
  }
  const int result = base + kRegisterCount <= kIopermLimit ? ioperm(base, kRegisterCount, 1)
                                                            : iopl(3);
  if (result != 0) {
    const int error = errno;
    if (reason) {
      if (error == EPERM && geteuid() != 0)
        *reason = "Direct port I/O at " + Hex(base) + " needs root (sudo), or use ppdev (--port)";
      else if (error == EPERM)
        *reason = "Direct port I/O at " + Hex(base) + " refused by the system; use ppdev (--port)";
      else if (error == ENOSYS)
        *reason = "This kernel offers no direct port I/O; use ppdev (--port)";
      else
        *reason = "Direct port I/O at " + Hex(base) + ": " + std::strerror(error);
    }
    return nullptr;
  }
  return std::unique_ptr<DirectIoPort>(new DirectIoPort(base, std::move(lock)));
}

DirectIoPort::~DirectIoPort() {
  if (base_ + kRegisterCount <= kIopermLimit)
    ioperm(base_, kRegisterCount, 0);
  else
    iopl(0);
}

// The address was checked to leave room for all three registers below 0x10000.
void DirectIoPort::write_data(uint8_t value) { outb(value, uint16_t(base_)); }
void DirectIoPort::write_control(uint8_t value) { outb(value, uint16_t(base_ + 2)); }
uint8_t DirectIoPort::read_status() { return inb(uint16_t(base_ + 1)); }

#else

std::unique_ptr<DirectIoPort> DirectIoPort::Open(unsigned base, std::string* reason) {
  if (reason)
    *reason = "Direct port I/O (--io " + Hex(base) + ") exists only on x86 PCs; use ppdev (--port)";
  return nullptr;
}

DirectIoPort::~DirectIoPort() = default;
void DirectIoPort::write_data(uint8_t) {}
void DirectIoPort::write_control(uint8_t) {}
uint8_t DirectIoPort::read_status() { return 0; }

#endif

}  // namespace t726
