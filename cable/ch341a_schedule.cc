#include "cable/ch341a_schedule.h"

#include <algorithm>

namespace t726::ch341a {

uint8_t LevelsOf(uint8_t lines, const PinMap& pins) { return t726::PinLevels(lines, pins); }

UioSchedule::UioSchedule(const PinMap& pins, uint8_t lines) : pins_(pins), lines_(lines), used_(kPayload) {}

void UioSchedule::Byte(uint8_t byte, uint64_t ns) {
  if (used_ == kPayload) {
    Packet& fresh = packets_.emplace_back();
    fresh.bytes.fill(kEnd);
    fresh.bytes[0] = kStream;
    used_ = 0;
  }
  Packet& packet = packets_.back();
  packet.bytes[1 + used_++] = byte;
  packet.wire_ns += ns;
  wire_ns_ += ns;
}

// Taken at the start of its byte. One that opens a new packet is taken
// later, never sooner: a gap between packets only lengthens the level.
void UioSchedule::AddSample() {
  const uint64_t at = wire_ns_;
  Byte(kSample, kSubcommandNs);
  samples_.push_back({packets_.size() - 1, packets_.back().samples++, at});
}

void UioSchedule::Put(uint8_t lines) {
  lines_ = lines;
  Byte(uint8_t(kLevels | (LevelsOf(lines, pins_) & kDrivable)), kSubcommandNs);
}

void UioSchedule::Hold(const LineStep& step) {
  Put(step.lines);
  for (uint64_t us = (step.hold_ns + 999) / 1000; us > 0;) {
    const uint64_t n = std::min<uint64_t>(kMostDelayUs, us);
    Byte(uint8_t(kDelayUs | n), n * 1000);
    us -= n;
  }
  if (step.sample) AddSample();
}

void UioSchedule::PollRound(uint8_t lines, size_t count, unsigned spacing_us) {
  Put(lines);
  spacing_us = std::clamp(spacing_us, 1u, unsigned(kMostDelayUs));
  for (size_t i = 0; i < count; ++i) {
    Byte(uint8_t(kDelayUs | spacing_us), uint64_t{spacing_us} * 1000);
    AddSample();
  }
}

void UioSchedule::Directions() {
  const uint8_t out = LevelsOf(line::kChipSelect | line::kDataIn | line::kClock | line::kAccess, pins_);
  Byte(uint8_t(kDirections | (out & kDrivable)), kSubcommandNs);
}

void UioSchedule::Close() { used_ = kPayload; }

UioSchedule ScheduleHolds(const std::vector<LineStep>& steps, const PinMap& pins) {
  UioSchedule schedule(pins, line::kIdle);
  for (const LineStep& step : steps) schedule.Hold(step);
  schedule.Close();
  return schedule;
}

}  // namespace t726::ch341a
