// F3 (save) and F4 (load): the save file only, never the port or the other files.
#include <gtest/gtest.h>

#include <string>

#include "editor/command_keys.h"
#include "image/decode.h"
#include "image/default_image.h"
#include "image/image_file.h"
#include "image/layout.h"
#include "cable/recording_port.h"

namespace t726 {
namespace {

// Runs SaveCommand and LoadCommand through a Session built on in-memory files, a scripted
// keyboard, a virtual clock and a port that records its events. SetUp plants marker contents in
// the neighbouring files and a known cursor position, so a stray write shows up as a changed
// marker. Each test then judges a command by the image, the stored text or the message row.
const std::string kNoFile = "                FILE DO NOT EXIST!..";

struct SaveLoad : ::testing::Test {
  VirtualClock clock;
  RecordingPort port;
  Link link{port, clock};
  Screen screen;
  ScriptedKeyboard keys;
  MemoryFiles files;
  Session s{screen, keys, files, clock, link};

  void SetUp() override {
    screen.window(1, 2, 80, 20);
    s.image = DefaultImage();
    Decode(s.image, s.fields);
    files.files = {{"medialp.c", "w"}, {"eedata.c", "r"}, {"eedata1.c", "x"}};
    s.ed.cux = 50, s.ed.cuy = 12;
  }
  std::string MessageRow() const { return screen.row_text(21); }
  // Pads to the full 80 columns, so leftovers of a longer message would fail the comparison. m may
  // hold at most 80 characters, since the unsigned subtraction would wrap.
  static std::string Row(const std::string& m) { return m + std::string(80 - m.size(), ' '); }

  // The saved cursor must equal the 50, 12 that SetUp put in cux and cuy.
  void ExpectOnlySaveFileTouched() {
    EXPECT_TRUE(port.events.empty());
    EXPECT_EQ(files.files["medialp.c"], "w");
    EXPECT_EQ(files.files["eedata.c"], "r");
    EXPECT_EQ(files.files["eedata1.c"], "x");
    EXPECT_EQ(s.ed.savex, 50);
    EXPECT_EQ(s.ed.savey, 12);
  }
};

TEST_F(SaveLoad, SaveThenLoadShowsTheSameImage) {
  // Russian screen-form text must not be shifted a second time by the load.
  s.image.data[5] = 2;
  s.image.data[layout::title_byte(1, 0)] = 0x75;
  s.image.data[layout::hello_byte(0)] = 0x66;
  // Only folders 1 and 2 enabled, codes 1 and 2: byte 61 saved as 3.
  for (const Folder& fd : kFolders) s.fields.*fd.state = 0;
  s.fields.fd1state = 1, s.fields.fld1length = 1;
  s.fields.fd2state = 2, s.fields.fld2length = 2;

  SaveCommand(s);
  // The test never encodes the changed fields itself, so the save has to carry them into the
  // image.
  EXPECT_EQ(s.image.data[61], 3);
  EXPECT_EQ(files.files["medialp1.c"], FormatImage(s.image, HexCase::kUpper));
  Decode(s.image, s.fields);
  const Image shown = s.image;

  // Back to defaults, so the edited bytes can only return from the file.
  s.image = DefaultImage();
  LoadCommand(s);
  Decode(s.image, s.fields);
  EXPECT_EQ(s.image.data, shown.data);
  EXPECT_EQ(s.fields.fd1[0], 0x75);
  EXPECT_EQ(s.fields.po[0], 0x66);
  EXPECT_EQ(MessageRow(), std::string(80, ' '));
  ExpectOnlySaveFileTouched();
}

TEST_F(SaveLoad, LoadRefusesAMissingUnreadableOrDamagedSaveFile) {
  struct Case {
    const char* name;
    const char* content;     // nullptr: no file
    const char* unreadable;  // reason, or nullptr
    std::string message;
  };
  // Must outlive the table below, which keeps a c_str() pointer into it.
  std::string over_ff = FormatImage(DefaultImage(), HexCase::kUpper);
  // Entries are four characters apart, so offset 36 is the tenth, the entry 10 of the expected
  // message.
  over_ff.replace(4 * 9, 2, "1FF");
  const Case cases[] = {
      {"missing", nullptr, nullptr, kNoFile},
      {"unreadable", "00", "Permission denied", "medialp1.c: cannot read (Permission denied) - not loaded"},
      {"short", "01 02 03", nullptr,
       "medialp1.c: only 3 numbers - not loaded"},
      {"above FF", over_ff.c_str(), nullptr,
       "medialp1.c: number above FF at entry 10 - not loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest calls SetUp once per test, not per loop pass, so image, files and cursor are reset by
    // hand.
    SetUp();
    screen = Screen();
    screen.window(1, 2, 80, 20);
    files.files.erase("medialp1.c");
    // SetUp leaves this map alone, and an earlier case's reason would carry over.
    files.unreadable.clear();
    if (c.content) files.files["medialp1.c"] = c.content;
    if (c.unreadable) files.unreadable["medialp1.c"] = c.unreadable;
    const Image before = s.image;

    LoadCommand(s);

    EXPECT_EQ(MessageRow(), Row(c.message));
    EXPECT_EQ(s.image.data, before.data);
    ExpectOnlySaveFileTouched();
  }
}

TEST_F(SaveLoad, SaveFailureIsReported) {
  files.unwritable["medialp1.c"] = "No space left on device";
  SaveCommand(s);
  EXPECT_EQ(MessageRow(), Row("medialp1.c: cannot write (No space left on device)"));
  ExpectOnlySaveFileTouched();
}

TEST_F(SaveLoad, LoadAcceptsWhatAnEditorMadeOfTheFile) {
  // Line breaks and mixed case, as a text editor leaves them.
  std::string text;
  // Sixteen numbers a line, three characters each; both spellings must read as 0xAB.
  for (int i = 0; i < 256; ++i) text += (i % 16 == 15 ? "aB\n" : "Ab ");
  files.files["medialp1.c"] = text;
  LoadCommand(s);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(s.image.data[i], 0xAB) << i;
  EXPECT_EQ(s.image.form, TextForm::kScreen);
}

}  // namespace
}  // namespace t726
