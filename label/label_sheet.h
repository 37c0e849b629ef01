// What a pager's label says, gathered once from the register: the paper is
// drawn from this and nothing else.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "image/image.h"
#include "register/register.h"

namespace t726 {

struct LabelCapcode {
  int slot = 0;          // 1-6
  uint32_t capcode = 0;
  std::string group;     // the group's name in the register; empty: none
  bool individual = false;  // one of the register's individual slots
};

struct LabelSheet {
  std::string serial;
  std::string holder, unit;             // empty when the register has none
  std::string service;                  // "in-service", "spare", ...; empty: never written here
  std::vector<LabelCapcode> capcodes;   // the four slots the form shows, in its order
  std::string frequency_mhz;            // "152.8400"; empty when not known
  std::time_t verified_at = 0;          // the last verified write; 0: none
  std::string verified_station;
  // Every setting of the pager's last image by name, as show prints them;
  // empty when the register holds no image of it.
  std::vector<std::pair<std::string, std::string>> settings;
};

// The sheet of pager `serial` from the register; kUnknownPager when the
// register does not know it.
RegisterOutcome GatherLabel(Register& reg, const std::string& serial, LabelSheet& out);

// What the QR code carries: the serial and the capcodes, as the settings
// write and set take them ("serial_number=87654321 capcode1=1000001 ...").
std::string LabelQrText(const LabelSheet& sheet);

}  // namespace t726
