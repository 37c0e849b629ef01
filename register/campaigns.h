// Campaigns: a change the operator wants on many pagers at once (a group
// capcode moved, a setting given to the fleet, the plan's capcodes), the
// pagers it concerns and what each must end with, fixed when it is made.
// Its progress is read from the register, never kept as a counter: a
// pager is done when a station recorded it so, or when a write since the
// campaign was made left it at its target.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/setting_changes.h"
#include "register/queries.h"
#include "register/register.h"

namespace t726 {

// A campaign pager's status as the register keeps it.
inline constexpr char kCampaignToDo[] = "to do";
inline constexpr char kCampaignDone[] = "done";
inline constexpr char kCampaignFailed[] = "failed";

struct CampaignRequest {
  std::string name;
  std::vector<std::string> replace;  // "OLD=NEW": capcode OLD, in any slot, becomes NEW
  std::vector<std::string> set;      // "SETTING=VALUE", a setting by its name
  // A capcode plan: each pager it names by serial to its rows. Empty name:
  // none.
  std::string plan_name, plan_text;
};

struct CampaignChange {
  std::string kind;  // "replace", "set", "plan"
  std::string what;  // the old capcode, the setting, the plan file's name
  std::string value; // the new capcode, the setting's value; "" for a plan
};

struct Campaign {
  int64_t id = 0;
  std::string name;
  std::time_t made_at = 0;
  std::string station;
  std::time_t closed_at = 0;  // 0: open
  std::string closed_station;
  std::vector<CampaignChange> changes;
  bool closed() const { return closed_at != 0; }
};

struct CampaignMade {
  Campaign campaign;
  size_t pagers = 0;      // counted towards its progress
  size_t apart = 0;       // lost, broken or retired: listed, not counted
  size_t done = 0;        // already at their target
  // What the operator should know: plan rows left out and why.
  std::vector<std::string> notes;
};

// Makes campaign `request.name` in one transaction: the pagers it
// concerns and each one's target from what the register last knew it to
// hold. Refused (kBadInput) with the reason for a bad change, a name in
// use (kNameTaken), a replace whose OLD no pager carries, a change that
// would give two pagers one individual capcode, or one pager two values
// of one setting; nothing is then made.
RegisterOutcome NewCampaign(Register& reg, const CampaignRequest& request, CampaignMade& made);

// The campaign of that name with its changes; kUnknownCampaign when none.
RegisterOutcome FindCampaign(Register& reg, const std::string& name, Campaign& out);

struct CampaignPager {
  std::string serial;
  std::string status;        // kCampaignToDo, kCampaignDone, kCampaignFailed
  ServiceState state = ServiceState::kNone;  // apart: its state when the campaign was made
  std::string target;        // "setting=value" lines
  std::string result;        // what the station's write said, for done and failed
  std::time_t at = 0;        // when it was done or failed
  std::string station;       // where
  std::string holder, unit;  // as the register knows them now
  std::time_t last_seen = 0; // where and when the pager was last seen
  std::string last_station;
  std::string writing_station;  // a station writing it now ("" none)
  std::time_t writing_since = 0;
};

struct CampaignStatus {
  Campaign campaign;
  size_t done = 0, to_do = 0, failed = 0, apart = 0;
  size_t counted() const { return done + to_do + failed; }
  // Whole per cent done (0-100); 100 for a campaign that counts no pager.
  int percent() const;
  // The pagers to do, a page of them by serial; `next_after` is the
  // serial to ask the next page after ("" when this is the last).
  std::vector<CampaignPager> to_do_pagers;
  std::string next_after;
  std::vector<CampaignPager> failed_pagers;  // all of them
  std::vector<CampaignPager> apart_pagers;   // all of them
};

// The campaign's progress as the register stands now.
RegisterOutcome CampaignStatusOf(Register& reg, const std::string& name, const Page& to_do_page,
                                 CampaignStatus& out);

// Every campaign, newest first, with its progress.
RegisterOutcome ListCampaigns(Register& reg, std::vector<CampaignStatus>& out);

// Where one pager stands in a campaign that concerns it.
struct PagerCampaign {
  std::string name;
  bool closed = false;
  bool counts = true;  // false: apart (lost, broken or retired when it was made)
  std::string status;  // kCampaignToDo, kCampaignDone or kCampaignFailed, as its progress counts it
};

// The campaigns that concern pager `serial`, newest first; none for a
// pager no campaign concerns.
RegisterOutcome CampaignsOfPager(Register& reg, const std::string& serial, std::vector<PagerCampaign>& out);

// Closes the campaign: no station works on it afterwards. Pagers still to
// do stay to do in its record (`still_to_do` says how many), shown as such
// by its status. kCampaignClosed when it was closed already.
RegisterOutcome CloseCampaign(Register& reg, const std::string& name, Campaign& closed, size_t& still_to_do);

// The campaigns' pagers as no command leaves them: a status that is none
// of to do, done and failed, a target that names no setting. One line per
// problem, appended to `problems`.
RegisterOutcome CheckCampaigns(Register& reg, std::vector<std::string>& problems);

// --- a pager's target ---------------------------------------------------
// The settings a target names, each with its value, in its lines' order.
// False with *error for a target no campaign made (an unknown setting).
bool ParseCampaignTarget(const std::string& target, std::vector<SettingChange>& out, std::string* error);
// Every setting of the target already holds its value in `image` (pager
// form, as a pager or the register gives it).
bool ImageAtTarget(const Image& image, const std::string& target);
// The image (pager form) changed to its target: each setting given its
// value, the receive frequency too, then the folder total and checksums as
// a save writes them. False with *error, the image unchanged, when a value
// cannot be stored.
bool ApplyCampaignTarget(Image& image, const std::string& target, std::string* error);
// The target's lines that `image` does not yet hold, "capcode4 1200345 ->
// 1200400" each: what a write to the target changes.
std::vector<std::string> TargetChanges(const Image& image, const std::string& target);

}  // namespace t726
