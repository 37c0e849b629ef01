#include "platform/port_factory.h"

#include "platform/directio_port.h"
#include "platform/ppdev_port.h"
#include "platform/vcd_trace.h"
#include "platform/virtual_pager.h"

namespace t726 {

namespace {

// The back-end itself; nullptr with *reason (the port cannot be had, the
// commands say so) or *fatal_error (a misuse that stops the program).
std::unique_ptr<PortRegisters> OpenBackEnd(const PortOptions& options, Clock& clock,
                                           std::string* reason, std::string* fatal_error) {
  switch (options.kind) {
    case PortOptions::Kind::kPpdev:
      return PpdevPort::Open(options.device, reason);
    case PortOptions::Kind::kDirectIo:
      return DirectIoPort::Open(options.io_address, reason);
    case PortOptions::Kind::kVirtual: {
      std::optional<PagerFault> fault = ParsePagerFault(options.virtual_fault, fatal_error);
      if (!fault) return nullptr;
      std::unique_ptr<VirtualPager> pager =
          options.virtual_file.empty()
              ? std::make_unique<VirtualPager>(clock)
              : VirtualPager::OpenFile(options.virtual_file, clock, fatal_error);
      if (pager) pager->set_fault(*fault);
      return pager;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<PortRegisters> OpenPort(const PortOptions& options, Clock& clock,
                                        std::string* fatal_error) {
  std::string reason, fatal;
  std::unique_ptr<PortRegisters> port = OpenBackEnd(options, clock, &reason, &fatal);
  if (!port) port = std::make_unique<UnavailablePort>(fatal.empty() ? reason : fatal);
  if (fatal.empty() && !options.trace_file.empty()) {
    if (auto file = TracingPort::CreateFile(options.trace_file, &fatal))
      port = std::make_unique<TracingPort>(std::move(port), clock, std::move(file),
                                           options.trace_file);
  }
  if (fatal_error) *fatal_error = fatal;
  return port;
}

}  // namespace t726
