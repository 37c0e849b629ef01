// Selection fields: settings that take one of a few fixed values. One table
// per page says, for each such item, which field variable and image bits it
// is, how the space bar steps it and how its value reads on screen; both the
// space bar and the drawing of a page work from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "editor/session.h"
#include "image/layout.h"

namespace t726 {

enum class StepRule : uint8_t {
  kToggle,        // the "on" value <-> 0
  kToggleAnySet,  // any set value -> 0, 0 -> the "on" value (page 1)
  kAddMask,       // add the step, keep the field's bits
  kBaudRate,      // 0, 2, 3 (code 1 is taken as 2)
  kAntIcon,       // 0, 16, 48 (32 is taken as 48)
  kRangeTime,     // 1-15 (0 is taken as 1)
  kRepeatTime,    // 16, 32, 48, 64 (0 is taken as 16)
  kCountry,       // 0-6 (7 is taken as 0)
  kFolderLength,  // 1-5
};

// How a value reads: a name per value (names[value / unit]; a missing or
// null name prints nothing), or a number printed with `format`.
struct Labels {
  const char* const* names = nullptr;
  int count = 0;
  int unit = 1;
  const char* format = nullptr;  // of (value >> shift) * scale
  int shift = 0;
  int scale = 1;
};

enum class StoreRule : uint8_t {
  kBits,       // the field's bits of the byte are replaced
  kWholeByte,  // the byte becomes the value (COUNTRY)
};

struct Selection {
  int16_t item;
  FieldPtr field;
  int byte;            // image byte
  int16_t mask;        // the field's bits in that byte
  int shift;           // the variable shifted left by this gives those bits
  StepRule rule;
  int16_t step;        // toggles: the "on" value; add-and-mask: the step
  Labels step_labels;  // printed by the space bar
  Labels draw_labels;  // printed by a drawing of the page
  StoreRule store = StoreRule::kBits;
};

std::span<const Selection> Selections(int page);
const Selection* FindSelection(int page, int item);

int16_t StepValue(const Selection& sel, int16_t value);
// The value a drawing shows for a variable the decode pass can leave off
// its cycle (anticon 32, OutOfRange 0, repeattime 0, country 7).
int16_t NormalizeForDrawing(const Selection& sel, int16_t value);
std::string LabelText(const Labels& labels, int16_t value);
void StoreSelection(const Selection& sel, int16_t value, Image& image);

// The space bar on the current item: steps a selection field whose left
// column the cursor is on, prints its new label there and writes the image.
// Returns false when the item is not a selection field.
bool StepSelection(Session& s);

// Draws every selection value of the current page at its item, light blue,
// normalising the variables first.
void DrawSelections(Session& s);

}  // namespace t726
