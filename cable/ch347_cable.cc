#include "cable/ch347_cable.h"

#include <libusb.h>

#include <charconv>
#include <vector>

#include "cable/ch347_schedule.h"
#include "cable/usb_board.h"
#include "cable/usb_cable.h"
#include "cable/usb_transfers.h"

namespace t726 {

namespace {

using namespace ch347;
using namespace ch347_transport;

constexpr UsbId kCh347Ids[] = {{0x1A86, 0x55DB, "CH347T in mode 1"}};
constexpr UsbOtherMode kCh347OtherModes[] = {
    {{0x1A86, 0x55DA}, "a CH347T in mode 0 (two serial ports): set its mode switch (or jumpers) to mode 1, "
                       "UART+SPI+I2C (1a86:55db), and plug it in again"},
    {{0x1A86, 0x55DC}, "a CH347T in mode 2 (HID): set its mode switch (or jumpers) to mode 1, UART+SPI+I2C "
                       "(1a86:55db), and plug it in again"},
    {{0x1A86, 0x55DD}, "a CH347T in mode 3 (UART+JTAG): set its mode switch (or jumpers) to mode 1, UART+SPI+I2C "
                       "(1a86:55db), and plug it in again"},
    // Its SPI engine takes the same frames on interface 4, but its MISO is
    // no GPIO: the ready poll could only read the chip by clocking it.
    {{0x1A86, 0x55DE}, "a CH347F, whose MISO pin is no GPIO, so a write's ready poll could not read the chip "
                       "without clocking it: use a CH347T board (1a86:55db)"},
};
// The vendor interface; the UART's two before it keep their driver.
constexpr int kInterface = 2;
constexpr UsbBoardKind kCh347Board{"CH347 board", kCh347Ids, kInterface, nullptr, {}, nullptr, kCh347OtherModes};
constexpr uint8_t kEndpointOut = 0x06, kEndpointIn = 0x86;
// Room for any reply: a high-speed bulk packet.
constexpr size_t kReplyRoom = 512;
// How long one wait for USB events lasts at most: a reply due within a
// millisecond is taken up at once, whatever the system's polling.
constexpr unsigned kEventWaitUs = 1000;

std::string Hex2(unsigned value) {
  const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[(value >> 4) & 0xF] + digits[value & 0xF];
}

std::string Misfit(const UsbReplyWanted& wanted, std::span<const uint8_t> got) {
  const bool other = !got.empty() && got[0] != wanted.first;
  return "a reply of " + std::to_string(got.size()) + " bytes" +
         (other ? " for command " + Hex2(got[0]) : std::string()) + " to a frame " + Hex2(unsigned(wanted.first)) +
         " that answers with " + std::to_string(wanted.length);
}

constexpr UsbTransferRules kRules{kEndpointOut, kEndpointIn, kEventWaitUs, Misfit};

class Ch347Cable : public UsbCable {
 public:
  Ch347Cable(std::string device, const PinMap& pins, Clock& clock)
      : UsbCable(kCh347Board, std::move(device), pins, clock, kRules) {}
  ~Ch347Cable() override { Close(); }

  // Empty on success; otherwise why not, for the technician.
  std::string Open();

  std::string pin_text(CableLine line) const override { return Ch347PinText(pins_, line); }
  // The whole chip at once: a run of READs is one sequential read.
  int read_run_words() const override { return 256; }
  std::string notice() const override { return notice_; }

 private:
  bool PlaySteps(std::span<const LineStep> steps, PlayResult& result) override;
  void PutIdle() override;

  // A frame, with an IN waiting for its reply first when it has one.
  bool Send(size_t slot, const std::vector<uint8_t>& frame);
  // A sequence played: its samples and its polls' waits.
  struct Played {
    std::vector<bool> samples;
    std::vector<uint64_t> waited;
  };
  // Plays `s`; false when the board was lost.
  bool Run(const FrameSchedule& s, std::vector<bool>* samples, std::vector<uint64_t>* waited);
  bool RunInto(const FrameSchedule& s, Played& played);
  // Word `index` of a run read again on its own (twice when it differs
  // from `streamed`); *sequential: it read as in the stream.
  bool CheckAlone(const ReadRun& run, size_t index, uint16_t streamed, bool* sequential);
  // A run's stream, `played` from lines `from`, kept when the chip reads
  // sequentially; otherwise `played` becomes the same steps read word by
  // word.
  bool TrustStream(std::span<const LineStep> steps, uint8_t from, const ReadRun& run, Played& played);
  // Reads the GPIOs until MISO is high or limit_ns is over; the replies go
  // to `slot`.
  bool Poll(size_t slot, uint64_t limit_ns, bool* ready, uint64_t* waited_ns);
  // Bit `bit` of the data of item `item`'s reply, on into the frames after.
  bool ReplyBit(size_t item, size_t bit) const;
  bool Sample(const SamplePlace& place, const std::vector<bool>& polls) const;
  // A frame and its reply at open, before anything is in flight.
  std::string Exchange(const std::vector<uint8_t>& frame, const char* what);

