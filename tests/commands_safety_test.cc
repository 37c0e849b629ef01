// What keeps a pager safe around F1 and F2: reads that must agree, the
// backup before every write, the record of a write in progress, a damaged
// image, the refusals that need no port, a port that is tried again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "commands/backup.h"
#include "commands/pager_commands.h"
#include "commands/read_back.h"
#include "commands/word_file.h"
#include "image/image_file.h"
#include "editor/message_row.h"
#include "editor_rig.h"
#include "image/checksum.h"
#include "image/identity.h"
#include "image/image_source.h"
#include "pager_rig.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

const std::string kNothingWritten = " - nothing written to the pager";

std::vector<std::string> Backups(const MemoryFiles& files) {
  std::vector<std::string> names;
  for (const auto& [name, content] : files.files)
    if (name.rfind("backups/", 0) == 0) names.push_back(name);
  return names;
}

bool SentEwen(const std::vector<PortEvent>& events) {
  for (const std::string& frame : Frames(events))
    if (frame == kEwen) return true;
  return false;
}

// The default image as a pager holds it: checksums right, serial 12345678.
Image SoundPagerImage() {
  Image image = DefaultImage();
  RefreshChecksums(image);
  return image;
}

// ---- a first read that is no pager's image ----

TEST_F(Rig, F1StopsBeforeEwenWhenTheFirstReadIsNoPagersImage) {
  struct Case {
    const char* fault;
    std::string row;  // empty: the erased chip is written
  } cases[] = {
      {"no-pager", "No pager answers (every word reads FFFF)" + kNothingWritten},
      {"stuck-low", "Data-out held low (every word reads 0000)" + kNothingWritten},
      // Erased, and word 127 gives no dummy 0: the probe of the far end.
      {"mute-word=127", "No pager answers (every word reads FFFF)" + kNothingWritten},
      {"mute-word=0", "No pager answers (every word reads FFFF)" + kNothingWritten},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SetUp();
    files.files.clear();
    port.events.clear();
    pager.words().assign(128, 0xFFFF);
    pager.set_fault(*ParsePagerFault(c.fault, nullptr));

    WriteCommand(s);

    if (c.row.empty()) {
      EXPECT_EQ(MessageRow(), Row(kVerifyOk));
      EXPECT_EQ(PagerImage().word(52), s.image.word(52));
      EXPECT_EQ(Backups(files).size(), 1u) << "an erased chip that answers is backed up and written";
    } else {
      EXPECT_EQ(MessageRow(), Row(c.row));
      EXPECT_FALSE(SentEwen(port.events));
      EXPECT_EQ(pager.words_programmed(), 0);
      EXPECT_TRUE(Backups(files).empty());
      EXPECT_TRUE(WriteRecords(files).empty());
    }
    ExpectPortCycle();
  }
}

// ---- the pager's own identity ----

// A sound pager of another serial number (11111111), frequency and PLL type.
Image OtherPagerImage() {
  Image image = SoundPagerImage();
  for (int i = 104; i <= 107; ++i) image.data[size_t(i)] = 0x11;
  image.data[112] = 0x25;    // 155.9725 MHz
  image.data[96] &= ~0x04;   // PLL 5166
  return image;
}

TEST_F(Rig, F1OntoAnotherSerialHoldsOnceThenWritesTheImageAsItStands) {
  LoadPager(OtherPagerImage());
  const std::vector<uint16_t> held = pager.words();
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row("Pager is serial 11111111, the image 12345678: F1 again writes the image's"));
  EXPECT_FALSE(SentEwen(port.events));
  EXPECT_EQ(pager.words(), held);
  EXPECT_TRUE(Backups(files).empty());
  EXPECT_TRUE(s.confirm_other_pager);
  ExpectPortCycle();

  BlankMessageRow();
  WriteCommand(s);  // F1 again at once
  EXPECT_EQ(MessageRow(), Row(kVerifyOk));
  EXPECT_EQ(SerialNumber(PagerImage()), "12345678");
  EXPECT_EQ(PagerImage().data[112], s.image.data[112]) << "the image's frequency, as it stands";
  EXPECT_FALSE(s.confirm_other_pager);
}

