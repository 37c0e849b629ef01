#include "eeprom/commands.h"

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/message_row.h"
#include "eeprom/driver.h"
#include "eeprom/read_write.h"
#include "image/checksum.h"
#include "image/country.h"
#include "image/image_file.h"
#include "image/layout.h"
#include "platform/port.h"

namespace t726 {
namespace {

constexpr const char* kWorkingFile = "medialp.c";
constexpr const char* kSaveFile = "medialp1.c";

constexpr std::string_view kReadStart = "           Read from EEPROM.....";
constexpr std::string_view kReadError = "           Read from EEPROM.....   Error!     ";
constexpr std::string_view kReadOk = "           Read from EEPROM.....   OK.          ";
constexpr std::string_view kCapcodeDuplicated = "  CAPCODE  DUPLICATED  CAN NOT WRITE TO EEPROM.....";
constexpr std::string_view kTotalTooSmall =
    "TOTAL LENGTH MUST GREATER THEN OR EQUAL 500,  CAN NOT WRITE TO EEPROM.....";
constexpr std::string_view kWriteStart = "               Write to EEPROM.....";
constexpr std::string_view kWriteTimeout = "               Write to EEPROM.....   Timeout!   ";
constexpr std::string_view kVerifyStart = "               Verifying...        ";
constexpr std::string_view kVerifyError = "                Verifying... Error!     ";
constexpr std::string_view kVerifyOk = "                Verifying... OK!  ";
constexpr std::string_view kVerifyFailed = "                Verifying...  Failed! ";
constexpr std::string_view kNoSaveFile = "                FILE DO NOT EXIST!..";

constexpr std::string_view kNothingWritten = "nothing written to the pager";
constexpr std::string_view kNotLoaded = "not loaded";

// The message row has 79 usable columns.
constexpr size_t kMessageWidth = 79;

// "file: problem - outcome", the problem shortened (keeping a closing
// parenthesis) so the whole line fits the message row.
std::string FileMessage(std::string_view file, std::string problem, std::string_view outcome) {
  size_t fixed = file.size() + 2 + (outcome.empty() ? 0 : outcome.size() + 3);
  size_t room = kMessageWidth > fixed ? kMessageWidth - fixed : 0;
  if (problem.size() > room) {
    bool paren = !problem.empty() && problem.back() == ')';
    problem.resize(room);
    if (paren && room > 0) problem.back() = ')';
  }
  std::string text = std::string(file) + ": " + problem;
  if (!outcome.empty()) text += " - " + std::string(outcome);
  return text;
}

void SaveCursor(Session& s) {
  s.ed.savex = s.ed.cux;
  s.ed.savey = s.ed.cuy;
}

// A port that cannot be had is reported before anything else happens.
bool PortUnavailable(Session& s) {
  std::string reason = s.link.port->unavailable_reason();
  if (reason.empty()) return false;
  PrintMessage(s, reason);
  return true;
}

// Access lines low, then the time the pager needs to hand its EEPROM over.
void LowerAccessLines(Session& s) {
  WriteDataPort(s.link, 0x00);
  s.clock.delay_ms(500);
}

void RaiseAccessLines(Session& s) { WriteDataPort(s.link, portbits::kIdleData); }

bool CapcodesDuplicated(const EditorState& ed) {
  return ed.ad1 == ed.ad4 || ed.ad1 == ed.ad5 || ed.ad1 == ed.ad6 || ed.ad4 == ed.ad5 ||
         ed.ad4 == ed.ad6 || ed.ad5 == ed.ad6;
}

// Byte 61 and fldtotallength follow the folders as they stand now, also
// when F1 then refuses.
void RefreshFolderTotal(Session& s) {
  s.fields.fldtotallength = FolderTotal(s.fields);
  s.image.data[layout::kFolderTotalByte] = s.fields.fldtotallength;
}

int16_t EnabledFolders(const Fields& f) {
  int16_t count = 0;
  for (const Folder& fd : kFolders)
    if (f.*fd.state == fd.state_bit) ++count;
  return count;
}

}  // namespace

void ReadCommand(Session& s) {
  SaveCursor(s);
  if (PortUnavailable(s)) return;
  PrintMessage(s, kReadStart);
  LowerAccessLines(s);

  ReadBack back;
  s.ed.readvalue = Read(s.link, s.files, back);
  std::string note;
  ReadBackFile(s.files, back, &note);

  if (s.ed.readvalue == 1) {
    // A failed record checksum leaves the image as it was.
    PrintMessage(s, note.empty() ? std::string(kReadError)
                                 : FileMessage(kReadBackFile, note, "Read from EEPROM... Error!"));
  } else {
    // Byte 255 is not taken; the decode pass fixes it to 0xFF anyway. The
    // bytes are the ones the checksums were tested on, whether or not
    // "eedata.c" could be kept.
    for (int i = 0; i < 255; ++i) s.image.data[i] = int16_t(back.eedata[i]);
    s.image.form = TextForm::kPager;
    PrintMessage(s, note.empty() ? std::string(kReadOk)
                                 : FileMessage(kReadBackFile, note, "Read from EEPROM... OK, loaded"));
  }
  RaiseAccessLines(s);
}

void WriteCommand(Session& s) {
  SaveCursor(s);
  if (PortUnavailable(s)) return;

  if (CapcodesDuplicated(s.ed)) {
    PrintMessage(s, kCapcodeDuplicated);
    return;
  }
  RefreshFolderTotal(s);
  s.ed.fldcount = EnabledFolders(s.fields);
  // With no folder enabled the pager needs no folder memory at all.
  if (s.ed.fldcount > 0 && s.fields.fldtotallength < 5) {
    PrintMessage(s, kTotalTooSmall);
    return;
  }
  PrintMessage(s, kWriteStart);

  // Pager form and fresh checksums: what is saved and programmed is exactly
  // what the pager will check. The decode pass after the command turns the
  // text back into screen form.
  ScreenToPager(s.image);
  RefreshChecksums(s.image);

  // Both files are written and the word file read back before the port is
  // touched, so a disk problem leaves the pager and the cable alone.
  FileResult saved = s.files.write(kWorkingFile, FormatImage(s.image, HexCase::kUpper));
  if (!saved.ok) {
    PrintMessage(s, FileMessage(kWorkingFile, "cannot write (" + saved.error + ")", kNothingWritten));
    return;
  }
  std::array<uint16_t, 128> words;
  for (int k = 0; k < Image::kWords; ++k) words[k] = s.image.word(k);
  saved = s.files.write(kWordFile, FormatWords(s.image));
  if (!saved.ok) {
    PrintMessage(s, FileMessage(kWordFile, "cannot write (" + saved.error + ")", kNothingWritten));
    return;
  }

  std::string problem;
  if (!CheckWordFile(s.files, words, &problem)) {
    PrintMessage(s, FileMessage(kWordFile, problem, kNothingWritten));
    return;
  }

  LowerAccessLines(s);
  switch (Write(s.link, words, &problem)) {
    case WriteStatus::kTimeout:
      // The chip stopped answering part-way: no later word, no verify.
      RaiseAccessLines(s);
      PrintMessage(s, kWriteTimeout);
      return;
    case WriteStatus::kWritten:
      break;
  }

  PrintMessage(s, kVerifyStart);
  ReadBack back;
  s.ed.readvalue = Read(s.link, s.files, back);
  std::string note;
  ReadBackFile(s.files, back, &note);
  if (s.ed.readvalue == 1) {
    RaiseAccessLines(s);
    PrintMessage(s, note.empty() ? std::string(kVerifyError)
                                 : FileMessage(kReadBackFile, note, "Verifying... Error!"));
    return;
  }

  // Byte 255 is not compared: the pager may keep its own value there.
  s.ed.VerifyValue = 0;
  for (int i = 0; i < 255; ++i)
    if (back.eedata[i] != (s.image.data[i] & 0xFF)) s.ed.VerifyValue = 1;
  std::string_view outcome = s.ed.VerifyValue == 0 ? kVerifyOk : kVerifyFailed;
  if (note.empty()) {
    PrintMessage(s, outcome);
  } else {
    PrintMessage(s, FileMessage(kReadBackFile, note,
                                s.ed.VerifyValue == 0 ? "Verifying... OK!" : "Verifying... Failed!"));
  }
  RaiseAccessLines(s);
}

void SaveCommand(Session& s) {
  SaveCursor(s);
  RefreshFolderTotal(s);
  FileResult saved = s.files.write(kSaveFile, FormatImage(s.image, HexCase::kUpper));
  if (!saved.ok) PrintMessage(s, FileMessage(kSaveFile, "cannot write (" + saved.error + ")", ""));
}

void LoadCommand(Session& s) {
  SaveCursor(s);
  if (!s.files.exists(kSaveFile)) {
    PrintMessage(s, kNoSaveFile);
    return;
  }
  std::string error;
  std::optional<std::string> text = s.files.read(kSaveFile, &error);
  if (!text) {
    PrintMessage(s, FileMessage(kSaveFile, "cannot read (" + error + ")", kNotLoaded));
    return;
  }
  // Parsed into a copy: a short or damaged save file changes nothing.
  Image loaded;
  ParseReport report = ParseImageAnyLength(*text, loaded, Image::kSize);
  if (!report.ok()) {
    PrintMessage(s, FileMessage(kSaveFile, report.problem, kNotLoaded));
    return;
  }
  s.image.data = loaded.data;
  // The save file holds the image as the editor showed it.
  s.image.form = TextForm::kScreen;
}

}  // namespace t726
