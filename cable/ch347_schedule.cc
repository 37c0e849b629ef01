#include "cable/ch347_schedule.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace t726::ch347 {

namespace {

std::vector<uint8_t> Header(uint8_t command, size_t length) {
  std::vector<uint8_t> frame{command, uint8_t(length & 0xFF), uint8_t(length >> 8)};
  frame.resize(kHeader + length, 0);
  return frame;
}

uint16_t Us(uint64_t ns) { return uint16_t(std::min<uint64_t>((ns + 999) / 1000, 0xFFFF)); }

// A READ: start bit, opcode 10, eight address bits, then sixteen bits out.
constexpr size_t kCommandBits = 11;
constexpr size_t kWordBits = 16;
// Fewer READs in a row go out one by one: a sequential read and its check
// take as many transfers.
constexpr size_t kLeastRun = 3;

// The bits of one select's data, padded, as data frames; where each bit's
// reply lands.
class DataFrames {
 public:
  DataFrames(FrameSchedule& out, const std::vector<bool>& edges, bool replies) {
    pad_ = (8 - edges.size() % 8) % 8;
    std::vector<uint8_t> bytes((pad_ + edges.size()) / 8, 0);
    for (size_t i = 0; i < edges.size(); ++i)
      if (edges[i]) bytes[(pad_ + i) / 8] |= uint8_t(0x80u >> ((pad_ + i) % 8));
    out.clocks += pad_ + edges.size();
    first_ = out.items.size();
    for (size_t at = 0; at < bytes.size(); at += kMostData) {
      const size_t n = std::min(kMostData, bytes.size() - at);
      Item item;
      item.frame = Header(replies ? kWriteRead : kWrite, n);
      std::copy(bytes.begin() + long(at), bytes.begin() + long(at + n), item.frame.begin() + kHeader);
      out.items.push_back(std::move(item));
    }
  }
  // What MISO held at edge `edge`.
  SamplePlace At(size_t edge) const {
    const size_t bit = pad_ + edge;
    return {SamplePlace::From::kBit, first_ + bit / (8 * kMostData), bit % (8 * kMostData)};
  }

 private:
  size_t pad_ = 0;
  size_t first_ = 0;
};

class Builder {
 public:
  Builder(FrameSchedule& out, const PinMap& pins, uint8_t lines) : out_(out), pins_(pins), cur_(lines) {
    selected_ = (lines & line::kChipSelect) != 0;
  }

  void Hold(const LineStep& step) {
    Lines(step.lines);
    if (!selected_) {
      low_ns_ += step.hold_ns;
    } else if (step.hold_ns > kClockHalfNs) {
      // The engine keeps a clock level for its half only: a longer hold
      // before the first clock (or after the last) is waited out around
      // the data frame; one between two clocks keeps the engine's half.
      if (window_edges_ == 0) Wait(step.hold_ns);
      else long_hold_ns_ = std::max(long_hold_ns_, step.hold_ns);
    }
    if (!step.sample) return;
    const size_t slot = out_.samples.size();
    out_.samples.emplace_back();
    if (selected_ && window_edges_ > 0) {
      pending_.push_back(slot);
      return;
    }
    Settle();
    Frame(GpioReadFrame());
    out_.samples[slot] = {SamplePlace::From::kLevel, out_.items.size() - 1, 0};
  }

  void Poll(const LineStep& step) {
    Lines(step.lines);
    Settle();
    Item item;
    item.kind = Item::Kind::kPoll;
    item.ns = step.hold_ns;
    out_.items.push_back(std::move(item));
    out_.samples.push_back({SamplePlace::From::kPoll, out_.items.size() - 1, 0});
  }

  void Finish() {
    Settle();
    out_.lines = cur_;
  }

 private:
  void Lines(uint8_t next) {
    if ((next ^ cur_) & line::kAccess) {
      Settle();
      Frame(AccessFrame(pins_, uint8_t(((next & line::kAccess4) ? 1 : 0) | ((next & line::kAccess5) ? 2 : 0))));
    }
    if ((next & line::kChipSelect) && !selected_) {
      Settle();
      Frame(SelectFrame(pins_.cs, true));
      selected_ = true;
      window_edges_ = 0;
    } else if (!(next & line::kChipSelect) && selected_) {
      Settle();
      Frame(SelectFrame(pins_.cs, false));
      last_deselect_ = out_.items.size() - 1;
      selected_ = false;
    }
    // A clock with chip select low reaches no chip: it is not played.
    if (selected_ && (next & line::kClock) && !(cur_ & line::kClock)) Edge((next & line::kDataIn) != 0);
    cur_ = next;
  }

  void Edge(bool di) {
    long_hold_ns_ = 0;
    edges_.push_back(di);
    ++window_edges_;
    for (size_t slot : pending_) sampled_.emplace_back(slot, edges_.size() - 1);
    pending_.clear();
  }

