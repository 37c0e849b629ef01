#include "cable/usb_board.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "cable/usb_names.h"

namespace t726 {

namespace {

std::string IdText(unsigned vendor, unsigned product) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
  return text;
}

// "0403:6001 (FT232R), 0403:6014 (FT232H) or 0403:6010 (FT2232H)"
std::string IdsText(std::span<const UsbId> ids) {
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += i + 1 == ids.size() ? " or " : ", ";
    text += IdText(ids[i].vendor, ids[i].product);
    if (ids[i].chip) text += std::string(" (") + ids[i].chip + ")";
  }
  return text;
}

bool SameId(const UsbId& id, const libusb_device_descriptor& desc) {
  return id.vendor != 0 && desc.idVendor == id.vendor && desc.idProduct == id.product;
}

struct Seen {
  libusb_device* dev;
  libusb_device_descriptor desc;
};

}  // namespace

std::string UdevAdvice() {
  return "install the udev rule 60-t726prog.rules (make install) and plug it in again, or join group plugdev "
         "(sudo adduser $USER plugdev), log in again";
}

std::string UsbBoard::Named() const {
  return device_.empty() ? std::string(kind_->name) : std::string(kind_->name) + " " + device_;
}

std::string UsbBoard::Find(libusb_device** found) {
  UsbDeviceName want;
  if (!ParseUsbDeviceName(device_, &want))
    return std::string(kind_->name) + " \"" + device_ + "\" not understood: use " + kUsbDeviceForms;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx_, &list);
  if (count < 0) return "cannot list the USB devices (" + std::string(libusb_strerror(int(count))) + ")";
  std::vector<Seen> all;
  for (ssize_t i = 0; i < count; ++i) {
    Seen seen{list[i], {}};
    if (libusb_get_device_descriptor(list[i], &seen.desc) == 0) all.push_back(seen);
  }
  // Numbered in a fixed order, so "2" names the same board every time.
  std::sort(all.begin(), all.end(), [](const Seen& a, const Seen& b) {
    return std::pair(libusb_get_bus_number(a.dev), libusb_get_device_address(a.dev)) <
           std::pair(libusb_get_bus_number(b.dev), libusb_get_device_address(b.dev));
  });
  auto of_kind = [&](const Seen& s) {
    return std::any_of(kind_->ids.begin(), kind_->ids.end(), [&](const UsbId& id) { return SameId(id, s.desc); });
  };
  std::vector<Seen> boards;
  std::copy_if(all.begin(), all.end(), std::back_inserter(boards), of_kind);
  std::string other_mode, stranger, denied;
  UsbOtherMode mode_seen{kind_->other_mode, kind_->other_mode_advice};
  for (const Seen& s : all) {
    if (!other_mode.empty()) break;
    if (SameId(kind_->other_mode, s.desc)) other_mode = UsbBusDev(s.dev);
    for (const UsbOtherMode& m : kind_->other_modes)
      if (other_mode.empty() && SameId(m.id, s.desc)) {
        other_mode = UsbBusDev(s.dev);
        mode_seen = m;
      }
  }

  libusb_device* match = nullptr;
  unsigned index = want.index;
  switch (want.kind) {
    case UsbDeviceName::kFirst:
      if (!boards.empty()) match = boards.front().dev;
      break;
    case UsbDeviceName::kNumber:
      if (want.number <= boards.size()) match = boards[want.number - 1].dev;
      break;
    case UsbDeviceName::kBusAddress:
      for (const Seen& s : all) {
        if (libusb_get_bus_number(s.dev) != want.bus || libusb_get_device_address(s.dev) != want.address) continue;
        if (of_kind(s)) match = s.dev;
        else stranger = IdText(s.desc.idVendor, s.desc.idProduct);
      }
      break;
    case UsbDeviceName::kIds:
      // The ids are the technician's: a board reprogrammed by its maker.
      for (const Seen& s : all)
        if (!match && s.desc.idVendor == want.vendor && s.desc.idProduct == want.product && index-- == 0)
          match = s.dev;
      break;
    case UsbDeviceName::kSerial:
      for (const Seen& s : all) {
        if (match || s.desc.idVendor != want.vendor || s.desc.idProduct != want.product) continue;
        libusb_device_handle* handle = nullptr;
        const int r = libusb_open(s.dev, &handle);
        if (r == LIBUSB_ERROR_ACCESS) denied = UsbDeviceNode(s.dev);
        if (r != 0) continue;
        unsigned char serial[256] = {};
        if (s.desc.iSerialNumber != 0 &&
            libusb_get_string_descriptor_ascii(handle, s.desc.iSerialNumber, serial, sizeof serial) > 0 &&
            want.serial == reinterpret_cast<const char*>(serial))
          match = s.dev;
        libusb_close(handle);
      }
      break;
  }
  if (match) *found = libusb_ref_device(match);
  const size_t found_boards = boards.size();
  libusb_free_device_list(list, 1);
  if (*found) return {};

  const std::string ids = IdsText(kind_->ids);
  const std::string mode =
      other_mode.empty() || !mode_seen.advice
          ? std::string()
          : "; the board at " + other_mode + " is " + IdText(mode_seen.id.vendor, mode_seen.id.product) + ", " +
                mode_seen.advice;
  if (!denied.empty()) return "No access to " + denied + " to read its serial number: " + UdevAdvice();
  switch (want.kind) {
    case UsbDeviceName::kFirst:
      return "No " + std::string(kind_->name) + " found: plug it in; lsusb should list " + ids + mode;
    case UsbDeviceName::kNumber:
      return "No " + std::string(kind_->name) + " number " + device_ + ": " + std::to_string(found_boards) +
             " plugged in (lsusb lists them as " + ids + ")" + mode;
    default:
      if (!stranger.empty())
        return "No " + std::string(kind_->name) + " at " + device_ + ": the device there is " + stranger +
               "; lsusb should list " + ids + " (i:VID:PID names a board with other ids)";
      return "No " + std::string(kind_->name) + " at " + device_ +
             ": is it plugged in? lsusb lists it (d:BUS/DEV from its Bus and Device numbers, "
             "s:VID:PID:SERIAL with the serial from lsusb -v)" + mode;
  }
}

