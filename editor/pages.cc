#include "editor/pages.h"

#include <array>

#include "editor/capcode.h"
#include "editor/items.h"
#include "editor/selection.h"
#include "editor/text_entry.h"
#include "image/decode.h"
#include "image/layout.h"

namespace t726 {
namespace {

constexpr std::array<const char*, 8> kCapcodeRows{{
    "CAPCODE:    [1]               [4]                   [5]               [6]    ",
    "ADDRESS: 0000000[0]        0000000[0]            0000000[0]        0000000[0]",
    "MESSAGE: PRIVATE           PUBLIC                PUBLIC            PUBLIC    ",
    "ACTIVE : ACTIVE            ACTIVE                ACTIVE            ACTIVE    ",
    "TONE A : ALPHA             ALPHA                 ALPHA             ALPHA     ",
    "TONE B : ALPHA             ALPHA                 ALPHA             ALPHA     ",
    "TONE C : ALPHA             ALPHA                 ALPHA             ALPHA     ",
    "TONE D : ALPHA             ALPHA                 ALPHA             ALPHA     ",
}};
constexpr const char* kFolderHeader =
    "  PUB       TITLE   STATE  BEEP LENGTH|   PUB       TITLE   STATE  BEEP LENGTH|";
// Label, sample title, state, beep, length, bar; twice. The values drawn
// afterwards cover every sample.
constexpr const char* kFolderRow =
    "%s0123456789  ON    ON   100   | %s0123456789  ON    ON   100   |\r\n";

constexpr std::array<const char*, 12> kSettingRows{{
    "BAUD RATE        : 1200                 POCSAG POLARITY : NORMAL        ",
    "MELODY           : USER DEFINE          ALERT DURATION  : 16 SEC        ",
    "TONE A           : 1                    TONE B          : 2             ",
    "TONE C           : 3                    TONE D          : 4             ",
    "ANTANNA ICON     : OUT OF RANGE         ANT. RANGE TIME : 15 MIN.       ",
    "REPEAT MESSAGE   : ACTIVE               REPEAT TIME     : 4 MIN.        ",
    "UNREAD REMINDER  : ACTIVE               REMINDER TIMEOUT: ACTIVE        ",
    "LOW BATTERY ALERT: ACTIVE               MOTOR VIBRATION : ACTIVE        ",
    "NUMERIC CHAR SET : 0..9ABCDE            DATE FORMAT     : MM/DD/YY      ",
    "LCD HOLD TIME    : 10 SEC.              LCD CONTRAST    :               ",
    "COUNTRY          : USA                  GAME            : ENABLE        ",
    "HELLO MESSAGE    : 00000000000000                                       ",
}};

constexpr const char* kHelp1 = "F1:Write EEPROM  F2:Read EEPROM  F3:Save File  F4:Load File  PgUp/Dn:Change Page";
constexpr const char* kHelp2 = "F6:Address -1    F7:Address +1   SPACEBAR :change selection  Esc:QUIT";

void Line(Screen& screen, const char* text) {
  screen.cputs(text);
  screen.cputs("\r\n");
}

void DrawTemplate(Session& s) {
  Screen& screen = s.screen;
  if (s.ed.Pagenum == 1) {
    for (const char* row : kCapcodeRows) Line(screen, row);
    Line(screen, "");
    Line(screen, kFolderHeader);
    for (int i = 0; i < 6; ++i) screen.cprintf(kFolderRow, kFolders[i].label, kFolders[i + 6].label);
    // From window row 17 down to the help lines on screen row 24.
    screen.stream("\n\n\n\n\n\n");
  } else {
    Line(screen, "");
    for (const char* row : kSettingRows) Line(screen, row);
    screen.stream("\n\n\n\n\n\n\n\n\n");
  }
  // The first help line fills screen row 24, so the second starts row 25.
  screen.stream(kHelp1);
  screen.stream(kHelp2);
}

void DrawGroups(Session& s) {
  Screen& screen = s.screen;
  // The MESSAGE and ACTIVE rows are not settings: group [1] is the private
  // address, the others public, all enabled. The bits go back into the
  // status bytes whatever was loaded.
  screen.textcolor(kBlack);
  for (int g = 0; g < 4; ++g) {
    const int col = CapcodeColumn(g);
    screen.gotoxy(col, 4);
    screen.cputs("ENABLE ");
    screen.gotoxy(col, 3);
    screen.cputs(g == 0 ? "PRIVATE" : "PUBLIC ");
    int16_t& status = s.image.data[kShownSlots[g].status_byte];
    status = int16_t(status | 0x01);
    status = int16_t(g == 0 ? (status & ~0x80) : (status | 0x80));
  }
  ComposeCapcodes(s.image, s.ed);
  screen.textcolor(kWhite);
  for (int g = 0; g < 4; ++g) {
    const uint32_t capcode = CapcodeOf(s.ed, g);
    screen.gotoxy(CapcodeColumn(g), 2);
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
