// F2 (read) and F1 (write and verify) against a virtual pager behind a
// recording port.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "commands/word_file.h"
#include "editor/command_keys.h"
#include "image/checksum.h"
#include "image/decode.h"
#include "image/default_image.h"
#include "image/image_file.h"
#include "image/layout.h"
#include "cable/recording_port.h"
#include "cable/virtual_pager.h"
#include "pager_rig.h"

namespace t726 {
namespace {


// ---- F2 ----

TEST_F(Rig, ReadLoadsBytes0To254AndLeavesTheFiles) {
  Image in_pager = DefaultImage();
  in_pager.data[5] = 4;
  in_pager.data[255] = 0x12;
  RefreshChecksums(in_pager);
  LoadPager(in_pager);
  s.image.data[255] = 0x34;
  files.files["medialp.c"] = "old";

  ReadCommand(s);

  EXPECT_EQ(log.rows.front(), Row("           Read from EEPROM....."));
  EXPECT_EQ(MessageRow(), Row(kReadOk));
  for (int i = 0; i < 255; ++i) EXPECT_EQ(s.image.data[i], in_pager.data[i]) << i;
  EXPECT_EQ(s.image.data[255], 0x34) << "byte 255 is not taken from the read";
  EXPECT_EQ(s.image.form, TextForm::kPager) << "the decode pass must translate it";
  EXPECT_EQ(files.files["eedata.c"], FormatImage(in_pager, HexCase::kLower));
  EXPECT_EQ(files.files["medialp.c"], "old");
  EXPECT_EQ(s.ed.readvalue, 0);
  ExpectPortCycle();
  EXPECT_GE(clock.peek_ns(), 500'000'000u);
}

TEST_F(Rig, ReadErrorLoadsNothingButKeepsWhatWasRead) {
  struct Case {
    const char* name;
    PagerFault::Kind fault;
    int bad_byte;  // >= 0: a valid image with this byte spoilt
    std::string file;
  };
  std::string all_ff, all_00;
  for (int i = 0; i < 256; ++i) all_ff += "ff  ", all_00 += "00  ";
  const Case cases[] = {
      {"no pager", PagerFault::Kind::kNoPager, -1, all_ff},
      {"data-out stuck low", PagerFault::Kind::kStuckLow, -1, all_00},
      {"one bad record", PagerFault::Kind::kNone, 70, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    port.events.clear();
    pager.set_fault({c.fault});
    Image in_pager = DefaultImage();
    RefreshChecksums(in_pager);
    if (c.bad_byte >= 0) in_pager.data[c.bad_byte] ^= 0x01;
    LoadPager(in_pager);
    const Image before = s.image;

    ReadCommand(s);

    EXPECT_EQ(MessageRow(), Row(kReadError));
    EXPECT_EQ(s.image.data, before.data);
    EXPECT_EQ(s.image.form, TextForm::kScreen);
    EXPECT_EQ(files.files["eedata.c"], c.file.empty() ? FormatImage(in_pager, HexCase::kLower) : c.file);
    EXPECT_EQ(s.ed.readvalue, 1);
    ExpectPortCycle();
  }
}

TEST_F(Rig, UnavailablePortIsReportedBeforeAnythingHappens) {
  UnavailablePort broken("/dev/parport0: Permission denied - add yourself to group lp");
  RecordingPort recorder(&broken);
  link.set_port(recorder);
  const Image before = s.image;
  for (void (*command)(Session&) : {&ReadCommand, &WriteCommand}) {
    command(s);
    EXPECT_EQ(MessageRow(), Row("/dev/parport0: Permission denied - add yourself to group lp"));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(files.writes, 0);
    EXPECT_EQ(s.image.data, before.data);
    EXPECT_EQ(s.ed.savex, 33);
  }
}

TEST_F(Rig, ReadWhenTheReadBackFileCannotBeWritten) {
  files.unwritable["eedata.c"] = "Permission denied";
  files.files["eedata.c"] = FormatImage(Image{}, HexCase::kLower);  // an old read: never taken

  Image in_pager = DefaultImage();
  in_pager.data[5] = 1;
  RefreshChecksums(in_pager);
  LoadPager(in_pager);
  ReadCommand(s);
  // The checksums matched: the bytes read go in straight from memory.
  EXPECT_EQ(MessageRow(), Row("eedata.c: cannot write (Permission denied) - Read from EEPROM... OK, loaded"));
  for (int i = 0; i < 255; ++i) EXPECT_EQ(s.image.data[i], in_pager.data[i]) << i;
  ExpectPortCycle();

  pager.set_fault({PagerFault::Kind::kNoPager});
  port.events.clear();
  BlankMessageRow();
  const Image before = s.image;
  ReadCommand(s);
  EXPECT_EQ(MessageRow(), Row("eedata.c: cannot write (Permission denied) - Read from EEPROM... Error!"));
  EXPECT_EQ(s.image.data, before.data);
  ExpectPortCycle();
}

// ---- F1 refusals ----

// Enables just these folders (number, length code), as the editor's fields say.
void EnableOnly(Session& s, std::initializer_list<std::pair<int, int16_t>> folders) {
  for (const Folder& fd : kFolders) s.fields.*fd.state = 0;
  for (auto [n, code] : folders) {
    s.fields.*kFolders[n - 1].state = kFolders[n - 1].state_bit;
    s.fields.*kFolders[n - 1].length = code;
  }
}

// The capcodes compared are the image's at the moment of F1, not the ones
// page 1 last drew (s.ed.ad*).
TEST_F(Rig, WriteRefusesDuplicateCapcodesAndTooLittleFolderMemory) {
  struct Case {
    const char* name;
    void (*edit)(Session&);
    std::string message;  // empty: accepted
    int16_t byte61;
  };
  const Case cases[] = {
      {"[1] = [5]", [](Session& session) { CopyCapcode(session, 0, 2); }, kDuplicated, 60},
      {"[5] = [6]", [](Session& session) { CopyCapcode(session, 2, 3); }, kDuplicated, 60},
      {"[4] = [6], loaded while page 2 was shown", [](Session& session) { CopyCapcode(session, 1, 3); }, kDuplicated, 60},
      {"page 1 drew equal capcodes, since changed", [](Session& session) { session.ed.ad5 = session.ed.ad1; }, "", 60},
      {"total 4", [](Session& session) { EnableOnly(session, {{1, 1}, {12, 3}}); }, kTooSmall, 4},
      {"total 5", [](Session& session) { EnableOnly(session, {{1, 2}, {9, 3}}); }, "", 5},
      {"no folder enabled", [](Session& session) { EnableOnly(session, {}); }, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    port.events.clear();
    files.files.clear();
    files.writes = 0;
    log.rows.clear();
    pager.words().assign(128, 0xFFFF);
    const int programmed_before = pager.words_programmed();
    s.image.data[61] = 0x3C;
    c.edit(s);

    WriteCommand(s);

    EXPECT_EQ(s.image.data[61], c.byte61);
    if (!c.message.empty()) {
      EXPECT_EQ(log.rows, std::vector<std::string>{Row(c.message)});
      EXPECT_TRUE(port.events.empty());
      EXPECT_EQ(files.writes, 0);
      EXPECT_EQ(pager.words_programmed(), programmed_before);
    } else {
      EXPECT_EQ(MessageRow(), Row(kVerifyOk));
      ExpectPortCycle();
    }
  }
}

TEST_F(Rig, CapcodesOfHiddenSlotsTakeNoPart) {
  // Slots [2] and [3] hold the same bytes as [1] in the default image.
  ASSERT_EQ(s.image.data[32], s.image.data[16]);
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row(kVerifyOk));
}

// ---- F1 outcomes ----

TEST_F(Rig, WriteProgramsVerifiesAndLeavesThreeFilesAndABackup) {
  Image earlier = DefaultImage();
  earlier.data[200] = 0x5A;  // title text: outside every checksum
  RefreshChecksums(earlier);
  LoadPager(earlier);
  const std::vector<uint16_t> earlier_words = pager.words();

  WriteCommand(s);

  EXPECT_EQ(log.rows, (std::vector<std::string>{Row(kWriteStart), Row(kVerifyStart), Row(kVerifyOk)}));
  const Image sent = PagerImage();
  EXPECT_EQ(s.image.data, sent.data) << "the pager holds the image, checksums included";
  EXPECT_TRUE(ChecksumsMatch(sent.data));
  EXPECT_EQ(files.files["medialp.c"], FormatImage(sent, HexCase::kUpper));
  EXPECT_EQ(files.files["eedata1.c"], FormatWords(sent));
  EXPECT_EQ(files.files["eedata.c"], FormatImage(sent, HexCase::kLower));
  EXPECT_EQ(s.ed.VerifyValue, 0);
  EXPECT_EQ(pager.words_programmed(), 128);
  EXPECT_TRUE(WriteRecords(files).empty()) << "removed when the verify ended";

  // The backup holds the earlier pager byte for byte, in the form
  // --virtual takes back.
  ASSERT_TRUE(files.directories.count("backups"));
  std::vector<std::string> backups;
  for (const auto& [name, content] : files.files)
    if (name.rfind("backups/", 0) == 0) backups.push_back(name);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(backups/12345678-\d{8}-\d{6}\.bin)"))) << backups[0];
  const std::string& dump = files.files[backups[0]];
  ASSERT_EQ(dump.size(), 256u);
  for (int k = 0; k < 128; ++k)
    EXPECT_EQ(uint16_t(uint8_t(dump[2 * k]) | uint8_t(dump[2 * k + 1]) << 8), earlier_words[k]) << k;

  // Backup read (two passes), EWEN, 128 words, EWDS, verify read (two passes).
  std::vector<std::string> frames = Frames(port.events);
  ASSERT_EQ(frames.size(), 256 + 1 + 128 + 1 + 256u);
  EXPECT_EQ(frames[0].substr(0, 11), "11000000000");
  EXPECT_EQ(frames[128].substr(0, 11), "11000000000") << "the second pass";
  EXPECT_EQ(frames[256], kEwen);
  EXPECT_EQ(frames[257].substr(0, 11), "10100000000");
  EXPECT_EQ(frames[385], kEwds);
  EXPECT_EQ(frames[386].substr(0, 11), "11000000000") << "then the read-back";
  ExpectPortCycle();
}

TEST_F(Rig, WriteOutcomesOfAFaultyPager) {
  struct Case {
    const char* name;
    PagerFault fault;
    std::string last;
    int verify;
  };
  // Word 100 is title text (bytes 200-201), outside the checksummed records:
  // only the byte comparison can see it.
  const Case cases[] = {
      {"weak bit in a record", {PagerFault::Kind::kWeakBit, 1, 0}, kVerifyError, -1},
      {"weak bit", {PagerFault::Kind::kWeakBit, 100, 7}, kVerifyFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    port.events.clear();
    log.rows.clear();
    pager.set_fault(c.fault);
    s.ed.VerifyValue = -1;

    WriteCommand(s);

    EXPECT_EQ(log.rows, (std::vector<std::string>{Row(kWriteStart), Row(kVerifyStart), Row(c.last)}));
    EXPECT_EQ(s.ed.VerifyValue, c.verify);
    EXPECT_TRUE(files.files.count("eedata.c"));
    ExpectPortCycle();
  }
}

TEST_F(Rig, WriteTimeoutStopsAtTheWordThatNeverCameReady) {
  pager.set_fault({PagerFault::Kind::kNeverReady});
  WriteCommand(s);

  // Busy through the longer wait too: the EWDS may not have been taken.
  EXPECT_EQ(log.rows, (std::vector<std::string>{
                          Row(kWriteStart),
                          Row("Timeout! Word 0 stays busy: chip may be left write-enabled - check battery")}));
  std::vector<std::string> frames = Frames(port.events);
  // The erased chip's backup read is followed by the answer probes of words
  // 0 and 127.
  ASSERT_EQ(frames.size(), 256 + 2 + 3u) << "backup, probes, EWEN, word 0, EWDS; no later word and no read-back";
  EXPECT_EQ(frames[258], kEwen);
  EXPECT_EQ(frames[259].substr(0, 11), "10100000000");
  EXPECT_EQ(frames[260], kEwds);
  EXPECT_FALSE(files.files.count("eedata.c"));
  EXPECT_EQ(WriteRecords(files).size(), 1u) << "the pager holds old and new words";
  ExpectPortCycle();
}

TEST_F(Rig, WriteFileProblemsLeaveThePagerAlone) {
  struct Case {
    const char* name;
    const char* unwritable;
    const char* unreadable;
    std::string message;
  };
  const Case cases[] = {
      {"medialp.c", "medialp.c", nullptr,
       "medialp.c: cannot write (Permission denied) - nothing written to the pager"},
      {"eedata1.c", "eedata1.c", nullptr,
       "eedata1.c: cannot write (Permission denied) - nothing written to the pager"},
      {"eedata1.c read back", nullptr, "eedata1.c",
       "eedata1.c: cannot read (Permission denied) - nothing written to the pager"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    port.events.clear();
    files.unwritable.clear();
    files.unreadable.clear();
    if (c.unwritable) files.unwritable[c.unwritable] = "Permission denied";
    if (c.unreadable) files.unreadable[c.unreadable] = "Permission denied";

    WriteCommand(s);

    EXPECT_EQ(MessageRow(), Row(c.message));
    EXPECT_EQ(pager.words(), std::vector<uint16_t>(128, 0xFFFF));
    EXPECT_TRUE(Frames(port.events).empty()) << "not even EWEN";
    EXPECT_TRUE(port.events.empty()) << "the port is not touched";
  }
}

TEST(WriteWordFile, AShortOrChangedWordFileStopsBeforeEwen) {
  VirtualClock clock;
  RecordingPort port;
  Link link{port, clock};
  MemoryFiles files;
  Image image = DefaultImage();
  std::array<uint16_t, 128> words;
  for (int k = 0; k < 128; ++k) words[k] = image.word(k);
  const std::string full = FormatWords(image);
  struct Case {
    std::string text;
    std::string problem;
  };
  const Case cases[] = {
      {full.substr(0, 6 * 100), "100"},
      {"ffff  " + full.substr(6), "word 0 differs from the image"},
  };
  for (const Case& c : cases) {
    files.files["eedata1.c"] = c.text;
    std::string problem;
    EXPECT_FALSE(CheckWordFile(files, words, &problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_TRUE(port.events.empty());
  }
}

// ---- text forms on the way out and back ----

TEST_F(Rig, CountryConversionOnTheWayOutAndBack) {
  struct Case {
    const char* name;
    int16_t country;
    int byte;
    int16_t screen, pager;
  };
  const Case cases[] = {
      {"French title @", 4, layout::title_byte(3, 4), 0x40, 0xA6},
      {"Russian hello c", 2, layout::hello_byte(5), 0x63, 0x02},
      {"Russian title a", 2, layout::title_byte(1, 0), 0x61, 0x81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    s.image.data[5] = c.country;
    Decode(s.image, s.fields);
    s.image.data[c.byte] = c.screen;  // as typed into the editor

    WriteCommand(s);

    EXPECT_EQ(MessageRow(), Row(kVerifyOk));
    EXPECT_EQ(PagerImage().data[c.byte], c.pager);
    Image saved;
    ASSERT_TRUE(ParseImageAnyLength(files.files["medialp.c"], saved).ok());
    EXPECT_EQ(saved.data[c.byte], c.pager);
    uint16_t words[128];
    ASSERT_TRUE(ParseWords(files.files["eedata1.c"], words).ok());
    EXPECT_EQ(words[c.byte / 2] >> (8 * (c.byte & 1)) & 0xFF, c.pager);

    Decode(s.image, s.fields);  // what the key loop runs next
    EXPECT_EQ(s.image.data[c.byte], c.screen);
  }
}

// F2 then F1 gives the pager back its own bytes, apart from what the decode
// pass normalises and the record checksums.
TEST_F(Rig, ReadThenWriteKeepsEveryCountrysImage) {
  std::set<int> normalised = {1,  3,  4,  6,  7,  8,  9,  10, 11, 12, 15, 17, 21, 22, 25, 29, 31, 33, 36,
                              37, 38, 39, 41, 45, 47, 49, 52, 53, 54, 61, 63, 65, 69, 79, 81, 94, 96, 97};
  for (int i = 70; i <= 77; ++i) normalised.insert(i);
  for (int i : {108, 109, 110, 111, 124, 125, 126, 127, 250, 251, 252, 253, 254, 255}) normalised.insert(i);
  for (int r = 0; r < 5; ++r) normalised.insert(layout::checksum_byte(r));

  // National pager codes of each country, and plain characters that no
  // table touches; for RUSSIAN Cyrillic title codes and low hello codes.
  struct Case {
    int16_t country;
    std::vector<int16_t> titles;
    std::vector<int16_t> hello;
  };
  const Case cases[] = {
      {0, {0x23, 0x40, 0x5B, 0x7E, 0xA0, 0xC2}, {}},
      {1, {0xA0, 0x40, 0x5B, 0x7E}, {}},
      {2, {0x80, 0x95, 0xBF, 0xDF, 0xE0, 0xFE, 0x41, 0x5F}, {0x00, 0x05, 0x09, 0x1F}},
      {3, {0xAE, 0xA1, 0xC5, 0xC1, 0xAA, 0xBC, 0xA8, 0xC4, 0xBB, 0xA2, 0x40}, {}},
      {4, {0xA0, 0xA6, 0xB9, 0xA8, 0xBD, 0xA3, 0xB8, 0xAB, 0xC2, 0x5E}, {}},
      {5, {0xBD, 0xAF, 0xBA, 0xBB, 0xA5, 0xB5, 0xA2, 0xBE, 0x23}, {}},
      {6, {0xB9, 0xA8, 0xA3, 0xB8, 0xA6, 0xB6, 0xAB, 0xAE, 0x40}, {}},
      {0x83, {0xAE, 0xA1, 0x5B, 0x7E}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("country " + std::to_string(c.country));
    SetUp();
    port.events.clear();
    Image original = DefaultImage();
    original.data[5] = c.country;
    for (size_t i = 0; i < c.titles.size(); ++i) original.data[128 + 7 * i] = c.titles[i];
    for (size_t i = 0; i < c.hello.size(); ++i) original.data[layout::hello_byte(int(2 * i))] = c.hello[i];
    original.data[layout::title_byte(12, 9)] = 0xFF;  // erased positions become spaces
    original.data[layout::hello_byte(13)] = 0xFF;
    RefreshChecksums(original);
    LoadPager(original);

    ReadCommand(s);
    ASSERT_EQ(MessageRow(), Row(kReadOk));
    ExpectPortCycle();
    port.events.clear();
    BlankMessageRow();
    Decode(s.image, s.fields);
    ComposeCapcodes();
    WriteCommand(s);
    ASSERT_EQ(MessageRow(), Row(kVerifyOk));

    const Image after = PagerImage();
    for (int i = 0; i < 256; ++i) {
      if (normalised.count(i)) continue;
      int16_t want = original.data[i];
      bool text = (i >= 128 && i <= 247) || i == 80 || (i >= 82 && i <= 93) || i == 95;
      if (text && want == 0xFF) want = 0x20;
      EXPECT_EQ(after.data[i], want) << "byte " << i;
    }
    ExpectPortCycle();
  }
}

}  // namespace
}  // namespace t726
