#include "commands/access_window.h"

#include "eeprom/driver.h"
#include "platform/port.h"

namespace t726 {

std::string PortProblem(PortRegisters& port) {
  if (port.unavailable_reason().empty()) return {};
  port.try_reopen();
  return port.unavailable_reason();
}

AccessWindow::AccessWindow(Link& link, Clock& clock) : link_(link) {
  WriteDataPort(link_, 0x00);
  clock.delay_ms(500);
}

AccessWindow::~AccessWindow() { WriteDataPort(link_, portbits::kIdleData); }

}  // namespace t726