TEST_F(Rig, F1OntoTheSameSerialKeepsThePagersOwnReceiverSettings) {
  Image own = OtherPagerImage();
  for (int i = 104; i <= 107; ++i) own.data[size_t(i)] = s.image.data[size_t(i)];  // serial 12345678
  LoadPager(own);
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row(kVerifyOk));
  const Image now = PagerImage();
  EXPECT_TRUE(SameIdentity(now, own));
  EXPECT_EQ(now.data[112], 0x25);
  EXPECT_EQ(now.data[96] & 0x04, 0) << "PLL type kept";
  // What was programmed is what the files say went.
  ImageSource saved;
  std::string why;
  ASSERT_TRUE(ParseImageSource("medialp.c", files.files["medialp.c"], saved, &why)) << why;
  EXPECT_EQ(saved.image.data[112], 0x25);
  ASSERT_TRUE(ParseImageSource("eedata1.c", files.files["eedata1.c"], saved, &why)) << why;
  EXPECT_EQ(saved.image.word(56), now.word(56));
}

// ---- reads must agree ----

TEST_F(Rig, AFlakyBitFailsF2AndStopsF1BeforeEwen) {
  // Word 100 is title text, outside every record checksum: only the second
  // pass can see it. Word 0, the first, is as much a difference.
  for (const int word : {100, 0}) {
    SCOPED_TRACE("word " + std::to_string(word));
    BlankMessageRow();
    LoadPager(SoundPagerImage());
    const std::vector<uint16_t> held = pager.words();
    pager.set_fault({PagerFault::Kind::kFlakyBit, word, 3});
    const Image before = s.image;

    ReadCommand(s);
    EXPECT_EQ(MessageRow(), Row(kReadError));
    EXPECT_EQ(s.image.data, before.data) << "nothing loaded";
    EXPECT_EQ(s.ed.readvalue, 1);
    ExpectPortCycle();

    port.events.clear();
    log.rows.clear();
    WriteCommand(s);
    EXPECT_EQ(log.rows.back(), Row("Two reads of the pager differ at word " + std::to_string(word) + kNothingWritten));
    EXPECT_FALSE(SentEwen(port.events));
    EXPECT_EQ(pager.words(), held);
    EXPECT_TRUE(Backups(files).empty());
    EXPECT_TRUE(WriteRecords(files).empty());
    ExpectPortCycle();
    port.events.clear();
    log.rows.clear();
    BlankMessageRow();
  }
}

TEST_F(Rig, AFlakyBitInTheVerifyReadIsAFailedVerify) {
  // The cable works loose after programming.
  log.on_row = [this](const std::string& row) {
    if (row == Row(kVerifyStart)) pager.set_fault({PagerFault::Kind::kFlakyBit, 77, 15});
  };
  WriteCommand(s);
  EXPECT_EQ(log.rows, (std::vector<std::string>{Row(kWriteStart), Row(kVerifyStart), Row(kVerifyFailed)}));
  EXPECT_EQ(s.ed.VerifyValue, 1);
  EXPECT_EQ(PagerImage().data, s.image.data) << "programmed right; only the read-back was unsure";
  EXPECT_EQ(WriteRecords(files).size(), 1u) << "never verified: the record stays";
  ExpectPortCycle();

  // The outcome names the word, for a face that can say more.
  pager.set_fault({});
  CommandContext ctx{link, files, clock,
                     [this](Phase phase, int words) {
                       if (phase == Phase::kVerifying && words == 0)
                         pager.set_fault({PagerFault::Kind::kFlakyBit, 77, 15});
                     },
                     {}};
  CommandOutcome out = WriteAndVerify(ctx, {.image = s.image, .fields = s.fields});
  EXPECT_EQ(out.result, Result::kReadsDisagree);
  EXPECT_EQ(out.word, 77);
}

