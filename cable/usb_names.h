// How a USB device is named to the technician: its device node, and the
// d:BUS/DEV that --cable takes for it.
#pragma once

#include <string>

struct libusb_device;

namespace t726 {

// "/dev/bus/usb/001/005"
std::string UsbDeviceNode(libusb_device* dev);
// "d:001/005", as lsusb prints Bus and Device.
std::string UsbBusDev(libusb_device* dev);

}  // namespace t726
