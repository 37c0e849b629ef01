#include "commands/access_window.h"

#include "eeprom/driver.h"

namespace t726 {

namespace {
// The pager hands its EEPROM over this long after the access lines go low.
constexpr uint64_t kAccessWaitNs = 500'000'000;
// Access lines low, chip select and data-in low: the chip is the cable's.
constexpr uint8_t kAccessGranted = line::kIdle & uint8_t(~line::kAccess);
}  // namespace

std::string PortProblem(Cable& cable) {
  if (cable.unavailable_reason().empty()) return {};
  cable.try_reopen();
  return cable.unavailable_reason();
}

AccessWindow::AccessWindow(Link& link) : link_(link) {
  link_.lost.clear();
  WriteDataPort(link_, kAccessGranted, kAccessWaitNs);
}

AccessWindow::~AccessWindow() {
  // Tried even on a cable that went away: a cable that came back must not
  // be left with the access lines low.
  link_.lost.clear();
  WriteDataPort(link_, line::kIdle);
}

}  // namespace t726
