// The CH347's SPI engine as the cable plays Microwire on it: line steps in,
// frames out, with the places their samples come back from. No USB here;
// the cable's transport sends each frame as a bulk transfer of its own and
// reads the replies.
//
// A frame is a command byte, a 16-bit little-endian length and that many
// bytes; a reply starts with the same three. The engine runs in mode 0,
// MSB first, at its slowest clock (60 MHz / 128, 468.75 kHz: every clock
// half lasts 1.067 us), chip select active high.
//
// How the steps become frames:
// - Chip select rising is a select frame (0xC1), falling a deselect frame.
//   A hold at chip select low of up to kChipDelayMostNs rides in the
//   deselect frame's own delay field, on the chip's clock; a longer one is
//   waited out on the host (an item kWait). A wait on the host counts from
//   when the board has taken every frame before it, and adds the delays
//   those frames ask of the engine, which may still be running.
// - The rising clock edges while chip select is high are the bits of one
//   data frame: 0xC4 when nothing is sampled, 0xC2 (its reply carries what
//   MISO held at each edge) when something is. The bits are padded at the
//   front with zeros to whole bytes: the chip ignores zeros before its
//   start bit.
// - The engine samples MISO at the rising edge, where the driver samples in
//   the low half after it: a sample after edge k is the engine's bit at
//   edge k + 1, so a sample after the last edge adds one clock (a READ's
//   data comes with the one-bit offset of the dummy 0).
// - The access lines are GPIOs, set with 0xCC; a sample with no clock
//   before it in the select (data-out as it is, the ready poll) reads MISO
//   through 0xCC too (MISO is GPIO1), never clocking the chip.
// - A run of READs of consecutive words is one sequential read: the READ of
//   the first word, the clock kept going for the rest. The cable then reads
//   one of the words on its own again (WordToCheck, CheckSchedule), so that
//   a chip that does not read sequentially is caught; it then plays the
//   steps with `sequential` false, every READ on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cable/cable.h"
#include "cable/pin_map.h"

namespace t726::ch347 {

inline constexpr uint8_t kConfigure = 0xC0;
inline constexpr uint8_t kSelect = 0xC1;
inline constexpr uint8_t kWriteRead = 0xC2;
inline constexpr uint8_t kRead = 0xC3;
inline constexpr uint8_t kWrite = 0xC4;
inline constexpr uint8_t kGpio = 0xCC;

inline constexpr size_t kHeader = 3;
// The most a frame carries: 510 bytes in all, as the chip's own driver sends.
inline constexpr size_t kMostData = 507;
inline constexpr size_t kConfigureLength = 26;
inline constexpr size_t kSelectLength = 10;
inline constexpr size_t kGpioLength = 8;

// 60 MHz / 2^(7+1): 468.75 kHz.
inline constexpr uint8_t kClockDivisor = 7;
inline constexpr uint64_t kClockHalfNs = 1067;
// The 93Cxx selects on a high chip select.
inline constexpr uint8_t kBothChipSelectsActiveHigh = 0xC0;

// The GPIOs the SPI pins share on a CH347T in mode 1: SCK GPIO0, MISO
// GPIO1, SCS0 GPIO2, SCS1 GPIO5; GPIO3 is SCL.
inline constexpr unsigned kGpios = 8;
inline constexpr unsigned kSckGpio = 0;
inline constexpr unsigned kMisoGpio = 1;
constexpr unsigned ChipSelectGpio(unsigned cs) { return cs == 0 ? 2 : 5; }

// A hold at chip select low between two commands up to this long (the
// programming wait after a WRITE among them) is the deselect frame's
// delay, on the engine's clock: the next select follows without a round
// trip.
inline constexpr uint64_t kChipDelayMostNs = 2'000'000;

// The configuration: mode 0, MSB first, the slowest clock, both chip
// selects active high (the sources disagree about which bit is which).
std::vector<uint8_t> ConfigureFrame();
// Selects or deselects SCS`cs` (0 or 1); `after_us` holds the engine
// before its next operation.
std::vector<uint8_t> SelectFrame(unsigned cs, bool selected, uint16_t after_us = 0);
// Drives the two access GPIOs as outputs at `levels` (bit 0: acc[0], bit
// 1: acc[1]); every other pin is left as it is.
std::vector<uint8_t> AccessFrame(const PinMap& pins, uint8_t levels);
// Reads every GPIO, changing none.
std::vector<uint8_t> GpioReadFrame();
// The bytes the reply to `frame` holds, header included; 0 for none.
size_t ReplyLength(const std::vector<uint8_t>& frame);
// MISO in a reply to GpioReadFrame().
bool MisoHigh(const std::vector<uint8_t>& gpio_reply);

struct Item {
  enum class Kind : uint8_t {
    kFrame,  // send `frame`; its reply, if it has one, comes back in order
    kWait,   // hold `ns` from when everything before is known done
    kPoll,   // read MISO through the GPIOs until high, for at most `ns`
  };
  Kind kind = Kind::kFrame;
  std::vector<uint8_t> frame;
  uint64_t ns = 0;
};

// Where a sample of the steps comes back.
struct SamplePlace {
  enum class From : uint8_t {
    kBit,    // bit `bit` of the data of item `item`'s reply, MSB of its first byte first
    kLevel,  // MISO in the reply of item `item`, a GPIO read
    kPoll,   // the poll at item `item`: true when MISO came high in time
  };
  From from = From::kBit;
  size_t item = 0;
  size_t bit = 0;
};

// A run of READs of consecutive words, as the steps gave it.
struct ReadRun {
  unsigned first = 0;       // the first word's address
  size_t count = 0;
  bool last_di = false;     // data-in while the words come out
  uint64_t after_ns = 0;    // chip select low after the last READ
  uint8_t lines = 0;        // the lines after the steps
};

struct FrameSchedule {
  std::vector<Item> items;
  // One per sampling step and per ready poll, in the order of the steps.
  std::vector<SamplePlace> samples;
  // Set when the steps are played as one sequential read.
  std::optional<ReadRun> run;
  uint8_t lines = line::kIdle;  // the lines after the steps
  // The clocks the chip gets, for a look at the wire time.
  size_t clocks = 0;
};

// The frames of `steps` played from `lines` on a board wired as `pins`
// (pins.cs: 0 or 1 for SCS0 or SCS1; pins.acc: the access GPIOs).
FrameSchedule Schedule(std::span<const LineStep> steps, const PinMap& pins, uint8_t lines, bool sequential);

// The word of a sequential read to read again on its own, by its place in
// the run: the last one that shows something a chip that does not read on
// could not give after the first word (not 0xFFFF, 0x0000 or the first
// word again). nullopt when there is none: the stream cannot be told from
// such a chip's, and the words are read one by one.
std::optional<size_t> WordToCheck(std::span<const uint16_t> words);

// The READ of word `index` of `run` on its own; its 16 samples are the
// word, bit 15 first.
FrameSchedule CheckSchedule(const ReadRun& run, size_t index, const PinMap& pins);

}  // namespace t726::ch347
