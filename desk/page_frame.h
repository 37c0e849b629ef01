// What every page of the desk shares: the frame around its content (title,
// the links to every page, the register it shows), the one stylesheet, and
// the pages for what went wrong (not found, the register gone).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "desk/desk_call.h"
#include "desk/html.h"
#include "register/register.h"

namespace t726 {

// The whole document: `title` as its heading, `body` beneath.
Answer PageAnswer(const DeskCall& call, std::string_view title, const Html& body, int status = 200);
// 404 with what was not found.
Answer NotFoundPage(const DeskCall& call, std::string_view what);
// 400: a value of the query that cannot be used, and what it takes.
Answer BadRequestPage(const DeskCall& call, std::string_view what);
// The answer to a register call that failed: 503 when the register is gone
// or busy (the call is marked, so the next request opens it again), 404
// for a pager it does not know, 500 for anything else.
Answer RegisterTroublePage(DeskCall& call, const RegisterOutcome& outcome);

// The stylesheet every page links (served at /desk.css).
const char* DeskStylesheet();

// "2027-01-05 10:00:00" (local time) in a <time> element; "never" for 0.
void TimeCell(Html& h, std::time_t when);
// The links that stand for a serial, a capcode and a station.
void PagerLink(Html& h, const std::string& serial);
void CapcodeLink(Html& h, uint32_t capcode);
void StationLink(Html& h, const std::string& station);

}  // namespace t726