// What a face that can say more (the shell) finds in the outcome.
TEST_F(Rig, ReadOutcomesNameTheRecordOrTheWord) {
  struct Case {
    const char* name;
    int bad_byte;  // >= 0: spoilt in the pager
    PagerFault fault;
    Result result;
    int record, word;
  };
  const Case cases[] = {
      {"record 4's checksum", 70, {}, Result::kChecksum, 4, -1},
      {"two passes differ", -1, {PagerFault::Kind::kFlakyBit, 90, 1}, Result::kReadsDisagree, -1, 90},
      {"good", -1, {}, Result::kOk, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image in_pager = SoundPagerImage();
    if (c.bad_byte >= 0) in_pager.data[c.bad_byte] ^= 0x10;
    LoadPager(in_pager);
    pager.set_fault(c.fault);
    Image image;
    CommandOutcome out = ReadPager({link, files, clock, {}, {}}, image);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.record, c.record);
    EXPECT_EQ(out.word, c.word);
    EXPECT_EQ(image.data[0] == in_pager.data[0], c.result == Result::kOk) << "loaded only when good";
  }
}

// The phases a face is told, in order, each with its last word count.
TEST_F(Rig, PhasesComeInOrderWithTheirWordCounts) {
  std::vector<std::pair<Phase, int>> phases;
  auto hear = [&phases](Phase phase, int words) {
    if (phases.empty() || phases.back().first != phase) {
      EXPECT_EQ(words, 0) << "a phase starts at 0";
      phases.push_back({phase, words});
    } else {
      EXPECT_EQ(words, phases.back().second + 1) << "then one word at a time";
      phases.back().second = words;
    }
  };
  LoadPager(SoundPagerImage());
  Image image = s.image;
  CommandOutcome read = ReadPager({link, files, clock, hear, {}}, image);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(phases, (std::vector<std::pair<Phase, int>>{{Phase::kWaiting, 0}, {Phase::kReading, 256}}));

  phases.clear();
  CommandOutcome write = WriteAndVerify({link, files, clock, hear, {}}, {.image = s.image, .fields = s.fields});
  ASSERT_TRUE(write.ok());
  EXPECT_EQ(phases, (std::vector<std::pair<Phase, int>>{{Phase::kWriting, 0},
                                                         {Phase::kWaiting, 0},
                                                         {Phase::kBackingUp, 256},
                                                         {Phase::kProgramming, 128},
                                                         {Phase::kVerifying, 256}}));
}

