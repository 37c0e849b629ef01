#include "cable/cable.h"

namespace t726 {

void UnavailableCable::play(std::span<const LineStep> steps, PlayResult& result) {
  if (!steps.empty()) result.lost = reason_;
}

}  // namespace t726
