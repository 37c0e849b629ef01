// What every emulated USB device of the tests shares: a device node on a
// umockdev bus with its descriptors, the usbfs calls a device answers the
// same way whatever it is (claim, release, a kernel driver to detach, URBs
// submitted, reaped and discarded), the faults a technician meets with any
// USB cable, and the virtual pager's chip on the device's pins with the
// timing of every level it sees. A device adds its own requests and what
// its bulk endpoints do.
//
// Programs reach the bus through libumockdev-preload (LD_PRELOAD) and the
// UMOCKDEV_DIR a testbed sets; a child process started meanwhile inherits
// both. One program at a time may use a device.
#pragma once

#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cable/cable.h"
#include "cable/pin_map.h"
#include "cable/virtual_pager.h"
#include "platform/clock.h"

namespace t726 {

struct UsbFaults {
  // Every USB call fails with ENODEV once this many bulk transfers went
  // through (the cable pulled mid-command); negative for never.
  int pulled_after_transfers = -1;
  // The same once the chip has taken this many chip selects, or finished
  // programming this many words, since the faults were set: a point in the
  // command itself, whatever rhythm of transfers the cable keeps.
  int pulled_after_selects = -1;
  int pulled_after_words_programmed = -1;
  // The IN transfer that carries the board's reply number N (from 0, since
  // the faults were set) comes back short: one sample short of what the
  // packet asked for (CH341A), or only the first of the two status bytes a
  // packet starts with (FT232R); negative for never.
  int short_in_reply = -1;
  // Another program holds the interface: claiming it fails with EBUSY.
  bool claimed_elsewhere = false;
  // A kernel driver is bound to the interface; detaching it fails when
  // detach_fails is set.
  bool kernel_driver = false;
  bool detach_fails = false;
  // The device node cannot be opened by the program (mode 000; a test that
  // runs as root drops its file-permission override to see it).
  bool no_access = false;
};

// True when this process runs with libumockdev-preload; a program that
// links the emulation starts itself again with it when not.
bool UnderUsbEmulation();

// An emulated USB bus with no device on it, for "no cable found".
class EmptyUsbBus {
 public:
  EmptyUsbBus();
  ~EmptyUsbBus();
  EmptyUsbBus(const EmptyUsbBus&) = delete;
  EmptyUsbBus& operator=(const EmptyUsbBus&) = delete;

 private:
  void* testbed_;
};

namespace usb_emulation {

uint64_t Now();
std::string Pad3(int n);

// The chip's time as the pager sees it: the moment of the step being played.
class ChipClock : public Clock {
 public:
  uint64_t ticks() override { return now_; }
  double ticks_per_second() const override { return 1e9; }
  void delay_ms(unsigned ms) override { now_ += uint64_t{ms} * 1000000u; }
  uint64_t now_ns() override { return now_; }
  void spin_until_ns(uint64_t deadline_ns) override {
    if (now_ < deadline_ns) now_ = deadline_ns;
  }
  void set(uint64_t ns) { now_ = ns; }

 private:
  uint64_t now_ = 0;
};

// The virtual pager's chip on a device's pins, and the shortest time each
// level it cares about was held while chip select was high.
struct WiredPager {
  WiredPager(const PinMap& pins, uint64_t programming_ns);
  // D0-D7 as line:: bits.
  uint8_t LinesOf(uint8_t levels) const;
  // The pins now show `levels`, at chip time t.
  void Put(uint8_t levels, uint64_t t);
  // Data-out as the chip reads it at time t.
  bool DataOut(uint64_t t);
  // A sample of data-out at time t, noting how long after the last change.
  void NoteSample(uint64_t t);
  // The chip moves data-out this long after what moved it (a rising clock
  // edge, chip select, the end of programming); 0 for at once.
  uint64_t data_out_delay_ns = 0;
  // Chip selects taken so far (rising edges with both access lines low).
  int selects = 0;

