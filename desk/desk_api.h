// The desk's JSON under /api/: each page's content as JSON at the same path
// (the fleet's at /api/pagers). Where the shell asks the same question the
// document is the shell's --json, byte for byte, from the same
// serialisation (commands/register_json.h).
#pragma once

#include "desk/desk_call.h"

namespace t726 {

Answer ApiPagers(DeskCall& call);         // the fleet's page; `register list --json [--limit N --after S]`
Answer ApiPager(DeskCall& call);          // parts: serial; the pager page's content
Answer ApiPagerHistory(DeskCall& call);   // parts: serial; `register history SERIAL --json`
Answer ApiCapcode(DeskCall& call);        // parts: capcode; `register who CAPCODE --json [--limit N --after S]`
Answer ApiFree(DeskCall& call);           // range, count; `register free RANGE --count N --json`
Answer ApiDuplicates(DeskCall& call);     // `register duplicates --json`
Answer ApiGroups(DeskCall& call);
Answer ApiStations(DeskCall& call);
Answer ApiStation(DeskCall& call);        // parts: the station's name
Answer ApiCampaigns(DeskCall& call);      // `register campaigns --json`
Answer ApiCampaign(DeskCall& call);       // parts: name; `register campaign status NAME --json [--limit N --after S]`

// A JSON answer for what went wrong: {"error": text} with the status.
Answer ApiError(int status, const std::string& text);
// The JSON answer to a register call that failed (as RegisterTroublePage).
Answer ApiTrouble(DeskCall& call, const RegisterOutcome& outcome);

}  // namespace t726
