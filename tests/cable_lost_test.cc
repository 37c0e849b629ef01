// A cable that goes away mid-command (pulled, a USB or ppdev device gone)
// and a chip that stays busy: what each command stops at, what it says of
// the pager, and what it keeps.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "commands/check.h"
#include "commands/pager_commands.h"
#include "commands/write_record.h"
#include "eeprom/driver.h"
#include "eeprom/read_write.h"
#include "image/checksum.h"
#include "pager_rig.h"
#include "cable/port_cable.h"

namespace t726 {
namespace {

constexpr char kPulled[] = "the cable was pulled (No such device)";

// Plays on the rig's port until its `pull_at`th sequence, of which it puts
// out only the first half; from then on the cable is gone until it is
// plugged back (try_reopen).
class PullingCable : public Cable {
 public:
  PullingCable(Cable& inner, int pull_at) : inner_(inner), pull_at_(pull_at) {}
  void play(std::span<const LineStep> steps, PlayResult& result) override {
    if (gone_) {
      result.lost = kPulled;
      return;
    }
    if (++plays_ == pull_at_) {
      inner_.play(steps.first(steps.size() / 2), result);
      gone_ = true;
      result.lost = kPulled;
      return;
    }
    inner_.play(steps, result);
  }
  std::string unavailable_reason() const override { return gone_ ? kPulled : ""; }
  void try_reopen() override { gone_ = false, pull_at_ = 0; }

 private:
  Cable& inner_;
  int pull_at_;
  int plays_ = 0;
  bool gone_ = false;
};

// Sequences played by F1, in order: the access lines, the backup read's 2 x
// 16 runs of 8 words, EWEN, one per word, EWDS, the verify read's 32.
constexpr int kBackupStart = 2;
constexpr int kFirstWord = 1 + 32 + 1 + 1;
constexpr int kVerifyStart = kFirstWord + 128 + 1;

struct LostRig : Rig {
  PortCable on_port{port, clock};
  std::unique_ptr<PullingCable> pulling;
  Image sound;