  PinMap pins;
  ChipClock clock;
  std::unique_ptr<VirtualPager> pager;
  uint8_t lines = line::kIdle;
  int first_lines = -1;  // line:: bits of the first levels put out, -1 before
  uint64_t clock_changed_ns = 0, data_in_changed_ns = 0, changed_ns = 0;
  uint64_t shortest_clock_half_ns = UINT64_MAX;
  uint64_t shortest_setup_ns = UINT64_MAX;   // data-in (or chip select) before a rising clock
  uint64_t shortest_sample_ns = UINT64_MAX;  // any line's change before a sample
  // The long holds: both access lines low before chip select first rose
  // (the pager's hand-over); chip select low after a programming cycle
  // started, before it rose again; and chip select high after that, until
  // it fell (the ready poll with the hold before it).
  uint64_t shortest_hand_over_ns = UINT64_MAX;
  uint64_t shortest_programming_wait_ns = UINT64_MAX;
  uint64_t shortest_ready_select_ns = UINT64_MAX;
  // Forgets every shortest time (not the state of the lines).
  void ResetShortest();

 private:
  // Notes data-out as the pager drives it at time t.
  void NoteDataOut(uint64_t t);
  // Data-out as the pager drove it, (since when, high), from the oldest
  // level a sample may still see.
  std::deque<std::pair<uint64_t, bool>> data_out_;
  uint64_t access_low_ns_ = 0;  // both access lines low since
  bool handed_over_ = true;     // chip select rose since they went low
  enum class AfterCycle { kNone, kWaiting, kSelected } after_cycle_ = AfterCycle::kNone;
  uint64_t after_cycle_ns_ = 0;
};

// What every emulated board saw, for the tests that hold every USB cable to
// the same manners.
struct BoardSeen {
  int opens = 0;              // clients that opened the device node
  bool claimed = false;       // the interface is claimed now
  bool driver_bound = false;  // a kernel driver has the interface now
  bool drove = false;         // anything was sent to the pins (since the counters were reset)
  bool stalled = false;       // a FIFO or the reply buffer overran
  bool output_on_data_out = false;  // the data-out pin was ever set to drive
  // The first levels the pins drove and the levels now, as line:: bits;
  // -1 before any.
  int first_lines = -1;
  int lines = -1;
  // The shortest levels the chip saw, as WiredPager keeps them.
  uint64_t shortest_clock_half_ns = UINT64_MAX;
  uint64_t shortest_setup_ns = UINT64_MAX;
  uint64_t shortest_sample_ns = UINT64_MAX;
  uint64_t shortest_hand_over_ns = UINT64_MAX;
  uint64_t shortest_programming_wait_ns = UINT64_MAX;
  uint64_t shortest_ready_select_ns = UINT64_MAX;
};

// A URB the client submitted: its usbdevfs_urb and buffer, resolved in the
// client's memory.
struct Urb {
  UMockdevIoctlData* urb = nullptr;
  UMockdevIoctlData* buffer = nullptr;
  size_t accepted = 0;  // OUT: bytes taken
  uint64_t due_ns = 0;  // when it completes
  usbdevfs_urb* get() const { return reinterpret_cast<usbdevfs_urb*>(urb->data); }
  void finish(int status, int length) {
    get()->status = status;
    get()->actual_length = length;
  }
  void release();
};

struct Identity {
  int bus = 1;
  int address = 2;
  uint16_t vendor = 0, product = 0, bcd_device = 0;
  std::string manufacturer, product_name, serial;  // empty: no string
  std::vector<uint8_t> device_descriptor, config_descriptor;
  const char* kernel_driver = "usbserial";  // the name a bound driver gives
  // The interface the cable claims, where the kernel-driver fault binds.
  int interface = 0;
  // Interfaces a serial driver holds all along (a board's UART beside it).
  std::vector<int> serial_interfaces;
  const char* serial_driver = "cdc_acm";
};

// The plumbing: one device node, served on its own thread by umockdev.
// Everything a subclass adds runs under `mutex`.
class UsbDevice {
 public:
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;
  virtual ~UsbDevice();

