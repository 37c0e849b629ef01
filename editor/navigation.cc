#include "editor/navigation.h"

#include <array>
#include <span>

namespace t726 {
namespace {

constexpr int16_t kKeep = -1;  // cux stays where it is

// Where the cursor goes from an item of [first, last]. A step moves `item`
// and `cuy` by the given amounts; a jump puts them at the given values.
struct Transition {
  int16_t first, last;
  bool jump;
  int16_t item;
  int16_t row;
  int16_t col;  // new cux, or kKeep
};

constexpr Transition Step(int16_t first, int16_t last, int16_t item_by, int16_t col,
                          int16_t row_by = 0) {
  return {first, last, false, item_by, row_by, col};
}
constexpr Transition Jump(int16_t from, int16_t item, int16_t col, int16_t row) {
  return {from, from, true, item, row, col};
}

// Left and Right, when the cursor has left the current field.
constexpr std::array<Transition, 12> kLeft1{{
    Step(1, 7, 0, 10),      Step(22, 28, -21, 10), Step(29, 35, -7, 28), Step(36, 42, -7, 50),
    Step(43, 48, 0, 10),    Step(49, 54, -6, 10),  Step(55, 60, -6, 22), Step(61, 66, -6, 28),
    Step(67, 72, -6, 33),   Step(73, 78, -6, 50),  Step(79, 84, -6, 62), Step(85, 90, -6, 68),
}};
constexpr std::array<Transition, 2> kLeft2{{Step(101, 112, 0, 20), Step(113, 123, -12, 20)}};

constexpr std::array<Transition, 12> kRight1{{
    Step(1, 7, 21, 28),    Step(22, 28, 7, 50),  Step(29, 35, 7, 68),  Step(36, 42, 0, 68),
    Step(43, 48, 6, 22),   Step(49, 54, 6, 28),  Step(55, 60, 6, 33),  Step(61, 66, 6, 50),
    Step(67, 72, 6, 62),   Step(73, 78, 6, 68),  Step(79, 84, 6, 73),  Step(85, 90, 0, 73),
}};
constexpr std::array<Transition, 3> kRight2{{
    Step(101, 111, 12, 59), Step(112, 112, 0, 33), Step(113, 123, 0, 59)}};

// Up: the capcode row is the top of each group and TONE A skips the MESSAGE
// and ACTIVE rows; the top folder row leads into TONE D of its group.
constexpr std::array<Transition, 28> kUp1{{
    Jump(1, 1, 10, 2),     Jump(4, 1, 10, 2),     Jump(22, 22, 28, 2),   Jump(25, 22, 28, 2),
    Jump(29, 29, 50, 2),   Jump(32, 29, 50, 2),   Jump(36, 36, 68, 2),   Jump(39, 36, 68, 2),
    Step(5, 7, -1, kKeep, -1),   Step(26, 28, -1, kKeep, -1),
    Step(33, 35, -1, kKeep, -1), Step(40, 42, -1, kKeep, -1),
    Jump(43, 7, 10, 8),    Jump(49, 7, 10, 8),    Jump(55, 28, 28, 8),   Jump(61, 28, 28, 8),
    Jump(67, 35, 50, 8),   Jump(73, 35, 50, 8),   Jump(79, 42, 68, 8),   Jump(85, 42, 68, 8),
    Step(44, 48, -1, 10, -1), Step(50, 54, -1, 22, -1), Step(56, 60, -1, 28, -1),
    Step(62, 66, -1, 33, -1), Step(68, 72, -1, 50, -1), Step(74, 78, -1, 62, -1),
    Step(80, 84, -1, 68, -1), Step(86, 90, -1, 73, -1),
}};
constexpr std::array<Transition, 5> kUp2{{
    Jump(101, 101, 20, 2), Step(102, 111, -1, kKeep, -1), Step(114, 123, -1, kKeep, -1),
    Step(112, 112, -1, 20, -1), Jump(113, 113, 59, 2),
}};

// Down: TONE D of the left two groups leads into the left half of the
// folder block, of the right two groups into the right half.
constexpr std::array<Transition, 28> kDown1{{
    Jump(1, 4, 10, 5),    Jump(22, 25, 28, 5),  Jump(29, 32, 50, 5),  Jump(36, 39, 68, 5),
    Step(4, 6, 1, 10, 1), Step(25, 27, 1, 28, 1), Step(32, 34, 1, 50, 1), Step(39, 41, 1, 68, 1),
    Jump(7, 43, 10, 11),  Jump(28, 55, 28, 11), Jump(35, 67, 50, 11), Jump(42, 79, 68, 11),
    Step(43, 47, 1, 10, 1), Step(49, 53, 1, 22, 1), Step(55, 59, 1, 28, 1), Step(61, 65, 1, 33, 1),
    Step(67, 71, 1, 50, 1), Step(73, 77, 1, 62, 1), Step(79, 83, 1, 68, 1), Step(85, 89, 1, 73, 1),
    // The bottom folder row keeps its item.
    Jump(48, 48, 10, 16), Jump(54, 54, 22, 16), Jump(60, 60, 28, 16), Jump(66, 66, 33, 16),
    Jump(72, 72, 50, 16), Jump(78, 78, 62, 16), Jump(84, 84, 68, 16), Jump(90, 90, 73, 16),
}};
constexpr std::array<Transition, 4> kDown2{{
    Step(101, 111, 1, kKeep, 1), Step(113, 122, 1, kKeep, 1),
    Jump(112, 112, 20, 13), Jump(123, 123, 59, 12),
}};

bool Apply(std::span<const Transition> table, EditorState& e) {
  for (const Transition& t : table) {
    if (e.item < t.first || e.item > t.last) continue;
    if (t.jump) {
      e.item = t.item;
      e.cuy = t.row;
    } else {
      e.item = int16_t(e.item + t.item);
      e.cuy = int16_t(e.cuy + t.row);
    }
    if (t.col != kKeep) e.cux = t.col;
    return true;
  }
  return false;
}

}  // namespace

void MoveCursor(EditorState& e, Arrow arrow) {
  const bool page1 = e.Pagenum == 1;
  switch (arrow) {
    case Arrow::kLeft:
      if (--e.cux >= e.cux0) return;  // still inside a capcode or a title
      if (!Apply(page1 ? std::span<const Transition>(kLeft1) : kLeft2, e)) ++e.cux;
      return;
    case Arrow::kRight:
      if (++e.cux <= e.cux0 + e.cux1) return;
      if (!Apply(page1 ? std::span<const Transition>(kRight1) : kRight2, e)) --e.cux;
      return;
    case Arrow::kUp:
      if (page1)
        Apply(kUp1, e);
      else
        Apply(kUp2, e);
      return;
    case Arrow::kDown:
      if (page1)
        Apply(kDown1, e);
      else
        Apply(kDown2, e);
      return;
  }
}

}  // namespace t726