// Bytes 0-254 are compared, byte 255 is the pager's own.
TEST_F(Rig, VerifyComparesBytes0To254) {
  struct Case {
    const char* name;
    int bit;  // of word 127, which holds bytes 254 (bits 0-7) and 255 (bits 8-15)
    std::string last;
  };
  const Case cases[] = {
      {"byte 254 differs", 0, kVerifyFailed},
      {"byte 255 differs", 8, kVerifyOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    files.files.clear();  // each new chip in a directory of its own
    pager.words().assign(128, 0xFFFF);
    pager.set_fault({PagerFault::Kind::kWeakBit, 127, c.bit});
    s.image.data[254] = 0x00;
    s.image.data[255] = 0x00;

    WriteCommand(s);

    EXPECT_EQ(MessageRow(), Row(c.last));
    EXPECT_NE(pager.words()[127], 0x0000) << "the weak cell stayed 1";
  }
}

// ---- the backup ----

TEST_F(Rig, ABackupRestoresTheEarlierPagerByteForByte) {
  Image earlier = SoundPagerImage();
  earlier.data[layout::title_byte(2, 3)] = 'Q';
  earlier.data[255] = 0x42;
  RefreshChecksums(earlier);
  LoadPager(earlier);
  WriteCommand(s);
  ASSERT_EQ(MessageRow(), Row(kVerifyOk));
  std::vector<std::string> backups = Backups(files);
  ASSERT_EQ(backups.size(), 1u);

  // As the technician would: the backup as a virtual pager, read with F2.
  char path[] = "/tmp/t726-backup-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary) << files.files[backups[0]];
  std::string error;
  std::unique_ptr<VirtualPager> restored = VirtualPager::OpenFile(path, clock, &error);
  ASSERT_NE(restored, nullptr) << error;
  std::vector<uint16_t> words = restored->words();
  restored.reset();
  std::remove(path);
  for (int k = 0; k < 128; ++k) EXPECT_EQ(words[k], earlier.word(k)) << "word " << k;
}

TEST_F(Rig, ABackupOrRecordThatCannotBeWrittenProgramsNothing) {
  struct Case {
    const char* unwritable;
    std::string message;  // a pattern
  };
  const Case cases[] = {
      // The backup's own name gives way to its folder, so the reason stays.
      {"backups", R"(backups/: cannot write \(Permission denied\))" + kNothingWritten},
      {"write-in-progress-12345678", R"(write-in-progress-12345678: cannot write.*)" + kNothingWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unwritable);
    SetUp();
    files.files.clear();
    files.unwritable = {{c.unwritable, "Permission denied"}};
    port.events.clear();
    LoadPager(SoundPagerImage());
    const std::vector<uint16_t> held = pager.words();
    const int programmed = pager.words_programmed();

    WriteCommand(s);

    std::string row = MessageRow();
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_TRUE(std::regex_match(row, std::regex(c.message))) << row;
    EXPECT_FALSE(SentEwen(port.events));
    EXPECT_EQ(pager.words(), held);
    EXPECT_EQ(pager.words_programmed(), programmed);
    EXPECT_TRUE(WriteRecords(files).empty());
    ExpectPortCycle();
  }
}

// Files on disk whose sync of `failing` fails (of every path under it when
// it ends in '/'), as a disk that loses its cache would.
class UnsyncedFiles : public DiskFiles {
 public:
  UnsyncedFiles(std::string dir, std::string failing) : DiskFiles(std::move(dir)), failing_(std::move(failing)) {}

 protected:
  int sync(int fd, const std::string& path) override {
    if (path == failing_ || (failing_.back() == '/' && path.rfind(failing_, 0) == 0)) {
      errno = EIO;
      return -1;
    }
    return DiskFiles::sync(fd, path);
  }

 private:
  std::string failing_;
};

// The backup and the record must be on disk before EWEN: a power cut while
// programming must find both. One that cannot be made durable (its file or
// its directory's sync fails) stops the write with the pager as it was.
TEST_F(Rig, ABackupOrRecordThatCannotBeMadeDurableStopsTheWriteBeforeEwen) {
  struct Case {
    const char* failing;  // under the working directory
    std::string file;     // the outcome's file: a pattern
  } cases[] = {
      {"/backups/", R"(backups/12345678-\d{8}-\d{6}\.bin)"},  // the backup's content
      {"/backups", R"(backups/12345678-\d{8}-\d{6}\.bin)"},   // its name in backups/
      {"/write-in-progress-12345678", "write-in-progress-12345678"},
      {"", "backups.*"},  // the working directory, after backups/ is made in it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    SetUp();
    TempDir dir;
    UnsyncedFiles disk(dir.path(), dir.path() + c.failing);
    port.events.clear();
    LoadPager(SoundPagerImage());
    const std::vector<uint16_t> held = pager.words();
    s.image.data[layout::title_byte(1, 0)] = 'Z';

    // As the shell writes: no editor files before the backup.
    CommandOutcome out =
        WriteAndVerify({link, disk, clock, {}, {}}, {.image = s.image, .fields = s.fields, .editor_files = false});
    EXPECT_EQ(out.result, Result::kCannotWrite);
    EXPECT_TRUE(std::regex_match(out.file, std::regex(c.file))) << out.file;
    EXPECT_EQ(out.reason, "Input/output error");
    EXPECT_FALSE(SentEwen(port.events));
    EXPECT_EQ(pager.words(), held);
    EXPECT_EQ(port.data_writes().back(), 0x0C) << "access lines up again";
  }
}

TEST(Backup, SerialNameAndNoClobbering) {
  ImageBytes bytes{};
  bytes[104] = 0x01, bytes[105] = 0x23, bytes[106] = 0x45, bytes[107] = 0x67;
  EXPECT_EQ(PagerSerial(bytes, true), "67452301");
  EXPECT_EQ(PagerSerial(bytes, false), "unknown");

  MemoryFiles files;
  std::array<uint16_t, 128> words{};
  words[1] = 0xBEEF;
  const std::time_t when = 1'800'000'000;
  BackupResult first = WriteBackup(files, words, "67452301", when);
  BackupResult second = WriteBackup(files, words, "67452301", when);
  ASSERT_TRUE(first.saved.ok && second.saved.ok);
  EXPECT_TRUE(std::regex_match(first.file, std::regex(R"(backups/67452301-\d{8}-\d{6}\.bin)"))) << first.file;
  EXPECT_EQ(second.file, first.file.substr(0, first.file.size() - 4) + "-2.bin");
  EXPECT_EQ(files.files[first.file].substr(2, 2), "\xEF\xBE") << "word 1, low byte first";
}

// ---- the record of a write in progress ----

// The pager on the cable is 12345678 (the default image's serial number).
TEST_F(Rig, ACutOffWriteIsToldForItsOwnPagerAndEndsOnlyWithThatPagersVerifiedWrite) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    std::string told;  // what F2 shows; empty: the plain OK
    bool kept;         // still there after F1 writes and verifies this pager
  };
  const Case cases[] = {
      {"this pager's", "write-in-progress-12345678", "pager 12345678, 2026-12-22 04:10:05\n",
       "Last write (pager 12345678, 2026-12-22 04:10:05) was cut off: repeat F1", false},
      {"another pager's", "write-in-progress-87654321", "pager 87654321, 2026-12-22 04:10:05\n", "", true},
      {"the previous version's, this pager", "write-in-progress", "pager 12345678, 2026-12-22 04:10:05\n",
       "Last write (pager 12345678, 2026-12-22 04:10:05) was cut off: repeat F1", false},
      {"the previous version's, another pager", "write-in-progress", "pager 87654321, 2026-12-22 04:10:05\n", "",
       true},
      // A text this program never writes is not quoted: it may hold anything.
      {"foreign text, this pager's name", "write-in-progress-12345678", "\x1b[2J rm -rf /\n",
       "Last write (pager 12345678, unknown time) was cut off: repeat F1", false},
      {"foreign text, the previous version's name", "write-in-progress", "hello\n",
       "Last write (unknown pager and time) was cut off: repeat F1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    files.files.clear();
    LoadPager(SoundPagerImage());
    files.files[c.file] = c.text;

    ReadCommand(s);
    EXPECT_EQ(MessageRow(), Row(c.told.empty() ? kReadOk : c.told));
    EXPECT_EQ(s.ed.readvalue, 0) << "the read itself is good and loaded";

    Decode(s.image, s.fields);
    BlankMessageRow();
    WriteCommand(s);
    ASSERT_EQ(MessageRow(), Row(kVerifyOk));
    EXPECT_EQ(files.files.count(c.file), c.kept ? 1u : 0u);
    EXPECT_EQ(WriteRecords(files).size(), c.kept ? 1u : 0u) << "the write's own record went too";
    BlankMessageRow();
    ReadCommand(s);
    EXPECT_EQ(MessageRow(), Row(kReadOk));
  }
}

