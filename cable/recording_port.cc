#include "cable/recording_port.h"

namespace t726 {

void RecordingPort::Stamp() {
  if (clock_) times_ns.push_back(clock_->now_ns());
}

void RecordingPort::write_data(uint8_t value) {
  Stamp();
  events.push_back({PortEvent::Kind::kData, value});
  if (inner_) inner_->write_data(value);
}

void RecordingPort::write_control(uint8_t value) {
  Stamp();
  events.push_back({PortEvent::Kind::kControl, value});
  if (inner_) inner_->write_control(value);
}

uint8_t RecordingPort::read_status() {
  Stamp();
  uint8_t v = inner_ ? inner_->read_status() : status_value;
  events.push_back({PortEvent::Kind::kStatus, v});
  return v;
}

std::vector<uint8_t> RecordingPort::data_writes() const {
  std::vector<uint8_t> out;
  for (const PortEvent& e : events)
    if (e.kind == PortEvent::Kind::kData) out.push_back(e.value);
  return out;
}

}  // namespace t726
