#include "editor/capcode.h"

#include "editor/items.h"
#include "editor/message_row.h"
#include "image/layout.h"

namespace t726 {
namespace {

constexpr uint32_t EditorState::*kCapcodeVars[4] = {&EditorState::ad1, &EditorState::ad4,
                                                     &EditorState::ad5, &EditorState::ad6};
constexpr int kDigits = 7;
// The frame digit sits inside the brackets after the seven digits.
constexpr int kFrameOffset = 8;

long Weight(int position) {
  long w = 1;
  for (int i = position; i < kDigits - 1; ++i) w *= 10;
  return w;
}

}  // namespace

int CapcodeGroup(int item) {
  for (int g = 0; g < 4; ++g)
    if (kCapcodeItems[g] == item) return g;
  return -1;
}

uint32_t& CapcodeOf(EditorState& e, int group) { return e.*kCapcodeVars[group]; }

int CapcodeColumn(int group) { return FindItem(1, kCapcodeItems[group]).col; }
int CapcodeRow(int group) { return FindItem(1, kCapcodeItems[group]).row; }
int FrameDigitColumn(int group) { return CapcodeColumn(group) + kFrameOffset; }

void ComposeCapcodes(const Image& image, EditorState& e) {
  for (int g = 0; g < 4; ++g) CapcodeOf(e, g) = ReadAddress(image.data, kShownSlots[g].base);
}

void StoreCapcode(Image& image, int group, uint32_t value) {
  StoreAddress(image.data, kShownSlots[group].base, value);
}

long addressing(Screen& screen, char ch, int cux, int cuy, long addr, int num, int item,
                DigitResult& result) {
  result = DigitResult::kNotADigitPlace;
  const int group = CapcodeGroup(item);
  if (num != 2 || group < 0) return addr;
  const int first = CapcodeColumn(group);
  const int p = cux - first;
  if (p < 0 || p >= kDigits) return addr;
  const long d = ch & 0x0F;
  const long w = Weight(p);

  if (p < kDigits - 1) {
    // Nothing lies above the millions digit: a capcode has at most seven.
    const long c = p == 0 ? d * 1000000 + addr % 1000000 : (addr / (10 * w)) * (10 * w) + d * w + addr % w;
    if (c > long(kCapcodeMax)) {
      result = DigitResult::kAboveMax;
      return addr;
    }
    result = DigitResult::kTaken;
    if (c < long(kCapcodeMin)) {
      screen.gotoxy(first, cuy);
      screen.cputs("0000008");
      screen.gotoxy(first + kFrameOffset, cuy);
      screen.cputs("0");
      screen.gotoxy(cux, cuy);
      return long(kCapcodeMin);
    }
    screen.gotoxy(cux, cuy);
    screen.putglyph(uint8_t(ch));
    return c;
  }

  // The units digit: a result below 8 is ignored here, not raised to 8.
  const long c = (addr / 10) * 10 + d;
  if (c < long(kCapcodeMin) || c > long(kCapcodeMax)) {
    result = c < long(kCapcodeMin) ? DigitResult::kBelowMin : DigitResult::kAboveMax;
    return addr;
  }
  result = DigitResult::kTaken;
  screen.gotoxy(cux, cuy);
  screen.putglyph(uint8_t(ch));
  screen.gotoxy(first + kFrameOffset, cuy);
  screen.cprintf("%d", int(c % 8));
  screen.gotoxy(cux, cuy);
  return c;
}

void CapcodeDigit(Session& s) {
  EditorState& e = s.ed;
  const int group = CapcodeGroup(e.item);
  if (e.Pagenum != 1 || group < 0) return;
  uint32_t& capcode = CapcodeOf(e, group);
  DigitResult result;
  long value = addressing(s.screen, e.ch, e.cux, e.cuy, long(capcode), 2, e.item, result);
  const bool accepted = result == DigitResult::kTaken;
  bool clamped = false;
  if (value <= long(kCapcodeMin)) {
    // A group loaded with a capcode below 8 comes up to 8 on any digit.
    clamped = value < long(kCapcodeMin);
    value = kCapcodeMin;
    s.screen.gotoxy(CapcodeColumn(group), CapcodeRow(group));
    s.screen.cputs("0000008");
  }
  s.screen.gotoxy(FrameDigitColumn(group), CapcodeRow(group));
  s.screen.cprintf("%d", int(value & 7));
  if ((accepted || clamped) && e.cux < e.cux0 + e.cux1) ++e.cux;
  capcode = uint32_t(value);
  StoreCapcode(s.image, group, capcode);
  // A refused digit would otherwise go unnoticed, and the digits typed after
  // it land one place to the left.
  if (!accepted && !clamped && result != DigitResult::kNotADigitPlace) {
    s.screen.bell();
    PrintMessage(s, result == DigitResult::kAboveMax ? kDigitAboveMax : kDigitBelowMin);
  }
}

void CapcodeStep(Session& s, int delta) {
  EditorState& e = s.ed;
  e.savex = e.cux;
  e.savey = e.cuy;
  const int group = CapcodeGroup(e.item);
  if (e.Pagenum != 1 || group < 0) return;
  uint32_t& capcode = CapcodeOf(e, group);
  if (delta < 0) {
    if (capcode <= kCapcodeMin) return;
    --capcode;
  } else {
    if (capcode >= kCapcodeMax) return;
    // From a loaded capcode below 8, +1 would still be one the editor
    // never produces; go to the lowest it offers.
    capcode = capcode + 1 < kCapcodeMin ? kCapcodeMin : capcode + 1;
  }
  s.screen.gotoxy(CapcodeColumn(group), CapcodeRow(group));
  s.screen.cprintf("%07lu", static_cast<unsigned long>(capcode));
  s.screen.gotoxy(FrameDigitColumn(group), CapcodeRow(group));
  s.screen.cprintf("%d", int(capcode & 7));
  StoreCapcode(s.image, group, capcode);
}

}  // namespace t726
