#include "tests/usb/emulated_usb.h"

#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace t726 {

namespace usb_emulation {

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    text += two;
  }
  return text;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

std::vector<uint8_t> StringDescriptor(const std::string& text) {
  std::vector<uint8_t> d{uint8_t(2 + 2 * text.size()), 3};
  for (char c : text) d.push_back(uint8_t(c)), d.push_back(0);
  return d;
}

[[noreturn]] void Fail(const std::string& what, GError* error) {
  std::string message = what + (error ? std::string(": ") + error->message : std::string());
  if (error) g_error_free(error);
  throw std::runtime_error(message);
}

}  // namespace

uint64_t Now() {
  MonotonicClock clock;
  return clock.now_ns();
}

std::string Pad3(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

WiredPager::WiredPager(const PinMap& wired, uint64_t programming_ns)
    : pins(wired), pager(std::make_unique<VirtualPager>(clock)) {
  pager->set_programming_time_ns(programming_ns);
}

uint8_t WiredPager::LinesOf(uint8_t levels) const {
  auto bit = [&](unsigned pin) { return (levels >> pin) & 1u; };
  uint8_t l = 0;
  if (bit(pins.cs)) l |= line::kChipSelect;
  if (bit(pins.di)) l |= line::kDataIn;
  if (bit(pins.sk)) l |= line::kClock;
  if (bit(pins.acc[0])) l |= line::kAccess4;
  if (bit(pins.acc[1])) l |= line::kAccess5;
  return l;
}

void WiredPager::Put(uint8_t levels, uint64_t t) {
  clock.set(t);
  const uint8_t next = LinesOf(levels);
  const uint8_t before = first_lines < 0 ? uint8_t(line::kIdle) : lines;
  const bool access_low = (next & line::kAccess) == 0;
  const bool rose = !(before & line::kChipSelect) && (next & line::kChipSelect);
  const bool fell = (before & line::kChipSelect) && !(next & line::kChipSelect);
  if (access_low && (before & line::kAccess) != 0) {
    access_low_ns_ = t;
    handed_over_ = false;
  }
  if (rose && access_low) {
    ++selects;
    if (!handed_over_) shortest_hand_over_ns = std::min(shortest_hand_over_ns, t - access_low_ns_);
    handed_over_ = true;
  }
  if (after_cycle_ == AfterCycle::kWaiting && rose) {
    shortest_programming_wait_ns = std::min(shortest_programming_wait_ns, t - after_cycle_ns_);
    after_cycle_ = AfterCycle::kSelected;
    after_cycle_ns_ = t;
  } else if (after_cycle_ == AfterCycle::kSelected && fell) {
    shortest_ready_select_ns = std::min(shortest_ready_select_ns, t - after_cycle_ns_);
    after_cycle_ = AfterCycle::kNone;
  }
  const int cycles = pager->programming_cycles_started();
  const bool selected = (lines & line::kChipSelect) && (next & line::kChipSelect);
  if ((next ^ lines) & line::kClock) {
    if (selected) shortest_clock_half_ns = std::min(shortest_clock_half_ns, t - clock_changed_ns);
    if ((next & line::kClock) && selected) shortest_setup_ns = std::min(shortest_setup_ns, t - data_in_changed_ns);
    clock_changed_ns = t;
  }
  if ((next ^ lines) & (line::kDataIn | line::kChipSelect)) data_in_changed_ns = t;
  if ((next ^ lines) & line::kChipSelect) clock_changed_ns = t;
  if (next != lines) changed_ns = t;
  if (first_lines < 0) first_lines = next;
  lines = next;
  pager->set_lines(next);
  if (pager->programming_cycles_started() != cycles) {
    after_cycle_ = AfterCycle::kWaiting;
    after_cycle_ns_ = t;
  }
  NoteDataOut(t);
}

void WiredPager::ResetShortest() {
  shortest_clock_half_ns = shortest_setup_ns = shortest_sample_ns = UINT64_MAX;
  shortest_hand_over_ns = shortest_programming_wait_ns = shortest_ready_select_ns = UINT64_MAX;
}

void WiredPager::NoteDataOut(uint64_t t) {
  const bool high = pager->data_out_high();
  if (data_out_.empty() || data_out_.back().second != high) data_out_.emplace_back(t, high);
  const uint64_t seen_from = t > data_out_delay_ns ? t - data_out_delay_ns : 0;
  while (data_out_.size() >= 2 && data_out_[1].first <= seen_from) data_out_.pop_front();
}

bool WiredPager::DataOut(uint64_t t) {
  clock.set(t);
  NoteDataOut(t);
  // What the pager drove the output delay before.
  const uint64_t seen_from = t > data_out_delay_ns ? t - data_out_delay_ns : 0;
  bool high = data_out_.front().second;
  for (const auto& [since, level] : data_out_)
    if (since <= seen_from) high = level;
  return high;
}

void WiredPager::NoteSample(uint64_t t) {
  if (lines & line::kChipSelect) shortest_sample_ns = std::min(shortest_sample_ns, t - changed_ns);
}

void Urb::release() {
  if (buffer) g_object_unref(buffer);
  if (urb) g_object_unref(urb);
  buffer = urb = nullptr;
}

struct Callbacks {
  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* d = static_cast<UsbDevice*>(self);
    int error;
    {
      std::lock_guard<std::mutex> lock(d->mutex);
      error = d->attached_ ? d->Ioctl(client) : ENODEV;
    }
    umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
    return TRUE;
  }
  static void OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self) {
    auto* d = static_cast<UsbDevice*>(self);
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->attached_) d->NewClient();
  }
};

