// The pager's access lines for the length of one command.
#pragma once

#include <string>

#include "eeprom/link.h"

namespace t726 {

// Why the port cannot be had, empty when it can. A port that could not be
// had is tried once more first: the technician may have fixed it since.
std::string PortProblem(Cable& cable);

// Lowers the access lines and waits the 500 ms the pager needs to hand its
// EEPROM over; raises them (the idle data value) when it goes out of scope,
// so every way out of a command leaves the port idle.
class AccessWindow {
 public:
  explicit AccessWindow(Link& link);
  ~AccessWindow();
  AccessWindow(const AccessWindow&) = delete;
  AccessWindow& operator=(const AccessWindow&) = delete;

 private:
  Link& link_;
};

}  // namespace t726