TEST_F(Rig, AWriteThatIsNotVerifiedKeepsItsRecordAndTheNextReadSaysSo) {
  LoadPager(SoundPagerImage());
  // Bit 0 of word 70 (title text, bytes 140-141) stays 1: programmed, but
  // the verify finds the word different.
  pager.words()[70] |= 0x0001;
  pager.set_fault({PagerFault::Kind::kWeakBit, 70, 0});
  s.image.data[140] &= ~0x01;
  WriteCommand(s);
  ASSERT_EQ(MessageRow(), Row(kVerifyFailed));
  EXPECT_EQ(WriteRecords(files), (std::vector<std::string>{"write-in-progress-12345678"}));
  pager.set_fault({});
  BlankMessageRow();
  ReadCommand(s);
  std::string row = MessageRow();
  row.erase(row.find_last_not_of(' ') + 1);
  EXPECT_TRUE(std::regex_match(row, std::regex(R"(Last write \(pager 12345678, [-0-9]{10} [:0-9]{8}\) was cut off: repeat F1)")))
      << row;
}

TEST(InterruptedWrite, StartUpSaysSoForEveryPagerTheDirectoryHasARecordOf) {
  struct Case {
    std::map<std::string, std::string> records;
    std::string row;
  } cases[] = {
      {{{"write-in-progress", "pager 00000042, 2026-12-22 04:10:05\n"}},
       "Last write (pager 00000042, 2026-12-22 04:10:05) was cut off: repeat F1"},
      {{{"write-in-progress-00000043", "pager 00000043, 2026-12-23 09:00:00\n"},
        {"write-in-progress", "pager 00000042, 2026-12-22 04:10:05\n"},
        {"write-in-progress-00000044", "pager 00000044, 2026-12-21 10:00:00\n"}},
       "3 writes cut off, last (pager 00000043, 2026-12-23 09:00:00): repeat F1"},
  };
  for (const Case& c : cases) {
    EditorRig rig;
    for (const auto& [name, text] : c.records) rig.files.files[name] = text;
    rig.Enter();
    EXPECT_EQ(rig.Text(21, 1, 79), Row(c.row).substr(0, 79));
  }
}