  void Pull(int at) {
    pulling = std::make_unique<PullingCable>(on_port, at);
    link.cable = pulling.get();
  }
  void SetUp() override {
    Rig::SetUp();
    sound = DefaultImage();
    RefreshChecksums(sound);
    LoadPager(sound);
    // The editor's image differs from the pager's in one capcode.
    s.image.data[kShownSlots[0].low_byte] ^= 0x10;
  }
};

TEST_F(LostRig, F1SaysWhereTheCableWentAndKeepsTheRecordOnceAWordWasSent) {
  struct Case {
    const char* name;
    int pull_at;
    std::string row;
    int old_from;  // the pager's words from here on are still the old ones
    bool record;
  };
  const Case cases[] = {
      {"in the backup read", kBackupStart + 3, std::string(kPulled) + " - nothing written to the pager", 0, false},
      {"at word 4", kFirstWord + 4,
       "Cable lost at word 4: pager holds part of the new image - fix it, F1 again", 4, true},
      {"in the verify", kVerifyStart + 5,
       "Cable lost in the verify: all words written, not verified - fix it, F1 again", 128, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadPager(sound);
    files.files.clear();
    Pull(c.pull_at);
    WriteCommand(s);
    EXPECT_EQ(MessageRow(), Row(c.row));
    bool record = false;
    for (const auto& [name, text] : files.files) record = record || IsWriteRecordFile(name);
    EXPECT_EQ(record, c.record);
    const Image pager_now = PagerImage();
    for (int k = c.old_from; k < Image::kWords; ++k) EXPECT_EQ(pager_now.word(k), sound.word(k)) << "word " << k;
    EXPECT_EQ(pager_now.data == sound.data, c.old_from == 0);
    EXPECT_FALSE(files.files.count("eedata.c")) << "nothing read back is taken";
  }
}

// A clone cut off after the new serial's words went out answers with
// either serial: its record names both, and whichever pager comes next
// with either is told; a verified write of it removes the record.
TEST_F(LostRig, TheRecordOfACutOffCloneFollowsThePagerUnderEitherSerial) {
  Image other = s.image;
  other.data[107] = 0x20, other.data[106] = 0x26, other.data[105] = 0x00, other.data[104] = 0x01;
  auto clone = [&] {
    Image image = other;
    Fields fields = s.fields;
    return WriteAndVerify({link, files, clock, {}, {}},
                          {.image = image, .fields = fields, .identity = IdentityRule::kImages});
  };
  Pull(kFirstWord + 60);  // words 52-53 (bytes 104-107) are new
  ASSERT_EQ(clone().result, Result::kPortLost);
  EXPECT_EQ(WriteRecords(files), (std::vector<std::string>{"write-in-progress-12345678-20260001"}));
  for (const char* serial : {"12345678", "20260001"})
    EXPECT_EQ(FindWriteRecords(files, serial).size(), 1u) << serial;
  Image read = s.image;
  const CommandOutcome heard = ReadPager({link, files, clock, {}, {}}, read);
  EXPECT_EQ(heard.serial_after, "20260001");
  ASSERT_EQ(heard.interrupted_writes.size(), 1u) << "the pager now answers with the image's serial";
  EXPECT_EQ(heard.interrupted_writes[0].rfind("pager 12345678 (becoming 20260001), ", 0), 0u)
      << heard.interrupted_writes[0];

  EXPECT_EQ(InterruptedWriteMessage(heard.interrupted_writes).rfind("Last write (pager 12345678, ", 0), 0u);
  EXPECT_TRUE(InterruptedWriteMessage(heard.interrupted_writes).ends_with(") was cut off: repeat F1"));

  // The next clone reads 20260001 first and removes the record that names it.
  ASSERT_TRUE(clone().ok());
  EXPECT_TRUE(WriteRecords(files).empty());
}

// F1 pressed again on another pager's image writes the image's identity:
// its record names both serials too.
TEST_F(LostRig, F1AgainOnAnotherPagersImageRecordsBothSerials) {
  s.image.data[107] = 0x20, s.image.data[106] = 0x26, s.image.data[105] = 0x00, s.image.data[104] = 0x01;
  WriteCommand(s);
  ASSERT_TRUE(s.confirm_other_pager) << MessageRow();
  Pull(kFirstWord + 60);
  WriteCommand(s);
  EXPECT_EQ(MessageRow(), Row("Cable lost at word 60: pager holds part of the new image - fix it, F1 again"));
  EXPECT_EQ(WriteRecords(files), (std::vector<std::string>{"write-in-progress-12345678-20260001"}));
}

// A cable lost in the verify leaves a pager that got every word: a verify
// that finds what the record says was written removes it; one cut off
// mid-write does not.
TEST_F(LostRig, AVerifyThatFindsTheWrittenImageRemovesTheRecord) {
  struct Case {
    const char* name;
    int pull_at;
    bool ended;
  } cases[] = {{"in the verify", kVerifyStart + 5, true}, {"at word 4", kFirstWord + 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadPager(sound);
    files.files.clear();
    Pull(c.pull_at);
    Image image = s.image;
    Fields fields = s.fields;
    ASSERT_EQ(WriteAndVerify({link, files, clock, {}, {}}, {.image = image, .fields = fields}).result,
              Result::kPortLost);
    ASSERT_EQ(WriteRecords(files).size(), 1u);
    Image verify_image = s.image, pager_image;
    Fields verify_fields = s.fields;
    const CommandOutcome out =
        VerifyPager({link, files, clock, {}, {}}, {.image = verify_image, .fields = verify_fields}, pager_image);
    EXPECT_EQ(out.ended_writes.size(), c.ended ? 1u : 0u);
    EXPECT_EQ(out.interrupted_writes.size(), c.ended ? 0u : 1u);
    EXPECT_EQ(WriteRecords(files).size(), c.ended ? 0u : 1u);
  }
}

TEST_F(LostRig, F2SaysTheCableWentNotThatDataOutIsLowAndALaterCommandTakesItBack) {
  const Image before = s.image;
  Pull(kBackupStart + 20);
  ReadCommand(s);
  EXPECT_EQ(MessageRow(), Row(kPulled));
  EXPECT_EQ(s.image.data, before.data) << "nothing loaded";
  EXPECT_FALSE(files.files.count("eedata.c"));

  // Plugged back in: the next command finds it and reads.
  ReadCommand(s);
  EXPECT_EQ(MessageRow(), Row(kReadOk));
}

TEST_F(LostRig, CheckCallsItAPortProblemAndJudgesNothingElse) {
  Pull(3);
  const CheckReport report = RunCheck(link);
  EXPECT_EQ(report.step(CheckStep::kPort).status, CheckStatus::kFailed);
  EXPECT_EQ(report.step(CheckStep::kPort).cause, kPulled);
  for (CheckStep step : {CheckStep::kDataOut, CheckStep::kChip, CheckStep::kReads, CheckStep::kRecords})
    EXPECT_EQ(report.step(step).status, CheckStatus::kSkipped) << CheckStepName(step);
}

// A chip whose programming cycle outlasts the poll's 50 ms and its 100 ms
// grace gets a longer bounded wait before the EWDS; one that stays busy
// even then is said to be possibly left write-enabled.
TEST(BusyChip, TheEwdsWaitsForASlowCycleWithinABound) {
  struct Case {
    const char* name;
    uint64_t programming_ns;
    PagerFault::Kind fault;
    WriteStatus status;
    bool write_enabled_after;
  };
  const Case cases[] = {
      {"60 ms", 60'000'000, PagerFault::Kind::kNone, WriteStatus::kTimeout, false},
      {"200 ms", 200'000'000, PagerFault::Kind::kNone, WriteStatus::kTimeout, false},
      {"never ready", 0, PagerFault::Kind::kNeverReady, WriteStatus::kStillBusy, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock{10};
    VirtualPager pager(clock);
    pager.set_programming_time_ns(c.programming_ns);
    pager.set_fault({c.fault});
    Link link(pager, clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
    Words words{};
    std::string problem;
    int word = -1;
    // The hand-over is waited out as the first command begins.
    const uint64_t start = clock.peek_ns() + kPagerHandOverNs;
    EXPECT_EQ(Write(link, words, &problem, &word), c.status);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(pager.write_enabled(), c.write_enabled_after);
    // Bounded: the poll, its grace and the longer wait, and no more.
    EXPECT_LT(clock.peek_ns() - start, 50'000'000u + 100'000'000u + kStillBusyWaitNs + 10'000'000u);
  }
}

}  // namespace
}  // namespace t726
