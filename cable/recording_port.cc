#include "cable/recording_port.h"

namespace t726 {

void RecordingPort::Begin() {
  if (clock_) times_ns.push_back(clock_->now_ns());
  if (!slow_) return;
  slow_->advance_ns(each_ns_);
  if (events.size() == stalled_) slow_->advance_ns(stall_ns_);
}

void RecordingPort::End() {
  if (clock_) returned_ns.push_back(clock_->now_ns());
}

void RecordingPort::write_data(uint8_t value) {
  Begin();
  events.push_back({PortEvent::Kind::kData, value});
  if (inner_) inner_->write_data(value);
  End();
}

void RecordingPort::write_control(uint8_t value) {
  Begin();
  events.push_back({PortEvent::Kind::kControl, value});
  if (inner_) inner_->write_control(value);
  End();
}

uint8_t RecordingPort::read_status() {
  Begin();
  uint8_t v = inner_ ? inner_->read_status() : status_value;
  events.push_back({PortEvent::Kind::kStatus, v});
  End();
  return v;
}

std::vector<uint8_t> RecordingPort::data_writes() const {
  std::vector<uint8_t> out;
  for (const PortEvent& e : events)
    if (e.kind == PortEvent::Kind::kData) out.push_back(e.value);
  return out;
}

}  // namespace t726