UsbDevice::UsbDevice(Identity identity) : identity_(std::move(identity)) {
  const Identity& id = identity_;
  testbed_ = umockdev_testbed_new();
  const std::string bus = Pad3(id.bus), dev = Pad3(id.address);
  devnode_ = "/dev/bus/usb/" + bus + "/" + dev;
  std::vector<uint8_t> descriptors = id.device_descriptor;
  descriptors.insert(descriptors.end(), id.config_descriptor.begin(), id.config_descriptor.end());
  const std::string bcd = Hex4(id.bcd_device), vendor = Hex4(id.vendor), product = Hex4(id.product);
  char short_product[32];
  std::snprintf(short_product, sizeof short_product, "%x/%x/%x", id.vendor, id.product, id.bcd_device);
  std::string text =
      "P: /devices/pci0000:00/0000:00:14.0/usb" + std::to_string(id.bus) + "/" + std::to_string(id.bus) + "-1\n" +
      "N: bus/usb/" + bus + "/" + dev + "=" + Hex(descriptors) + "\n" + "E: DEVNAME=" + devnode_ + "\n" +
      "E: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n" + "E: PRODUCT=" + short_product + "\n" +
      "E: BUSNUM=" + bus + "\nE: DEVNUM=" + dev + "\nE: MAJOR=189\nE: MINOR=" + std::to_string(id.address - 1) +
      "\n" + "A: bConfigurationValue=1\nA: bDeviceClass=00\nA: bNumConfigurations=1\n" +
      "A: bNumInterfaces= " + std::to_string(id.config_descriptor.size() > 4 ? id.config_descriptor[4] : 1) +
      "\nA: bMaxPacketSize0=8\nA: bcdDevice=" + bcd + "\n" + "A: busnum=" +
      std::to_string(id.bus) + "\nA: devnum=" + std::to_string(id.address) + "\nA: dev=189:" +
      std::to_string(id.address - 1) + "\n" + "A: idProduct=" + product + "\nA: idVendor=" + vendor +
      "\nA: speed=12\n";
  if (!id.manufacturer.empty()) text += "A: manufacturer=" + id.manufacturer + "\n";
  if (!id.product_name.empty()) text += "A: product=" + id.product_name + "\n";
  if (!id.serial.empty()) text += "A: serial=" + id.serial + "\n";
  text += "H: descriptors=" + Hex(descriptors) + "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), &error)) {
    g_object_unref(testbed_);
    Fail("umockdev cannot add the emulated device " + vendor + ":" + product, error);
  }
}

UsbDevice::~UsbDevice() {
  Detach();
  g_object_unref(testbed_);
}

