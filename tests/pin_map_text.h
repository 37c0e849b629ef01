// A pin map as --pins takes it, "sk=0,do=1,di=2,cs=3,acc=4+5", for tests
// that type one.
#pragma once

#include <string>

#include "cable/pin_map.h"

namespace t726 {

inline std::string FormatPinMap(const PinMap& map) {
  return "sk=" + std::to_string(map.sk) + ",do=" + std::to_string(map.data_out) + ",di=" + std::to_string(map.di) +
         ",cs=" + std::to_string(map.cs) + ",acc=" + std::to_string(map.acc[0]) + "+" + std::to_string(map.acc[1]);
}

}  // namespace t726
