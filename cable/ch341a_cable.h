// A CH341A board (USB 1a86:5512) driven through its UIO stream with
// libusb-1.0: the line steps as packets (cable/ch341a_schedule.h), sent with
// asynchronous transfers so that many packets and their replies are in
// flight at once.
#pragma once

#include <memory>
#include <string>

#include "cable/cable.h"
#include "cable/pin_map.h"
#include "platform/clock.h"

namespace t726 {

// `device` names the board in any form of cable/usb_names.h ("d:BUS/DEV"
// as lsusb prints them, or the board's number counted from 1 in the order
// of bus and address); empty for the first board. nullptr with the reason in *error, worded for the technician, when
// the board cannot be had (the program retries through try_reopen()).
std::unique_ptr<Cable> OpenCh341aCable(const std::string& device, const PinMap& pins, Clock& clock,
                                       std::string* error);

// The CH341A's pins D0-D7, as --pins names them.
inline constexpr unsigned kCh341aPins = 8;

// Empty when a CH341A can be wired as `pins`; otherwise why not, for --pins:
// only D0-D5 drive, D6 and D7 can only be read.
std::string Ch341aPinsProblem(const PinMap& pins);

// How the cable sends, for the tests and benchmarks that hold it to it.
namespace ch341a_transport {
// Packets per OUT transfer, and OUT transfers in flight at once.
inline constexpr size_t kPacketsPerOut = 32;
inline constexpr size_t kOutsInFlight = 3;
// A hold longer than this is waited out on the host, from the reply that
// shows the chip put its levels out.
inline constexpr uint64_t kLongHoldNs = 5'000'000;
// The ready poll: samples this far apart, in rounds of this many samples.
inline constexpr unsigned kPollSpacingUs = 30;
inline constexpr size_t kFirstPollRound = 56;
inline constexpr size_t kLaterPollRound = 224;
}  // namespace ch341a_transport

}  // namespace t726
