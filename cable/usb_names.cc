#include "cable/usb_names.h"

#include <libusb.h>

#include <cstdio>

namespace t726 {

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

}  // namespace t726
