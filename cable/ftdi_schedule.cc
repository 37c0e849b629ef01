#include "cable/ftdi_schedule.h"

#include <algorithm>
#include <utility>

namespace t726 {

using namespace ftdi_timing;

uint8_t FtdiByte(uint8_t lines, const PinMap& pins) { return PinLevels(lines, pins); }

namespace {

// Builds the pieces one byte at a time, handing each wanted sample to the
// first byte after its step.
struct Builder {
  explicit Builder(const PinMap& p) : pins(p) {}
  const PinMap& pins;
  std::vector<FtdiPiece> pieces;
  FtdiPiece piece;
  bool sample_due = false;
  uint8_t lines = 0;

  void Emit(uint8_t levels, size_t count) {
    if (sample_due) piece.samples.push_back(piece.bytes.size());
    sample_due = false;
    piece.bytes.insert(piece.bytes.end(), count, FtdiByte(levels, pins));
    lines = levels;
  }
  FtdiPiece& Close(FtdiPiece::End end) {
    piece.end = end;
    pieces.push_back(std::move(piece));
    piece = FtdiPiece{};
    return pieces.back();
  }
};

}  // namespace

std::vector<FtdiPiece> ScheduleFtdiSteps(std::span<const LineStep> steps, const PinMap& pins) {
  Builder b(pins);
  // A long hold on the levels of the ready poll after it: the poll keeps
  // them at least that long, and its byte is the hold's.
  uint64_t merged_ns = 0;
  bool merged = false;
  bool after_poll = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    const LineStep& step = steps[i];
    const LineStep* next = i + 1 < steps.size() ? &steps[i + 1] : nullptr;
    if (step.kind == LineStep::Kind::kHold) {
      after_poll = false;
      const size_t samples = std::max<size_t>(1, size_t((step.hold_ns + kFastestSampleNs - 1) / kFastestSampleNs));
      if (samples <= kLongHoldSamples) {
        b.Emit(step.lines, samples);
        b.sample_due = step.sample;
        continue;
      }
      b.Emit(step.lines, 1);
      if (!step.sample && next && next->kind == LineStep::Kind::kUntilReady && next->lines == step.lines) {
        merged = true;
        merged_ns = step.hold_ns;
        continue;
      }
      FtdiPiece& held = b.Close(FtdiPiece::End::kHold);
      held.hold_ns = step.hold_ns;
      held.carries = !next && !step.sample;
      // Taken by the first byte after the wait: the levels at its end.
      b.sample_due = step.sample;
      continue;
    }
    // A poll right after a poll on the same levels plays nothing of its own.
    if (after_poll && step.lines == b.lines && !b.sample_due) {
      FtdiPiece& poll = b.Close(FtdiPiece::End::kPoll);
      poll.limit_ns = step.hold_ns;
      poll.ends_if_ready = true;
      continue;
    }
    if (!merged) b.Emit(step.lines, 1);
    FtdiPiece& poll = b.Close(FtdiPiece::End::kPoll);
    poll.least_ns = merged ? merged_ns : 0;
    poll.limit_ns = step.hold_ns;
    merged = false;
    merged_ns = 0;
    after_poll = true;
  }
  if (b.sample_due) b.Emit(b.lines, 1);
  if (!b.piece.bytes.empty()) b.Close(FtdiPiece::End::kNone);
  return std::move(b.pieces);
}

}  // namespace t726
