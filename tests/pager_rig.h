// F1 and F2 on a virtual pager behind a recording port, with the message
// row logged at every PrintMessage: the fixture of the command tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/write_record.h"
#include "editor/capcode.h"
#include "editor/command_keys.h"
#include "editor/session.h"
#include "image/decode.h"
#include "image/default_image.h"
#include "image/layout.h"
#include "cable/recording_port.h"
#include "cable/virtual_pager.h"

namespace t726 {

using Kind = PortEvent::Kind;

inline const std::string kReadOk = "           Read from EEPROM.....   OK.          ";
inline const std::string kReadError = "           Read from EEPROM.....   Error!     ";
inline const std::string kWriteStart = "               Write to EEPROM.....";
inline const std::string kVerifyStart = "               Verifying...        ";
inline const std::string kVerifyOk = "                Verifying... OK!  ";
inline const std::string kVerifyFailed = "                Verifying...  Failed! ";
inline const std::string kVerifyError = "                Verifying... Error!     ";
inline const std::string kTimeout = "               Write to EEPROM.....   Timeout!   ";
inline const std::string kDuplicated = "  CAPCODE  DUPLICATED  CAN NOT WRITE TO EEPROM.....";
inline const std::string kTooSmall =
    "TOTAL LENGTH MUST GREATER THEN OR EQUAL 500,  CAN NOT WRITE TO EEPROM.....";

// The message row as each PrintMessage left it, in order; `on_row` (when
// set) hears each row as it is shown, to change the pager mid-command.
struct MessageLog : Display {
  std::vector<std::string> rows;
  std::function<void(const std::string&)> on_row;
  void present(const Screen& screen) override {
    rows.push_back(screen.row_text(21));
    if (on_row) on_row(rows.back());
  }
};

// The records of writes in progress the working directory holds.
inline std::vector<std::string> WriteRecords(const MemoryFiles& files) {
  std::vector<std::string> names;
  for (const auto& [name, content] : files.files)
    if (IsWriteRecordFile(name)) names.push_back(name);
  return names;
}

inline std::string Row(const std::string& message) {
  return message + std::string(Screen::kCols - message.size(), ' ');
}

// The chip commands on the wire: the bits clocked in during each chip-select
// period (periods without a clock pulse, the ready polls, are left out).
inline std::vector<std::string> Frames(const std::vector<PortEvent>& events) {
  std::vector<std::string> frames;
  std::string bits;
  uint8_t data = portbits::kIdleData;
  for (const PortEvent& e : events) {
    if (e.kind == Kind::kData) {
      bool was = data & portbits::kChipSelect, now = e.value & portbits::kChipSelect;
      if (was && !now && !bits.empty()) frames.push_back(bits), bits.clear();
      data = e.value;
    }
    if (e.kind == Kind::kControl && e.value == portbits::kClockActive && (data & portbits::kChipSelect))
      bits += (data & portbits::kDataIn) ? '1' : '0';
  }
  return frames;
}

inline const std::string kEwen = "10011000000";
inline const std::string kEwds = "10000000000";

struct Rig : ::testing::Test {
  VirtualClock clock;
  VirtualPager pager{clock};
  RecordingPort port{&pager};
  Link link{port, clock};
  Screen screen;
  ScriptedKeyboard keys;
  MemoryFiles files;
  MessageLog log;
  Session s{screen, keys, files, clock, link, &log};

  void SetUp() override {
    screen.window(1, 2, 80, 20);  // the editor window
    BlankMessageRow();
    s.image = DefaultImage();
    Decode(s.image, s.fields);
    ComposeCapcodes();
    s.ed.cux = 33, s.ed.cuy = 7;
  }

  // What the key loop does at every key.
  void BlankMessageRow() {
    screen.gotoxy(10, 19);
    screen.stream("\r\n" + std::string(79, ' '));
  }

  // What drawing page 1 does; F1 compares the image's own capcodes, so a
  // stale composition must not matter.
  void ComposeCapcodes() { t726::ComposeCapcodes(s.image, s.ed); }

  void LoadPager(const Image& image) {
    for (int k = 0; k < Image::kWords; ++k) pager.words()[k] = image.word(k);
  }
  Image PagerImage() const {
    Image out;
    for (int k = 0; k < Image::kWords; ++k) out.set_word(k, pager.words()[k]);
    return out;
  }
  std::string MessageRow() const { return screen.row_text(21); }

  // Access lines low for the whole command, idle again at the end, and the
  // driver never touches bits 2-7 in between.
  void ExpectPortCycle() {
    std::vector<uint8_t> writes = port.data_writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front(), 0x00);
    EXPECT_EQ(writes.back(), 0x0C);
    for (size_t i = 1; i + 1 < writes.size(); ++i) EXPECT_LE(writes[i], 0x03) << "write " << i;
    EXPECT_EQ(link.DataPortData, 0x0C);
    EXPECT_EQ(s.ed.savex, 33);
    EXPECT_EQ(s.ed.savey, 7);
  }
};

// Gives shown group `to` (0-3: [1], [4], [5], [6]) the capcode of group `from`.
inline void CopyCapcode(Session& s, int from, int to) {
  const CapcodeSlot &a = kShownSlots[size_t(from)], &b = kShownSlots[size_t(to)];
  s.image.data[b.low_byte] = s.image.data[a.low_byte];
  s.image.data[b.high_byte] = s.image.data[a.high_byte];
  s.image.data[b.mid_byte] = s.image.data[a.mid_byte];
}

}  // namespace t726
