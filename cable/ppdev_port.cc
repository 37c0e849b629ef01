#include "cable/ppdev_port.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace t726 {

namespace {

// The kernel's USB printer class devices (/dev/usb/lpN) have this major.
constexpr unsigned kUsbPrinterMajor = 180;

bool IsUsbPrinter(const std::string& device) {
  struct stat st {};
  return stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kUsbPrinterMajor;
}

}  // namespace

std::string PpdevFailureMessage(const std::string& device, PpdevStep step, int error, bool usb_printer) {
  // Not the chip's doing: the lines read after this mean nothing, so it
  // must not come out as data-out held low.
  if (step == PpdevStep::kAccess)
    return device + " lost (" + std::strerror(error) + "): reconnect it, run t726prog check";
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      if (step == PpdevStep::kOpen)
        return "No " + device + ": load the ppdev module (sudo modprobe ppdev)";
      // The kernel answers an exclusive claim with ENXIO both when another
      // driver or program has the port registered and when the device node
      // has no port behind it: the message names both.
      if (error == ENXIO)
        return "busy or no port behind " + device + ": sudo rmmod lp, or enable the port in BIOS";
      break;
    case EBUSY:
      return device + " is busy: lp holds it (sudo rmmod lp) or another program uses it";
    case EACCES:
    case EPERM:
      return "No access to " + device + ": join group lp (sudo adduser $USER lp), log in again";
    case ENOTTY:
    case EINVAL:
      if (usb_printer) return device + ": not a parallel port; USB printer adapters cannot drive the lines";
      return device + ": not a parallel port";
    default:
      break;
  }
  return device + ": " + std::strerror(error);
}

std::unique_ptr<PpdevPort> PpdevPort::Open(const std::string& device, std::string* reason) {
  int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (reason) *reason = PpdevFailureMessage(device, PpdevStep::kOpen, errno);
    return nullptr;
  }
  // Exclusive: the lines must not change under us between two pulses, so
  // no other driver (lp) may share the port while we hold it.
  if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
    int error = errno;
    close(fd);
    if (reason) *reason = PpdevFailureMessage(device, PpdevStep::kClaim, error, IsUsbPrinter(device));
    return nullptr;
  }
  return std::unique_ptr<PpdevPort>(new PpdevPort(fd, device));
}

PpdevPort::~PpdevPort() {
  ioctl(fd_, PPRELEASE);
  close(fd_);
}

// The registers go through unchanged: ppdev writes the control byte as
// given, so the inverted strobe pin keeps its meaning.
void PpdevPort::Check(int result) {
  if (result != 0 && lost_.empty()) lost_ = PpdevFailureMessage(device_, PpdevStep::kAccess, errno);
}

void PpdevPort::write_data(uint8_t value) {
  unsigned char byte = value;
  Check(ioctl(fd_, PPWDATA, &byte));
}

void PpdevPort::write_control(uint8_t value) {
  unsigned char byte = value;
  Check(ioctl(fd_, PPWCONTROL, &byte));
}

uint8_t PpdevPort::read_status() {
  unsigned char byte = 0;
  Check(ioctl(fd_, PPRSTATUS, &byte));
  return byte;
}

}  // namespace t726
