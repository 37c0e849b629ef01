#include "cable/port_cable.h"

#include "cable/cable.h"

namespace t726 {

namespace {
constexpr uint8_t kDataLines = line::kChipSelect | line::kDataIn | line::kAccess;
// The data register carries chip select, data-in and the access lines at
// the bits the lines have, so they go out as they are; the clock is the
// strobe pin of the control register.
static_assert(line::kChipSelect == portbits::kChipSelect && line::kDataIn == portbits::kDataIn &&
              line::kAccess == portbits::kAccess && line::kIdle == portbits::kIdleData);
static_assert((kDataLines & line::kClock) == 0);
}  // namespace

std::string ParallelPortPinText(CableLine line) {
  switch (line) {
    case CableLine::kClock: return "pin 1";
    case CableLine::kChipSelect: return "pin 2";
    case CableLine::kDataIn: return "pin 3";
    case CableLine::kDataOut: return "pin 10";
    case CableLine::kAccess: return "pins 4 and 5";
  }
  return {};
}

// The data register before the clock: a falling clock step that carries the
// next data-in bit then changes data-in in the last moments of the high
// half, and its set-up runs from there to the next rising edge.
bool PortCable::put_lines(uint8_t lines, uint8_t changed) {
  if (changed & kDataLines) port_->write_data(uint8_t(lines & kDataLines));
  if (changed & line::kClock)
    port_->write_control((lines & line::kClock) ? portbits::kClockActive : portbits::kClockRest);
  return port_->lost_reason().empty();
}

bool PortCable::read_data_out(bool* high) {
  *high = (port_->read_status() & portbits::kDataOut) != 0;
  return port_->lost_reason().empty();
}

}  // namespace t726
