/*
 * Takes a station through its part in a campaign: a name is resolved to a CampaignRef, the pager's
 * row is read for its target, and that row is then claimed and given back around a write, or
 * settled without one. The claim lives in the pager's campaign_pagers row, where writing_station
 * and writing_since are set together and cleared together. ClaimCampaignPager and EndCampaignClaim
 * run in the caller's transaction, while RecordCampaignPager opens and commits its own. Both ways
 * of ending leave the row done or failed with no claim on it.
 */
#include "register/campaign_claims.h"

#include "platform/local_time.h"
#include "platform/quoted_input.h"
#include "register/campaigns.h"
#include "register/register_rows.h"

namespace t726 {

RegisterOutcome FindCampaignToWrite(Register& reg, const std::string& name, CampaignRef& out) {
  // Emptied first and filled only past the closed check, so a refused lookup leaves the caller no
  // campaign id to claim with.
  out = {};
  Campaign campaign;
  RegisterOutcome found = FindCampaign(reg, name, campaign);
  if (found.result == RegisterResult::kUnknownCampaign) found.reason += " (register campaign new makes one)";
  if (!found.ok()) return found;
  if (campaign.closed()) {
    found.result = RegisterResult::kCampaignClosed;
    found.reason = "campaign " + QuotedText(name) + " was closed " + LocalTime(campaign.closed_at) + " at " +
                   campaign.closed_station + ": its pagers are written no more";
    return found;
  }
  out.id = campaign.id;
  out.name = name;
  return found;
}

RegisterOutcome FindCampaignPager(Register& reg, const CampaignRef& campaign, const std::string& serial,
                                  CampaignTarget& out) {
  out = {};
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  if (SqlError e = reg.db->run("SELECT counts, pager_state, target, status FROM campaign_pagers WHERE campaign = ? "
                               "AND serial = ?",
                               {campaign.id, serial}, &rows))
    return Failure(reg, e);
  // A pager the campaign does not name is no error: the outcome is Ok and `concerned` stays false,
  // so a caller has to test both.
  if (rows.empty()) return Ok(reg);
  out.concerned = true;
  out.counts = Number(rows[0][0]) != 0;
  out.pager_state = rows[0][1].value_or("");
  out.target = rows[0][2].value_or("");
  out.status = rows[0][3].value_or("");
  return Ok(reg);
}

RegisterOutcome ClaimCampaignPager(Register& reg, const CampaignRef& campaign, const std::string& serial,
                                   std::time_t now) {
  Database& db = *reg.db;
  // One statement, so two stations cannot both find the pager free: the
  // claim is taken when nobody holds it, when this station does (it was
  // killed mid-write and started again), or when the holder's is stale.
  std::vector<SqlRow> rows;
  // RETURNING hands back a row only when the claim was taken. At now = 1000 a claim since 880 or
  // earlier gives way and one since 881 holds. A station taking its own claim again also renews
  // writing_since, so the 120 seconds start over.
  if (SqlError e = db.run("UPDATE campaign_pagers SET writing_station = ?, writing_since = ? WHERE campaign = ? AND "
                          "serial = ? AND (writing_station IS NULL OR writing_station = ? OR writing_since <= ?) "
                          "RETURNING serial",
                          {reg.station, int64_t(now), campaign.id, serial, reg.station,
                           int64_t(now - kCampaignClaimStaleSeconds)},
                          &rows))
    return Failure(reg, e);
  if (!rows.empty()) return Ok(reg);
  // No row updated means either that the campaign does not name the pager or that another station
  // holds it. This second query tells the two apart and fetches the holder for the message.
  if (SqlError e = db.run("SELECT writing_station, writing_since FROM campaign_pagers WHERE campaign = ? AND "
                          "serial = ? AND writing_station IS NOT NULL",
                          {campaign.id, serial}, &rows))
    return Failure(reg, e);
  // Not named by the campaign: nothing to claim.
  if (rows.empty()) return Ok(reg);
  RegisterOutcome out = Ok(reg);
  out.result = RegisterResult::kClaimedElsewhere;
  out.conflict.serial = serial;
  out.conflict.station = rows[0][0].value_or("");
  out.conflict.written_at = std::time_t(Number(rows[0][1]));
  return out;
}

SqlError EndCampaignClaim(Register& reg, const CampaignRef& campaign, const std::string& serial, bool done,
                          const std::string& result, int64_t event, std::time_t now) {
  // Matching on writing_station keeps a claim that was taken over: the update then changes no row,
  // and that is not reported as an error.
  return reg.db->run("UPDATE campaign_pagers SET writing_station = NULL, writing_since = NULL, status = ?, "
                     "result = ?, event = ?, at = ?, station = ? WHERE campaign = ? AND serial = ? AND "
                     "writing_station = ?",
                     {done ? "done" : "failed", result, event, int64_t(now), reg.station, campaign.id, serial,
                      reg.station});
}

RegisterOutcome RecordCampaignPager(Register& reg, const CampaignRef& campaign, const std::string& serial, bool done,
                                    const std::string& result) {
  if (!reg.open()) return NoRegister(reg);
  // On a read-only register nothing is recorded and the outcome is still Ok, so a station can go
  // on without its progress being kept.
  if (reg.read_only) return Ok(reg);
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  // A pager another station is writing keeps what that write will say.
  if (SqlError e = reg.db->run("UPDATE campaign_pagers SET status = ?, result = ?, event = (SELECT last_event FROM "
                               "pagers WHERE serial = ?), at = ?, station = ?, writing_station = NULL, "
                               "writing_since = NULL WHERE campaign = ? AND serial = ? AND "
                               "(writing_station IS NULL OR writing_station = ? OR writing_since <= ?)",
                               {done ? "done" : "failed", result, serial, int64_t(reg.now()), reg.station,
                                campaign.id, serial, reg.station, int64_t(reg.now() - kCampaignClaimStaleSeconds)}))
    return Failure(reg, e);
  // An update that matched no row, because the pager is not in the campaign or another station's
  // claim is live, is committed and reported as Ok like the rest.
  if (SqlError e = tx.commit()) return Failure(reg, e);
  return Ok(reg);
}

std::string ClaimedElsewhereText(const CapcodeConflict& claim) {
  return "pager " + claim.serial + " is being written by station " + claim.station + " since " +
         LocalTime(claim.written_at);
}

}  // namespace t726
