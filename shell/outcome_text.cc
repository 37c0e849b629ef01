#include "shell/outcome_text.h"

namespace t726 {

// Why a read of the pager was not taken, and what to do.
std::string ReadFailure(const CommandOutcome& o) {
  switch (o.result) {
    case Result::kPortUnavailable:
    case Result::kPortLost:
    case Result::kNoPager: return o.reason;
    case Result::kReadsDisagree:
      return "the two reads of the pager disagree at word " + std::to_string(o.word) +
             ": a loose cable or contact - reseat the cable and try again";
    case Result::kChecksum:
      if (o.uniform_word == 0xFFFF)
        return "every word reads 0xFFFF: the pager is blank (its chip answers but holds no configuration) - "
               "write an image to it";
      return "record " + std::to_string(o.record + 1) +
             "'s checksum does not match: the pager's configuration is damaged - write a good image to it";
    case Result::kStopped: return "stopped before the read ended: nothing was taken from the pager";
    case Result::kBackupReadsDisagree:
      return "the two reads of the pager disagree at word " + std::to_string(o.word) +
             ": a loose cable or contact - reseat the cable and try again";
    case Result::kCannotWrite: return CannotWriteText(o.file, o.reason);
    case Result::kCannotRead: return o.file + ": cannot read (" + o.reason + ")";
    case Result::kBadFile: return o.file + ": " + o.reason;
    case Result::kNoFile: return o.file + ": no such file";
    case Result::kOk: return {};
    // A write's results: a read that meets one says what it was told.
    case Result::kImageDamaged:
    case Result::kCapcodesDuplicated:
    case Result::kTotalTooSmall:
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
    case Result::kCapcodeHeld: return o.reason.empty() ? std::string("the read failed") : o.reason;
  }
  return {};
}

// What a write refuses in an image before it looks at the port, or empty.
std::string RefusalText(const CommandOutcome& o) {
  if (o.result == Result::kCapcodesDuplicated) return "two of the shown capcodes are equal";
  if (o.result == Result::kTotalTooSmall) return "folders are enabled but their lengths add up to less than 500";
  return {};
}

// Why a write stopped, and where that leaves the pager.
std::string WriteFailure(const CommandOutcome& o, const std::string& file) {
  const std::string nothing = std::string(" - ") + kNothingWritten;
  switch (o.result) {
    case Result::kPortUnavailable: return o.reason;
    case Result::kNoPager: return o.reason + nothing;
    case Result::kCapcodesDuplicated:
    case Result::kTotalTooSmall: return RefusalText(o) + nothing;
    case Result::kRegisterUnusable:
    case Result::kNoFreeCapcode: return o.reason + nothing;
    case Result::kCapcodeHeld: return o.reason + nothing;
    case Result::kPagerLost: return o.reason + nothing;
    case Result::kSerialHeld: return o.reason + nothing;
    case Result::kClaimedElsewhere: return o.reason + nothing;
    case Result::kSwapRefused: return o.reason + nothing;
    case Result::kIdentityDamaged:
      return "the pager's identity is damaged: " + o.reason + " - --clone gives it " + file +
             "'s identity, or give it its own with serial_number=NNNNNNNN (or serial_number=next:FIRST-LAST) and "
             "frequency_mhz=NNN.NNNN" + nothing;
    case Result::kOtherPager:
      return file + " is pager " + o.image_serial + "'s and this pager is " + o.pager_serial +
             ": restoring it would make a copy of the other pager (--clone does that)" + nothing;
    case Result::kBackupReadsDisagree:
      return "the two reads of the pager disagree at word " + std::to_string(o.word) +
             ": a loose cable or contact - reseat the cable" + nothing;
    case Result::kCannotWrite: return CannotWriteText(o.file, o.reason) + nothing;
    case Result::kTimeout:
      return "word " + std::to_string(o.word) +
             " never came ready: the pager holds part of the new image - check the cable and write again";
    case Result::kStillBusy:
      return "word " + std::to_string(o.word) +
             " stayed busy for over a second: the pager holds part of the new image and its chip may be left "
             "write-enabled - check the pager's battery and the cable, run t726prog check, then write again";
    case Result::kPortLost:
      if (o.word < 0) return o.reason + nothing;
      if (o.word >= Image::kWords)
        return o.reason + " - every word was written but none verified; the write record stays - once the cable "
                          "is back, verify " + file + " (it removes the record when the pager holds it) or write again";
      return o.reason + " - cut off at word " + std::to_string(o.word) +
             ": the pager holds part of the new image and its chip may be left write-enabled until it is switched "
             "off; the write record stays - write again once the cable is back";
    case Result::kReadsDisagree:
      return "the two verify reads disagree at word " + std::to_string(o.word) +
             ": a loose cable or contact - reseat the cable and verify";
    case Result::kChecksum:
      if (o.uniform_word == 0xFFFF)
        return "verify failed: every word reads 0xFFFF - no pager answers; check that the pager is connected";
      return "verify failed: record " + std::to_string(o.record + 1) + "'s checksum does not match" +
             (o.word >= 0 ? " (word " + std::to_string(o.word) + " did not take)" : std::string()) +
             " - write again; if it stays, the EEPROM is worn";
    case Result::kVerifyFailed:
      return "verify failed: the pager holds word " + std::to_string(o.word) +
             " differently - write again; if it stays, the EEPROM is worn";
    case Result::kImageDamaged: return o.file + ": damaged (" + o.reason + ")" + nothing;
    case Result::kCannotRead: return o.file + ": cannot read (" + o.reason + ")" + nothing;
    case Result::kBadFile: return o.file + ": " + o.reason + nothing;
    case Result::kNoFile: return o.file + ": no such file" + nothing;
    case Result::kStopped: return "stopped before the write" + nothing;
    case Result::kOk: return {};
  }
  return {};
}

// Where a write's outcome leaves the pager, for the line after a signal.
std::string PagerStateAfterWrite(const CommandOutcome& o) {
  switch (WhereWriteLeft(o)) {
    case PagerLeft::kNewImage: return "the pager holds the new image, verified, and is write-disabled";
    case PagerLeft::kAsItWas: return "nothing was written to the pager";
    case PagerLeft::kMixed:
      return "the write ended as said above: the pager may hold old and new words and is write-disabled";
    case PagerLeft::kMixedMaybeWriteEnabled:
      if (o.result == Result::kPortLost)
        return "the cable went mid-write: the pager may hold old and new words and may be write-enabled";
      return "the write ended as said above: the pager may hold old and new words and may be write-enabled";
  }
  return "nothing was written to the pager";
}

}  // namespace t726
