// Every USB test needs the emulated bus: without libumockdev-preload in the
// process (the library missing, or a loader that refused it) each would
// fail on its first USB call, so all of them skip instead, saying why.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/usb/emulated_ft232r.h"

namespace t726 {
namespace {

class UsbEmulationPresent : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!UnderUsbEmulation())
      GTEST_SKIP() << "no USB emulation: this binary did not start under libumockdev-preload";
    if (dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD) == nullptr)
      GTEST_SKIP() << "no USB emulation: libumockdev-preload.so.0 is not loaded (install umockdev)";
  }
};

const ::testing::Environment* const kUsbEmulation = ::testing::AddGlobalTestEnvironment(new UsbEmulationPresent);

}  // namespace
}  // namespace t726
