#include "commands/check.h"

#include <algorithm>

#include "cable/port.h"
#include "commands/access_window.h"
#include "commands/backup.h"
#include "commands/read_back.h"
#include "commands/write_record.h"
#include "eeprom/answer_probe.h"
#include "image/identity.h"
#include "eeprom/driver.h"
#include "image/image.h"
#include "image/setting_changes.h"
#include "image/settings.h"
#include "image/settings_rows.h"

namespace t726 {
namespace {

// Passes every sequence on and notes each level data-out showed, so a line
// that never moved through the whole check can be called stuck.
class LevelWatch : public Cable {
 public:
  explicit LevelWatch(Cable& inner) : inner_(inner) {}
  void play(std::span<const LineStep> steps, PlayResult& result) override {
    const size_t before = result.samples.size();
    inner_.play(steps, result);
    for (size_t i = before; i < result.samples.size(); ++i) (result.samples[i] ? seen_high_ : seen_low_) = true;
  }
  std::string unavailable_reason() const override { return inner_.unavailable_reason(); }
  std::string pin_text(CableLine line) const override { return inner_.pin_text(line); }
  bool seen_high() const { return seen_high_; }
  bool seen_low() const { return seen_low_; }

 private:
  Cable& inner_;
  bool seen_high_ = false, seen_low_ = false;
};

CheckStepReport Failed(std::string detail, std::string cause, std::string advice) {
  return {CheckStatus::kFailed, std::move(detail), std::move(cause), std::move(advice)};
}
CheckStepReport Skipped(std::string why) { return {CheckStatus::kSkipped, {}, std::move(why), {}}; }
CheckStepReport Ok(std::string detail) { return {CheckStatus::kOk, std::move(detail), {}, {}}; }

const char* kReseat = "reseat the pager in its cradle and the cable on the port, then run t726prog check again";

void JudgePort(Cable& cable, CheckReport& report) {
  const std::string reason = PortProblem(cable);
  if (reason.empty()) {
    report.step(CheckStep::kPort) = Ok("the port is held");
    return;
  }
  report.step(CheckStep::kPort) = Failed("the port cannot be had", reason, "fix that, then run t726prog check again");
  for (CheckStep s : {CheckStep::kDataOut, CheckStep::kChip, CheckStep::kReads, CheckStep::kRecords})
    report.step(s) = Skipped("no port");
}

// The cable's own pin, as its user finds it on the cable ("pin 10", "FTDI
// D1"), or the line's name when the cable has no pins to name.
std::string PinOf(const Cable& cable, CableLine line) {
  const std::string pin = cable.pin_text(line);
  return pin.empty() ? std::string("the ") + CableLineName(line) + " line" : pin;
}

void JudgeDataOut(const Cable& cable, CheckReport& report) {
  const std::string pin = PinOf(cable, CableLine::kDataOut);
  std::string detail = std::string(report.rest_level ? "high" : "low") + " at rest";
  if (const std::string named = cable.pin_text(CableLine::kDataOut); !named.empty()) detail += " (" + named + ")";
  if (report.stuck_level == 0) {
    report.step(CheckStep::kDataOut) =
        Failed(detail + ", 0 throughout the check",
               "data-out is stuck low: " + pin + " is shorted to ground, in the cable or in the pager",
               "look at " + pin + " of the cable and the pager's data-out contact for a short to ground");
  } else if (report.stuck_level == 1) {
    report.step(CheckStep::kDataOut) =
        Failed(detail + ", 1 throughout the check",
               "data-out is stuck high: nothing drives " + pin + ", so no pager is on the cable (not seated, "
               "no battery, cable unplugged) or " + pin + " is open",
               "seat the pager with a charged battery, plug the cable in and look at " + pin + " for a break");
  } else {
    report.step(CheckStep::kDataOut) = Ok(detail);
  }
}

void JudgeChip(const Cable& cable, CheckReport& report) {
  const std::string detail = "data-out at the dummy bit: " + std::to_string(report.dummy_word0) +
                             " for word 0, " + std::to_string(report.dummy_word127) + " for word 127";
  if (report.stuck_level == 0) {
    report.step(CheckStep::kChip) =
        Failed(detail, "data-out never goes high, so the chip's dummy 0 cannot be seen",
               "mend the stuck data-out line first");
  } else if (report.dummy_word0 != 0 || report.dummy_word127 != 0) {
    report.step(CheckStep::kChip) =
        Failed(detail, "no dummy 0 after the address of a READ: no chip answers on the cable",
               "check the pager's battery and seating, and the cable's " + LineOnCable(cable, CableLine::kClock) +
                   ", " + LineOnCable(cable, CableLine::kChipSelect) + ", " +
                   LineOnCable(cable, CableLine::kDataIn) + ", " + LineOnCable(cable, CableLine::kAccess) +
                   " and " + LineOnCable(cable, CableLine::kDataOut));
  } else {
    report.step(CheckStep::kChip) = Ok("the chip answers (dummy 0 after the address of words 0 and 127)");
  }
}

void JudgeContents(const ReadBack& back, CheckReport& report) {
  if (report.step(CheckStep::kChip).status != CheckStatus::kOk) {
    report.step(CheckStep::kReads) = Skipped("no chip answers");
    report.step(CheckStep::kRecords) = Skipped("no chip answers");
    return;
  }
  if (report.differing_word >= 0) {
    report.step(CheckStep::kReads) =
        Failed("the two full reads differ, first at word " + std::to_string(report.differing_word),
               "a loose cable or contact", kReseat);
    report.step(CheckStep::kRecords) = Skipped("the reads differ");
    return;
  }
  report.step(CheckStep::kReads) = Ok("two full reads agree");

  report.blank = std::all_of(back.words.begin(), back.words.end(), [](uint16_t w) { return w == 0xFFFF; });
  if (report.blank) {
    report.step(CheckStep::kRecords) =
        Failed("every word reads 0xFFFF", "a blank pager: the chip answers but holds no configuration",
               "program it (F1 in the editor, or t726prog write FILE); a backup of this pager "
               "(backups/SERIAL-*.bin) brings back its own serial number and frequency");
    return;
  }
  report.bad_record = back.bad_record;
  if (report.bad_record >= 0) {
    const int r = report.bad_record;
    report.step(CheckStep::kRecords) = Failed(
        "record " + std::to_string(r + 1) + " of 5 (bytes " + std::to_string(16 * r) + "-" +
            std::to_string(16 * r + 15) + ") fails its checksum",
        "a damaged configuration",
        "write a good image: this pager's backup (t726prog write backups/SERIAL-*.bin) or a saved image "
        "with F1; if the same record fails again, the EEPROM is failing");
    return;
  }
  const Image view = ScreenView(ImageFromWords(back.words));
  report.serial_number = SettingText(SettingNamed("serial_number"), view);
  report.frequency_mhz = SettingText(SettingNamed("frequency_mhz"), view);
  report.step(CheckStep::kRecords) =
      Ok("all five record checksums match; serial " + report.serial_number + ", " + report.frequency_mhz + " MHz");
}

// A pager whose write was cut off may hold old words and new ones, even
// when every checksum holds (the cut came after the records).
void JudgeRecords(const ReadBack& back, Files& files, CheckReport& report) {
  CheckStepReport& step = report.step(CheckStep::kRecords);
  if (step.status == CheckStatus::kSkipped) return;
  report.cut_off_writes = FindWriteRecords(files, PagerSerial(back.eedata, true));
  if (report.cut_off_writes.empty()) return;
  std::string cut = "a write of this pager was cut off (" + report.cut_off_writes.back() + ")";
  if (report.cut_off_writes.size() > 1) cut += " and " + std::to_string(report.cut_off_writes.size() - 1) + " more";
  if (step.status == CheckStatus::kFailed) {
    step.cause += "; " + cut;
    return;
  }
  step = Failed(step.detail, cut + ": it may hold old words and new ones",
                "write it again (F1, or t726prog write FILE); what it held before is under backups/");
}

}  // namespace

const char* CheckStepName(CheckStep step) {
  switch (step) {
    case CheckStep::kPort: return "port";
    case CheckStep::kDataOut: return "data_out";
    case CheckStep::kChip: return "chip";
    case CheckStep::kReads: return "reads";
    case CheckStep::kRecords: return "records";
  }
  return "";
}

namespace {

CheckReport Check(Link& cable, Files* records, const std::function<bool()>& stop) {
  CheckReport report;
  JudgePort(*cable.cable, report);
  if (report.step(CheckStep::kPort).status != CheckStatus::kOk) return report;

  LevelWatch watch(*cable.cable);
  Link link = cable;
  link.cable = &watch;
  ReadBack back;
  std::string lost;
  {
    AccessWindow window(link);
    // Chip select is low between commands: the chip leaves data-out to the
    // port's pull-up.
    report.rest_level = DataOutIsHigh(link) ? 1 : 0;
    report.dummy_word0 = DummyBitIsHigh(link, 0) ? 1 : 0;
    report.dummy_word127 = DummyBitIsHigh(link, 127) ? 1 : 0;
    ReadChecked(link, back, {}, stop);
    report.differing_word = back.differing_word;
    lost = link.lost;
  }
  report.stopped = back.stopped;
  cable.DataPortData = link.DataPortData;
  if (!lost.empty()) {
    // What the lines showed after the cable went is no measurement.
    report.step(CheckStep::kPort) =
        Failed("the port was lost during the check", lost, "fix that, then run t726prog check again");
    for (CheckStep s : {CheckStep::kDataOut, CheckStep::kChip, CheckStep::kReads, CheckStep::kRecords})
      report.step(s) = Skipped("the port was lost");
    return report;
  }
  if (!watch.seen_high()) report.stuck_level = 0;
  if (!watch.seen_low()) report.stuck_level = 1;

  if (report.stopped) {
    // Levels seen over part of a read say nothing about a stuck line.
    for (CheckStep s : {CheckStep::kDataOut, CheckStep::kChip, CheckStep::kReads, CheckStep::kRecords})
      report.step(s) = Skipped("stopped before the reads ended");
    report.stuck_level = -1;
    return report;
  }
  JudgeDataOut(*cable.cable, report);
  JudgeChip(*cable.cable, report);
  JudgeContents(back, report);
  if (records) JudgeRecords(back, *records, report);
  return report;
}

// The event of every check, however it ended.
void RecordCheck(const CheckRecording& recording, CheckReport& report) {
  if (!recording.fleet || !recording.fleet->open()) return;
  const RegisterWords words = recording.wording ? recording.wording(report)
                                                : RegisterWords{report.ok() ? "ok" : "failed", report.ok() ? kExitOk : kExitDiffers};
  EventRecord event;
  event.command = "check";
  event.result = words.result;
  event.exit_status = words.exit_status;
  // Bytes that spell no serial name no pager.
  event.serial_before = event.serial_after = IsPagerSerial(report.serial_number) ? report.serial_number : "unknown";
  report.recorded = RecordEvent(*recording.fleet, event);
}

}  // namespace

CheckReport RunCheck(Link& cable, Files* records, const std::function<bool()>& stop,
                     const CheckRecording& recording) {
  CheckReport report = Check(cable, records, stop);
  RecordCheck(recording, report);
  return report;
}

}  // namespace t726
