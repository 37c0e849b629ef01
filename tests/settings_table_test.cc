// Checks over the whole settings table that its compile-time checks cannot
// make: the stepping rules run, so a row whose step, mask or labels do not
// fit each other shows here.
#include <gtest/gtest.h>

#include <set>

#include "image/settings.h"

namespace t726 {
namespace {

// The values the space bar reaches from `start`, in stepping order.
std::set<int16_t> Reached(const Setting& s, int16_t start) {
  std::set<int16_t> seen;
  for (int16_t v = StepValue(s, start); seen.insert(v).second; v = StepValue(s, v)) {
  }
  return seen;
}

TEST(SettingsTable, EveryStepLandsOnALabelInsideItsBitsAndEveryNamedValueIsReached) {
  for (const Setting& s : Settings()) {
    if (s.kind != SettingKind::kSelection) continue;
    SCOPED_TRACE(s.name);
    const std::set<int16_t> cycle = Reached(s, 0);
    for (int16_t v : cycle) {
      EXPECT_EQ((v << s.shift) & ~s.mask, 0) << "value " << v << " leaves the mask";
      EXPECT_NE(LabelText(s.draw_labels, v), "") << "value " << v << " draws nothing";
      EXPECT_NE(LabelText(s.step_labels, v), "") << "value " << v << " prints nothing on the space bar";
      if (s.page == 0) continue;
      EXPECT_EQ(LabelText(s.draw_labels, v).size(), LabelText(s.draw_labels, *cycle.begin()).size())
          << "value " << v << " would leave part of a longer label on the page";
    }
    for (int i = 0; i < s.draw_labels.count; ++i) {
      if (s.draw_labels.names[i] == nullptr) continue;
      EXPECT_EQ(cycle.count(int16_t(i * s.draw_labels.unit)), 1u) << "label " << s.draw_labels.names[i];
    }
    // Whatever the variable held, one press puts it on the cycle.
    for (int v = 0; v <= (s.mask >> s.shift); ++v) EXPECT_EQ(cycle.count(StepValue(s, int16_t(v))), 1u) << v;
  }
}

}  // namespace
}  // namespace t726