// ---- an image the program knows to be damaged ----

TEST(DamagedImage, F1WantsAConfirmationOrAReplacement) {
  std::string damaged = DefaultImageFileText();
  damaged[4 * 100] = '\0';  // after entry 100
  // The reason gives way to what to do; start-up showed it whole.
  const std::string refused = "medialp.c: damaged (not a hex...) - F1 again writes it, F2/F4 replaces it";
  // What the cut-off file gives for its serial is not the pager's: that
  // holds F1 once more.
  const std::string other = "Pager is serial 12345678, the image 73737373: F1 again writes the image's";
  const std::string ok = "                Verifying... OK!";
  struct Case {
    const char* name;
    std::vector<int> keys;  // extended codes
    bool written;
    std::string row;
  };
  const Case cases[] = {
      {"F1", {key::kF1}, false, refused},
      {"F1 F1", {key::kF1, key::kF1}, false, other},
      {"F1 F1 F1", {key::kF1, key::kF1, key::kF1}, true, ok},
      {"F1, another key, F1", {key::kF1, key::kRight, key::kF1}, false, refused},
      {"F1 F1, another key, F1", {key::kF1, key::kF1, key::kRight, key::kF1}, false, other},
      {"F2, then F1", {key::kF2, key::kF1}, true, ok},
      {"F4, then F1", {key::kF4, key::kF1}, true, ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRig rig;
    VirtualPager pager{rig.clock};
    const Image sound = SoundPagerImage();
    for (int k = 0; k < 128; ++k) pager.words()[k] = sound.word(k);
    RecordingPort port{&pager};
    rig.link.set_port(port);
    rig.files.files["medialp.c"] = damaged;
    rig.files.files["medialp1.c"] = DefaultImageFileText();
    rig.Enter();
    ASSERT_EQ(rig.Text(21, 1, 53), "medialp.c: not a hex number after entry 100, the rest");

    for (int k : c.keys) rig.Press(k);

    EXPECT_EQ(pager.words_programmed(), c.written ? 128 : 0);
    std::string row = rig.Text(21, 1, 80);
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, c.row);
  }
}

// ---- the port ----

// A cable that the technician fixes between start-up and the command.
struct FixedMeanwhile : Cable {
  explicit FixedMeanwhile(Cable& cable) : real(cable) {}
  void play(std::span<const LineStep> steps, PlayResult& result) override { real.play(steps, result); }
  std::string unavailable_reason() const override {
    return held ? "" : "No /dev/parport0: load the ppdev module (sudo modprobe ppdev)";
  }
  void try_reopen() override {
    ++reopens;
    held = fixed;
  }
  Cable& real;
  bool fixed = false, held = false;
  int reopens = 0;
};

