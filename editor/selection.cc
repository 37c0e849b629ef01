#include "editor/selection.h"

#include <array>
#include <cstdio>

#include "editor/items.h"

namespace t726 {
namespace {

using R = StepRule;

template <size_t N>
constexpr Labels Names(const char* const (&names)[N], int unit) {
  return {names, int(N), unit, nullptr, 0, 1};
}
constexpr Labels Number(const char* format, int shift = 0, int scale = 1) {
  return {nullptr, 0, 1, format, shift, scale};
}

constexpr const char* kBaud[] = {"2400", nullptr, "512 ", "1200"};
constexpr const char* kMelody[] = {"DEFAULT    ", "USER DEFINE"};
constexpr const char* kTone[] = {"1", "2", "3", "4"};
constexpr const char* kAntIcon[] = {"INACTIVE    ", "OUT OF RANGE", nullptr, "IN RANGE    "};
constexpr const char* kRepeatMessage[] = {"ALWAYS REPEAT", "REPEAT TIME  "};
constexpr const char* kActive[] = {"INACTIVE", "ACTIVE  "};
constexpr const char* kNumericSet[] = {"0-9,'NL'U'SP'-][", "0-9,ABCDE'SP'   "};
constexpr const char* kHoldTime[] = {"3 SEC. ", "10 SEC.", "15 SEC.", "30 SEC."};
constexpr const char* kCountry[] = {"ENGLISH  (USA)", "ENGLISH  (UK) ", "RUSSIAN       ", "SPANISH       ",
                                    "FRENCH        ", "GERMAN        ", "ITALIAN       "};
constexpr const char* kPolarity[] = {"INVERT", "NORMAL"};
// The space bar and a full drawing have always printed these three
// settings a little differently; a redraw puts the drawing's form back.
constexpr const char* kAlertStep[] = {"8 SEC. ", "16 SEC."};
constexpr const char* kAlertDraw[] = {"8 SEC ", "16 SEC"};
constexpr const char* kTimeoutStep[] = {"30 MIN.  ", "ALWAYS ON"};
constexpr const char* kTimeoutDraw[] = {"30 min.  ", "ALWAYS ON"};
constexpr const char* kDateFormat[] = {"MM/DD/YY", "DD/MM/YY"};
constexpr const char* kGame[] = {"DISABLE", "ENABLE "};
constexpr const char* kMessageType[] = {"ALPHA  ", "NUMERIC"};
constexpr const char* kOffOn[] = {"OFF", "ON "};

constexpr Selection Same(int16_t item, FieldPtr field, int byte, int16_t mask, R rule, int16_t step,
                         Labels labels, StoreRule store = StoreRule::kBits) {
  return {item, field, byte, mask, 0, rule, step, labels, labels, store};
}

// Page 2 in drawing order: row by row, left column then right column.
constexpr std::array<Selection, 22> kPage2{{
    Same(101, &Fields::BaudRate, 0, 0x03, R::kBaudRate, 1, Names(kBaud, 1)),
    Same(113, &Fields::Pocsag, 3, 0x01, R::kToggle, 1, Names(kPolarity, 1)),
    Same(102, &Fields::melody, 4, 0x10, R::kToggle, 16, Names(kMelody, 16)),
    {114, &Fields::alerttime, 4, 0x40, 0, R::kToggle, 64, Names(kAlertStep, 64), Names(kAlertDraw, 64)},
    Same(103, &Fields::tonea, 0, 0x30, R::kAddMask, 16, Names(kTone, 16)),
    Same(115, &Fields::toneb, 0, 0xC0, R::kAddMask, 64, Names(kTone, 64)),
    Same(104, &Fields::tonec, 1, 0x30, R::kAddMask, 16, Names(kTone, 16)),
    Same(116, &Fields::toned, 1, 0xC0, R::kAddMask, 64, Names(kTone, 64)),
    Same(105, &Fields::anticon, 2, 0x30, R::kAntIcon, 16, Names(kAntIcon, 16)),
    Same(117, &Fields::OutOfRange, 2, 0x0F, R::kRangeTime, 1, Number("%02d MIN.")),
    Same(106, &Fields::repeatmessage, 3, 0x80, R::kToggle, 128, Names(kRepeatMessage, 128)),
    Same(118, &Fields::repeattime, 3, 0x70, R::kRepeatTime, 16, Number("%01d MIN.", 4)),
    Same(107, &Fields::unreadreminder, 4, 0x04, R::kToggle, 4, Names(kActive, 4)),
    {119, &Fields::remindertimeout, 4, 0x08, 0, R::kToggle, 8, Names(kTimeoutStep, 8), Names(kTimeoutDraw, 8)},
    Same(108, &Fields::lowbatalert, 4, 0x20, R::kToggle, 32, Names(kActive, 32)),
    Same(120, &Fields::motorstate, 2, 0x40, R::kToggle, 64, Names(kActive, 64)),
    Same(109, &Fields::numericset, 2, 0x80, R::kToggle, 128, Names(kNumericSet, 128)),
    Same(121, &Fields::dateformat, 4, 0x80, R::kToggle, 128, Names(kDateFormat, 128)),
    Same(110, &Fields::lcdholdtime, 0, 0x0C, R::kAddMask, 4, Names(kHoldTime, 4)),
    {122, &Fields::contrast, 23, 0x1F, 0, R::kAddMask, 1, Number("%02d "), Number("%02d")},
    Same(111, &Fields::country, layout::kCountryByte, 0x07, R::kCountry, 1, Names(kCountry, 1),
         StoreRule::kWholeByte),
    // Turning GAME off clears bit 7 of byte 22, turning it on adds 128; the
    // other bits of the byte are the pager's and stay as they are.
    Same(123, &Fields::gamebit, 22, 0x80, R::kToggle, 128, Names(kGame, 128)),
}};

// Page 1: the tone types of the four shown groups, then the state, beep
// and length of every folder, all from the layout tables.
constexpr std::array<Selection, 52> MakePage1() {
  std::array<Selection, 52> out{};
  size_t n = 0;
  for (int g = 0; g < 4; ++g)
    for (int f = 0; f < 4; ++f) {
      const auto bit = int16_t(0x10 << f);
      out[n++] = Same(ToneTypeItem(g, f), kShownSlots[g].type[f], kShownSlots[g].flags_byte, bit,
                      R::kToggleAnySet, bit, Names(kMessageType, bit));
    }
  for (int i = 0; i < layout::kFolderCount; ++i) {
    const Folder& fd = kFolders[i];
    out[n++] = Same(FolderItem(i, FolderColumn::kState), fd.state, fd.state_byte, fd.state_bit,
                    R::kToggleAnySet, fd.state_bit, Names(kOffOn, fd.state_bit));
  }
  for (int i = 0; i < layout::kFolderCount; ++i) {
    const Folder& fd = kFolders[i];
    out[n++] = Same(FolderItem(i, FolderColumn::kBeep), fd.beep, fd.beep_byte, fd.beep_bit,
                    R::kToggleAnySet, fd.beep_bit, Names(kOffOn, fd.beep_bit));
  }
  for (int i = 0; i < layout::kFolderCount; ++i) {
    const Folder& fd = kFolders[i];
    Selection sel = Same(FolderItem(i, FolderColumn::kLength), fd.length, fd.length_byte,
                         int16_t(0x0F << fd.length_shift), R::kFolderLength, 1, Number("%3d", 0, 100));
    sel.shift = fd.length_shift;
    out[n++] = sel;
  }
  return out;
}
constexpr std::array<Selection, 52> kPage1 = MakePage1();

}  // namespace

std::span<const Selection> Selections(int page) {
  if (page == 1) return kPage1;
  if (page == 2) return kPage2;
  return {};
}

const Selection* FindSelection(int page, int item) {
  for (const Selection& sel : Selections(page))
    if (sel.item == item) return &sel;
  return nullptr;
}

int16_t StepValue(const Selection& sel, int16_t value) {
  int v = value;
  switch (sel.rule) {
    case R::kToggle: v = v == sel.step ? 0 : sel.step; break;
    case R::kToggleAnySet: v = v != 0 ? 0 : sel.step; break;
    case R::kAddMask: v = (v + sel.step) & sel.mask; break;
    case R::kBaudRate:
      v += 1;
      if (v >= 4) v = 0;
      if (v == 1) v = 2;
      break;
    case R::kAntIcon:
      v = (v + 16) & 0x30;
      if (v == 32) v = 48;
      break;
    case R::kRangeTime:
      v = (v + 1) & 0x0F;
      if (v == 0) v = 1;
      break;
    case R::kRepeatTime:
      v = (v + 16) & 0x70;
      if ((v >> 4) == 0 || v >= 80) v = 16;
      v &= 0x70;
      break;
    case R::kCountry:
      v = (v + 1) & 0x07;
      if (v >= 7) v = 0;
      break;
    case R::kFolderLength:
      v += 1;
      if (v > 5) v = 1;
      break;
  }
  return int16_t(v);
}

int16_t NormalizeForDrawing(const Selection& sel, int16_t value) {
  switch (sel.rule) {
    case R::kAntIcon: return value == 32 ? int16_t(48) : value;
    case R::kRangeTime: return value == 0 ? int16_t(1) : value;
    case R::kRepeatTime: return (value >> 4) == 0 ? int16_t(16) : value;
    case R::kCountry: return value == 7 ? int16_t(0) : value;
    default: return value;
  }
}

std::string LabelText(const Labels& labels, int16_t value) {
  if (labels.format) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, labels.format, (value >> labels.shift) * labels.scale);
    return std::string(buf, n > 0 ? size_t(n) : 0);
  }
  if (value < 0 || value % labels.unit != 0) return {};
  int index = value / labels.unit;
  if (index >= labels.count || labels.names[index] == nullptr) return {};
  return labels.names[index];
}

