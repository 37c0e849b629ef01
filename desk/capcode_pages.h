// Capcodes: who holds one (and who had it reserved or lost it), the free
// capcodes of a range, and the individual capcodes held twice.
#pragma once

#include <cstdint>
#include <string>

#include "desk/desk_call.h"

namespace t726 {

Answer CapcodePage(DeskCall& call);     // parts: the capcode
Answer FreePage(DeskCall& call);        // range=FIRST-LAST, count=N
Answer DuplicatesPage(DeskCall& call);

// A capcode from 0 to 2097151 in decimal; false for anything else.
bool ParseCapcode(const std::string& text, uint32_t& out);
// "FIRST-LAST", FIRST <= LAST.
bool ParseCapcodeRange(const std::string& text, uint32_t& first, uint32_t& last);

}  // namespace t726
