#include "cable/cable_kinds.h"

#include <cctype>
#include <cstdlib>

#include "cable/ch341a_cable.h"
#include "cable/ch347_cable.h"
#include "cable/directio_port.h"
#include "cable/ftdi_cable.h"
#include "cable/gpio_cable.h"
#include "cable/port_cable.h"
#include "cable/ppdev_port.h"
#include "cable/virtual_pager.h"
#include "platform/files.h"

namespace t726 {

namespace {

std::unique_ptr<Cable> OnPort(std::unique_ptr<PortRegisters> port, Clock& clock) {
  if (!port) return nullptr;
  return std::make_unique<PortCable>(std::move(port), clock);
}

// The virtual pager keeps its chip in a file: the cable puts it on disk and
// says what could not be written.
class VirtualPagerCable : public PortCable {
 public:
  VirtualPagerCable(std::unique_ptr<VirtualPager> pager, Clock& clock)
      : PortCable(*pager, clock), pager_(std::move(pager)) {}
  void sync() override { pager_->sync(); }
  std::string write_problem() const override { return pager_->write_problem(); }

 private:
  std::unique_ptr<VirtualPager> pager_;
};

// The parallel port's pins are fixed: the map is not theirs.
std::string ParallelPins(const PinMap&, CableLine line) { return ParallelPortPinText(line); }

std::string ParseParport(const std::string* where, const std::string& start_dir, PortOptions& port) {
  port.device = where ? AbsolutePath(*where, start_dir) : std::string("/dev/parport0");
  return {};
}

std::unique_ptr<Cable> OpenParport(const PortOptions& options, Clock& clock, std::string* reason, std::string*) {
  return OnPort(PpdevPort::Open(options.device, reason), clock);
}

std::string ParseIo(const std::string* where, const std::string&, PortOptions& port) {
  if (where && !ParseIoAddress(*where, &port.io_address))
    return "--cable io needs an address such as 0x378 or 888, not " + *where;
  return {};
}

std::unique_ptr<Cable> OpenIo(const PortOptions& options, Clock& clock, std::string* reason, std::string*) {
  return OnPort(DirectIoPort::Open(options.io_address, reason), clock);
}

std::string ParseVirtual(const std::string* where, const std::string& start_dir, PortOptions& port) {
  if (!where) return "--cable virtual needs FILE (virtual:FILE)";
  port.device = AbsolutePath(*where, start_dir);
  return {};
}

std::unique_ptr<Cable> OpenVirtual(const PortOptions& options, Clock& clock, std::string*, std::string* fatal_error) {
  std::optional<PagerFault> fault = ParsePagerFault(options.virtual_fault, fatal_error);
  if (!fault) return nullptr;
  std::unique_ptr<VirtualPager> pager =
      options.device.empty()   ? std::make_unique<VirtualPager>(clock)
      : options.virtual_cradle ? VirtualPager::OpenCradle(options.device, clock)
                               : VirtualPager::OpenFile(options.device, clock, fatal_error);
  if (!pager) return nullptr;
  pager->set_fault(*fault);
  return std::make_unique<VirtualPagerCable>(std::move(pager), clock);
}

// A USB cable's device is kept as given: the cable reads it when it opens.
std::string ParseUsbDevice(const std::string* where, const std::string&, PortOptions& port) {
  port.device = where ? *where : std::string();
  return {};
}

std::string FtdiPins(const PinMap& pins, CableLine line) { return MappedPinText(pins, line, kFtdiPinNaming); }

std::unique_ptr<Cable> OpenFtdi(const PortOptions& options, Clock& clock, std::string* reason, std::string*) {
  return OpenFtdiCable(options.device, PinsInUse(options), clock, reason);
}

std::string Ch341aPins(const PinMap& pins, CableLine line) { return MappedPinText(pins, line, kCh341aPinNaming); }

std::unique_ptr<Cable> OpenCh341a(const PortOptions& options, Clock& clock, std::string* reason, std::string*) {
  return OpenCh341aCable(options.device, PinsInUse(options), clock, reason);
}

std::string Ch347Pins(const PinMap& pins, CableLine line) { return Ch347PinText(pins, line); }

std::unique_ptr<Cable> OpenCh347(const PortOptions& options, Clock& clock, std::string* reason, std::string*) {
  return OpenCh347Cable(options.device, PinsInUse(options), clock, reason);
}

std::string ParseGpio(const std::string* where, const std::string& start_dir, PortOptions& port) {
  if (!where) return "--cable gpio needs CHIP (gpio:/dev/gpiochip0)";
  // "gpiochip0" and "0" name /dev/gpiochip0, as the GPIO tools take them.
  const bool number = where->find_first_not_of("0123456789") == std::string::npos;
  if (number) port.device = "/dev/gpiochip" + *where;
  else if (where->find('/') == std::string::npos) port.device = "/dev/" + *where;
  else port.device = AbsolutePath(*where, start_dir);
  return {};
}

std::string GpioPins(const PinMap& pins, CableLine line) { return MappedPinText(pins, line, kGpioPinNaming); }

std::unique_ptr<Cable> OpenGpio(const PortOptions& options, Clock& clock, std::string* reason, std::string*) {
  return OpenGpioCable(options.device, PinsInUse(options), clock, RealGpioKernel(), reason);
}

constexpr CableKind kCableKinds[] = {
    {"parport", "parport[:DEVICE]", ParseParport, 0, {}, ParallelPins, OpenParport, "parport parport:"},
    {"io", "io[:ADDRESS]", ParseIo, 0, {}, ParallelPins, OpenIo, "io io:"},
    {"virtual", "virtual:FILE", ParseVirtual, 0, {}, ParallelPins, OpenVirtual, "virtual:"},
    {"ftdi", "ftdi[:DEVICE]", ParseUsbDevice, kFtdiBitBangPins, kFtdiDefaultPins, FtdiPins, OpenFtdi, "ftdi ftdi:"},
    {"ch341a", "ch341a[:DEVICE]", ParseUsbDevice, kCh341aPins, kCh341aDefaultPins, Ch341aPins, OpenCh341a,
     "ch341a ch341a:", Ch341aPinsProblem},
    {"ch347", "ch347[:DEVICE]", ParseUsbDevice, kCh347Gpios, kCh347DefaultPins, Ch347Pins, OpenCh347,
     "ch347 ch347:", nullptr, ParseCh347Pins},
    {"gpio", "gpio:CHIP", ParseGpio, kGpioLineLimit, kGpioDefaultPins, GpioPins, OpenGpio, "gpio:"},
};

// "a, b or c"
template <typename Text>
std::string Listed(Text text) {
  std::vector<std::string> items;
  for (const CableKind& k : kCableKinds)
    if (std::string item = text(k); !item.empty()) items.push_back(item);
  std::string out;
  for (size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  return out;
}

}  // namespace

std::span<const CableKind> CableKinds() { return kCableKinds; }

const CableKind* FindCableKind(std::string_view name) {
  for (const CableKind& k : kCableKinds)
    if (k.name == name) return &k;
  return nullptr;
}

const CableKind& DefaultCableKind() { return kCableKinds[0]; }

bool IsVirtualPager(const PortOptions& options) { return options.kind->open == OpenVirtual; }

PinMap PinsInUse(const PortOptions& options) { return options.pins.value_or(options.kind->default_pins); }

std::string CableSynopses() {
  return Listed([](const CableKind& k) { return std::string(k.synopsis); });
}

std::string PinMappedCables() {
  return Listed([](const CableKind& k) { return k.pin_limit ? "--cable " + std::string(k.name) : std::string(); });
}

bool ParseIoAddress(const std::string& text, unsigned* out) {
  if (text.empty()) return false;
  int base = 10;
  std::string digits = text;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text.substr(2);
  }
  for (char c : digits) {
    bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  if (digits.size() > 8) return false;
  unsigned long v = std::strtoul(digits.c_str(), nullptr, base);
  if (v == 0 || v > 0xFFFD) return false;
  *out = unsigned(v);
  return true;
}

}  // namespace t726