  // Puts out the data frame being filled and the holds after it, so what
  // comes next follows them.
  void Settle() {
    if (!pending_.empty()) Edge((cur_ & line::kDataIn) != 0);  // the clock that brings the last sample
    if (!edges_.empty()) {
      const DataFrames frames(out_, edges_, !sampled_.empty());
      for (const auto& [slot, edge] : sampled_) out_.samples[slot] = frames.At(edge);
      edges_.clear();
      sampled_.clear();
    }
    if (long_hold_ns_ > 0) Wait(long_hold_ns_);
    long_hold_ns_ = 0;
    if (low_ns_ == 0) return;
    const uint64_t low = low_ns_;
    low_ns_ = 0;
    if (low <= kChipDelayMostNs && last_deselect_ + 1 == out_.items.size()) {
      std::vector<uint8_t>& frame = out_.items[last_deselect_].frame;
      const size_t at = pins_.cs == 0 ? 6 : 11;
      const uint16_t us = Us(low);
      frame[at] = uint8_t(us & 0xFF);
      frame[at + 1] = uint8_t(us >> 8);
      engine_delay_ns_ += uint64_t(us) * 1000;
    } else {
      Wait(low);
    }
  }

  void Frame(std::vector<uint8_t> frame) {
    Item item;
    item.frame = std::move(frame);
    out_.items.push_back(std::move(item));
  }

  void Wait(uint64_t ns) {
    Item item;
    item.kind = Item::Kind::kWait;
    item.ns = ns + engine_delay_ns_;
    engine_delay_ns_ = 0;
    out_.items.push_back(std::move(item));
  }

  FrameSchedule& out_;
  PinMap pins_;
  uint8_t cur_;
  bool selected_ = false;
  size_t window_edges_ = 0;
  std::vector<bool> edges_;                          // the data frame being filled
  std::vector<std::pair<size_t, size_t>> sampled_;   // sample slot, edge of edges_
  std::vector<size_t> pending_;                      // sample slots waiting for the next edge
  uint64_t low_ns_ = 0;                              // held at chip select low, not yet put out
  uint64_t long_hold_ns_ = 0;
  size_t last_deselect_ = SIZE_MAX;
  uint64_t engine_delay_ns_ = 0;  // asked of the engine since the last wait
};

struct Run {
  ReadRun run;
  uint64_t between_ns = 0;  // chip select low between two READs
};

// The steps as READs of consecutive words, each sample in its place, and
// nothing else; nullopt when they are anything more or less.
std::optional<Run> FindReadRun(std::span<const LineStep> steps, uint8_t lines) {
  if (lines & line::kChipSelect) return std::nullopt;
  Run found;
  ReadRun& run = found.run;
  uint8_t cur = lines;
  std::vector<bool> edges;
  std::vector<int> samples_after;  // per edge
  uint64_t low_ns = 0;
  auto end_window = [&]() {
    if (edges.size() != kCommandBits + kWordBits) return false;
    unsigned address = 0;
    for (size_t i = 0; i < kCommandBits; ++i) {
      if (samples_after[i] != 0) return false;
      if (i >= 3) address = (address << 1) | (edges[i] ? 1u : 0u);
    }
    if (!edges[0] || !edges[1] || edges[2]) return false;
    for (size_t i = kCommandBits; i < edges.size(); ++i)
      if (samples_after[i] != 1) return false;
    if (run.count == 0) run.first = address;
    else if (address != run.first + run.count) return false;
    run.last_di = edges.back();
    ++run.count;
    edges.clear();
    samples_after.clear();
    return true;
  };
  for (const LineStep& step : steps) {
    if (step.kind != LineStep::Kind::kHold || ((step.lines ^ cur) & line::kAccess)) return std::nullopt;
    const bool was = (cur & line::kChipSelect) != 0, is = (step.lines & line::kChipSelect) != 0;
    if (is && !was) {
      if (run.count > 0) found.between_ns = std::max(found.between_ns, low_ns);
      if (low_ns > kChipDelayMostNs && run.count > 0) return std::nullopt;
      low_ns = 0;
    }
    if (!is && was && !end_window()) return std::nullopt;
    if (is && (step.lines & line::kClock) && !(cur & line::kClock)) {
      edges.push_back((step.lines & line::kDataIn) != 0);
      samples_after.push_back(0);
    }
    cur = step.lines;
    if (is) {
      if (step.hold_ns > kClockHalfNs) return std::nullopt;
      if (step.sample) {
        if (edges.empty()) return std::nullopt;
        ++samples_after.back();
      }
    } else {
      if (step.sample) return std::nullopt;
      low_ns += step.hold_ns;
    }
  }
  if ((cur & line::kChipSelect) || run.count < kLeastRun || run.first + run.count > 256) return std::nullopt;
  run.after_ns = low_ns;
  run.lines = cur;
  return found;
}

std::vector<bool> ReadCommand(unsigned address) {
  std::vector<bool> bits{true, true, false};
  for (int b = 7; b >= 0; --b) bits.push_back(((address >> b) & 1) != 0);
  return bits;
}

void Frame(FrameSchedule& out, std::vector<uint8_t> bytes) {
  Item item;
  item.frame = std::move(bytes);
  out.items.push_back(std::move(item));
}

void Deselect(FrameSchedule& out, const PinMap& pins, uint64_t low_ns) {
  Frame(out, SelectFrame(pins.cs, false, low_ns <= kChipDelayMostNs ? Us(low_ns) : 0));
  if (low_ns > kChipDelayMostNs) {
    Item wait;
    wait.kind = Item::Kind::kWait;
    wait.ns = low_ns;
    out.items.push_back(std::move(wait));
  }
}

// One READ, the clock kept going through every word, and one clock more
// for the last bit.
void PlayRun(FrameSchedule& out, const Run& found, const PinMap& pins) {
  const ReadRun& run = found.run;
  std::vector<bool> stream = ReadCommand(run.first);
  stream.resize(kCommandBits + kWordBits * run.count + 1, run.last_di);
  Frame(out, SelectFrame(pins.cs, true));
  const DataFrames words(out, stream, true);
  for (size_t i = 0; i < run.count * kWordBits; ++i) out.samples.push_back(words.At(kCommandBits + 1 + i));
  // Low at least as long as between the READs, and after them.
  Deselect(out, pins, std::max(found.between_ns, run.after_ns));
  out.run = run;
  out.lines = run.lines;
}

}  // namespace