  std::string notice_;
  // The chip did not read sequentially: every READ goes on its own.
  bool singly_ = false;
};

bool Ch347Cable::Send(size_t slot, const std::vector<uint8_t>& frame) {
  if (!transfers_.Pump([&] { return transfers_.in_flight() + 2 <= kMostInFlight; })) return false;
  const size_t reply = ReplyLength(frame);
  if (reply > 0 && !transfers_.In(kReplyRoom, {slot, reply, frame[0]})) return false;
  return transfers_.Out(frame);
}

bool Ch347Cable::Poll(size_t slot, uint64_t limit_ns, bool* ready, uint64_t* waited_ns) {
  const uint64_t start = clock_->now_ns();
  for (;;) {
    const uint64_t asked = clock_->now_ns();
    transfers_.Forget(slot);
    if (!Send(slot, GpioReadFrame()) || !transfers_.RepliesIn()) return false;
    *waited_ns = clock_->now_ns() - start;
    *ready = MisoHigh(transfers_.reply(slot));
    if (*ready || *waited_ns >= limit_ns) return true;
    WaitUntilNs(*clock_, asked + kPollSpacingNs);
  }
}

bool Ch347Cable::Run(const FrameSchedule& s, std::vector<bool>* samples, std::vector<uint64_t>* waited) {
  // One slot a frame, and one after them for the ready polls' replies.
  const size_t poll_slot = s.items.size();
  transfers_.Begin(poll_slot + 1);
  std::vector<bool> polls(s.items.size(), false);
  for (size_t i = 0; i < s.items.size(); ++i) {
    const Item& item = s.items[i];
    switch (item.kind) {
      case Item::Kind::kFrame:
        if (!Send(i, item.frame)) return false;
        break;
      case Item::Kind::kWait:
        // From the moment the board has taken everything before it.
        if (!transfers_.Drain()) return false;
        if (i + 1 == s.items.size()) carry_until_ns_ = clock_->now_ns() + item.ns;
        else WaitUntilNs(*clock_, clock_->now_ns() + item.ns);
        break;
      case Item::Kind::kPoll: {
        if (!transfers_.Drain()) return false;
        bool ready = false;
        uint64_t waited_ns = 0;
        // Ready seen with nothing played since: the second poll ends at once.
        if (i > 0 && s.items[i - 1].kind == Item::Kind::kPoll && polls[i - 1]) ready = true;
        else if (!Poll(poll_slot, item.ns, &ready, &waited_ns)) return false;
        polls[i] = ready;
        waited->push_back(waited_ns);
        break;
      }
    }
  }
  // What follows the last reply goes out without waiting: the engine plays
  // it in order, and the next sequence queues behind it.
  if (!transfers_.RepliesIn()) return false;
  for (const SamplePlace& place : s.samples) samples->push_back(Sample(place, polls));
  return true;
}

bool Ch347Cable::ReplyBit(size_t item, size_t bit) const {
  // The frames' slots, not the polls' one after them.
  const size_t items = transfers_.slots() - 1;
  auto data_bits = [&](size_t i) { return 8 * (transfers_.reply(i).size() - kHeader); };
  while (item < items && transfers_.reply(item).size() > kHeader && bit >= data_bits(item)) {
    bit -= data_bits(item);
    ++item;
  }
  if (item >= items || kHeader + bit / 8 >= transfers_.reply(item).size()) return false;
  return ((transfers_.reply(item)[kHeader + bit / 8] >> (7 - bit % 8)) & 1) != 0;
}

bool Ch347Cable::Sample(const SamplePlace& place, const std::vector<bool>& polls) const {
  switch (place.from) {
    case SamplePlace::From::kBit: return ReplyBit(place.item, place.bit);
    case SamplePlace::From::kLevel: return MisoHigh(transfers_.reply(place.item));
    case SamplePlace::From::kPoll: return polls[place.item];
  }
  return false;
}

std::string Ch347Cable::Exchange(const std::vector<uint8_t>& frame, const char* what) {
  std::vector<uint8_t> out = frame;
  int done = 0;
  int r = libusb_bulk_transfer(board_.handle(), kEndpointOut, out.data(), int(out.size()), &done, kAnswerTimeoutMs);
  if (r == LIBUSB_ERROR_NO_DEVICE) return board_.Placed() + " was unplugged";
  if (r != 0 || done != int(out.size()))
    return board_.Placed() + " does not take " + what + " (" + (r ? libusb_strerror(r) : "short write") +
           "): plug it in again";
  const size_t expected = ReplyLength(frame);
  if (expected == 0) return {};
  std::vector<uint8_t> reply(kReplyRoom);
  r = libusb_bulk_transfer(board_.handle(), kEndpointIn, reply.data(), int(reply.size()), &done, kAnswerTimeoutMs);
  if (r == LIBUSB_ERROR_NO_DEVICE) return board_.Placed() + " was unplugged";
  if (r != 0)
    return board_.Placed() + " does not answer " + what + " (" + libusb_strerror(r) +
           "): is it a CH347T in mode 1? Plug it in again";
  if (size_t(done) != expected || reply[0] != frame[0])
    return board_.Placed() + " answers " + what + " with " + std::to_string(done) + " bytes" +
           (done > 0 && reply[0] != frame[0] ? " for command " + Hex2(reply[0]) : std::string()) + ", not " +
           std::to_string(expected) + ": is it a CH347T in mode 1? Plug it in again";
  if (frame[0] == kConfigure && reply[kHeader] != 0)
    return board_.Placed() + " refuses " + what + " (status " + std::to_string(reply[kHeader]) +
           "): plug it in again";
  return {};
}

std::string Ch347Cable::Open() {
  Close();
  if (std::string why = board_.Open(); !why.empty()) return why;
  // The engine is set before anything goes out on its pins; then the chip
  // select is off and the access lines idle as they become outputs.
  for (const auto& [frame, what] : {std::pair{ConfigureFrame(), "the SPI configuration"},
                                    std::pair{SelectFrame(pins_.cs, false), "the chip select"},
                                    std::pair{AccessFrame(pins_, 0b11), "the GPIO command"}}) {
    if (std::string why = Exchange(frame, what); !why.empty()) {
      Close();
      return why;
    }
  }
  lines_ = line::kIdle;
  return {};
}

void Ch347Cable::PutIdle() {
  const LineStep idle{};
  const FrameSchedule s = Schedule(std::span<const LineStep>(&idle, 1), pins_, lines_, false);
  for (const Item& item : s.items)
    if (item.kind == Item::Kind::kFrame && !Exchange(item.frame, "the idle lines").empty()) break;
}

bool Ch347Cable::RunInto(const FrameSchedule& s, Played& played) {
  played = {};
  if (!Run(s, &played.samples, &played.waited)) return false;
  lines_ = s.lines;
  return true;
}

bool Ch347Cable::CheckAlone(const ReadRun& run, size_t index, uint16_t streamed, bool* sequential) {
  const FrameSchedule single = CheckSchedule(run, index, pins_);
  auto alone = [&](uint16_t* word) {
    Played played;
    if (!RunInto(single, played)) return false;
    *word = 0;
    for (bool bit : played.samples) *word = uint16_t(*word << 1 | (bit ? 1 : 0));
    return true;
  };
  uint16_t first = 0, again = 0;
  if (!alone(&first)) return false;
  *sequential = first == streamed;
  // A word that reads two ways on its own is a line that flips (a loose
  // pager, say), not a chip that does not read on: this read goes word by
  // word, and the read's two passes tell the rest.
  if (!*sequential && !alone(&again)) return false;
  if (!*sequential && again == first) singly_ = true;  // from now on every READ on its own
  return true;
}

bool Ch347Cable::TrustStream(std::span<const LineStep> steps, uint8_t from, const ReadRun& run, Played& played) {
  // One word of the stream again on its own: a chip that does not read
  // sequentially shows there.
  std::vector<uint16_t> words(run.count, 0);
  for (size_t i = 0; i < played.samples.size(); ++i)
    words[i / 16] = uint16_t(words[i / 16] << 1 | (played.samples[i] ? 1 : 0));
  bool sequential = false;
  const std::optional<size_t> check = WordToCheck(words);
  if (check && !CheckAlone(run, *check, words[*check], &sequential)) return false;
  if (sequential) return true;
  // A stream that such a chip could have given is not trusted: its words
  // are read one by one.
  const std::vector<bool> stream = played.samples;
  if (!RunInto(Schedule(steps, pins_, from, false), played)) return false;
  // Words the stream got wrong: the chip does not read on.
  if (!check && played.samples != stream) singly_ = true;
  if (singly_)
    notice_ = board_.Named() + ": the chip does not read sequentially, so every word is read on its own (slower)";
  return true;
}

bool Ch347Cable::PlaySteps(std::span<const LineStep> steps, PlayResult& result) {
  const uint8_t from = lines_;
  const FrameSchedule s = Schedule(steps, pins_, from, !singly_);
  Played played;
  if (!RunInto(s, played)) return false;
  if (s.run && !TrustStream(steps, from, *s.run, played)) return false;
  result.samples.insert(result.samples.end(), played.samples.begin(), played.samples.end());
  result.waited_ns.insert(result.waited_ns.end(), played.waited.begin(), played.waited.end());
  return true;
}


// "3, 4, 5, 6 and 7": the GPIOs the access lines may take with chip select `cs`.
std::string FreeGpios(unsigned cs) {
  std::string text;
  std::vector<unsigned> free;
  for (unsigned g = 0; g < kCh347Gpios; ++g)
    if (g != kSckGpio && g != kMisoGpio && g != ChipSelectGpio(cs)) free.push_back(g);
  for (size_t i = 0; i < free.size(); ++i)
    text += (i == 0 ? "" : i + 1 == free.size() ? " and " : ", ") + std::to_string(free[i]);
  return text;
}

bool ParseNumber(std::string_view text, unsigned* value) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

bool ParseCh347Pins(std::string_view text, PinMap* map, std::string* error) {
  PinMap result = kCh347DefaultPins;
  bool cs_given = false, acc_given = false;
  auto fail = [&](const std::string& why) {
    if (error) *error = "--pins: " + why;
    return false;
  };
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (comma != std::string_view::npos && text.empty()) return fail("nothing after the last comma");
    const size_t eq = item.find('=');
    const std::string_view name = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    if (name == "sk" || name == "di" || name == "do")
      return fail("the CH347's SPI pins are its own (sk on SCK, di on MOSI, do on MISO): "
                  "it takes cs=0 or cs=1 and acc=N+M");
    if (eq == std::string_view::npos || (name != "cs" && name != "acc"))
      return fail("\"" + std::string(item) + "\" is not cs=0, cs=1 or acc=N+M for the CH347");
    if (name == "cs") {
      if (cs_given) return fail("cs is given twice");
      cs_given = true;
      if (value != "0" && value != "1") return fail("cs is 0 or 1 (SCS0 or SCS1), not \"" + std::string(value) + "\"");
      result.cs = value == "1" ? 1 : 0;
      continue;
    }
    if (acc_given) return fail("acc is given twice");
    acc_given = true;
    const size_t plus = value.find('+');
    if (plus == std::string_view::npos || !ParseNumber(value.substr(0, plus), &result.acc[0]) ||
        !ParseNumber(value.substr(plus + 1), &result.acc[1]))
      return fail("acc needs two GPIOs joined by + (acc=6+7), not \"" + std::string(value) + "\"");
  }
  for (unsigned gpio : result.acc) {
    const std::string taken = gpio >= kCh347Gpios        ? "is not a CH347 GPIO"
                              : gpio == kSckGpio          ? "is the CH347's SCK"
                              : gpio == kMisoGpio         ? "is the CH347's MISO"
                              : gpio == ChipSelectGpio(0) ? (result.cs == 0 ? "is the chip select SCS0" : "")
                              : gpio == ChipSelectGpio(1) ? (result.cs == 1 ? "is the chip select SCS1" : "")
                                                          : "";
    if (!taken.empty())
      return fail("acc: GPIO" + std::to_string(gpio) + " " + taken + "; the access lines can take GPIO " +
                  FreeGpios(result.cs));
  }
  if (result.acc[0] == result.acc[1]) return fail("acc names GPIO" + std::to_string(result.acc[0]) + " twice");
  *map = result;
  return true;
}

std::string Ch347PinText(const PinMap& pins, CableLine line) {
  switch (line) {
    case CableLine::kClock: return "CH347 SCK";
    case CableLine::kChipSelect: return "CH347 SCS" + std::to_string(pins.cs);
    case CableLine::kDataIn: return "CH347 MOSI";
    case CableLine::kDataOut: return "CH347 MISO";
    case CableLine::kAccess:
      return "CH347 GPIO" + std::to_string(pins.acc[0]) + " and GPIO" + std::to_string(pins.acc[1]);
  }
  return {};
}

std::unique_ptr<Cable> OpenCh347Cable(const std::string& device, const PinMap& pins, Clock& clock,
                                      std::string* error) {
  return OpenedOrWhyNot(std::make_unique<Ch347Cable>(device, pins, clock), error);
}

}  // namespace t726
