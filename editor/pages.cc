#include "editor/pages.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "editor/capcode.h"
#include "editor/items.h"
#include "editor/selection.h"
#include "editor/text_entry.h"
#include "image/decode.h"
#include "image/layout.h"
#include "image/settings_table.h"

namespace t726 {
namespace {

// The painted part of a page's rows: the form's text stands yellow on
// grey from column 1 to `width`.
struct Band {
  int first_row, last_row, width;
};
constexpr Band kPage1Bands[] = {{1, 8, 77}, {10, 16, 79}};
constexpr Band kPage2Bands[] = {{2, 13, 72}};
constexpr int kGroupHeadingOffset = 3;  // "[1]" over the capcode's fourth digit
constexpr int kFolderHeaderRow = 10;
constexpr const char* kFolderHeader =
    "  PUB       TITLE   STATE  BEEP LENGTH|   PUB       TITLE   STATE  BEEP LENGTH|";
constexpr int kFolderBars[] = {39, 79};

// A group's MESSAGE row, the first of the fixed items under its capcode;
// its ACTIVE row follows.
int MessageRow(int group) { return FindItem(1, kCapcodeItems[group] + 1).row; }

// The text of one page as it stands before any value is drawn: the
// captions of the table's rows and the headings no setting owns. Each
// value is drawn over its place afterwards.
struct Form {
  std::array<std::string, 17> rows;  // window rows 1-16; [0] unused

  void put(int col, int row, std::string_view text) {
    std::string& line = rows[size_t(row)];
    if (line.size() < size_t(col - 1) + text.size()) line.resize(size_t(col - 1) + text.size(), ' ');
    line.replace(size_t(col - 1), text.size(), text);
  }
  // "CAPTION   : " from the first column of the item's half to its value.
  void caption(int16_t col, int row, std::string_view text) {
    put(CaptionColumn(col), row, text);
    put(col - 2, row, ": ");
  }
};

Form PageForm(int page) {
  Form form;
  for (const Band& b : page == 1 ? std::span<const Band>(kPage1Bands) : std::span<const Band>(kPage2Bands))
    for (int r = b.first_row; r <= b.last_row; ++r) form.rows[size_t(r)] = std::string(size_t(b.width), ' ');
  for (const Setting* s : PageSettings(page))
    if (s->caption != nullptr) form.caption(s->col, s->row, s->caption);
  if (page == 1) {
    // The heading row stands over the capcodes.
    form.put(1, CapcodeRow(0) - 1, "CAPCODE:");
    for (int g = 0; g < 4; ++g)
      form.put(CapcodeColumn(g) + kGroupHeadingOffset, CapcodeRow(g) - 1, kShownSlots[g].label);
    form.caption(int16_t(CapcodeColumn(0)), MessageRow(0), "MESSAGE");
    form.caption(int16_t(CapcodeColumn(0)), MessageRow(0) + 1, "ACTIVE");
    form.put(1, kFolderHeaderRow, kFolderHeader);
    for (int r = kPage1Bands[1].first_row + 1; r <= kPage1Bands[1].last_row; ++r)
      for (int col : kFolderBars) form.put(col, r, "|");
  }
  return form;
}

constexpr const char* kHelp1 = "F1:Write EEPROM  F2:Read EEPROM  F3:Save File  F4:Load File  PgUp/Dn:Change Page";
constexpr const char* kHelp2 = "F6:Address -1    F7:Address +1   SPACEBAR :change selection  Esc:QUIT";

void Line(Screen& screen, const char* text) {
  screen.cputs(text);
  screen.cputs("\r\n");
}

void DrawTemplate(Session& s) {
  Screen& screen = s.screen;
  const Form form = PageForm(s.ed.Pagenum);
  for (size_t r = 1; r < form.rows.size(); ++r) Line(screen, form.rows[r].c_str());
  // From window row 17 down to the help lines on screen row 24.
  screen.stream("\n\n\n\n\n\n");
  // The first help line fills screen row 24, so the second starts row 25.
  screen.stream(kHelp1);
  screen.stream(kHelp2);
}

void DrawGroups(Session& s) {
  Screen& screen = s.screen;
  // The MESSAGE and ACTIVE rows are not settings: group [1] is the private
  // address, the others public, all enabled, as the decode pass has made
  // their status bytes.
  screen.textcolor(kBlack);
  for (int g = 0; g < 4; ++g) {
    const int col = CapcodeColumn(g);
    screen.gotoxy(col, MessageRow(g) + 1);
    screen.cputs("ENABLE ");
    screen.gotoxy(col, MessageRow(g));
    screen.cputs(g == 0 ? "PRIVATE" : "PUBLIC ");
  }
  ComposeCapcodes(s.image, s.ed);
  screen.textcolor(kWhite);
  for (int g = 0; g < 4; ++g) {
    const uint32_t capcode = CapcodeOf(s.ed, g);
    screen.gotoxy(CapcodeColumn(g), CapcodeRow(g));
    screen.cprintf("%07lu[%d]", static_cast<unsigned long>(capcode), int(capcode & 7));
  }
}

}  // namespace

void DrawPage(Session& s) {
  Screen& screen = s.screen;
  screen.window(1, 1, Screen::kCols, 2);
  screen.textbackground(kBlue);
  screen.textcolor(kWhite);
  screen.clrscr();
  screen.cprintf("Page %d of 2                  KVO  T726C  PROGRAMMER                   VER. 2.01\r\n",
                 int(s.ed.Pagenum));

  // The editor window repaints screen row 2, leaving the bar on row 1.
  screen.window(1, 2, Screen::kCols, 20);
  screen.textbackground(kLightGrey);
  screen.textcolor(kWhite);
  screen.clrscr();
  screen.textcolor(kYellow);
  screen.gotoxy(1, 1);
  DrawTemplate(s);

  screen.textcolor(kWhite);
  if (s.ed.Pagenum == 1) DrawGroups(s);
  DrawSelections(s);
  DrawTextFields(s);
  screen.textcolor(kWhite);
}

void Redraw(Session& s) {
  Decode(s.image, s.fields);
  DrawPage(s);
  PlaceCursor(s.ed);
}

}  // namespace t726
