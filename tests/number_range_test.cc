// The one parser of ranges and bounded numbers: capcodes 8-2097151, serials
// of eight digits, FIRST-LAST with an optional /STEP.
#include <gtest/gtest.h>

#include "register/number_range.h"

namespace t726 {
namespace {

TEST(NumberRange, TakesFirstLastAndAStepWithinItsBoundsAndSaysWhyNot) {
  struct Case {
    const char* text;
    const NumberBounds* bounds;
    bool step_allowed;
    NumberRange want;     // when `why` is empty
    const char* why;      // a part of the refusal
  };
  const Case cases[] = {
      {"1000000-1000999", &kCapcodeBounds, true, {1000000, 1000999, 1}, ""},
      {"1000000-1000999/8", &kCapcodeBounds, true, {1000000, 1000999, 8}, ""},
      {"8-2097151", &kCapcodeBounds, true, {8, 2097151, 1}, ""},
      {"1200345-1200345", &kCapcodeBounds, true, {1200345, 1200345, 1}, ""},
      {"7-100", &kCapcodeBounds, true, {}, "two capcodes from 8 to 2097151"},
      {"8-2097152", &kCapcodeBounds, true, {}, "from 8 to 2097151"},
      {"1000-999", &kCapcodeBounds, true, {}, "FIRST no greater than LAST, not \"1000-999\""},
      {"1000-2000/0", &kCapcodeBounds, true, {}, "STEP from 1"},
      {"1000-2000/", &kCapcodeBounds, true, {}, "STEP from 1"},
      {"1000-2000/x", &kCapcodeBounds, true, {}, "STEP from 1"},
      {"1000-2000/8", &kCapcodeBounds, false, {}, "needs FIRST-LAST,"},
      {"1000", &kCapcodeBounds, true, {}, "needs FIRST-LAST or FIRST-LAST/STEP"},
      {"-1000", &kCapcodeBounds, true, {}, "such as 1000000-1000999"},
      {"10-x", &kCapcodeBounds, true, {}, "not \"10-x\""},
      {" 10-20", &kCapcodeBounds, true, {}, "not"},
      {"10-20-30", &kCapcodeBounds, true, {}, "not"},
      {"00000000-99999999", &kSerialBounds, true, {0, 99999999, 1}, ""},
      {"10000000-10000999/2", &kSerialBounds, true, {10000000, 10000999, 2}, ""},
      {"1000-2000", &kSerialBounds, true, {}, "two serials of eight digits"},
      {"100000000-100000001", &kSerialBounds, true, {}, "two serials of eight digits"},
  };
  for (const Case& c : cases) {
    NumberRange got{1, 2, 3};
    const std::string why = ParseRange(c.text, *c.bounds, got, c.step_allowed);
    if (*c.why == '\0') {
      EXPECT_EQ(why, "") << c.text;
      EXPECT_EQ(got, c.want) << c.text;
      EXPECT_EQ(RangeText(got, *c.bounds), c.text) << "written back as it was given";
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
      EXPECT_EQ(got, (NumberRange{1, 2, 3})) << c.text << ": left as it was";
    }
  }
}

TEST(NumberRange, OneNumberHasTheSameBoundsAndARangeHoldsOnlyItsSteps) {
  uint32_t n = 0;
  EXPECT_EQ(ParseBoundedNumber("8", kCapcodeBounds, n), "");
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(ParseBoundedNumber("2097151", kCapcodeBounds, n), "");
  for (const char* bad : {"7", "2097152", "", "12a", "+12", "99999999999999999999"})
    EXPECT_EQ(ParseBoundedNumber(bad, kCapcodeBounds, n), "needs a capcode from 8 to 2097151, not \"" +
                                                               std::string(bad) + "\"");
  EXPECT_EQ(ParseBoundedNumber("00012345", kSerialBounds, n), "");
  EXPECT_EQ(n, 12345u);
  EXPECT_EQ(BoundedNumberText(n, kSerialBounds), "00012345");
  EXPECT_NE(ParseBoundedNumber("12345", kSerialBounds, n), "");

  const NumberRange stepped{1000, 1040, 8};
  EXPECT_TRUE(stepped.holds(1000));
  EXPECT_TRUE(stepped.holds(1040));
  EXPECT_FALSE(stepped.holds(1001));
  EXPECT_FALSE(stepped.holds(1048));
  EXPECT_FALSE(stepped.holds(992));
}

}  // namespace
}  // namespace t726