void UsbDevice::Attach() {
  handler_ = umockdev_ioctl_base_new();
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(Callbacks::OnIoctl), this);
  g_signal_connect(handler_, "client-connected", G_CALLBACK(Callbacks::OnConnected), this);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, devnode_.c_str(), handler_, &error)) {
    g_object_unref(handler_);
    g_object_unref(testbed_);
    Fail("umockdev cannot serve " + devnode_, error);
  }
  std::lock_guard<std::mutex> lock(mutex);
  attached_ = true;
}

void UsbDevice::Detach() {
  {
    // umockdev serves its clients on its own thread, and may still call for
    // one that connected before the node was detached: from now on such a
    // call finds the device gone, never a device half taken apart.
    std::lock_guard<std::mutex> lock(mutex);
    if (!attached_) return;
    attached_ = false;
  }
  g_signal_handlers_disconnect_by_data(handler_, this);
  GError* error = nullptr;
  umockdev_testbed_detach_ioctl(testbed_, devnode_.c_str(), &error);
  g_clear_error(&error);
  g_object_unref(handler_);
  std::lock_guard<std::mutex> lock(mutex);
  for (auto* queue : Queues())
    for (Urb& u : *queue) u.release();
  for (Urb& u : done_) u.release();
}

void UsbDevice::NewClient() {
  ++opens_;
  for (auto* queue : Queues()) {
    for (Urb& u : *queue) u.release();
    queue->clear();
  }
  for (Urb& u : done_) u.release();
  done_.clear();
  ForgetTransfers();
}

bool UsbDevice::pulled() {
  if (pulled_) return true;
  const UsbFaults& f = faults_;
  pulled_ = (f.pulled_after_transfers >= 0 && bulk_transfers_ >= f.pulled_after_transfers) ||
            (wired_ && f.pulled_after_selects >= 0 && wired_->selects - selects_at_faults_ >= f.pulled_after_selects) ||
            (wired_ && f.pulled_after_words_programmed >= 0 &&
             wired_->pager->words_programmed() - programmed_at_faults_ >= f.pulled_after_words_programmed);
  return pulled_;
}

void UsbDevice::set_faults(const UsbFaults& faults) {
  std::lock_guard<std::mutex> lock(mutex);
  faults_ = faults;
  bulk_transfers_ = replies_ = 0;
  pulled_ = false;
  if (wired_) {
    selects_at_faults_ = wired_->selects;
    programmed_at_faults_ = wired_->pager->words_programmed();
  }
  driver_bound_ = faults.kernel_driver;
  char* root = umockdev_testbed_get_root_dir(testbed_);
  const std::string node = std::string(root) + devnode_;
  g_free(root);
  chmod(node.c_str(), faults.no_access ? 0 : 0664);
}

std::string UsbDevice::device_string() const {
  return "d:" + Pad3(identity_.bus) + "/" + Pad3(identity_.address);
}

bool UsbDevice::Serial(int interface) const {
  return std::find(identity_.serial_interfaces.begin(), identity_.serial_interfaces.end(), interface) !=
         identity_.serial_interfaces.end();
}

bool UsbDevice::Descriptor(Urb& u) {
  uint8_t* b = u.buffer->data;
  const uint8_t type = b[0], request = b[1];
  if (type != 0x80 || request != 0x06) return false;
  const uint16_t value = uint16_t(b[2] | b[3] << 8), length = uint16_t(b[6] | b[7] << 8);
  const uint8_t kind = uint8_t(value >> 8), which = uint8_t(value & 0xFF);
  std::vector<uint8_t> reply;
  const Identity& id = identity_;
  if (kind == 1) reply = id.device_descriptor;
  else if (kind == 2) reply = id.config_descriptor;
  else if (kind == 3 && which == 0) reply = {4, 3, 0x09, 0x04};
  else if (kind == 3 && which == 1 && !id.manufacturer.empty()) reply = StringDescriptor(id.manufacturer);
  else if (kind == 3 && which == 2 && !id.product_name.empty()) reply = StringDescriptor(id.product_name);
  else if (kind == 3 && which == 3 && !id.serial.empty()) reply = StringDescriptor(id.serial);
  else {
    u.finish(-EPIPE, 0);
    return true;
  }
  const size_t room = size_t(u.get()->buffer_length) - 8;
  const size_t n = std::min({reply.size(), size_t(length), room});
  std::memcpy(b + 8, reply.data(), n);
  u.finish(0, int(n));
  return true;
}

