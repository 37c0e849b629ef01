#include "platform/ftdi_cable.h"

namespace t726 {

// Stands in until the libftdi1 cable is built.
std::unique_ptr<Cable> OpenFtdiCable(const std::string&, const PinMap&, Clock&, std::string* error) {
  if (error) *error = "t726prog was built without FTDI support";
  return nullptr;
}

}  // namespace t726
