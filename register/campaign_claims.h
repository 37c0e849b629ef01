// A station's part of a campaign: the campaign it works to, what the
// campaign holds for the pager on its cradle (its target), and the claim
// that keeps two stations from writing one pager at once. The claim is
// taken in the transaction that begins the write (before EWEN) and given
// back in the one that ends it, whatever way it ends; the pager's row then
// says done or failed, with the write's event and the station.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "register/database.h"
#include "register/register.h"

namespace t726 {

// A claim older than this is a station's that was killed or lost its
// register mid-write: another station may take it over. A write holds its
// claim for seconds (the 128 words and the verify), so this is never a
// live one. The station that left it takes it back at once.
inline constexpr std::time_t kCampaignClaimStaleSeconds = 120;

// What a campaign holds for the pager on a station's cradle. `concerned`
// false: the campaign does not name it. `counts` false: it was lost,
// broken or retired when the campaign was made (listed apart, as
// `pager_state`).
struct CampaignTarget {
  bool concerned = false;
  bool counts = false;
  std::string pager_state;
  std::string target;  // one "setting=value" line per setting
  std::string status;  // "to do", "done", "failed"
};

// The campaign a station works to by name; kUnknownCampaign or
// kCampaignClosed with the reason (the words a station says) otherwise.
RegisterOutcome FindCampaignToWrite(Register& reg, const std::string& name, CampaignRef& out);

// The campaign's row of pager `serial`.
RegisterOutcome FindCampaignPager(Register& reg, const CampaignRef& campaign, const std::string& serial,
                                  CampaignTarget& out);

// Inside a write transaction: pager `serial` of `campaign` is being written
// by reg's station from `now`, unless another station holds a live claim on
// it (kClaimedElsewhere, with conflict.station and conflict.written_at,
// the claim's start). A pager the campaign does not name takes no claim.
RegisterOutcome ClaimCampaignPager(Register& reg, const CampaignRef& campaign, const std::string& serial,
                                   std::time_t now);

// Inside a write transaction: the claim given back and the pager's row
// "done" or "failed" with `result`, the event and the station. Only this
// station's claim is given back: one taken over meanwhile stays.
SqlError EndCampaignClaim(Register& reg, const CampaignRef& campaign, const std::string& serial, bool done,
                          const std::string& result, int64_t event, std::time_t now);

// A pager the station did not write, in a transaction of its own: found at
// its target (done) or refused before its write began (failed), with the
// pager's last event.
RegisterOutcome RecordCampaignPager(Register& reg, const CampaignRef& campaign, const std::string& serial, bool done,
                                    const std::string& result);

// "pager 12345678 is being written by station bench2 since 2027-01-05
// 03:10:00" for a claim held elsewhere.
std::string ClaimedElsewhereText(const CapcodeConflict& claim);

}  // namespace t726
