// A pager brought to its campaign's target, once for every face: the pager
// read (a confirmed read), looked up in the campaign, its own image changed
// by the target's lines through the settings table (register/campaigns.h
// says how), and written and
// verified on the one write path, or left as it is: a pager the campaign
// does not concern, or lists apart, is not touched; one at its target
// already is verified by the read and not written. The campaign's row of
// the pager says done or failed, with the event and the station; the read
// leaves its own event only when no write follows it.
#pragma once

#include <string>
#include <vector>

#include "commands/outcome.h"
#include "image/image.h"
#include "register/campaign_claims.h"

namespace t726 {

enum class CampaignStepResult {
  kNotRead,        // the read failed: `outcome` says why; nothing written
  kNotConcerned,   // the campaign does not name the pager: left untouched
  kApart,          // listed apart (lost, broken, retired when it was made)
  kAtTarget,       // the read found every target value: done, not written
  kWritten,        // written and verified: done
  kWriteFailed,    // the write was refused or did not verify: `outcome`
  kBadTarget,      // the campaign's target cannot be applied: `reason`
};

struct CampaignStep {
  CampaignStepResult result = CampaignStepResult::kNotRead;
  std::string serial;                // the pager's, as read
  CampaignTarget pager;              // its row in the campaign
  // What the write changes (or would have): "capcode5 1200345 -> 1200400".
  std::vector<std::string> changes;
  std::string reason;                // kBadTarget
  // The read's outcome, or the write's when one began; its `recorded`
  // covers the campaign's row too (kOk, or why the register missed it).
  CommandOutcome outcome;
  bool done() const {
    return result == CampaignStepResult::kAtTarget || result == CampaignStepResult::kWritten;
  }
};

// How the faces tune the write: its identity rule stays the pager's own.
struct CampaignWriteOptions {
  bool found = false;     // a pager marked lost may be written
  bool reassign = false;  // an individual capcode held elsewhere is taken over
  std::string log;        // the --log file, as WriteRequest's
  // The face's words for the read's event (ctx.wording words the write's).
  RegisterWording read_wording;
  // What the campaign's row says of a pager found at its target.
  std::string at_target_result = "at its target: verified, not written";
};

// The pager on the cable brought to `campaign`'s target (ctx.fleet must be
// open). Every refusal of a write holds (its identity, capcodes held
// elsewhere or quarantined, a lost pager, another station writing it).
CampaignStep BringToCampaign(const CommandContext& ctx, const CampaignRef& campaign,
                             const CampaignWriteOptions& options);

}  // namespace t726
