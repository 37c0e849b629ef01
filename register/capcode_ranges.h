// Capcodes of a range that nobody holds: what `next:FIRST-LAST[/STEP]` hands out
// and `register free` lists. A capcode is taken when a pager holds it in
// any slot, a write (running or cut off) has it reserved, a lost, broken or
// retired pager keeps it, or the capcode plan gives it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "register/database.h"
#include "register/number_range.h"

namespace t726 {

// The statements' "serial NOT IN (?, ?)": the pager's own serials (one or
// two) as its two parameters.
std::string SerialList();
std::vector<SqlValue> SerialParams(const std::vector<std::string>& serials);
// "(1, 4)"
std::string SlotList(const std::vector<int>& slots);

// Up to `count` free capcodes of the range (FIRST, FIRST+STEP, ... LAST),
// lowest first: none held or reserved by a pager other than `mine`, none
// of `also_taken`.
SqlError FreeCapcodes(Database& db, const NumberRange& range, const std::vector<std::string>& mine,
                      const std::set<uint32_t>& also_taken, size_t count, std::vector<uint32_t>& out);

}  // namespace t726
