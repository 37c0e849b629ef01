// A pager swapped for another: the pager in the cradle is written with what
// the old one last held, keeping its own identity, and once that write is
// verified, in the write's own closing transaction, the old pager's holder,
// unit and individual capcodes go to it and the old pager is given its
// state. Until then the old pager is left as it was: a swap cut off moves
// nothing.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "register/database.h"
#include "register/register.h"

namespace t726 {

// What a swap writes: the old pager's last image the register trusts (a
// verified write, or a read whose two passes and checksums agreed), and
// what the faces say of it.
struct SwapSource {
  std::string serial;
  Image image;
  std::time_t at = 0;  // when that image was written or read
  std::string station, command;
  std::string holder, unit;
  ServiceState state = ServiceState::kNone;
  // A write of the old pager began after that image and never verified: the
  // pager may have held something else since.
  PagerState write_state = PagerState::kSeen;
};
// kUnknownPager when the register does not know `old_serial`; kSwapRefused
// when it has no trusted image of it, or it was swapped for another pager
// already (since its last verified write).
RegisterOutcome FindSwapSource(Register& reg, const std::string& old_serial, SwapSource& out);

// What the old pager becomes: `asked`, or (kNone) the state it has when
// that is lost, broken or retired, else lost.
ServiceState SwapOldState(ServiceState asked, ServiceState current);

// Inside BeginWrite's transaction, first: true with `out` set when the swap
// must not start (the old pager unknown or swapped already, the pager in
// the cradle the old one itself, with no serial of its own to keep,
// someone's with a holder, broken or retired).
bool RefuseSwap(Register& reg, const WriteStart& start, RegisterOutcome& out);

// Inside FinishWrite's transaction, once the write of `owner` verified and
// its capcodes are set: the hand-over, and one event both pagers' histories
// show. The old pager's individual capcodes that `owner` now holds are
// moved (no longer its, nor quarantined against anyone); the others stay
// its own and are quarantined as its new state says.
SqlError HandOver(Register& reg, const WriteTicket& ticket, const std::string& owner,
                  std::optional<HandedOver>& out);

}  // namespace t726
