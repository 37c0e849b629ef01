#include "commands/access_window.h"

#include "eeprom/driver.h"
#include "cable/port.h"

namespace t726 {

namespace {
// The pager hands its EEPROM over this long after the access lines go low.
constexpr uint64_t kAccessWaitNs = 500'000'000;
}  // namespace

std::string PortProblem(Cable& cable) {
  if (cable.unavailable_reason().empty()) return {};
  cable.try_reopen();
  return cable.unavailable_reason();
}

AccessWindow::AccessWindow(Link& link, Clock&) : link_(link) {
  link_.lost.clear();
  WriteDataPort(link_, 0x00, kAccessWaitNs);
}

AccessWindow::~AccessWindow() {
  // Tried even on a cable that went away: a cable that came back must not
  // be left with the access lines low.
  link_.lost.clear();
  WriteDataPort(link_, portbits::kIdleData);
}

}  // namespace t726
