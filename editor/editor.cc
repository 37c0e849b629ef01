#include "editor/editor.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/exit_status.h"
#include "commands/write_record.h"
#include "editor/capcode.h"
#include "editor/command_keys.h"
#include "editor/outcome_text.h"
#include "editor/items.h"
#include "editor/message_row.h"
#include "editor/navigation.h"
#include "editor/pages.h"
#include "editor/selection.h"
#include "editor/text_entry.h"
#include "image/checksum.h"
#include "image/decode.h"
#include "image/default_image.h"
#include "image/image_file.h"
#include "image/settings.h"

namespace t726 {
namespace {

void LoadWorkingImage(Session& s) {
  // One message row: a message start-up left (it could not create the
  // file, say) names the first cause and is kept.
  auto say = [&s](std::string text) {
    if (s.pending_message.empty()) s.pending_message = std::move(text);
  };
  std::string error;
  std::optional<std::string> text = s.files.read(kWorkingImageFile, &error);
  s.image = Image{};
  if (!text) {
    // Start-up has just created the file, so this is a directory gone bad;
    // say so rather than show an image of zeros.
    s.image = DefaultImage();
    say(std::string(kWorkingImageFile) + ": " + error + " - editing the default image");
  } else {
    ParseReport report = ParseImageAnyLength(*text, s.image, Image::kSize);
    if (!report.ok()) {
      say(std::string(kWorkingImageFile) + ": " + report.problem);
      s.image_damage = report.problem;
    }
  }
  s.image.form = TextForm::kPager;
}

// swap=OLD_SERIAL: the old pager's image on the form, and what F1 will do.
void StartSwap(Session& s) {
  if (s.swap.old_serial.empty()) return;
  s.image = s.swap_source.image;
  s.image.form = TextForm::kPager;
  s.image_damage.clear();
  s.pending_message = SwapStartMessage(s.swap_source);
}

// The DOS key read: 0 announces an extended key whose code follows.
bool ReadKey(Session& s) {
  int b = s.keyboard.getch();
  if (b == Keyboard::kQuit) return false;
  s.ed.inputflag = 0;
  if (b == 0) {
    s.ed.inputflag = 1;
    b = s.keyboard.getch();
    if (b == Keyboard::kQuit) return false;
  }
  // Signed as the key code always was: bytes of 128 and more match no key.
  s.ed.ch = static_cast<char>(b);
  return true;
}

void BlankMessageRow(Screen& screen) {
  // Through the stream: the line feed leaves the window for screen row 21.
  screen.gotoxy(10, 19);
  screen.stream("\r\n");
  screen.stream(std::string(79, ' '));
}

void BlankWindowRow19(Session& s) {
  s.screen.gotoxy(1, 19);
  s.screen.stream(std::string(54, ' '));
  s.screen.gotoxy(s.ed.cux, s.ed.cuy);
}

void ChangePage(Session& s) {
  EditorState& e = s.ed;
  e.savex = 0;
  if (++e.Pagenum == 3) e.Pagenum = 1;
  e.cux = e.Pagenum == 1 ? 10 : 20;
  e.cuy = 2;
  Redraw(s);
}

void SpaceBar(Session& s) {
  s.screen.textcolor(kWhite);
  TypeCharacter(s, ' ');
  s.screen.textcolor(kLightBlue);
  StepSelection(s);
}

void Dispatch(Session& s) {
  EditorState& e = s.ed;
  const int c = e.ch;
  const bool extended = e.inputflag == 1;
  const ItemKind kind = FindItem(e.Pagenum, e.item).kind;

  if (extended) {
    switch (c) {
      case key::kLeft: MoveCursor(e, Arrow::kLeft); return;
      case key::kRight: MoveCursor(e, Arrow::kRight); return;
      case key::kUp: MoveCursor(e, Arrow::kUp); return;
      case key::kDown: MoveCursor(e, Arrow::kDown); return;
      case key::kF2: ReadCommand(s); Redraw(s); return;
      case key::kF1: WriteCommand(s); Redraw(s); return;
      case key::kF3:
        if (e.fang != kFullMode) return;
        SaveCommand(s);
        Redraw(s);
        return;
      case key::kF4:
        if (e.fang != kFullMode) return;
        LoadCommand(s);
        Redraw(s);
        return;
      case key::kPgUp:
      case key::kPgDn: ChangePage(s); return;
      case key::kF9: PrintMessage(s, IdentityLine(s.image)); return;
      case key::kF6:
        CapcodeStep(s, -1);
        PlaceCursor(e);
        return;
      case key::kF7:
        if (e.fang != kFullMode) return;
        CapcodeStep(s, +1);
        PlaceCursor(e);
        return;
      default: return;
    }
  }

  if (c >= '0' && c <= '9') {
    if (kind == ItemKind::kCapcode) CapcodeDigit(s);
    else if (kind == ItemKind::kText) TypeCharacter(s, uint8_t(c));
  } else if (c == ' ') {
    SpaceBar(s);
  } else if (c >= 33 && c <= 127) {
    TypeCharacter(s, uint8_t(c));
  }
  // Control codes and bytes of 128 and more take no handler.
}

// A trace or pager dump that could not be written is said once, when a key
// leaves the message row free, so it hides no command's own message.
void ShowWriteProblem(Session& s) {
  std::string problem = s.link.cable->write_problem();
  if (problem.empty() || problem == s.ed.shown_write_problem) return;
  const std::string row = s.screen.row_text(21).substr(0, kMessageWidth);
  if (row.find_first_not_of(' ') != std::string::npos) return;
  PrintMessage(s, problem);
  s.ed.shown_write_problem = std::move(problem);
}

}  // namespace

void ClearExit(Screen& screen) {
  screen.textbackground(kBlack);
  screen.window(1, 1, Screen::kCols, Screen::kRows);
  screen.clrscr();
}

void EnterEditor(Session& s, int16_t fang) {
  s.ed.fang = fang;
  LoadWorkingImage(s);
  StartSwap(s);
  // A write that was cut off outweighs any other start-up message.
  if (std::string cut_off = InterruptedWriteMessage(FindWriteRecords(s.files, "")); !cut_off.empty())
    s.pending_message = cut_off;
  Decode(s.image, s.fields);
  DrawPage(s);
  if (!s.pending_message.empty()) {
    PrintMessage(s, s.pending_message);
    s.pending_message.clear();
  }
  PlaceCursor(s.ed);
}

KeyOutcome EditorKey(Session& s) {
  EditorState& e = s.ed;
  s.screen.textcolor(kWhite);
  s.screen.gotoxy(e.cux, e.cuy);
  s.present();
  if (!ReadKey(s)) return KeyOutcome::kQuit;
  // A refused F1 on a damaged image is confirmed only by F1 as the next key.
  if (e.inputflag != 1 || e.ch != key::kF1) s.confirm_damaged_write = s.confirm_other_pager = false;

  BlankMessageRow(s.screen);
  // Covers every edit up to the previous key.
  RefreshChecksums(s.image);
  SetItemBounds(e);

  if (e.ch == key::kEsc) return KeyOutcome::kEsc;
  BlankWindowRow19(s);
  Dispatch(s);
  ShowWriteProblem(s);
  return KeyOutcome::kContinue;
}

int DataInputC(Session& s, int16_t fang) {
  EnterEditor(s, fang);
  for (;;) {
    switch (EditorKey(s)) {
      case KeyOutcome::kContinue: break;
      case KeyOutcome::kEsc: ClearExit(s.screen); return kExitOk;
      case KeyOutcome::kQuit: ClearExit(s.screen); return s.keyboard.exit_status();
    }
  }
}

}  // namespace t726