std::optional<size_t> WordToCheck(std::span<const uint16_t> words) {
  for (size_t k = words.size(); k-- > 1;)
    if (words[k] != 0xFFFF && words[k] != 0x0000 && words[k] != words[0]) return k;
  return std::nullopt;
}

FrameSchedule CheckSchedule(const ReadRun& run, size_t index, const PinMap& pins) {
  FrameSchedule out;
  std::vector<bool> single = ReadCommand(unsigned(run.first + index));
  single.resize(kCommandBits + kWordBits + 1, run.last_di);
  Frame(out, SelectFrame(pins.cs, true));
  const DataFrames word(out, single, true);
  for (size_t i = 0; i < kWordBits; ++i) out.samples.push_back(word.At(kCommandBits + 1 + i));
  Deselect(out, pins, run.after_ns);
  out.lines = run.lines;
  return out;
}

std::vector<uint8_t> ConfigureFrame() {
  std::vector<uint8_t> frame = Header(kConfigure, kConfigureLength);
  frame[5] = 0x04;  // master, as every source sends it
  frame[6] = 0x01;
  frame[9] = 0x00;   // clock low at rest (mode 0)
  frame[11] = 0x00;  // data taken on the first edge (mode 0)
  frame[14] = 0x02;  // chip selects by command
  frame[15] = uint8_t(kClockDivisor << 3);
  frame[17] = 0x00;  // MSB first
  frame[19] = 0x07;  // as every source sends it
  frame[24] = kBothChipSelectsActiveHigh;
  return frame;
}

std::vector<uint8_t> SelectFrame(unsigned cs, bool selected, uint16_t after_us) {
  std::vector<uint8_t> frame = Header(kSelect, kSelectLength);
  const size_t at = cs == 0 ? 3 : 8;
  frame[at] = uint8_t(0x80 | (selected ? 0x00 : 0x40));
  // The delay after selecting, or after deselecting.
  const size_t delay = at + (selected ? 1 : 3);
  frame[delay] = uint8_t(after_us & 0xFF);
  frame[delay + 1] = uint8_t(after_us >> 8);
  return frame;
}

std::vector<uint8_t> AccessFrame(const PinMap& pins, uint8_t levels) {
  std::vector<uint8_t> frame = Header(kGpio, kGpioLength);
  for (int i = 0; i < 2; ++i)
    // Changed, an output, its level.
    frame[kHeader + pins.acc[i]] = uint8_t(0xF0 | ((levels >> i) & 1 ? 0x08 : 0x00));
  return frame;
}

std::vector<uint8_t> GpioReadFrame() { return Header(kGpio, kGpioLength); }

size_t ReplyLength(const std::vector<uint8_t>& frame) {
  if (frame.size() < kHeader) return 0;
  switch (frame[0]) {
    case kConfigure:
    case kWrite:
      return kHeader + 1;
    case kWriteRead:
      return frame.size();
    case kGpio:
      return kHeader + kGpioLength;
    default:
      return 0;
  }
}

bool MisoHigh(const std::vector<uint8_t>& gpio_reply) {
  return gpio_reply.size() > kHeader + kMisoGpio && (gpio_reply[kHeader + kMisoGpio] & 0x40) != 0;
}

FrameSchedule Schedule(std::span<const LineStep> steps, const PinMap& pins, uint8_t lines, bool sequential) {
  FrameSchedule out;
  out.lines = lines;
  if (sequential) {
    if (const std::optional<Run> found = FindReadRun(steps, lines)) {
      PlayRun(out, *found, pins);
      return out;
    }
  }
  Builder builder(out, pins, lines);
  for (const LineStep& step : steps) {
    if (step.kind == LineStep::Kind::kUntilReady) builder.Poll(step);
    else builder.Hold(step);
  }
  builder.Finish();
  return out;
}

}  // namespace t726::ch347
