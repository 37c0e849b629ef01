#include "platform/port_factory.h"

namespace t726 {

// Placeholder until the back-ends land.
std::unique_ptr<PortRegisters> OpenPort(const PortOptions&, Clock&, std::string*) {
  return std::make_unique<UnavailablePort>("no port back-end built yet");
}

}  // namespace t726