// Opens and claims the board; the first thing that stands in the way is
// named in words a technician can act on.
std::string UsbBoard::Claim(libusb_device* dev) {
  node_ = UsbDeviceNode(dev);
  libusb_get_device_descriptor(dev, &descriptor_);
  if (kind_->not_driven)
    if (std::string why = kind_->not_driven(descriptor_); !why.empty()) return Named() + " " + why;
  int r = libusb_open(dev, &handle_);
  if (r != 0) handle_ = nullptr;
  if (r == LIBUSB_ERROR_ACCESS) return "No access to " + Placed() + ": " + UdevAdvice();
  if (r == LIBUSB_ERROR_NO_DEVICE) return Placed() + " was unplugged";
  if (r != 0) return Placed() + ": " + libusb_strerror(r);
  const int interface = kind_->interface;
  // Only the cable's own interface is taken from a kernel driver: a serial
  // port on another interface of the same board stays as it is.
  if (libusb_kernel_driver_active(handle_, interface) == 1) {
    r = libusb_detach_kernel_driver(handle_, interface);
    if (r == 0) {
      detached_ = true;
    } else if (r != LIBUSB_ERROR_NOT_FOUND) {
      const std::string why = libusb_strerror(r);
      if (const char* driver = kind_->kernel_driver)
        return Placed() + " is held by the kernel driver " + driver + ", which could not be detached (" + why +
               "): sudo rmmod " + driver + ", or run t726prog as root";
      return Placed() + " is held by a kernel driver, which could not be detached (" + why +
             "): lsusb -t names it (Driver=); unload it with sudo rmmod, or run t726prog as root";
    }
  }
  r = libusb_claim_interface(handle_, interface);
  if (r == LIBUSB_ERROR_BUSY) return Placed() + " is in use by another program: close it and try again";
  if (r == LIBUSB_ERROR_NO_DEVICE) return Placed() + " was unplugged";
  if (r != 0) return Placed() + ": " + libusb_strerror(r);
  claimed_ = true;
  return {};
}

std::string UsbBoard::Open() {
  Close();
  if (libusb_init(&ctx_) != 0) {
    ctx_ = nullptr;
    return "cannot start libusb (no USB support on this system?)";
  }
  libusb_device* dev = nullptr;
  std::string why = Find(&dev);
  if (why.empty()) {
    why = Claim(dev);
    libusb_unref_device(dev);
  }
  if (!why.empty()) Close(true);
  return why;
}

void UsbBoard::Close(bool give_driver_back) {
  if (handle_) {
    // On a board that is gone these fail at once, and nothing is lost.
    if (claimed_) libusb_release_interface(handle_, kind_->interface);
    if (detached_ && give_driver_back) libusb_attach_kernel_driver(handle_, kind_->interface);
    libusb_close(handle_);
  }
  handle_ = nullptr;
  claimed_ = detached_ = false;
  if (ctx_) libusb_exit(ctx_);
  ctx_ = nullptr;
}

int UsbBoard::HandleEvents(unsigned timeout_us) {
  timeval wait{time_t(timeout_us / 1'000'000), suseconds_t(timeout_us % 1'000'000)};
  const int r = libusb_handle_events_timeout_completed(ctx_, &wait, nullptr);
  return r == LIBUSB_ERROR_INTERRUPTED || r == LIBUSB_ERROR_TIMEOUT ? 0 : r;
}

}  // namespace t726