int UsbDevice::Ioctl(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  const size_t size = _IOC_SIZE(request);
  const bool reap = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
  // A device pulled out ends every URB it held, as the kernel does: they
  // are reaped with ENODEV, then the reaps themselves fail.
  if (pulled()) {
    for (auto* queue : Queues()) {
      for (Urb& u : *queue) {
        u.finish(-ENODEV, 0);
        done_.push_back(u);
      }
      queue->clear();
    }
    ForgetTransfers();
  }
  // A reap with nothing to reap answers at once: resolving its argument
  // costs a trip to the client's memory, which the kernel never makes.
  // Nothing is played on a board that is gone.
  if (reap && done_.empty()) {
    if (!pulled()) Advance(Now());
    if (done_.empty()) return pulled() ? ENODEV : EAGAIN;
  }
  GError* error = nullptr;
  UMockdevIoctlData* data = nullptr;
  if (size > 0 && request != USBDEVFS_SUBMITURB) {
    data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
    if (error) g_clear_error(&error);
  }
  struct Unref {
    UMockdevIoctlData* d;
    ~Unref() {
      if (d) g_object_unref(d);
    }
  } unref{data};
  const uint64_t now = Now();

  if (reap) {
    if (!pulled()) Advance(now);
    if (done_.empty()) return pulled() ? ENODEV : EAGAIN;
    Urb u = done_.front();
    done_.pop_front();
    umockdev_ioctl_data_set_ptr(data, 0, u.urb);
    if (u.buffer) g_object_unref(u.buffer);
    g_object_unref(u.urb);
    return 0;
  }
  if (pulled()) return ENODEV;
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
      *reinterpret_cast<uint32_t*>(data->data) = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                 USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
      return 0;
    case USBDEVFS_GETDRIVER: {
      auto* d = reinterpret_cast<usbdevfs_getdriver*>(data->data);
      if (Serial(int(d->interface))) {
        if (serial_detached_) return ENODATA;
        std::snprintf(d->driver, sizeof d->driver, "%s", identity_.serial_driver);
        return 0;
      }
      if (int(d->interface) != identity_.interface || !driver_bound_) return ENODATA;
      std::snprintf(d->driver, sizeof d->driver, "%s", identity_.kernel_driver);
      return 0;
    }
    case USBDEVFS_IOCTL: {
      auto* c = reinterpret_cast<usbdevfs_ioctl*>(data->data);
      if (Serial(c->ifno)) {
        // Noted, so a test sees the board's UART was taken from its driver.
        if (c->ioctl_code == int(USBDEVFS_DISCONNECT)) serial_detached_ = true;
        return 0;
      }
      if (c->ifno != identity_.interface) return ENODATA;
      if (c->ioctl_code == int(USBDEVFS_DISCONNECT)) {
        if (!driver_bound_) return ENODATA;
        if (faults_.detach_fails) return EPERM;
        driver_bound_ = false;
        return 0;
      }
      if (c->ioctl_code == int(USBDEVFS_CONNECT)) {
        driver_bound_ = faults_.kernel_driver;
        return 0;
      }
      return ENOTTY;
    }
    case USBDEVFS_CLAIMINTERFACE: {
      const int interface = int(*reinterpret_cast<unsigned*>(data->data));
      if (interface != identity_.interface) {
        claimed_other_ = true;
        return Serial(interface) && !serial_detached_ ? EBUSY : 0;
      }
      if (faults_.claimed_elsewhere || driver_bound_) return EBUSY;
      claimed_ = true;
      return 0;
    }
    case USBDEVFS_RELEASEINTERFACE:
      if (int(*reinterpret_cast<unsigned*>(data->data)) == identity_.interface) claimed_ = false;
      return 0;
    case USBDEVFS_RESET:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
      return 0;
    case USBDEVFS_DISCARDURB:
      return Discard(*reinterpret_cast<unsigned long*>(arg->data)) ? 0 : EINVAL;
    case USBDEVFS_SUBMITURB:
      return Submit(arg, now);
    default:
      return ENOTTY;
  }
}

