// The cables' table: every row names its pins as its user finds them on the
// cable, and a message about a line says that pin, whichever cable is in use.
#include "cable/cable_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/check.h"
#include "cable/port_cable.h"
#include "cable/virtual_pager.h"
#include "eeprom/link.h"

namespace t726 {
namespace {

// Checks that the pin names in the table of cable kinds reach the user unchanged. The rows are
// first compared with literal names, then each row's pin_text is put in front of a simulated pager
// with a fault, and the check's report is searched for that row's pins and for those of the other
// rows. The last test opens a cable whose device does not exist and asks it for a pin name all the
// same.
TEST(CableKinds, EachRowNamesItsOwnPins) {
  struct Case {
    const char* kind;
    const char* data_out;
    const char* access;
    const char* clock;
  } cases[] = {
      {"parport", "pin 10", "pins 4 and 5", "pin 1"},
      {"io", "pin 10", "pins 4 and 5", "pin 1"},
      {"virtual", "pin 10", "pins 4 and 5", "pin 1"},
      {"ftdi", "FTDI D1", "FTDI D4 and D5", "FTDI D0"},
      {"gpio", "GPIO line 9", "GPIO lines 24 and 25", "GPIO line 11"},
  };
  for (const Case& c : cases) {
    const CableKind* kind = FindCableKind(c.kind);
    ASSERT_NE(kind, nullptr) << c.kind;
    EXPECT_EQ(kind->pin_text(kind->default_pins, CableLine::kDataOut), c.data_out) << c.kind;
    EXPECT_EQ(kind->pin_text(kind->default_pins, CableLine::kAccess), c.access) << c.kind;
    EXPECT_EQ(kind->pin_text(kind->default_pins, CableLine::kClock), c.clock) << c.kind;
  }
  // A rewired cable names the pins it was given.
  const CableKind& ftdi = *FindCableKind("ftdi");
  // The second field of PinMap is data-out, so 6 gives D6 where the default pins give D1.
  EXPECT_EQ(ftdi.pin_text(PinMap{7, 6, 5, 4, {1, 0}}, CableLine::kDataOut), "FTDI D6");
}

TEST(CableKinds, NamesAreUniqueAndEveryRowCanBeOpenedAndCompleted) {
  std::set<std::string> names;
  for (const CableKind& k : CableKinds()) {
    EXPECT_TRUE(names.insert(std::string(k.name)).second) << k.name;
    // The synopsis must begin with the very name that FindCableKind takes.
    EXPECT_EQ(k.synopsis.substr(0, k.name.size()), k.name);
    EXPECT_NE(k.parse, nullptr);
    EXPECT_NE(k.open, nullptr);
    EXPECT_NE(k.pin_text, nullptr);
    EXPECT_FALSE(k.completion.empty()) << k.name;
  }
  // Addresses are compared: the default has to be the table's own row, not an equal copy.
  EXPECT_EQ(&DefaultCableKind(), FindCableKind("parport"));
  EXPECT_EQ(FindCableKind("usb"), nullptr);
}

// The pager behind the parallel port's registers, with the pins of the row
// in use: what each cable's user reads in the check's report.
class NamedAs : public Cable {
 public:
  // Both references are kept, not copied, so the inner cable and the kind must outlive this
  // object.
  NamedAs(Cable& inner, const CableKind& kind) : inner_(inner), kind_(kind) {}
  void play(std::span<const LineStep> steps, PlayResult& result) override { inner_.play(steps, result); }
  std::string pin_text(CableLine line) const override { return kind_.pin_text(kind_.default_pins, line); }

 private:
  Cable& inner_;
  const CableKind& kind_;
};

TEST(CableKinds, TheCheckNamesThePinOfTheCableInUse) {
  for (const CableKind& kind : CableKinds()) {
    SCOPED_TRACE(std::string(kind.name));
    const std::string pin = kind.pin_text(kind.default_pins, CableLine::kDataOut);
    // Both faults must make the data-out step fail, since its texts are what is searched below.
    // Clock, pager and link are built anew for each, so no state passes from one fault to the
    // next.
    for (PagerFault::Kind fault : {PagerFault::Kind::kStuckLow, PagerFault::Kind::kNoPager}) {
      VirtualClock clock;
      VirtualPager pager{clock};
      pager.set_fault({fault});
      PortCable port{pager, clock};
      NamedAs cable{port, kind};
      Link link{cable, clock};
      const CheckReport report = RunCheck(link);
      const CheckStepReport& data_out = report.step(CheckStep::kDataOut);
      ASSERT_EQ(data_out.status, CheckStatus::kFailed);
      EXPECT_NE(data_out.detail.find("(" + pin + ")"), std::string::npos) << data_out.detail;
      EXPECT_NE(data_out.cause.find(pin), std::string::npos) << data_out.cause;
      EXPECT_NE(data_out.advice.find(pin), std::string::npos) << data_out.advice;
      for (const CableKind& other : CableKinds()) {
        const std::string theirs = other.pin_text(other.default_pins, CableLine::kDataOut);
        // Kinds may share a pin: parport, io and virtual all have data-out on pin 10. Without this
        // skip the right name would be taken for another cable's.
        if (theirs == pin) continue;
        EXPECT_EQ(data_out.cause.find(theirs), std::string::npos) << data_out.cause;
        EXPECT_EQ(data_out.advice.find(theirs), std::string::npos) << data_out.advice;
      }
      if (fault == PagerFault::Kind::kNoPager) {
        const std::string& advice = report.step(CheckStep::kChip).advice;
        // With no pager at all, the chip step's advice has to list these four lines too, each as
        // its name with the pin in brackets. Data-out is left out here because its own step was
        // searched above.
        for (CableLine line : {CableLine::kClock, CableLine::kChipSelect, CableLine::kDataIn, CableLine::kAccess})
          EXPECT_NE(advice.find(std::string(CableLineName(line)) + " (" + kind.pin_text(kind.default_pins, line) +
                                ")"),
                    std::string::npos)
              << advice;
      }
    }
  }
}

// A cable that cannot be had yet still names its pins: the kind asked for
// knows them.
TEST(CableKinds, ACableNotYetHadNamesThePinsOfItsKind) {
  VirtualClock clock;
  PortOptions options;
  options.kind = FindCableKind("gpio");
  options.device = "/nonexistent/gpiochip9";
  options.pins = PinMap{21, 20, 19, 18, {16, 17}};
  std::string fatal;
  auto cable = OpenCable(options, clock, &fatal);
  // A missing device is not fatal: OpenCable still returns a cable, which gives the reason through
  // unavailable_reason(). This is asserted before the cable is dereferenced.
  ASSERT_EQ(fatal, "");
  EXPECT_FALSE(cable->unavailable_reason().empty());
  EXPECT_EQ(LineOnCable(*cable, CableLine::kDataOut), "data-out (GPIO line 20)");
}

}  // namespace
}  // namespace t726
