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
std::string OwnSerialPlaceholders();
std::vector<SqlValue> OwnSerialValues(const std::vector<std::string>& serials);
// "(1, 4)"
std::string SlotList(const std::vector<int>& slots);

// No pager but `own_serials` takes `capcode`.
SqlError CapcodeFreeFor(Database& db, uint32_t capcode, const std::vector<std::string>& own_serials, bool& free);

// Up to `count` free capcodes of the range (FIRST, FIRST+STEP, ... LAST),
// lowest first: none held or reserved by a pager but the one of `own_serials`, none
// of `also_taken`. Below the range's mark only its holes (capcodes let go
// since the mark was set, kept by triggers) and the pager's own are
// looked at; above it one gap query walks the taken ones. `keep_mark`,
// inside a write transaction, moves the mark up to what this walk found
// taken and drops the holes taken again.
SqlError FreeCapcodes(Database& db, const NumberRange& range, const std::vector<std::string>& own_serials,
                      const std::set<uint32_t>& also_taken, size_t count, std::vector<uint32_t>& out,
                      bool keep_mark = false);

}  // namespace t726
