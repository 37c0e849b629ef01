#include "cable/pin_map.h"

#include <gtest/gtest.h>

#include "tests/pin_map_text.h"

namespace t726 {
namespace {

TEST(PinMapTest, ReadsEveryLineInAnyOrder) {
  PinMap map;
  std::string error;
  ASSERT_TRUE(ParsePinMap("acc=24+25,cs=8,do=9,di=10,sk=11", 54, &map, &error)) << error;
  EXPECT_EQ(map, kGpioDefaultPins);
  ASSERT_TRUE(ParsePinMap(FormatPinMap(kFtdiDefaultPins), 8, &map, &error)) << error;
  EXPECT_EQ(map, kFtdiDefaultPins);
}

TEST(PinMapTest, RefusesMapsThatWouldDriveTheWrongLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"sk=0,do=1,di=2,cs=3", "--pins: no pin for acc (all of sk, do, di, cs, acc)"},
      {"", "--pins: no pin for sk (all of sk, do, di, cs, acc)"},
      {"sk=0,do=1,di=2,cs=0,acc=4+5", "--pins: pin 0 is named twice (sk and cs)"},
      {"sk=0,do=1,di=2,cs=3,acc=4+4", "--pins: pin 4 is named twice (acc and acc)"},
      {"sk=0,sk=1,di=2,cs=3,acc=4+5", "--pins: sk is given twice"},
      {"sk=0,do=1,di=2,cs=3,acc=4+8", "--pins: acc=8 is beyond the last pin (7)"},
      {"sk=0,do=1,di=2,cs=3,acc=4", "--pins: acc needs two pins joined by + (acc=4+5), not \"4\""},
      {"sk=0,do=x,di=2,cs=3,acc=4+5", "--pins: do needs a pin number, not \"x\""},
      {"sk=3x,do=1,di=2,cs=0,acc=4+5", "--pins: sk needs a pin number, not \"3x\""},
      {"sk=3,do=1,di=2,cs=0,acc=4+5x", "--pins: acc needs two pins joined by + (acc=4+5), not \"4+5x\""},
      {"sk=3,do=1,di=2,cs=0 ,acc=4+5", "--pins: cs needs a pin number, not \"0 \""},
      {"sk=0,do=-1,di=2,cs=3,acc=4+5", "--pins: do needs a pin number, not \"-1\""},
      {"clk=0", "--pins: no line \"clk\" (sk, do, di, cs, acc)"},
      {"sk0", "--pins: \"sk0\" is not LINE=PIN (sk, do, di, cs, acc)"},
      {"sk=0,do=1,di=2,cs=3,acc=4+5,", "--pins: nothing after the last comma"},
  };
  for (const auto& c : cases) {
    PinMap map = kFtdiDefaultPins;
    std::string error;
    EXPECT_FALSE(ParsePinMap(c.text, 8, &map, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
    EXPECT_EQ(map, kFtdiDefaultPins) << c.text;
  }
}

}  // namespace
}  // namespace t726
