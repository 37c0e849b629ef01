// The fleet: every pager a page at a time, searched by serial or capcode
// (and by holder or unit where the register keeps them), in the order a
// column header asks; the same search as CSV.
#pragma once

#include "desk/desk_call.h"
#include "register/pager_search.h"

namespace t726 {

// The search a request asks for (q, sort, desc, page); false with *why for
// a value that cannot be used.
bool SearchFromCall(const DeskCall& call, PagerSearch& search, std::string* why);

Answer FleetPage(DeskCall& call);
// All the search's matches (not one page) as CSV, one row per pager.
Answer FleetCsv(DeskCall& call);

// The rows a page shows at once.
inline constexpr size_t kFleetPageSize = 50;

}  // namespace t726
