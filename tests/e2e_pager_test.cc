// The real program in tmux with the virtual pager: F1 programs and
// verifies the image, F2 reads it back, and a missing pager is reported.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "tests/e2e_tmux.h"

namespace t726 {
namespace {

using e2e::HexNumbers;
using e2e::Shown;

class EndToEndPager : public e2e::ProgramTest {};

// Word k of a pager file, little-endian at offset 2k.
uint16_t FileWord(const std::string& pager, int k) {
  return uint16_t(uint8_t(pager[size_t(2 * k)]) | uint8_t(pager[size_t(2 * k + 1)]) << 8);
}

TEST_F(EndToEndPager, WriteProgramsTheWorkingImageAndReadBringsItBack) {
  std::unique_ptr<e2e::ProgramRun> run = Start({"--virtual", "pager.bin"});
  ASSERT_TRUE(run->started());
  e2e::TmuxSession& tmux = run->tmux();
  ASSERT_TRUE(WaitForPage(tmux, 1)) << tmux.Screen();

  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForRows({{21, Shown("                Verifying... OK!  ")}})) << tmux.Screen();
  // F1 left the programmed image in the working image file.
  std::vector<int> image = HexNumbers(e2e::ReadFile(dir_ / "medialp.c").value_or(""));
  ASSERT_EQ(image.size(), 256u);
  std::string pager = e2e::ReadFile(dir_ / "pager.bin").value_or("");
  ASSERT_EQ(pager.size(), 256u);
  for (int k = 0; k < 128; ++k)
    ASSERT_EQ(FileWord(pager, k), image[size_t(2 * k)] | image[size_t(2 * k + 1)] << 8) << "word " << k;
  // What the pager held before (erased: no serial number) is kept as a
  // backup under the serial the chip was given, in the form --virtual
  // takes; no write is left in progress.
  std::vector<std::filesystem::path> backups;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "backups")) backups.push_back(entry.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].filename().string().rfind("12345678-", 0), 0u) << backups[0];
  EXPECT_EQ(e2e::ReadFile(backups[0]).value_or(""), std::string(256, '\xFF'));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_NE(entry.path().filename().string().rfind("write-in-progress", 0), 0u) << entry.path();

  tmux.SendKeys({"F2"});
  ASSERT_TRUE(tmux.WaitForRows({{21, Shown("           Read from EEPROM.....   OK.          ")}}))
      << tmux.Screen();
  std::vector<int> read_back = HexNumbers(e2e::ReadFile(dir_ / "eedata.c").value_or(""));
  EXPECT_EQ(read_back, image);

  tmux.SendKeys({"Escape"});
  std::optional<int> status = run->WaitForExit();
  ASSERT_TRUE(status.has_value()) << tmux.Screen();
  EXPECT_EQ(*status, 0);
}

TEST_F(EndToEndPager, NoPagerOnTheCableIsReportedAndTheImageIsKept) {
  constexpr const char* kCapcodes =
      "ADDRESS: 1234567[7]        1234568[0]            1234569[1]        1234570[2]";
  struct Case {
    const char* key;
    const char* message;
  } cases[] = {
      {"F2", "           Read from EEPROM.....   Error!     "},
      {"F1", "No pager answers (every word reads FFFF) - nothing written to the pager"},
  };
  std::unique_ptr<e2e::ProgramRun> run = Start({"--virtual", "pager.bin", "--virtual-fault", "no-pager"});
  ASSERT_TRUE(run->started());
  e2e::TmuxSession& tmux = run->tmux();
  ASSERT_TRUE(WaitForPage(tmux, 1)) << tmux.Screen();
  for (const Case& c : cases) {
    tmux.SendKeys({c.key});
    EXPECT_TRUE(tmux.WaitForRows({{21, Shown(c.message)}, {3, kCapcodes}})) << c.key << "\n" << tmux.Screen();
  }
  tmux.SendKeys({"Escape"});
  std::optional<int> status = run->WaitForExit();
  ASSERT_TRUE(status.has_value()) << tmux.Screen();
  EXPECT_EQ(*status, 0);
}

TEST_F(EndToEndPager, ATraceThatCannotBeWrittenIsReportedOnTheRowAndAtExit) {
  std::unique_ptr<e2e::ProgramRun> run = Start({"--virtual", "pager.bin", "--trace", "/dev/full"});
  ASSERT_TRUE(run->started());
  e2e::TmuxSession& tmux = run->tmux();
  ASSERT_TRUE(WaitForPage(tmux, 1)) << tmux.Screen();
  tmux.SendKeys({"F2"});
  // The read itself is fine and says so; the trace comes at the next key.
  ASSERT_TRUE(tmux.WaitForRows({{21, Shown("           Read from EEPROM.....   Error!     ")}}))
      << tmux.Screen();
  tmux.SendKeys({"Right"});
  // Longer than the row: the cause gives way, what it means stays.
  ASSERT_TRUE(tmux.WaitForText("trace /dev/full: cannot write (No space left on... - the trace is incomplete"))
      << tmux.Screen();
  tmux.SendKeys({"Escape"});
  std::optional<int> status = run->WaitForExit();
  ASSERT_TRUE(status.has_value()) << tmux.Screen();
  EXPECT_EQ(*status, 0);
  // The pager file was new: that is said too, first.
  const std::string error = run->error_output();
  EXPECT_NE(error.find("pager.bin: a new virtual pager, erased\n"), std::string::npos) << error;
  EXPECT_EQ(error.substr(error.find('\n') + 1),
            "t726prog: trace /dev/full: cannot write (No space left on device) - the trace is "
            "incomplete\n");
}

}  // namespace
}  // namespace t726
