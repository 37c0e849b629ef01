#include "editor/outcome_text.h"

#include <ctime>
#include <string>
#include <string_view>

#include "editor/message_row.h"
#include "image/image_file.h"
#include "register/fleet.h"
#include "platform/local_time.h"

namespace t726 {
namespace {

constexpr std::string_view kReadError = "           Read from EEPROM.....   Error!     ";
constexpr std::string_view kReadOk = "           Read from EEPROM.....   OK.          ";
constexpr std::string_view kCapcodeDuplicated = "  CAPCODE  DUPLICATED  CAN NOT WRITE TO EEPROM.....";
constexpr std::string_view kTotalTooSmall =
    "TOTAL LENGTH MUST GREATER THEN OR EQUAL 500,  CAN NOT WRITE TO EEPROM.....";
constexpr std::string_view kWriteTimeout = "               Write to EEPROM.....   Timeout!   ";
constexpr std::string_view kVerifyError = "                Verifying... Error!     ";
constexpr std::string_view kVerifyOk = "                Verifying... OK!  ";
constexpr std::string_view kVerifyFailed = "                Verifying...  Failed! ";
constexpr std::string_view kNoSaveFile = "                FILE DO NOT EXIST!..";
constexpr std::string_view kNoChip = "No pager answers (every word reads FFFF)";
constexpr std::string_view kDataOutLow = "Data-out held low (every word reads 0000)";

constexpr std::string_view kNotLoaded = "not loaded";
constexpr std::string_view kConfirmDamaged = "F1 again writes it, F2/F4 replaces it";

// The message for an outcome that names a file, or empty.
std::string FileOutcome(const CommandOutcome& out, std::string_view outcome) {
  switch (out.result) {
    case Result::kCannotWrite: return FileMessage(out.file, "cannot write (" + out.reason + ")", outcome);
    case Result::kCannotRead: return FileMessage(out.file, "cannot read (" + out.reason + ")", outcome);
    case Result::kBadFile: return FileMessage(out.file, out.reason, outcome);
    // The pager's results: no file command gives them.
    case Result::kOk:
    case Result::kPortUnavailable:
    case Result::kImageDamaged:
    case Result::kCapcodesDuplicated:
    case Result::kTotalTooSmall:
    case Result::kNoFile:
    case Result::kReadsDisagree:
    case Result::kBackupReadsDisagree:
    case Result::kChecksum:
    case Result::kTimeout:
    case Result::kStillBusy:
    case Result::kPortLost:
    case Result::kVerifyFailed:
    case Result::kStopped:
    case Result::kNoPager:
    case Result::kOtherPager:
    case Result::kRegisterUnusable:
    case Result::kIdentityDamaged:
    case Result::kSerialHeld:
    case Result::kClaimedElsewhere:
    case Result::kSwapRefused:
    case Result::kNoFreeCapcode:
    case Result::kPagerLost:
    case Result::kCapcodeHeld: return {};
  }
  return {};
}

// A fixed message, or, when "eedata.c" could not be kept, the same result
// after what went wrong with it.
std::string WithReadBackNote(const CommandOutcome& out, std::string_view fixed, std::string_view brief) {
  if (out.read_back_note.empty()) return std::string(fixed);
  return FileMessage(kReadBackFile, out.read_back_note, brief);
}

// The other pager first and whole; the station and time may lose words.
std::string Minute(std::time_t at) { return LocalTime(at, "%Y-%m-%d %H:%M"); }

std::string CapcodeHeldMessage(const CapcodeConflict& c) {
  // A lost, broken or retired pager's capcode is kept from everyone else.
  if (c.state != ServiceState::kNone)
    return "Not written: capcode " + std::to_string(c.capcode) + " is kept for pager " + c.serial + " (" +
           ServiceStateText(c.state) + " " + Minute(c.written_at) + ")";
  return "Not written: capcode " + std::to_string(c.capcode) + " is pager " + c.serial + "'s (" + c.station + ", " +
         Minute(c.written_at) + ")";
}

std::string PagerLostMessage(const CapcodeConflict& c) {
  return "Not written: pager " + c.serial + " was marked lost " + Minute(c.written_at) + " (--found writes it)";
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

std::string WithCableNotice(const CommandOutcome& out, const std::string& message, const std::string& brief,
                            std::string& shown) {
  if (!out.ok() || out.cable_notice.empty() || out.cable_notice == shown) return message;
  shown = out.cable_notice;
  // The notice gives way first: the command's result stays whole.
  return FitMessage(out.cable_notice + " - " + brief);
}

namespace {

// The register's words for the row: the read pager's serial is on the form.
std::string RingsElsewhereMessage(const RingsElsewhere& r) {
  return "Read OK - rings for capcode" + std::to_string(r.slot) + " " + std::to_string(r.capcode) + ", swapped to " +
         r.holder + " - write it first";
}

}  // namespace

std::string ReadOutcomeText(const CommandOutcome& out, const std::string& missed) {
  switch (out.result) {
    case Result::kPortUnavailable:
    case Result::kPortLost: return out.reason;
    case Result::kOk:
      if (!out.interrupted_writes.empty()) return InterruptedWriteMessage(out.interrupted_writes);
      if (!out.register_note.empty()) return "Read OK, but " + out.register_note + ": repeat F1";
      if (!out.recorded.rings_elsewhere.empty()) return RingsElsewhereMessage(out.recorded.rings_elsewhere[0]);
      if (!missed.empty()) return "Read from EEPROM... OK" + missed;
      if (!out.holder.empty() && out.read_back_note.empty())
        return std::string("Read from EEPROM... OK  ") + PagerWithHolder(out.serial_after, out.holder, out.unit);
      return WithReadBackNote(out, kReadOk, "Read from EEPROM... OK, loaded");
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
    case Result::kIdentityDamaged:
    case Result::kSerialHeld:
    case Result::kClaimedElsewhere:
    case Result::kSwapRefused:
    case Result::kNoFreeCapcode:
    case Result::kPagerLost:
    case Result::kCapcodeHeld: return WithReadBackNote(out, kReadError, "Read from EEPROM... Error!");
  }
  return {};
}

std::string WriteOutcomeText(const CommandOutcome& out, const std::string& missed) {
  const std::string nothing = " - " + std::string(kNothingWritten);
  switch (out.result) {
    // A new chip takes the image as it stands, as every F1 writes it.
    case Result::kOk: {
      if (!missed.empty()) return "Verifying... OK! Pager holds the new image" + missed;
      std::string handed_out;
      for (const ReservedCapcode& r : out.ticket.reserved)
        handed_out += "  capcode" + std::to_string(r.slot) + " " + std::to_string(r.capcode);
      if (!handed_out.empty() && out.read_back_note.empty()) return "Verifying... OK!" + handed_out;
      return WithReadBackNote(out, kVerifyOk, "Verifying... OK!");
    }
    // next: from a new register beside writes it has not read: the row
    // says what to do, as the shell does.
    case Result::kNoFreeCapcode:
      if (out.earlier_writes > 0)
        return "Not written: a new register beside " + std::to_string(out.earlier_writes) + " earlier write" +
               (out.earlier_writes == 1 ? "" : "s") + " - t726prog register import";
      return out.reason + nothing;
    case Result::kRegisterUnusable:
    case Result::kSwapRefused: return out.reason + nothing;
    case Result::kCapcodeHeld: return CapcodeHeldMessage(out.conflict);
    case Result::kPagerLost: return PagerLostMessage(out.conflict);
    // The whole reason is the shell's; the row names the part and the way on.
    case Result::kIdentityDamaged:
      return "Pager's identity damaged (serial " + out.pager_serial + "): F1 again writes the image's";
    case Result::kSerialHeld:
      return "Not written: serial " + out.image_serial + " is another pager's - give serial_number=next:";
    case Result::kClaimedElsewhere: return out.reason + nothing;
    case Result::kNoPager: return std::string(out.uniform_word == 0 ? kDataOutLow : kNoChip) + nothing;
    case Result::kOtherPager:
      return "Pager is serial " + out.pager_serial + ", the image " + out.image_serial + ": F1 again writes the image's";
    case Result::kPortUnavailable: return out.reason;
    case Result::kImageDamaged: return FileMessage(out.file, "damaged (" + out.reason + ")", kConfirmDamaged);
    case Result::kCapcodesDuplicated: return std::string(kCapcodeDuplicated);
    case Result::kTotalTooSmall: return std::string(kTotalTooSmall);
    case Result::kBackupReadsDisagree:
      return "Two reads of the pager differ at word " + std::to_string(out.word) + nothing;
    case Result::kTimeout: return std::string(kWriteTimeout);
    case Result::kStillBusy: return StillBusyMessage(out.word);
    case Result::kPortLost: return PortLostMessage(out);
    case Result::kChecksum: return WithReadBackNote(out, kVerifyError, "Verifying... Error!");
    case Result::kReadsDisagree:
    case Result::kVerifyFailed: return WithReadBackNote(out, kVerifyFailed, "Verifying... Failed!");
    case Result::kCannotWrite:
    case Result::kCannotRead:
    case Result::kBadFile: return FileOutcome(out, kNothingWritten);
    // A write reads no file of its own and never stops part-way.
    case Result::kNoFile:
    case Result::kStopped: return WithReadBackNote(out, kVerifyError, "Verifying... Error!");
  }
  return {};
}

std::string SwapStartMessage(const SwapSource& source) {
  return "Swap: F1 writes pager " + source.serial + "'s image of " + Minute(source.at) + " onto this pager";
}

std::string SwapDoneMessage(const HandedOver& h) {
  return "Verifying... OK!  pager " + h.new_serial + " replaces " + h.old_serial + " (now " +
         ServiceStateText(h.old_state) + ")";
}

std::string SwapEndedMessage(const std::string& done) {
  return done + " - swap off, F1 writes the form as it stands";
}

std::string SaveOutcomeText(const CommandOutcome& out) { return FileOutcome(out, ""); }

std::string LoadOutcomeText(const CommandOutcome& out) {
  if (out.result == Result::kNoFile) return std::string(kNoSaveFile);
  return FileOutcome(out, kNotLoaded);
}

}  // namespace t726
