// The cable check against the virtual pager and its faults, behind a
// recording port: each fault has its own first failing step and advice, and
// nothing on the wire may ever enable or write the chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cable/recording_port.h"
#include "cable/virtual_pager.h"
#include "commands/check.h"
#include "eeprom/answer_probe.h"
#include "eeprom/driver.h"
#include "image/checksum.h"
#include "image/default_image.h"
#include "image/settings.h"
#include "image/settings_rows.h"
#include "pager_rig.h"
#include "shell/check_command.h"

namespace t726 {
namespace {

struct CheckRig {
  VirtualClock clock;
  VirtualPager pager{clock};
  RecordingPort port{&pager};
  Link link{port, clock};
};

Image GoodImage() {
  Image image = DefaultImage();
  RefreshChecksums(image);
  return image;
}

// Every chip-select period on the wire is a READ (start bit, opcode 10):
// no EWEN, no WRITE, no erase.
void ExpectOnlyReads(const std::vector<PortEvent>& events) {
  for (const std::string& frame : Frames(events)) EXPECT_EQ(frame.substr(0, 3), "110") << frame;
}

std::optional<CheckStep> FirstFailure(const CheckReport& report) {
  for (int i = 0; i < kCheckSteps; ++i)
    if (report.steps[size_t(i)].status == CheckStatus::kFailed) return CheckStep(i);
  return std::nullopt;
}

TEST(CableCheck, EachPagerFaultHasItsOwnFirstFailingStepAndAdvice) {
  struct Case {
    const char* name;
    const char* fault;
    bool erased;
    int spoilt_byte;                // >= 0: that byte of a good image spoilt
    std::optional<CheckStep> first;  // nullopt: every step ok
    const char* says;               // in the first failure's cause or advice
  } cases[] = {
      {"good pager", "", false, -1, std::nullopt, ""},
      {"erased pager", "", true, -1, CheckStep::kRecords, "blank pager"},
      {"no pager", "no-pager", false, -1, CheckStep::kDataOut, "stuck high"},
      {"stuck low", "stuck-low", false, -1, CheckStep::kDataOut, "shorted to ground"},
      {"flaky bit", "flaky-bit=37:4", false, -1, CheckStep::kReads, "loose cable or contact"},
      {"flaky word 0", "flaky-bit=0:15", false, -1, CheckStep::kReads, "loose cable or contact"},
      // Word 127 reads 0xFFFF on a sound pager too: only its dummy bit tells.
      {"word 127 does not answer", "mute-word=127", false, -1, CheckStep::kChip, "no chip answers"},
      {"damaged record", "", false, 40, CheckStep::kRecords, "damaged configuration"},
      // Cell and ready faults show only when a write does not take.
      {"weak bit", "weak-bit=3:1", false, -1, std::nullopt, ""},
      {"never ready", "never-ready", false, -1, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckRig rig;
    rig.pager.set_fault(*ParsePagerFault(c.fault, nullptr));
    Image image = GoodImage();
    if (c.spoilt_byte >= 0) image.data[size_t(c.spoilt_byte)] ^= 0x10;
    if (!c.erased)
      for (int k = 0; k < Image::kWords; ++k) rig.pager.words()[size_t(k)] = image.word(k);
    const std::vector<uint16_t> before = rig.pager.words();

    const CheckReport report = RunCheck(rig.link);

    EXPECT_EQ(FirstFailure(report), c.first);
    EXPECT_EQ(report.ok(), !c.first.has_value());
    if (c.first) {
      const CheckStepReport& failed = report.step(*c.first);
      EXPECT_NE((failed.cause + " " + failed.advice).find(c.says), std::string::npos)
          << failed.cause << " / " << failed.advice;
      EXPECT_FALSE(failed.advice.empty());
    } else {
      EXPECT_EQ(report.serial_number, SettingText(SettingNamed("serial_number"), image));
      EXPECT_EQ(report.frequency_mhz, SettingText(SettingNamed("frequency_mhz"), image));
      EXPECT_NE(report.step(CheckStep::kRecords).detail.find(report.serial_number), std::string::npos);
    }
    ExpectOnlyReads(rig.port.events);
    EXPECT_EQ(rig.pager.words(), before);
    EXPECT_FALSE(rig.pager.write_enabled());
    // One access window: lines low once, 500 ms, idle at the end.
    const std::vector<uint8_t> writes = rig.port.data_writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front(), 0x00);
    EXPECT_EQ(writes.back(), portbits::kIdleData);
    for (size_t i = 1; i + 1 < writes.size(); ++i) EXPECT_LE(writes[i], 0x03) << "write " << i;
    EXPECT_EQ(rig.link.DataPortData, line::kIdle);
    EXPECT_GE(rig.clock.peek_ns(), 500'000'000u);
    EXPECT_LT(rig.clock.peek_ns(), 600'000'000u);
  }
}

// The working directory's records of cut-off writes: this pager's fails
// the last step even with every checksum good; other pagers' are not its
// business; the check only reads them.
TEST(CableCheck, ACutOffWriteOfThisPagerFailsTheRecordsStep) {
  struct Case {
    const char* name;
    const char* record;  // the file the directory holds
    int spoilt_byte;
    CheckStatus status;
    std::vector<const char*> in_cause;
  } cases[] = {
      {"this pager's", "write-in-progress-12345678", -1, CheckStatus::kFailed,
       {"a write of this pager was cut off (pager 12345678, 2026-12-22 04:10:05)", "old words and new ones"}},
      {"another pager's", "write-in-progress-87654321", -1, CheckStatus::kOk, {}},
      {"this pager's, damaged too", "write-in-progress-12345678", 40, CheckStatus::kFailed,
       {"damaged configuration", "; a write of this pager was cut off (pager 12345678,"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckRig rig;
    Image image = GoodImage();
    if (c.spoilt_byte >= 0) image.data[size_t(c.spoilt_byte)] ^= 0x10;
    for (int k = 0; k < Image::kWords; ++k) rig.pager.words()[size_t(k)] = image.word(k);
    MemoryFiles files;
    const std::string serial = std::string(c.record).substr(std::string(c.record).size() - 8);
    files.files[c.record] = "pager " + serial + ", 2026-12-22 04:10:05\n";

    const CheckReport report = RunCheck(rig.link, &files);

    const CheckStepReport& step = report.step(CheckStep::kRecords);
    EXPECT_EQ(step.status, c.status) << step.cause;
    for (const char* part : c.in_cause) EXPECT_NE(step.cause.find(part), std::string::npos) << step.cause;
    EXPECT_EQ(report.cut_off_writes.size(), c.status == CheckStatus::kOk ? 0u : 1u);
    EXPECT_EQ(files.writes, 0);
    EXPECT_EQ(files.files.size(), 1u) << "the record stays as it was";
  }
}

TEST(CableCheck, WhatEachFaultLeavesInTheMeasurements) {
  CheckRig stuck_low, no_pager, flaky, erased;
  stuck_low.pager.set_fault({PagerFault::Kind::kStuckLow});
  no_pager.pager.set_fault({PagerFault::Kind::kNoPager});
  flaky.pager.set_fault({PagerFault::Kind::kFlakyBit, 37, 4});
  for (int k = 0; k < Image::kWords; ++k) flaky.pager.words()[size_t(k)] = GoodImage().word(k);

  const CheckReport low = RunCheck(stuck_low.link);
  EXPECT_EQ(low.rest_level, 0);
  EXPECT_EQ(low.stuck_level, 0);
  EXPECT_NE(low.step(CheckStep::kDataOut).detail.find("pin 10"), std::string::npos);
  EXPECT_EQ(low.step(CheckStep::kChip).status, CheckStatus::kFailed) << "a dummy 0 on a dead line proves nothing";
  EXPECT_EQ(low.step(CheckStep::kReads).status, CheckStatus::kSkipped);

  const CheckReport high = RunCheck(no_pager.link);
  EXPECT_EQ(high.rest_level, 1);
  EXPECT_EQ(high.stuck_level, 1);
  EXPECT_EQ(high.dummy_word0, 1);
  EXPECT_EQ(high.dummy_word127, 1);
  EXPECT_EQ(high.step(CheckStep::kChip).status, CheckStatus::kFailed);
  EXPECT_EQ(high.step(CheckStep::kRecords).status, CheckStatus::kSkipped);

  const CheckReport loose = RunCheck(flaky.link);
  EXPECT_EQ(loose.differing_word, 37);
  EXPECT_NE(loose.step(CheckStep::kReads).detail.find("word 37"), std::string::npos);
  EXPECT_EQ(loose.step(CheckStep::kRecords).status, CheckStatus::kSkipped);

  const CheckReport blank = RunCheck(erased.link);
  EXPECT_EQ(blank.stuck_level, -1);
  EXPECT_EQ(blank.dummy_word0, 0);
  EXPECT_EQ(blank.dummy_word127, 0);
  EXPECT_TRUE(blank.blank);
}

TEST(CableCheck, APortThatCannotBeHadIsTheOnlyStepRunAndTheLinesAreLeftAlone) {
  VirtualClock clock;
  UnavailablePort unavailable("No /dev/parport0: load the ppdev module (sudo modprobe ppdev)");
  RecordingPort port{&unavailable};
  Link link{port, clock};

  const CheckReport report = RunCheck(link);

  EXPECT_EQ(report.step(CheckStep::kPort).status, CheckStatus::kFailed);
  EXPECT_EQ(report.step(CheckStep::kPort).cause, unavailable.lost_reason());
  for (CheckStep s : {CheckStep::kDataOut, CheckStep::kChip, CheckStep::kReads, CheckStep::kRecords})
    EXPECT_EQ(report.step(s).status, CheckStatus::kSkipped);
  EXPECT_TRUE(port.events.empty());
  EXPECT_EQ(clock.peek_ns(), 0u) << "no access wait without a port";
}

TEST(DummyBitProbe, SeesTheChipsZeroAndEndsTheReadWithoutADataClock) {
  struct Case {
    PagerFault::Kind fault;
    bool high;
  } cases[] = {{PagerFault::Kind::kNone, false}, {PagerFault::Kind::kNoPager, true}};
  for (const Case& c : cases) {
    CheckRig rig;
    rig.pager.set_fault({c.fault});
    WriteDataPort(rig.link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    EXPECT_EQ(DummyBitIsHigh(rig.link, 0), c.high);
    EXPECT_EQ(DummyBitIsHigh(rig.link, 127), c.high);
    EXPECT_EQ(Frames(rig.port.events), (std::vector<std::string>{"11000000000", "11001111111"}))
        << "the command bits and not one clock more";
    EXPECT_EQ(rig.link.DataPortData & line::kChipSelect, 0);
    EXPECT_EQ(rig.port.events.back(), (PortEvent{Kind::kData, rig.link.DataPortData}));
    PortEvent last_control{};
    for (const PortEvent& e : rig.port.events)
      if (e.kind == Kind::kControl) last_control = e;
    EXPECT_EQ(last_control.value, portbits::kClockRest);
  }
  // After a probe the chip reads its words as before.
  CheckRig rig;
  rig.pager.words()[5] = 0x1234;
  WriteDataPort(rig.link, 0x00, kPagerHandOverNs);
  DummyBitIsHigh(rig.link, 5);
  EXPECT_EQ(Read_One_Word_From_EEPRom(rig.link, 5), 0x1234);
}

TEST(CheckOutput, OneLinePerStepAndOneJsonObject) {
  CheckRig rig;
  rig.pager.set_fault({PagerFault::Kind::kFlakyBit, 12, 0});
  for (int k = 0; k < Image::kWords; ++k) rig.pager.words()[size_t(k)] = GoodImage().word(k);
  const CheckReport report = RunCheck(rig.link);

  const std::string text = FormatCheck(report, false);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kCheckSteps);
  EXPECT_NE(text.find("1 port     ok"), std::string::npos) << text;
  EXPECT_NE(text.find("4 reads    FAILED  the two full reads differ, first at word 12: a loose cable"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("5 records  skipped the reads differ"), std::string::npos) << text;

  const std::string json = FormatCheck(report, true);
  EXPECT_EQ(json.front(), '{');
  EXPECT_NE(json.find("\"ok\": false"), std::string::npos);
  for (const char* key : {"\"port\": {\"status\": \"ok\"", "\"data_out\": {\"status\": \"ok\"",
                          "\"chip\": {\"status\": \"ok\"", "\"reads\": {\"status\": \"failed\"",
                          "\"records\": null\n}", "\"differing_word\": 12"})
    EXPECT_NE(json.find(key), std::string::npos) << key << "\n" << json;
}

}  // namespace
}  // namespace t726