  void set_faults(const UsbFaults& faults);
  std::string device_string() const;  // "d:BUS/DEV"

  mutable std::mutex mutex;

 protected:
  explicit UsbDevice(Identity identity);
  // The subclass starts and stops the serving, once it is whole and before
  // it is taken apart.
  void Attach();
  void Detach();

  // A control transfer other than a standard descriptor request: finish
  // the URB (the 8 setup bytes start its buffer, data follows).
  virtual void Control(Urb& u) = 0;
  // A bulk URB to take; false for an endpoint the device does not have.
  virtual bool Bulk(Urb& u, uint64_t now) = 0;
  // Moves time on to `now`: URBs that ended go to `done`.
  virtual void Advance(uint64_t now) = 0;
  // Takes the URB at the client's `address` out of the device's queues
  // into `done`; false when it is not there.
  virtual bool Discard(unsigned long address) = 0;
  // Every queue of URBs the subclass keeps, to release at the end.
  virtual std::vector<std::deque<Urb>*> Queues() = 0;
  // A new client opened the node: what an earlier one left in flight is
  // gone with it (its memory too); the subclass drops what it made of it.
  virtual void ForgetTransfers() {}

  // Pulled, by any of the faults; once pulled it stays so until the
  // faults are set again.
  bool pulled();
  // True for the one reply the faults cut short; the board calls it for
  // every IN transfer that carries a reply, in order.
  bool CutThisReply() { return faults_.short_in_reply >= 0 && replies_++ == faults_.short_in_reply; }
  // The board's pager, once it has made it (for the faults that strike at a
  // point in the command).
  WiredPager* wired_ = nullptr;

  Identity identity_;
  UsbFaults faults_;
  std::deque<Urb> done_;

 public:
  // What the plumbing saw, read under `mutex`.
  int opens_ = 0;
  int control_transfers_ = 0;
  bool claimed_ = false;
  bool driver_bound_ = false;
  // An interface other than the cable's was claimed, or the serial
  // driver of one was detached.
  bool claimed_other_ = false;
  bool serial_detached_ = false;

 private:
  friend struct Callbacks;
  friend class PagerBoard;
  int Ioctl(UMockdevIoctlClient* client);
  void NewClient();
  int Submit(UMockdevIoctlData* arg, uint64_t now);
  bool Descriptor(Urb& u);
  bool Serial(int interface) const;

  UMockdevTestbed* testbed_ = nullptr;
  UMockdevIoctlBase* handler_ = nullptr;
  std::string devnode_;
  bool attached_ = false;
  int bulk_transfers_ = 0;  // since the faults were set, for a pulled cable
  int replies_ = 0;         // since the faults were set, for a short reply
  int selects_at_faults_ = 0, programmed_at_faults_ = 0;
  bool pulled_ = false;
};

// What every emulated board offers its tests: the pager on its pins, its
// faults and its name on the bus. The board hands over its device and its
// wired pager once it has made them.
class PagerBoard {
 public:
  void set_faults(const UsbFaults& faults);
  // The chip behind the pins: its words, programmed words, write enable.
  std::vector<uint16_t> words() const;
  int words_programmed() const;
  bool write_enabled() const;
  void set_words(const std::vector<uint16_t>& words);
  void set_fault(const PagerFault& fault);
  std::string device_string() const;  // "d:BUS/DEV"

 protected:
  void Wire(UsbDevice& device, WiredPager& wired) {
    device_ = &device;
    wired_ = &wired;
    std::lock_guard<std::mutex> lock(device.mutex);
    device.wired_ = &wired;
  }
  // What the plumbing and the pager saw; the board adds what only it knows.
  // Called under the device's mutex.
  BoardSeen SeenByPlumbing() const;

 private:
  UsbDevice* device_ = nullptr;
  WiredPager* wired_ = nullptr;
};

}  // namespace usb_emulation

using usb_emulation::BoardSeen;

}  // namespace t726
