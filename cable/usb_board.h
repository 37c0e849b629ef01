// One USB board as every USB cable reaches it: finding the board a --cable
// DEVICE names (cable/usb_names.h), opening it, claiming the one interface
// the cable drives with a kernel driver detached from that interface for
// the while and given back after, and the words for each thing that stands
// in the way or takes the board away. A cable keeps only what it says on
// the wire (its schedule and its transport).
#pragma once

#include <libusb.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "cable/cable.h"

namespace t726 {

struct UsbId {
  uint16_t vendor = 0, product = 0;
  const char* chip = nullptr;  // named beside the id in messages, when there are several
};

// The same board in a mode the cable cannot drive, and what it is and what
// to do, said when no board is found but this one is there.
struct UsbOtherMode {
  UsbId id;
  const char* advice;
};

// A kind of board, one row per USB cable.
struct UsbBoardKind {
  const char* name;             // "FTDI cable", "CH341A board"
  std::span<const UsbId> ids;   // the products the cable drives, by their default ids
  // The one interface the cable claims; the board's others (a serial port
  // beside it) are left to whoever has them.
  int interface = 0;
  // The kernel driver that binds to the interface, named in the advice when
  // it cannot be detached; nullptr when it may be any.
  const char* kernel_driver = nullptr;
  // The same board in a mode the cable cannot drive, and what it is and
  // what to do ("a CH341 in serial mode: set its jumper ..."), said when no
  // board is found but this one is there.
  UsbId other_mode{};
  const char* other_mode_advice = nullptr;
  // Further modes of a board that has several.
  std::span<const UsbOtherMode> other_modes = {};
  // A detached driver gets its interface back when the cable closes. Not
  // for a serial driver on the pins the pager is wired to: whatever then
  // opens the new serial port (a modem manager probing it) would toggle
  // them. Always when the open is refused: nothing was driven.
  bool gives_driver_back = true;
  // Empty when the cable drives the board these descriptors describe;
  // otherwise why not, said before anything is claimed. Null: every board
  // of the ids.
  std::string (*not_driven)(const libusb_device_descriptor& descriptor) = nullptr;
};

// What a technician does about a device node only root may open.
std::string UdevAdvice();

class UsbBoard {
 public:
  UsbBoard(const UsbBoardKind& kind, std::string device) : kind_(&kind), device_(std::move(device)) {}
  ~UsbBoard() { Close(); }
  UsbBoard(const UsbBoard&) = delete;
  UsbBoard& operator=(const UsbBoard&) = delete;

  // Finds, opens and claims the board. Empty on success; otherwise why
  // not, in words a technician can act on, with nothing held.
  std::string Open();
  // Releases the interface, gives a detached kernel driver its interface
  // back (as the row says) and closes. The cable's own transfers must be
  // over by then.
  void Close() { Close(kind_->gives_driver_back); }
  bool is_open() const { return handle_ != nullptr; }
  libusb_context* context() const { return ctx_; }
  libusb_device_handle* handle() const { return handle_; }
  const libusb_device_descriptor& descriptor() const { return descriptor_; }
  const UsbBoardKind& kind() const { return *kind_; }

  // "CH341A board", or "CH341A board d:001/003" when the DEVICE was given.
  std::string Named() const;
  // "CH341A board (/dev/bus/usb/001/003)" once found.
  std::string Placed() const { return Named() + " (" + node_ + ")"; }
  // What the cable says when the board stops answering mid-command.
  std::string Lost(const std::string& what) const {
    return Named() + " was unplugged or stopped answering (" + what + ")";
  }
  // Waits at most timeout_us for the USB events of the cable's transfers.
  // 0, or libusb's error when the board is gone.
  int HandleEvents(unsigned timeout_us);

 private:
  std::string Find(libusb_device** found);
  std::string Claim(libusb_device* dev);
  void Close(bool give_driver_back);

  const UsbBoardKind* kind_;
  std::string device_;
  std::string node_;
  libusb_context* ctx_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  libusb_device_descriptor descriptor_{};
  bool detached_ = false;  // a kernel driver let go of the interface, to be given it back
  bool claimed_ = false;
};

// A USB cable once its Open() (empty, or why not) has opened its board;
// nullptr with the reason in *error, worded for the technician.
template <typename C>
std::unique_ptr<Cable> OpenedOrWhyNot(std::unique_ptr<C> cable, std::string* error) {
  if (std::string why = cable->Open(); !why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  return cable;
}

}  // namespace t726
