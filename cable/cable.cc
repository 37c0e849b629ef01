#include "cable/cable.h"

namespace t726 {

const char* CableLineName(CableLine line) {
  switch (line) {
    case CableLine::kClock: return "clock";
    case CableLine::kChipSelect: return "chip select";
    case CableLine::kDataIn: return "data-in";
    case CableLine::kDataOut: return "data-out";
    case CableLine::kAccess: return "access lines";
  }
  return "";
}

std::string LineOnCable(const Cable& cable, CableLine line) {
  const std::string pin = cable.pin_text(line);
  return pin.empty() ? std::string(CableLineName(line)) : std::string(CableLineName(line)) + " (" + pin + ")";
}

void UnavailableCable::play(std::span<const LineStep> steps, PlayResult& result) {
  if (!steps.empty()) result.lost = reason_;
}

}  // namespace t726
