// What an FTDI chip in synchronous bit-bang mode must be sent to play a
// sequence of line steps: bytes of pin levels, which of their samples the
// driver wants, and where the PC takes over (a hold too long to play as
// bytes, a ready poll). A pure function of the steps and the wiring; the
// cable's transport puts the pieces on the USB bus.
//
// In synchronous bit-bang the chip samples its pins just before it plays
// each byte, so the sample of byte i shows data-out while byte i-1 was out:
// the end of a step is seen in the sample of the first byte after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cable/cable.h"
#include "cable/pin_map.h"

namespace t726 {

// How the cable plays a sequence, for the tests and benchmarks that hold it
// to its limits.
namespace ftdi_timing {
// libftdi plays bit-bang bytes at 4 x the baud rate set: 100,000 a second.
inline constexpr int kBaudRate = 25'000;
inline constexpr uint64_t kNominalSampleNs = 10'000;
// Users of FT232R bit-bang report chips that play up to 8 times faster than
// that (32 x the baud rate). Every hold is counted in samples of this
// length, so it lasts long enough even then: a half clock of 1 us is one
// sample of at least 1.25 us. (At twice the rate a sample could be 625 ns.)
inline constexpr uint64_t kFastestSampleNs = 1'250;
static_assert(kFastestSampleNs * 32 * kBaudRate >= 1'000'000'000, "the fastest sample is a fastest chip's");
// The chip's FIFOs: bytes written but not yet played, samples not yet read.
inline constexpr size_t kMostOut = 128;
inline constexpr size_t kMostUnread = 256;
// A hold of more samples than this is waited out on the PC instead of
// being played as repeated bytes: the FIFOs stay free for real work.
inline constexpr size_t kLongHoldSamples = 32;
}  // namespace ftdi_timing

// The bit-bang byte that puts `lines` (line:: bits) on the pins of `pins`.
uint8_t FtdiByte(uint8_t lines, const PinMap& pins);

struct FtdiPiece {
  // Played in order, one sample each.
  std::vector<uint8_t> bytes;
  // The samples the driver asked for, as indices into `bytes`, in step order.
  std::vector<size_t> samples;

  enum class End : uint8_t {
    kNone,  // the next piece follows at once
    kHold,  // the last byte's levels stay hold_ns, counted on the PC from
            // when that byte has surely been played
    kPoll,  // the last byte's levels stay while data-out is watched
  };
  End end = End::kNone;
  uint64_t hold_ns = 0;
  // kHold of the sequence's last step: the wait may be left to the next
  // sequence (its first byte goes out no earlier).
  bool carries = false;
  // kPoll: the levels stay at least least_ns from when the last byte has
  // surely been played (a hold on the same levels, merged in); from then on
  // data-out is watched for at most limit_ns, and the poll ends at the first
  // sample that shows it high. A poll with no bytes keeps the levels of the
  // poll before it; with `ends_if_ready` it ends at once when that one saw
  // data-out high, nothing having been played since.
  uint64_t least_ns = 0;
  uint64_t limit_ns = 0;
  bool ends_if_ready = false;
};

// The pieces that play `steps` on a cable wired as `pins`. Every hold lasts
// a whole number of fastest samples, at least one; a sample wanted at the
// very end gets one more byte of the same levels to be taken.
std::vector<FtdiPiece> ScheduleFtdiSteps(std::span<const LineStep> steps, const PinMap& pins);

}  // namespace t726
