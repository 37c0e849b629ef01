#include "cable/usb_names.h"

#include <libusb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace t726 {

namespace {

// Numbers as lsusb and libftdi print them: bus and device in decimal
// (leading zeros and all), ids in C notation (0x0403 or 1027).
bool ParseNumber(const char*& p, unsigned* value, int base) {
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(p, &end, base);
  if (end == p || errno != 0 || v > 0xFFFFFFFFul) return false;
  *value = unsigned(v);
  p = end;
  return true;
}

bool ParseId(const char*& p, unsigned* value) { return ParseNumber(p, value, 0) && *value <= 0xFFFF; }

}  // namespace

std::string UsbDeviceNode(libusb_device* dev) {
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(dev),
                libusb_get_device_address(dev));
  return node;
}

std::string UsbBusDev(libusb_device* dev) {
  char text[16];
  std::snprintf(text, sizeof text, "d:%03u/%03u", libusb_get_bus_number(dev), libusb_get_device_address(dev));
  return text;
}

bool ParseUsbDeviceName(const std::string& device, UsbDeviceName* name) {
  *name = UsbDeviceName{};
  if (device.empty()) return true;
  const char* p = device.c_str();
  if (device[0] >= '0' && device[0] <= '9') {
    name->kind = UsbDeviceName::kNumber;
    return ParseNumber(p, &name->number, 10) && *p == '\0' && name->number >= 1;
  }
  if (device.size() < 2 || device[1] != ':') return false;
  p += 2;
  switch (device[0]) {
    case 'd':
      name->kind = UsbDeviceName::kBusAddress;
      return ParseNumber(p, &name->bus, 10) && *p++ == '/' && ParseNumber(p, &name->address, 10) && *p == '\0';
    case 'i':
      name->kind = UsbDeviceName::kIds;
      if (!ParseId(p, &name->vendor) || *p++ != ':' || !ParseId(p, &name->product)) return false;
      if (*p == '\0') return true;
      return *p++ == ':' && ParseNumber(p, &name->index, 0) && *p == '\0';
    case 's':
      name->kind = UsbDeviceName::kSerial;
      if (!ParseId(p, &name->vendor) || *p++ != ':' || !ParseId(p, &name->product) || *p++ != ':') return false;
      name->serial = p;
      return !name->serial.empty();
    default:
      return false;
  }
}

}  // namespace t726