int UsbDevice::Submit(UMockdevIoctlData* arg, uint64_t now) {
  GError* error = nullptr;
  Urb u;
  u.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
  if (error || !u.urb) {
    g_clear_error(&error);
    return EFAULT;
  }
  usbdevfs_urb* urb = u.get();
  const size_t offset = offsetof(usbdevfs_urb, buffer);
  if (urb->buffer_length > 0) {
    u.buffer = umockdev_ioctl_data_resolve(u.urb, offset, size_t(urb->buffer_length), &error);
    if (error) {
      g_clear_error(&error);
      u.release();
      return EFAULT;
    }
  }
  if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
    if (!u.buffer || urb->buffer_length < 8) {
      u.release();
      return EINVAL;
    }
    ++control_transfers_;
    if (!Descriptor(u)) Control(u);
    done_.push_back(u);
    return 0;
  }
  if (urb->type != USBDEVFS_URB_TYPE_BULK) {
    u.release();
    return EINVAL;
  }
  ++bulk_transfers_;
  if (!Bulk(u, now)) {
    u.release();
    return EINVAL;
  }
  Advance(now);
  return 0;
}

void PagerBoard::set_faults(const UsbFaults& faults) { device_->set_faults(faults); }

std::vector<uint16_t> PagerBoard::words() const {
  std::lock_guard<std::mutex> lock(device_->mutex);
  return wired_->pager->words();
}

int PagerBoard::words_programmed() const {
  std::lock_guard<std::mutex> lock(device_->mutex);
  return wired_->pager->words_programmed();
}

bool PagerBoard::write_enabled() const {
  std::lock_guard<std::mutex> lock(device_->mutex);
  return wired_->pager->write_enabled();
}

void PagerBoard::set_words(const std::vector<uint16_t>& words) {
  std::lock_guard<std::mutex> lock(device_->mutex);
  wired_->pager->words() = words;
}

void PagerBoard::set_fault(const PagerFault& fault) {
  std::lock_guard<std::mutex> lock(device_->mutex);
  wired_->pager->set_fault(fault);
}

std::string PagerBoard::device_string() const { return device_->device_string(); }

BoardSeen PagerBoard::SeenByPlumbing() const {
  BoardSeen seen;
  seen.opens = device_->opens_;
  seen.claimed = device_->claimed_;
  seen.driver_bound = device_->driver_bound_;
  const WiredPager& w = *wired_;
  seen.first_lines = w.first_lines;
  seen.lines = w.first_lines < 0 ? -1 : w.lines;
  seen.shortest_clock_half_ns = w.shortest_clock_half_ns;
  seen.shortest_setup_ns = w.shortest_setup_ns;
  seen.shortest_sample_ns = w.shortest_sample_ns;
  seen.shortest_hand_over_ns = w.shortest_hand_over_ns;
  seen.shortest_programming_wait_ns = w.shortest_programming_wait_ns;
  seen.shortest_ready_select_ns = w.shortest_ready_select_ns;
  return seen;
}

}  // namespace usb_emulation

bool UnderUsbEmulation() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "libumockdev-preload");
}

EmptyUsbBus::EmptyUsbBus() : testbed_(umockdev_testbed_new()) {}

EmptyUsbBus::~EmptyUsbBus() { g_object_unref(static_cast<UMockdevTestbed*>(testbed_)); }

}  // namespace t726

namespace {

// A program that links the emulation starts itself again under
// libumockdev-preload, before main, so it runs the same from ctest, by hand
// or under AddressSanitizer (which would rather come first in the library
// list, and is told not to mind).
__attribute__((constructor)) void StartUnderUsbEmulation(int, char** argv, char**) {
  // The preload library yields with usleep(0) after every call it forwards;
  // with the default timer slack that sleeps 50 us, which no USB bus adds.
  // Threads and child processes inherit the slack.
  prctl(PR_SET_TIMERSLACK, 1);
  if (t726::UnderUsbEmulation() || std::getenv("T726_USB_REEXEC")) return;
  std::string preload = "libumockdev-preload.so.0";
  if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
  std::string asan = "verify_asan_link_order=0";
  if (const char* old = std::getenv("ASAN_OPTIONS"); old && *old) asan = std::string(old) + ":" + asan;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  setenv("T726_USB_REEXEC", "1", 1);
  execv("/proc/self/exe", argv);
  std::perror("cannot start again under libumockdev-preload");
}

}  // namespace
