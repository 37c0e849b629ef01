#include "editor/command_keys.h"

#include <ctime>
#include <string>
#include <string_view>

#include "commands/image_commands.h"
#include "commands/outcome.h"
#include "commands/pager_commands.h"
#include "commands/pager_register.h"
#include "editor/message_row.h"
#include "image/image_file.h"

namespace t726 {
namespace {

constexpr std::string_view kReadStart = "           Read from EEPROM.....";
constexpr std::string_view kReadError = "           Read from EEPROM.....   Error!     ";
constexpr std::string_view kReadOk = "           Read from EEPROM.....   OK.          ";
constexpr std::string_view kCapcodeDuplicated = "  CAPCODE  DUPLICATED  CAN NOT WRITE TO EEPROM.....";
constexpr std::string_view kTotalTooSmall =
    "TOTAL LENGTH MUST GREATER THEN OR EQUAL 500,  CAN NOT WRITE TO EEPROM.....";
constexpr std::string_view kWriteStart = "               Write to EEPROM.....";
constexpr std::string_view kWriteTimeout = "               Write to EEPROM.....   Timeout!   ";
constexpr std::string_view kVerifyStart = "               Verifying...        ";
constexpr std::string_view kVerifyError = "                Verifying... Error!     ";
constexpr std::string_view kVerifyOk = "                Verifying... OK!  ";
constexpr std::string_view kVerifyFailed = "                Verifying...  Failed! ";
constexpr std::string_view kNoSaveFile = "                FILE DO NOT EXIST!..";
constexpr std::string_view kNoChip = "No pager answers (every word reads FFFF)";
constexpr std::string_view kDataOutLow = "Data-out held low (every word reads 0000)";

constexpr std::string_view kNotLoaded = "not loaded";
constexpr std::string_view kConfirmDamaged = "F1 again writes it, F2/F4 replaces it";

void SaveCursor(Session& s) {
  s.ed.savex = s.ed.cux;
  s.ed.savey = s.ed.cuy;
}

CommandContext Context(Session& s, Progress progress) {
  CommandContext ctx{s.link, s.files, s.clock, std::move(progress), {}};
  ctx.fleet = &s.fleet;
  return ctx;
}

// The register for F1: made now when it was not there at start. The
// problem for the message row, or empty.
std::string FleetForWrite(Session& s) {
  if (!s.fleet_wanted || s.fleet.open()) return {};
  RegisterOptions create = s.fleet_options;
  create.create = true;
  const RegisterOutcome opened = OpenRegister(create, s.fleet);
  return opened.ok() ? std::string() : RegisterOutcomeText(opened);
}

// What the register adds to F1's or F2's message: why it missed the
// command, or empty.
std::string RegisterMiss(const RegisterOutcome& recorded) {
  return recorded.ok() ? std::string() : "; register misses it: " + RegisterOutcomeText(recorded);
}

// The message for an outcome that names a file, or empty.
std::string FileOutcome(const CommandOutcome& out, std::string_view outcome) {
  if (out.result == Result::kCannotWrite) return FileMessage(out.file, "cannot write (" + out.reason + ")", outcome);
  if (out.result == Result::kCannotRead) return FileMessage(out.file, "cannot read (" + out.reason + ")", outcome);
  if (out.result == Result::kBadFile) return FileMessage(out.file, out.reason, outcome);
  return {};
}

// A fixed message, or, when "eedata.c" could not be kept, the same result
// after what went wrong with it.
std::string WithReadBackNote(const CommandOutcome& out, std::string_view fixed, std::string_view brief) {
  if (out.read_back_note.empty()) return std::string(fixed);
  return FileMessage(kReadBackFile, out.read_back_note, brief);
}

// The other pager first and whole; the station and time may lose words.
std::string CapcodeHeldMessage(const CapcodeConflict& c) {
  char when[24];
  std::tm tm{};
  localtime_r(&c.written_at, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
  return "Not written: capcode " + std::to_string(c.capcode) + " is pager " + c.serial + "'s (" + c.station + ", " +
         when + ")";
}

std::string StillBusyMessage(int word) {
  return "Timeout! Word " + std::to_string(word) + " stays busy: chip may be left write-enabled - check battery";
}

// Where a cable lost mid-write leaves the pager; before any word, the
// cable's own reason and that nothing was written, as the shell says it.
std::string PortLostMessage(const CommandOutcome& out) {
  if (out.word < 0) return out.reason + " - " + kNothingWritten;
  if (out.word >= Image::kWords) return "Cable lost in the verify: all words written, not verified - fix it, F1 again";
  return "Cable lost at word " + std::to_string(out.word) + ": pager holds part of the new image - fix it, F1 again";
}

}  // namespace

std::string InterruptedWriteMessage(const std::vector<std::string>& records) {
  if (records.empty()) return {};
  auto message = [&](const std::string& record) {
    if (records.size() == 1) return "Last write (" + record + ") was cut off: repeat F1";
    return std::to_string(records.size()) + " writes cut off, last (" + record + "): repeat F1";
  };
  std::string text = message(records.back());
  // A clone's record names two serials; on the row the one read first
  // stays, and what to do.
  const size_t becoming = records.back().find(" (becoming ");
  if (text.size() > kMessageWidth && becoming != std::string::npos) {
    std::string shorter = records.back();
    shorter.erase(becoming, shorter.find(')', becoming) + 1 - becoming);
    text = message(shorter);
  }
  return text;
}

void ReadCommand(Session& s) {
  SaveCursor(s);
  CommandOutcome out = ReadPager(Context(s, [&s](Phase phase, int words) {
                                   if (phase == Phase::kWaiting && words == 0) PrintMessage(s, kReadStart);
                                 }),
                                 s.image);
  if (out.readvalue >= 0) s.ed.readvalue = out.readvalue;
  const std::string missed = RegisterMiss(RecordCommand(Context(s, {}), out, {"F2", out.ok() ? "ok" : "failed", out.ok() ? 0 : 1}));
  switch (out.result) {
    case Result::kPortUnavailable:
    case Result::kPortLost: PrintMessage(s, out.reason); return;
    case Result::kOk:
      // The pager's image replaces whatever the working file held.
      s.image_damage.clear();
      if (!out.interrupted_writes.empty()) {
        PrintMessage(s, InterruptedWriteMessage(out.interrupted_writes));
        return;
      }
      if (!out.register_note.empty()) {
        PrintMessage(s, "Read OK, but " + out.register_note + ": repeat F1");
        return;
      }
      if (!missed.empty()) {
        PrintMessage(s, "Read from EEPROM... OK" + missed);
        return;
      }
      PrintMessage(s, WithReadBackNote(out, kReadOk, "Read from EEPROM... OK, loaded"));
      return;
    // A failed checksum, two reads that differ or no pager load nothing;
    // the rest are a write's or a file's, which F2 never gives.
    case Result::kChecksum:
    case Result::kReadsDisagree:
    case Result::kNoPager:
    case Result::kStopped:
    case Result::kImageDamaged:
    case Result::kCapcodesDuplicated:
    case Result::kTotalTooSmall:
    case Result::kCannotWrite:
    case Result::kCannotRead:
    case Result::kBadFile:
    case Result::kNoFile:
    case Result::kBackupReadsDisagree:
    case Result::kTimeout:
    case Result::kStillBusy:
    case Result::kVerifyFailed:
    case Result::kOtherPager:
    case Result::kRegisterUnusable:
    case Result::kCapcodeHeld:
      PrintMessage(s, WithReadBackNote(out, kReadError, "Read from EEPROM... Error!"));
      return;
  }
}

void WriteCommand(Session& s) {
  SaveCursor(s);
  bool started = false;
  const bool confirmed = s.confirm_damaged_write;
  s.confirm_damaged_write = false;
  const IdentityRule identity = s.confirm_other_pager ? IdentityRule::kImages : IdentityRule::kAskFirst;
  s.confirm_other_pager = false;
  if (std::string problem = FleetForWrite(s); !problem.empty()) {
    PrintMessage(s, problem + " - " + std::string(kNothingWritten));
    return;
  }
  CommandOutcome out = WriteAndVerify(Context(s,
                                              [&s, &started](Phase phase, int words) {
                                                // Each phase's start only, not its words.
                                                if (words != 0) return;
                                                if (phase == Phase::kWriting) {
                                                  started = true;
                                                  PrintMessage(s, kWriteStart);
                                                } else if (phase == Phase::kVerifying) {
                                                  PrintMessage(s, kVerifyStart);
                                                }
                                              }),
                                      {.image = s.image,
                                       .fields = s.fields,
                                       .damage = s.image_damage,
                                       .damage_confirmed = confirmed,
                                       .identity = identity,
                                       .ranges = s.next_capcodes,
                                       .reassign = s.reassign,
                                       .command = "F1"});
  // A register that could not take the write has said so in its outcome.
  const std::string missed =
      out.result == Result::kRegisterUnusable
          ? std::string()
          : RegisterMiss(RecordWrite(Context(s, {}), out, s.image, {"F1", out.ok() ? "ok" : "failed", out.ok() ? 0 : 1}));
  if (out.result != Result::kImageDamaged && out.result != Result::kCapcodesDuplicated)
    s.ed.fldcount = int16_t(out.fldcount);
  if (out.readvalue >= 0) s.ed.readvalue = out.readvalue;
  if (out.verify_value >= 0) s.ed.VerifyValue = out.verify_value;
  // Confirmed once and on its way to the pager: the image is the
  // technician's choice now.
  if (started) s.image_damage.clear();

  switch (out.result) {
    // A new chip takes the image as it stands, as every F1 writes it.
    case Result::kOk: {
      if (!missed.empty()) {
        PrintMessage(s, "Verifying... OK! Pager holds the new image" + missed);
        return;
      }
      std::string handed_out;
      for (const CapcodeRange& r : out.ticket.reserved)
        handed_out += "  capcode" + std::to_string(r.slot) + " " + std::to_string(r.first);
      if (!handed_out.empty() && out.read_back_note.empty()) {
        PrintMessage(s, "Verifying... OK!" + handed_out);
        return;
      }
      PrintMessage(s, WithReadBackNote(out, kVerifyOk, "Verifying... OK!"));
      return;
    }
    case Result::kRegisterUnusable: PrintMessage(s, out.reason + " - " + std::string(kNothingWritten)); return;
    case Result::kCapcodeHeld: PrintMessage(s, CapcodeHeldMessage(out.conflict)); return;
    case Result::kNoPager:
      PrintMessage(s, std::string(out.uniform_word == 0 ? kDataOutLow : kNoChip) + " - " + std::string(kNothingWritten));
      return;
    case Result::kOtherPager:
      // Only F1 pressed again at once writes the image's identity.
      s.confirm_other_pager = true;
      PrintMessage(s, "Pager is serial " + out.pager_serial + ", the image " + out.image_serial +
                          ": F1 again writes the image's");
      return;
    case Result::kPortUnavailable: PrintMessage(s, out.reason); return;
    case Result::kImageDamaged:
      // Only F1 pressed again at once confirms.
      s.confirm_damaged_write = true;
      PrintMessage(s, FileMessage(out.file, "damaged (" + out.reason + ")", kConfirmDamaged));
      return;
    case Result::kCapcodesDuplicated: PrintMessage(s, kCapcodeDuplicated); return;
    case Result::kTotalTooSmall: PrintMessage(s, kTotalTooSmall); return;
    case Result::kBackupReadsDisagree:
      PrintMessage(s, "Two reads of the pager differ at word " + std::to_string(out.word) + " - " +
                          std::string(kNothingWritten));
      return;
    case Result::kTimeout: PrintMessage(s, kWriteTimeout); return;
    case Result::kStillBusy: PrintMessage(s, StillBusyMessage(out.word)); return;
    case Result::kPortLost: PrintMessage(s, PortLostMessage(out)); return;
    case Result::kChecksum: PrintMessage(s, WithReadBackNote(out, kVerifyError, "Verifying... Error!")); return;
    case Result::kReadsDisagree:
    case Result::kVerifyFailed:
      PrintMessage(s, WithReadBackNote(out, kVerifyFailed, "Verifying... Failed!"));
      return;
    case Result::kCannotWrite:
    case Result::kCannotRead:
    case Result::kBadFile: PrintMessage(s, FileOutcome(out, kNothingWritten)); return;
    // A write reads no file of its own and never stops part-way.
    case Result::kNoFile:
    case Result::kStopped:
      PrintMessage(s, WithReadBackNote(out, kVerifyError, "Verifying... Error!"));
      return;
  }
}

void SaveCommand(Session& s) {
  SaveCursor(s);
  CommandOutcome out = SaveImage(s.files, s.image, s.fields);
  if (!out.ok()) PrintMessage(s, FileOutcome(out, ""));
}

void LoadCommand(Session& s) {
  SaveCursor(s);
  CommandOutcome out = LoadImage(s.files, s.image);
  if (out.result == Result::kNoFile) {
    PrintMessage(s, kNoSaveFile);
  } else if (!out.ok()) {
    PrintMessage(s, FileOutcome(out, kNotLoaded));
  } else {
    s.image_damage.clear();
  }
}

}  // namespace t726
