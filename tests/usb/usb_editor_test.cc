// The editor over each emulated USB board (the FT232R for --cable ftdi,
// the CH341A for --cable ch341a, the CH347T for --cable ch347) in tmux: F1 programs and verifies, F2
// reads back, a pager fault shows the message it shows over the parallel
// port, and a cable pulled and plugged in again is taken up at the next key.
#include <algorithm>
#include <fstream>

#include "image/checksum.h"
#include "image/default_image.h"
#include "cable/virtual_pager.h"
#include "tests/e2e_tmux.h"
#include "tests/usb/emulated_board.h"

namespace t726 {
namespace {

using e2e::HexNumbers;
using e2e::Shown;

const std::vector<const char*> kUsbCables = UsbCableNames();

class UsbEditor : public e2e::ProgramTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The editor on the first board of the cable under test, page 1 drawn.
  e2e::TmuxSession* StartOnUsb() {
    run_ = Start({"--cable", GetParam()});
    if (!run_->started() || !WaitForPage(run_->tmux(), 1)) {
      ADD_FAILURE() << run_->tmux().Screen();
      return nullptr;
    }
    return &run_->tmux();
  }
  std::unique_ptr<e2e::ProgramRun> run_;
};

// The words of a pager dump file.
std::vector<uint16_t> Words(const std::string& path) {
  const std::string dump = e2e::ReadFile(path).value_or("");
  std::vector<uint16_t> words;
  for (size_t k = 0; k + 1 < dump.size(); k += 2)
    words.push_back(uint16_t(uint8_t(dump[k]) | uint8_t(dump[k + 1]) << 8));
  return words;
}

const char* const kVerifyOk = "                Verifying... OK!  ";
const char* const kReadOk = "           Read from EEPROM.....   OK.          ";
const char* const kReadError = "           Read from EEPROM.....   Error!     ";

TEST_P(UsbEditor, F1ProgramsTheChipAndF2ReadsItBack) {
  std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(GetParam());  // an erased chip
  EmulatedBoard& emu = *board;
  e2e::TmuxSession* screen = StartOnUsb();
  ASSERT_TRUE(screen);
  e2e::TmuxSession& tmux = *screen;

  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForRows({{21, Shown(kVerifyOk)}})) << tmux.Screen();
  const std::vector<int> image = HexNumbers(e2e::ReadFile(dir_ / "medialp.c").value_or(""));
  ASSERT_EQ(image.size(), 256u);
  const std::vector<uint16_t> words = emu.words();
  for (int k = 0; k < 128; ++k)
    ASSERT_EQ(words[size_t(k)], image[size_t(2 * k)] | image[size_t(2 * k + 1)] << 8) << "word " << k;
  EXPECT_FALSE(emu.write_enabled());

  tmux.SendKeys({"F2"});
  ASSERT_TRUE(tmux.WaitForRows({{21, Shown(kReadOk)}})) << tmux.Screen();
  EXPECT_EQ(HexNumbers(e2e::ReadFile(dir_ / "eedata.c").value_or("")), image);

  tmux.SendKeys({"Escape"});
  std::optional<int> status = run_->WaitForExit();
  ASSERT_TRUE(status.has_value()) << tmux.Screen();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(emu.misused(), "");
}

TEST_P(UsbEditor, NoPagerOnTheCableIsReportedAsOverTheParallelPort) {
  std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(GetParam());
  board->set_fault(PagerFault{PagerFault::Kind::kNoPager});
  e2e::TmuxSession* screen = StartOnUsb();
  ASSERT_TRUE(screen);
  e2e::TmuxSession& tmux = *screen;
  const std::pair<const char*, const char*> cases[] = {
      {"F2", kReadError},
      {"F1", "No pager answers (every word reads FFFF) - nothing written to the pager"},
  };
  for (const auto& [key, message] : cases) {
    tmux.SendKeys({key});
    EXPECT_TRUE(tmux.WaitForRows({{21, Shown(message)}})) << key << "\n" << tmux.Screen();
  }
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(run_->WaitForExit().has_value()) << tmux.Screen();
}

// Pulled during F2: the row says so; plugged in again, the next F2 opens the
// cable again and reads.
TEST_P(UsbEditor, APulledCableIsReportedAndTakenUpAgainWhenPluggedIn) {
  std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(GetParam());
  EmulatedBoard& emu = *board;
  e2e::TmuxSession* screen = StartOnUsb();
  ASSERT_TRUE(screen);
  e2e::TmuxSession& tmux = *screen;
  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForRows({{21, Shown(kVerifyOk)}})) << tmux.Screen();

  UsbFaults pulled;
  // In the middle of the read, whatever the transfers: a board that reads
  // the whole chip sequentially takes only a few chip selects in all.
  pulled.pulled_after_selects = 3;
  emu.set_faults(pulled);
  tmux.SendKeys({"F2"});
  ASSERT_TRUE(tmux.WaitForText("unplugged")) << tmux.Screen();

  emu.set_faults({});
  tmux.SendKeys({"F2"});
  EXPECT_TRUE(tmux.WaitForRows({{21, Shown(kReadOk)}})) << tmux.Screen();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(run_->WaitForExit().has_value()) << tmux.Screen();
}

