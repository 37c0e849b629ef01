// A CH347T board (USB 1a86:55db, in its mode 1) driven through its SPI
// engine with libusb-1.0 on its vendor interface 2: the line steps as
// frames (cable/ch347_schedule.h), each a bulk transfer of its own, sent
// asynchronously so that a command's frames and their replies are in
// flight at once. The UART on interfaces 0 and 1 keeps its kernel driver.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cable/cable.h"
#include "cable/pin_map.h"
#include "platform/clock.h"

namespace t726 {

// The SPI pins are fixed: SK on SCK (GPIO0), DO on MISO (GPIO1), DI on
// MOSI (no GPIO); cs is 0 or 1 for SCS0 or SCS1, acc two GPIOs.
inline constexpr unsigned kCh347NoGpio = 8;
inline constexpr PinMap kCh347DefaultPins{0, 1, kCh347NoGpio, 0, {6, 7}};
inline constexpr unsigned kCh347Gpios = 8;

// `device` names the board in any form of cable/usb_names.h; empty for the
// first board. nullptr with the reason in *error, worded for the
// technician, when the board cannot be had (the program retries through
// try_reopen()).
std::unique_ptr<Cable> OpenCh347Cable(const std::string& device, const PinMap& pins, Clock& clock,
                                      std::string* error);

// Reads --pins for the CH347: cs=0 or cs=1, acc=N+M (GPIOs), either or
// both; the SPI pins cannot move. False with a message in *error.
bool ParseCh347Pins(std::string_view text, PinMap* map, std::string* error);

// "CH347 SCS0", "CH347 MISO", "CH347 GPIO6 and GPIO7".
std::string Ch347PinText(const PinMap& pins, CableLine line);

// How the cable sends, for the tests and benchmarks that hold it to it.
namespace ch347_transport {
// Transfers in flight at once.
inline constexpr size_t kMostInFlight = 48;
// The ready poll reads the GPIOs at most this often.
inline constexpr uint64_t kPollSpacingNs = 50'000;
// The configuration's answer comes within this.
inline constexpr unsigned kAnswerTimeoutMs = 1000;
}  // namespace ch347_transport

}  // namespace t726
