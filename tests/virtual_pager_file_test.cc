/*
 * Opens virtual pagers over real files in a temporary directory and checks that file, pager and
 * link agree. Where a test programs the chip, it first holds the access lines low for the
 * hand-over time, then enables writing, then sends words through the driver. The outcome is judged
 * from the words read back over the link, the words the pager holds and the bytes on disk. A dump
 * stores two bytes a word, low byte first, so word k sits at byte 2k. Waits advance a virtual
 * clock that the pager and the link share.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "eeprom/answer_probe.h"
#include "eeprom/driver.h"
#include "cable/virtual_pager.h"

namespace t726 {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for every test, so no test sees another's files or clock.
struct DumpFileFixture : ::testing::Test {
  fs::path dir;
  VirtualClock clock{10};
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char name[] = "/tmp/t726-pager-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Reads through a fresh stream, so it shows what has reached the file and not what the pager
  // holds in memory. A file that can't be opened gives an empty string.
  std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(DumpFileFixture, MissingFileIsCreatedErased) {
  std::string error;
  auto pager = VirtualPager::OpenFile(dir / "pager.bin", clock, &error);
  ASSERT_NE(pager, nullptr) << error;
  EXPECT_EQ(Bytes(dir / "pager.bin"), std::string(256, '\xFF'));
  EXPECT_EQ(pager->words(), std::vector<uint16_t>(128, 0xFFFF));
}

TEST_F(DumpFileFixture, ProgrammedWordsAreWrittenThrough) {
  const fs::path path = dir / "pager.bin";
  std::string error;
  {
    auto pager = VirtualPager::OpenFile(path, clock, &error);
    ASSERT_NE(pager, nullptr) << error;
    Link link(*pager, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);
    EEPROM_write_enable(link);
    ASSERT_EQ(write_one_word_to_EEPROM(link, 3, 0x1234), WriteResult::kReady);
    // On disk before the pager goes away.
    std::string bytes = Bytes(path);
    // Word 3 starts at byte 6, and 0x1234 is stored as 34 12.
    EXPECT_EQ(bytes.substr(6, 2), "\x34\x12");
    EXPECT_EQ(bytes.size(), 256u);
  }
  // The inner scope has destroyed the first pager by now; while it lived, this second open would
  // be refused as in use.
  auto again = VirtualPager::OpenFile(path, clock, &error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(again->words()[3], 0x1234);
  EXPECT_EQ(again->words()[4], 0xFFFF);
}

// The descriptor the pager keeps on its dump.
int DumpDescriptor(const fs::path& path) {
  // Finds the descriptor by comparing each link under /proc/self/fd with the path, which must
  // therefore be absolute. The kernel keeps these links current: a renamed file shows its new
  // name, and a deleted one no longer matches.
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // With an error code, a link that can't be read yields an empty path, which matches nothing,
    // instead of throwing.
    if (fs::read_symlink(e.path(), ec) == path) return std::stoi(e.path().filename().string());
  }
  return -1;
}

TEST_F(DumpFileFixture, AWordThatCannotBeWrittenThroughIsNotProgrammed) {
  struct Case {
    const char* name;
    void (*spoil)(const fs::path& path, int fd);
    const char* reason;
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& path, int) { fs::remove(path); }, "the file was deleted"},
      {"cut short", [](const fs::path& path, int) { fs::resize_file(path, 100); },
       "the file changed size"},
      {"write refused",
       [](const fs::path& path, int fd) {
         // Puts a read-only descriptor under the number the pager already uses. The file keeps its
         // name and size, so only the write itself can fail, with EBADF.
         int read_only = open(path.c_str(), O_RDONLY);
         dup2(read_only, fd);
         close(read_only);
       },
       "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / (std::string(c.name) + ".bin");
    std::string error;
    auto pager = VirtualPager::OpenFile(path, clock, &error);
    ASSERT_NE(pager, nullptr) << error;
    Link link(*pager, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);
    EEPROM_write_enable(link);
    ASSERT_EQ(write_one_word_to_EEPROM(link, 2, 0x1111), WriteResult::kReady);
    // The descriptor is looked up before spoil runs, while the link still matches the path; after
    // the deletion the search would return -1.
    c.spoil(path, DumpDescriptor(path));
    // The driver still sees a normal ready signal, so the loss shows only in the read-back, the
    // word count and write_problem().
    EXPECT_EQ(write_one_word_to_EEPROM(link, 3, 0x2222), WriteResult::kReady);
    EEPROM_write_disable(link);
    // As a cell that did not take: the read-back shows the old word.
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 2), 0x1111);
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 3), 0xFFFF);
    EXPECT_EQ(pager->words_programmed(), 1);
    EXPECT_EQ(pager->write_problem(), "virtual pager " + path.string() + ": cannot write (" +
                                          c.reason + ") - words not stored");
  }
}

TEST_F(DumpFileFixture, WordsAreSyncedOnceWhenTheCommandEnds) {
  const fs::path path = dir / "pager.bin";
  std::string error;
  auto pager = VirtualPager::OpenFile(path, clock, &error);
  ASSERT_NE(pager, nullptr) << error;
  Link link(*pager, clock);
  WriteDataPort(link, portbits::kIdleData);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // access lines down: a command starts
  EEPROM_write_enable(link);
  // Each word holds its own number, so the last one, 127, ends the file as bytes 7F 00 at offset
  // 254.
  for (uint16_t k = 0; k < 128; ++k) write_one_word_to_EEPROM(link, k, k);
  EEPROM_write_disable(link);
  // Each word is in the file at once (it survives the program being
  // killed), but none has been synced yet.
  EXPECT_EQ(Bytes(path).substr(254, 2), std::string("\x7F\x00", 2));
  EXPECT_EQ(pager->dump_syncs(), 0);
  // Raising the access lines ends the command, and that one edge syncs all 128 words together.
  WriteDataPort(link, portbits::kIdleData);
  EXPECT_EQ(pager->dump_syncs(), 1);
  pager->sync();  // nothing new to sync
  EXPECT_EQ(pager->dump_syncs(), 1);
  EXPECT_EQ(pager->write_problem(), "");
}

TEST_F(DumpFileFixture, SizeChoosesTheChipAndOtherSizesAreRefused) {
  struct Case {
    size_t bytes;
    int words;  // 0: refused
  };
  // The two good sizes are 128 and 256 words of two bytes. 300 is even but fits neither chip, 255
  // is one byte short, and 0 shows that an existing empty file is refused, whereas a missing one
  // is created.
  for (Case c : {Case{256, 128}, Case{512, 256}, Case{300, 0}, Case{0, 0}, Case{255, 0}}) {
    SCOPED_TRACE(c.bytes);
    const fs::path path = dir / ("dump" + std::to_string(c.bytes));
    std::string content(c.bytes, '\0');
    // The size check keeps the empty content from being indexed.
    if (c.bytes >= 4) content[2] = '\x01', content[3] = '\x80';  // word 1 = 0x8001
    std::ofstream(path, std::ios::binary) << content;
    std::string error;
    auto pager = VirtualPager::OpenFile(path, clock, &error);
    if (c.words == 0) {
      EXPECT_EQ(pager, nullptr);
      EXPECT_NE(error.find(path.string()), std::string::npos) << error;
      EXPECT_NE(error.find(std::to_string(c.bytes) + " bytes"), std::string::npos) << error;
      EXPECT_EQ(Bytes(path), content);  // left as it was
    } else {
      ASSERT_NE(pager, nullptr) << error;
      EXPECT_EQ(pager->words().size(), size_t(c.words));
      EXPECT_EQ(pager->words()[1], 0x8001);
    }
  }
}

TEST_F(DumpFileFixture, SecondUserIsRefused) {
  const fs::path path = dir / "pager.bin";
  std::string error;
  auto first = VirtualPager::OpenFile(path, clock, &error);
  ASSERT_NE(first, nullptr) << error;
  // The refusal holds even within one process, so two pagers in the same program can't share a
  // dump.
  auto second = VirtualPager::OpenFile(path, clock, &error);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(error, path.string() + " is in use by another t726prog");
  first.reset();
  EXPECT_NE(VirtualPager::OpenFile(path, clock, &error), nullptr) << error;
}

// A FIFO or a device in place of the dump is refused at once: open() must
// neither wait for a writer nor take a device for a chip.
TEST_F(DumpFileFixture, OnlyAPlainFileIsADump) {
  const fs::path fifo = dir / "pager.fifo";
  // Nothing opens the other end, so an open that waited for a writer would hang the test rather
  // than fail it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {fifo, fs::path("/dev/null")}) {
    std::string error;
    EXPECT_EQ(VirtualPager::OpenFile(path, clock, &error), nullptr) << path;
    EXPECT_EQ(error, path.string() + " is not a regular file; a virtual pager is kept in a plain file") << error;
  }
  EXPECT_TRUE(fs::is_fifo(fifo)) << "left as it was";
}

TEST_F(DumpFileFixture, UnopenablePathIsReported) {
  std::string error;
  // A missing dump is created, but missing parent directories are not.
  EXPECT_EQ(VirtualPager::OpenFile(dir / "no" / "such" / "pager.bin", clock, &error), nullptr);
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// A dump of `words` words, each word `fill`.
void WriteDump(const fs::path& path, uint16_t fill, int words = 128) {
  std::string bytes;
  for (int k = 0; k < words; ++k) bytes += {char(fill & 0xFF), char(fill >> 8)};
  // The temporary stream closes at the end of this statement, so the dump is complete before a
  // caller renames it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The cradle as a station sees it: a pager answers (and what it holds)
// only once the access lines have gone low after it was put in or taken off.
TEST_F(DumpFileFixture, ACradleHoldsWhicheverPagerItsFileIs) {
  const fs::path path = dir / "cradle.bin";
  auto cradle = VirtualPager::OpenCradle(path, clock);
  Link link(*cradle, clock);
  // Plays the start of a new command: lines high, then low, then the hand-over wait. The falling
  // edge is what makes the cradle look at its file again, so a swap goes unnoticed without it.
  auto look = [&] {
    WriteDataPort(link, portbits::kIdleData);
    WriteDataPort(link, 0x00);
    clock.advance_ns(500'000'000);  // the pager's hand-over
    return ChipAnswers(link);
  };
  EXPECT_FALSE(look()) << "an empty cradle";
  EXPECT_FALSE(fs::exists(path)) << "a cradle makes no pager";

  WriteDump(dir / "first.bin", 0x1111);
  // Writing under another name and renaming puts a whole dump in the cradle in one step, never a
  // half-written one.
  fs::rename(dir / "first.bin", path);
  EXPECT_FALSE(ChipAnswers(link)) << "put in during a command: seen at the next";
  ASSERT_TRUE(look());
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 5), 0x1111);
  EEPROM_write_enable(link);
  ASSERT_EQ(write_one_word_to_EEPROM(link, 5, 0x5555), WriteResult::kReady);
  EEPROM_write_disable(link);

  // The first taken out (kept under another name), a second put in at once.
  fs::rename(path, dir / "first-done.bin");
  WriteDump(dir / "second.bin", 0x2222, 256);
  fs::rename(dir / "second.bin", path);
  ASSERT_TRUE(look());
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 5), 0x2222);
  // The second dump is 512 bytes, so the cradle takes its chip size from the file now in place,
  // not from the first.
  EXPECT_EQ(cradle->words().size(), 256u);
  EXPECT_EQ(Bytes(dir / "first-done.bin").substr(10, 2), "\x55\x55") << "the first pager kept its word";
  // The search uses the new name because the descriptor's link would have followed the rename.
  EXPECT_EQ(DumpDescriptor(dir / "first-done.bin"), -1) << "the pager taken off is let go";

  fs::remove(path);
  EXPECT_FALSE(look());
  EEPROM_write_enable(link);
  write_one_word_to_EEPROM(link, 6, 0x6666);
  // The 1 is word 5 of the first pager: the count carries over a change of pager, and the write of
  // word 6 adds nothing.
  EXPECT_EQ(cradle->words_programmed(), 1) << "nothing is programmed in an empty cradle";

  // A file that is no pager's dump leaves the cradle empty.
  std::ofstream(path) << "not a dump";
  // The text is 10 bytes long, which is neither chip's size.
  EXPECT_FALSE(look());
}

}  // namespace
}  // namespace t726