INSTANTIATE_TEST_SUITE_P(Cables, UsbEditor, ::testing::ValuesIn(kUsbCables),
                         [](const auto& test) { return std::string(test.param); });

// F2 and then F1 in a fresh editor on `args`, working in `dir`: the message
// row each one ends with (or what went wrong, for the failure message).
std::vector<std::string> RowsAfterF2AndF1(const std::string& dir, const std::vector<std::string>& args) {
  e2e::ProgramRun run(T726_BINARY, dir, args);
  e2e::TmuxSession& tmux = run.tmux();
  std::vector<std::string> rows;
  if (!run.started() || !tmux.WaitForRows({{1, e2e::kPageOneTitle}})) return {"no editor: " + tmux.Screen()};
  const std::vector<std::string> under_way = {Shown("           Read from EEPROM....."),
                                              Shown("               Write to EEPROM....."),
                                              Shown("               Verifying...        ")};
  for (const char* key : {"F2", "F1"}) {
    // An arrow key blanks the row first, so the last message is not taken
    // for this one's.
    tmux.SendKeys({"Right"});
    if (!tmux.WaitForScreen([](const auto& lines) { return lines.size() > 20 && lines[20].empty(); }))
      return {"row not blanked: " + tmux.Screen()};
    tmux.SendKeys({key});
    std::string row;
    const bool ended = tmux.WaitForScreen(
        [&](const std::vector<std::string>& lines) {
          if (lines.size() <= 20 || lines[20].empty()) return false;
          row = lines[20];
          return std::find(under_way.begin(), under_way.end(), row) == under_way.end();
        },
        std::chrono::seconds(30));
    rows.push_back(ended ? row : "never ended: " + tmux.Screen());
  }
  tmux.SendKeys({"Escape"});
  run.WaitForExit();
  return rows;
}

// Every fault of the chip: F2 and F1 end with the same message over each
// USB cable as over the parallel-port path.
class UsbEditorFaults : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(UsbEditorFaults, F2AndF1SayWhatTheyDoOverTheParallelPort) {
  T726_SKIP_WITHOUT_TMUX();
  const std::string fault = std::get<0>(GetParam());
  const std::string cable = std::get<1>(GetParam());
  Image image = DefaultImage();
  RefreshChecksums(image);
  std::vector<uint16_t> words(128);
  std::string dump;
  for (int k = 0; k < 128; ++k) {
    words[size_t(k)] = image.word(k);
    dump += char(words[size_t(k)] & 0xFF);
    dump += char(words[size_t(k)] >> 8);
  }
  TempDir port_dir, usb_dir;
  std::ofstream(port_dir / "pager.bin", std::ios::binary) << dump;
  const std::vector<std::string> over_port = RowsAfterF2AndF1(
      port_dir.path(), {"--cable", "virtual:" + port_dir / "pager.bin", "--virtual-fault", fault});
  std::unique_ptr<EmulatedBoard> board = MakeEmulatedBoard(cable);
  EmulatedBoard& emu = *board;
  emu.set_words(words);
  emu.set_fault(*ParsePagerFault(fault, nullptr));
  const std::vector<std::string> over_usb = RowsAfterF2AndF1(usb_dir.path(), {"--cable", cable});
  ASSERT_EQ(over_port.size(), 2u);
  for (const std::string& row : over_port)
    EXPECT_TRUE(row.find("never ended") == std::string::npos && row.find("not blanked") == std::string::npos &&
                row.find("no editor") == std::string::npos)
        << row;
  EXPECT_EQ(over_usb, over_port);
  EXPECT_EQ(emu.words(), Words(port_dir / "pager.bin"));
}

INSTANTIATE_TEST_SUITE_P(Faults, UsbEditorFaults,
                         ::testing::Combine(::testing::Values("none", "stuck-low", "never-ready", "weak-bit=5:3",
                                                              "flaky-bit=3:3"),
                                            ::testing::ValuesIn(kUsbCables)),
                         [](const auto& test) {
                           std::string name = std::string(std::get<1>(test.param)) + "_" + std::get<0>(test.param);
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace t726