TEST_F(Rig, APortNotHeldIsTriedAgainAfterTheChecksThatNeedNone) {
  FixedMeanwhile fixable(*link.cable);
  link.cable = &fixable;
  LoadPager(SoundPagerImage());

  // Duplicates and the folder total are told first, the port is not asked.
  CopyCapcode(s, 0, 3);
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row(kDuplicated));
  EXPECT_EQ(fixable.reopens, 0);
  SetUp();

  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row(fixable.unavailable_reason()));
  EXPECT_EQ(fixable.reopens, 1);
  EXPECT_TRUE(port.events.empty());

  fixable.fixed = true;
  BlankMessageRow();
  ReadCommand(s);
  EXPECT_EQ(MessageRow(), Row(kReadOk));
  EXPECT_EQ(fixable.reopens, 2);
  ExpectPortCycle();
}

// ---- messages that do not fit the row ----

TEST(MessageRow, LongMessagesLoseWholeWordsReasonFirst) {
  EXPECT_EQ(FileMessage("medialp.c", "cannot write (Operation not permitted)", "nothing written to the pager"),
            "medialp.c: cannot write (Operation not...) - nothing written to the pager");
  EXPECT_EQ(FileMessage("medialp1.c", "cannot write (No space left on device)", ""),
            "medialp1.c: cannot write (No space left on device)");
  // A reason that cannot keep a word goes with its parentheses.
  EXPECT_EQ(FileMessage("a-long-name-for-the-image-1.c", "cannot write (Unbelievably)", "nothing written to the pager"),
            "a-long-name-for-the-image-1.c: cannot write - nothing written to the pager");

  // The advice after the last " - " stays whole; the cause gives way.
  const std::string cause = "the FTDI cable went away (LIBUSB_ERROR_NO_DEVICE on the bulk transfer of word 0)";
  EXPECT_EQ(FitMessage(cause + " - nothing written to the pager"),
            "the FTDI cable went away... - nothing written to the pager");

  const std::string texts[] = {
      "No access to /dev/parport12: join group lp (sudo adduser $USER lp), log in again",
      "/dev/parport12: not a parallel port; USB printer adapters cannot drive the lines",
      FileMessage("medialp.c", "not a hex number after entry 99, the rest repeat it",
                  "F1 again writes it, F2/F4 replaces it"),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string fitted = FitMessage(text);
    EXPECT_LE(fitted.size(), kMessageWidth);
    ASSERT_GE(fitted.size(), 4u);
    if (fitted.size() == text.size()) continue;
    // What stays is the start of the text, ending where a word ended.
    ASSERT_EQ(fitted.substr(fitted.size() - 3), "...");
    std::string kept = fitted.substr(0, fitted.size() - 3);
    EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
    EXPECT_TRUE(text[kept.size()] == ' ' || text[kept.size()] == ',' || text[kept.size()] == ';');
  }
}

// The records of what goes to the pager and of what came back are compared
// to their last word and byte.
TEST(Records, TheLastWordAndTheLastByteAreCompared) {
  Image image = DefaultImage();
  RefreshChecksums(image);
  Words words;
  for (int k = 0; k < Image::kWords; ++k) words[size_t(k)] = image.word(k);
  MemoryFiles files;
  Image other = image;
  other.set_word(127, uint16_t(image.word(127) ^ 0x0001));
  files.files[kWordFile] = FormatWords(other);
  std::string problem;
  EXPECT_FALSE(CheckWordFile(files, words, &problem));
  EXPECT_EQ(problem, "word 127 differs from the image");

  ReadBack back;
  back.words = words;
  for (int i = 0; i < Image::kSize; ++i) back.eedata[size_t(i)] = int16_t(image.data[size_t(i)] & 0xFF);
  other = image;
  other.data[254] ^= 0x01;
  files.files[kReadBackFile] = FormatImage(other, HexCase::kLower);
  std::string note;
  ReadBackFile(files, back, &note);
  EXPECT_EQ(note, "changed on disk");

  ImageBytes read = back.eedata;
  read[254] ^= 0x01;
  EXPECT_EQ(DifferingBytes(image, read), std::vector<int>{254});
}

}  // namespace
}  // namespace t726