void StoreSelection(const Selection& sel, int16_t value, Image& image) {
  int16_t& byte = image.data[sel.byte];
  if (sel.store == StoreRule::kWholeByte)
    byte = value;
  else
    byte = int16_t((byte & ~sel.mask & 0xFF) + ((value << sel.shift) & sel.mask));
}

bool StepSelection(Session& s) {
  EditorState& e = s.ed;
  const Selection* sel = FindSelection(e.Pagenum, e.item);
  if (sel == nullptr) return false;
  if (e.cux != e.cux0) return true;
  int16_t& value = s.fields.*sel->field;
  value = StepValue(*sel, value);
  s.screen.gotoxy(e.cux, e.cuy);
  s.screen.cputs(LabelText(sel->step_labels, value));
  StoreSelection(*sel, value, s.image);
  return true;
}

void DrawSelections(Session& s) {
  s.screen.textcolor(kLightBlue);
  for (const Selection& sel : Selections(s.ed.Pagenum)) {
    int16_t& value = s.fields.*sel.field;
    value = NormalizeForDrawing(sel, value);
    ItemPlace at = FindItem(s.ed.Pagenum, sel.item);
    s.screen.gotoxy(at.col, at.row);
    s.screen.cputs(LabelText(sel.draw_labels, value));
  }
}

}  // namespace t726
