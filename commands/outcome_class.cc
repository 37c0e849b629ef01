#include "commands/outcome_class.h"

namespace t726 {

PagerLeft WhereWriteLeft(const CommandOutcome& out) {
  switch (out.result) {
    case Result::kOk: return PagerLeft::kNewImage;
    case Result::kTimeout:
    case Result::kReadsDisagree:
    case Result::kChecksum:
    case Result::kVerifyFailed: return PagerLeft::kMixed;
    case Result::kStillBusy: return PagerLeft::kMixedMaybeWriteEnabled;
    case Result::kPortLost:
      // Lost before EWEN: nothing was written.
      return out.word < 0 ? PagerLeft::kAsItWas : PagerLeft::kMixedMaybeWriteEnabled;
    // Refused, or stopped, before EWEN.
    case Result::kPortUnavailable:
    case Result::kImageDamaged:
    case Result::kCapcodesDuplicated:
    case Result::kTotalTooSmall:
    case Result::kCannotWrite:
    case Result::kCannotRead:
    case Result::kBadFile:
    case Result::kNoFile:
    case Result::kBackupReadsDisagree:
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
    case Result::kCapcodeHeld: return PagerLeft::kAsItWas;
  }
  return PagerLeft::kAsItWas;
}

ExitStatus WriteStatus(const CommandOutcome& out) {
  switch (WhereWriteLeft(out)) {
    case PagerLeft::kNewImage: return kExitOk;
    case PagerLeft::kAsItWas: return kExitCouldNot;
    case PagerLeft::kMixed:
    case PagerLeft::kMixedMaybeWriteEnabled: return kExitDiffers;
  }
  return kExitCouldNot;
}

ExitStatus ReadStatus(const CommandOutcome& out) {
  if (out.ok()) return kExitOk;
  return out.result == Result::kVerifyFailed ? kExitDiffers : kExitCouldNot;
}

}  // namespace t726
