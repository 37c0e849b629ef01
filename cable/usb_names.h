// How a USB device is named to the technician: its device node, the
// d:BUS/DEV that --cable takes for it, and every form of DEVICE a USB
// cable takes (the same for every board).
#pragma once

#include <string>

struct libusb_device;

namespace t726 {

// "/dev/bus/usb/001/005"
std::string UsbDeviceNode(libusb_device* dev);
// "d:001/005", as lsusb prints Bus and Device.
std::string UsbBusDev(libusb_device* dev);

// Which board a --cable DEVICE names.
struct UsbDeviceName {
  enum Kind {
    kFirst,       // "": the first board of the cable's kind
    kBusAddress,  // "d:BUS/DEV", as lsusb prints them
    kNumber,      // "2": the cable's boards counted from 1 in the order of bus and address
    kIds,         // "i:VID:PID" or "i:VID:PID:INDEX" (INDEX from 0, in the same order)
    kSerial,      // "s:VID:PID:SERIAL", the serial string lsusb -v shows
  } kind = kFirst;
  unsigned bus = 0, address = 0, number = 0, vendor = 0, product = 0, index = 0;
  std::string serial;
};

// False when `device` is in none of the forms.
bool ParseUsbDeviceName(const std::string& device, UsbDeviceName* name);

// The forms, for the message that refuses one.
inline constexpr const char* kUsbDeviceForms =
    "d:BUS/DEV, the board's number (1 for the first, 2 for the second), i:VID:PID[:INDEX] or s:VID:PID:SERIAL";

}  // namespace t726
