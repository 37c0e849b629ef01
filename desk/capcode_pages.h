// Capcodes: who holds one (and who had it reserved or lost it), the free
// capcodes of a range, the individual capcodes held twice, and the named
// groups.
#pragma once

#include <cstdint>
#include <string>

#include "desk/desk_call.h"

namespace t726 {

Answer CapcodePage(DeskCall& call);     // parts: the capcode
Answer FreePage(DeskCall& call);        // range=FIRST-LAST[/STEP], count=N
Answer DuplicatesPage(DeskCall& call);
Answer GroupsPage(DeskCall& call);      // the named group capcodes and who carries them

}  // namespace t726
