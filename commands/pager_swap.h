// A pager swapped for the one in the cradle, for both faces: the old
// pager's last image looked up in the register, then written onto the
// pager in the cradle through the one write path (the pager keeps its own
// serial and receiver settings, as every write leaves them). The register
// hands the old pager's place over only once that write verifies
// (register/pager_swap.h); a refusal comes before the port is touched.
#pragma once

#include <string>

#include "commands/outcome.h"
#include "commands/pager_commands.h"
#include "register/pager_swap.h"

namespace t726 {

struct SwapAsked {
  std::string old_serial;
  // What the old pager becomes; kNone: the state it has when that is lost,
  // broken or retired, else lost.
  ServiceState old_state = ServiceState::kNone;
  bool found = false;  // --found: the pager in the cradle was marked lost and is back
};

// The old pager as the register has it: kOk with `source`, or the refusal
// (kSwapRefused: unknown, no trusted image, swapped already, no register;
// kRegisterUnusable: the register could not be asked), its reason said.
CommandOutcome FindSwap(Register* fleet, const std::string& old_serial, SwapSource& source);

// The write of a swap: `image` (what the old pager held, or the editor's
// form that started as it) onto the pager in the cradle, handed over in
// the register once verified. `request`'s image and fields are the caller's.
WriteRequest SwapRequest(const SwapAsked& asked, Image& image, Fields& fields);

// FindSwap, then the write of its image. `source` gets the old pager as
// found, `written` the image as programmed. Its event is in the register
// before it returns, as every pager command's.
CommandOutcome SwapPager(const CommandContext& ctx, const SwapAsked& asked, SwapSource& source, Image& written);

// "pager 87654321 takes pager 87654399's place: holder "Registrar on call",
// unit "Cardiology", capcode1 1200345; pager 87654399 is now lost": what a
// verified swap moved, as the faces say it (the names quoted, escaped).
std::string HandedOverText(const HandedOver& h);

}  // namespace t726
