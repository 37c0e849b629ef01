// The CH341A's UIO stream as the cable plays it: line steps in, 32-byte
// packets and the places of their samples out. No USB here; the cable's
// transport sends the packets and reads the replies.
//
// What the chip does with a packet: 0xAB opens a UIO stream, then each
// byte is a sub-command until 0x20 ends it: 0x40|mask sets the directions
// of D0-D5, 0x80|levels puts D0-D5 out, 0xC0|n waits n microseconds, 0x00
// samples D7-D0 into the reply. The chip reads every USB packet on its own,
// so no stream runs into the next packet: each starts with 0xAB, and the
// bytes after the packet's content are 0x20 too. The samples of one packet
// come back as one short IN packet.
//
// Time on the wire is counted from the delay sub-commands alone, never from
// the host nor from the time other sub-commands take (about 0.75 us on
// most boards, but no chip promises it): they count as no time at all, and
// every hold is made of whole microseconds of 0xC0|n.
// A half clock is its levels byte and a 1 us delay. A level holds from the
// start of the byte that put it out until the next such byte; a sample is
// taken at the start of its byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cable/cable.h"
#include "cable/pin_map.h"

namespace t726 {

namespace ch341a {

inline constexpr size_t kPacketBytes = 32;
inline constexpr uint8_t kStream = 0xAB;
inline constexpr uint8_t kDirections = 0x40;
inline constexpr uint8_t kLevels = 0x80;
inline constexpr uint8_t kDelayUs = 0xC0;
inline constexpr uint8_t kSample = 0x00;
inline constexpr uint8_t kEnd = 0x20;
// D0-D5 can drive; D6 and D7 are inputs only.
inline constexpr uint8_t kDrivable = 0x3F;
inline constexpr unsigned kMostDelayUs = 63;
// What the schedule counts for a sub-command other than a delay: nothing,
// since no chip promises it any time.
inline constexpr uint64_t kSubcommandNs = 0;
// Room in a packet between 0xAB and its closing 0x20.
inline constexpr size_t kPayload = kPacketBytes - 2;

struct Packet {
  std::array<uint8_t, kPacketBytes> bytes{};
  uint8_t samples = 0;   // bytes its reply holds
  uint64_t wire_ns = 0;  // time the chip spends on it, at the least
};

// Where a sample comes back, and when it was taken on the wire (from the
// start of the schedule).
struct SamplePlace {
  size_t packet = 0;
  size_t index = 0;
  uint64_t at_ns = 0;
};

// The D0-D7 levels of line:: bits on pins wired as `pins`.
uint8_t LevelsOf(uint8_t lines, const PinMap& pins);

class UioSchedule {
 public:
  // `lines` are what the pins put out now (the last step played).
  UioSchedule(const PinMap& pins, uint8_t lines);

  // A kHold step: its levels, held at least hold_ns in delays of whole
  // microseconds (rounded up), then its sample if it asks for one (places
  // in samples()).
  void Hold(const LineStep& step);
  // One round of a ready poll: `count` samples of data-out on `lines`, each
  // after a delay of `spacing_us`.
  void PollRound(uint8_t lines, size_t count, unsigned spacing_us);
  // The lines' directions: the drive pins out, the rest in.
  void Directions();
  // Ends the packet being filled, so everything scheduled can be sent.
  void Close();

  const std::vector<Packet>& packets() const { return packets_; }
  const std::vector<SamplePlace>& samples() const { return samples_; }
  uint64_t wire_ns() const { return wire_ns_; }
  uint8_t lines() const { return lines_; }

 private:
  void Byte(uint8_t byte, uint64_t ns);
  void Put(uint8_t lines);
  void AddSample();

  PinMap pins_;
  uint8_t lines_;
  std::vector<Packet> packets_;
  size_t used_ = 0;  // payload bytes of the last packet; kPayload when closed
  std::vector<SamplePlace> samples_;
  uint64_t wire_ns_ = 0;
};

// The packets of `steps` (holds only) from idle lines, for a look at them.
UioSchedule ScheduleHolds(const std::vector<LineStep>& steps, const PinMap& pins);

}  // namespace ch341a

}  // namespace t726
