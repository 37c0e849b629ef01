/*
 * Makes campaigns, works out how far they have come, and compares or changes pager images against
 * a campaign's target. NewCampaign merges replaces, plan rows and sets into one target per pager
 * and stores the campaign, its changes and its pagers in one transaction. A target is kept as
 * setting=value text, which ParseCampaignTarget takes apart again for the functions that check or
 * apply it, so values are compared as text in the form an image shows. Progress starts from the
 * recorded statuses and corrects them as it reads: pagers that DoneSince finds at their target
 * count as done, though their rows are not changed.
 */
#include "register/campaigns.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "image/checksum.h"
#include "image/default_image.h"
#include "image/identity.h"
#include "image/settings.h"
#include "image/settings_rows.h"
#include "image/settings_table.h"
#include "platform/quoted_input.h"
#include "register/capcode_plan.h"
#include "register/capcode_ranges.h"
#include "register/content_hash.h"
#include "register/database.h"
#include "register/fleet.h"
#include "register/register_rows.h"

namespace t726 {
namespace {

// The receive frequency is the pager's own and read-only everywhere else;
// a campaign may give it, as write gives it by setting.
constexpr std::string_view kFrequency = "frequency_mhz";

RegisterOutcome Refused(const Register& reg, RegisterResult result, std::string reason) {
  RegisterOutcome out = Ok(reg);
  out.result = result;
  out.reason = std::move(reason);
  return out;
}

RegisterOutcome Bad(const Register& reg, std::string reason) {
  return Refused(reg, RegisterResult::kBadInput, std::move(reason));
}

RegisterOutcome UnknownCampaign(const Register& reg, const std::string& name) {
  return Refused(reg, RegisterResult::kUnknownCampaign, "no campaign " + QuotedText(name) + " in the register");
}

// Slots count from 1 and the table from 0, so slot 1 is entry 0. There is no range check here: a
// slot read from the database has to be checked before the call.
const Setting& SlotSetting(int slot) { return *kCapcodeSettings[size_t(slot - 1)]; }

// The slot (1-6) of a capcode setting; 0 for any other.
int SlotOf(const Setting& s) {
  // The string_view makes this a comparison of characters, not of addresses.
  for (int slot = 1; slot <= kCapcodeSlots; ++slot)
    if (std::string_view(SlotSetting(slot).name) == s.name) return slot;
  return 0;
}

// The settings table's order, so a target reads the same whatever order
// the changes came in.
int TableIndex(const Setting* s) { return int(s - Settings().data()); }

// One pager's target while it is being put together. A map key can hold one line only, which is
// how NewCampaign notices two changes that give a setting different values.
struct Target {
  // setting -> value, and where the value came from (for a refusal)
  std::map<int, std::pair<std::string, std::string>> lines;
  // Lines are joined by newlines with none after the last, and the source of each value is left
  // out. This is the text stored in campaign_pagers and read back by ParseCampaignTarget.
  std::string text() const {
    std::string out;
    for (const auto& [index, line] : lines)
      out += (out.empty() ? "" : "\n") + std::string(Settings()[size_t(index)].name) + "=" + line.first;
    return out;
  }
};

// A setting's value as the image shows it once stored, so a target
// compares with what a pager reads back.
bool CanonicalValue(const Setting& s, const std::string& value, std::string& canonical, std::string& why) {
  // The default image serves as scratch paper: the value is stored into a view of it and read back
  // with SettingText, the same call ImageAtTarget makes on a pager's image. Without this round
  // trip, a value typed in another form than the image shows would never match.
  Image view = ScreenView(DefaultImage());
  if (s.name == kFrequency) {
    if (std::string problem = FrequencyProblem(value); !problem.empty()) {
      why = QuoteInput(value) + " " + problem;
      return false;
    }
    StoreFrequency(value, view);
  } else if (s.name == std::string_view("serial_number")) {
    why = "each pager keeps its own serial: a campaign gives none";
    return false;
  } else if (!StoreSettingText(s, value, view, &why)) {
    // Drops the reason's text up to and including its first ": ", since NewCampaign puts the
    // setting's name in front itself. The reason has to contain that separator.
    why = why.substr(why.find(": ") + 2);
    return false;
  }
  canonical = SettingText(s, view);
  return true;
}

bool IsIndividual(const Register& reg, int slot) {
  return std::find(reg.individual_slots.begin(), reg.individual_slots.end(), slot) != reg.individual_slots.end();
}

// Reads the columns by position, so their order has to match kCampaignColumns. A campaign still
// open has closed_at 0 and an empty closed_station.
Campaign CampaignFromRow(const SqlRow& r) {
  Campaign c;
  c.id = Number(r[0]);
  c.name = r[1].value_or("");
  c.made_at = std::time_t(Number(r[2]));
  c.station = r[3].value_or("");
  c.closed_at = std::time_t(Number(r[4]));
  c.closed_station = r[5].value_or("");
  return c;
}

// Ends after the table's name so that callers can append their own WHERE or ORDER BY. COALESCE
// gives an open campaign 0 and '' in place of NULL.
constexpr const char* kCampaignColumns =
    "SELECT id, name, made_at, station, COALESCE(closed_at, 0), COALESCE(closed_station, '') FROM campaigns";

// Appends to c.changes, so the campaign has to come in without any. Ordering by seq gives the
// changes back in the order NewCampaign numbered them.
SqlError LoadChanges(Database& db, Campaign& c) {
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT kind, what, value FROM campaign_changes WHERE campaign = ? ORDER BY seq", {c.id},
                          &rows))
    return e;
  for (const SqlRow& r : rows) c.changes.push_back({r[0].value_or(""), r[1].value_or(""), r[2].value_or("")});
  return {};
}

// A pager's last image `image`, recorded by `from`, brings it to its
// campaign's target: written or read since the campaign was made, and at
// the target (for one pager; DoneSince asks it of a campaign's all at
// once).
bool AtTargetSince(const Campaign& c, const HistoryEvent& from, const Image& image, const std::string& target) {
  // The bound is inclusive: an image recorded at made_at itself counts. DoneSince has the same >=
  // in its query, and the two have to agree or a pager's own list and the campaign's counts would
  // differ.
  return from.at >= c.made_at && ImageAtTarget(image, target);
}

// The pagers a campaign counts as done although no station recorded them
// so: seen since it was made, their last image at their target. Only
// pagers seen since are looked at, found by when they were last seen, so
// the answer stays quick on a big fleet: SQLite keeps the CROSS JOIN's
// order, and would otherwise walk every pager of the campaign.
SqlError DoneSince(Register& reg, const Campaign& c, std::map<std::string, CampaignPager>& done,
                   size_t& were_failed) {
  // Each candidate with its last image, a verified write's or a trusted
  // read's, in one statement.
  return reg.db->each(
      "SELECT cp.serial, cp.target, e.at, e.command, e.station, i.bytes, cp.status FROM pagers p CROSS JOIN "
      "campaign_pagers cp JOIN events e ON e.id = (SELECT l.id FROM events l WHERE "
      "l.serial_after = p.serial AND l.image_after IS NOT NULL AND (l.write_state = 'verified' OR (l.write_state IS "
      "NULL AND l.exit_status = 0)) ORDER BY l.at DESC, l.id DESC LIMIT 1) JOIN images i ON i.hash = e.image_after "
      "WHERE p.last_seen >= ? AND cp.campaign = ? AND cp.serial = p.serial AND cp.counts = 1 AND cp.status <> ? AND "
      "e.at >= ? AND p.state NOT IN (?, ?)",
      // A write since that never verified left the pager holding nobody
      // knows what, whatever its last image says.
      {int64_t(c.made_at), c.id, kCampaignDone, int64_t(c.made_at), PagerStateText(PagerState::kBeingWritten),
       PagerStateText(PagerState::kWriteCutOff)},
      [&](const SqlRow& r) {
        // An image that cannot be read, or that is not at its target, leaves the pager as its row
        // records it. Returning true goes on to the next row.
        Image image;
        if (!ImageFromHex(r[5].value_or(""), image) || !ImageAtTarget(image, r[1].value_or(""))) return true;
        CampaignPager p;
        p.serial = r[0].value_or("");
        p.status = kCampaignDone;
        // The result names the command of the event that left this image, and the time and station
        // are that event's too, as no station recorded the pager as done in the campaign.
        p.result = "at its target since " + r[3].value_or("");
        p.at = std::time_t(Number(r[2]));
        p.station = r[4].value_or("");
        // The query leaves out rows already recorded done, so a pager found here was counted by
        // Progress as failed or to do. This count says how many to take from each.
        if (r[6] == kCampaignFailed) ++were_failed;
        done.emplace(p.serial, std::move(p));
        return true;
      });
}

// LEFT JOINs keep a campaign's pager in the list when it has no pagers row or no holder. The text
// ends inside its WHERE clause, so Progress can append further AND conditions and an order.
constexpr const char* kPagerColumns =
    "SELECT cp.serial, cp.status, cp.pager_state, cp.target, cp.result, COALESCE(cp.at, 0), COALESCE(cp.station, ''), "
    "COALESCE(h.name, ''), COALESCE(h.unit, ''), COALESCE(p.last_seen, 0), COALESCE(p.station, ''), "
    "COALESCE(cp.writing_station, ''), COALESCE(cp.writing_since, 0) FROM campaign_pagers cp LEFT JOIN pagers p ON "
    "p.serial = cp.serial LEFT JOIN holders h ON h.serial = cp.serial WHERE cp.campaign = ?";

// Takes the columns by position: one inserted in the middle of kPagerColumns shifts the indexes
// after it here. Times that were NULL arrive as 0.
CampaignPager PagerFromRow(const SqlRow& r) {
  CampaignPager p;
  p.serial = r[0].value_or("");
  p.status = r[1].value_or("");
  ParseServiceState(r[2].value_or(""), p.state);
  p.target = r[3].value_or("");
  p.result = r[4].value_or("");
  p.at = std::time_t(Number(r[5]));
  p.station = r[6].value_or("");
  p.holder = r[7].value_or("");
  p.unit = r[8].value_or("");
  p.last_seen = std::time_t(Number(r[9]));
  p.last_station = r[10].value_or("");
  p.writing_station = r[11].value_or("");
  p.writing_since = std::time_t(Number(r[12]));
  return p;
}

// The counts, and with `lists` the pagers of each kind.
RegisterOutcome Progress(Register& reg, CampaignStatus& out, const Page* to_do_page) {
  // The campaign in `out` has to be filled in and the counts zero, since they are added to. With a
  // null to_do_page the work ends at the counts, which is all that ListCampaigns and CloseCampaign
  // use.
  Database& db = *reg.db;
  const Campaign& c = out.campaign;
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("SELECT status, counts, COUNT(*) FROM campaign_pagers WHERE campaign = ? GROUP BY status, "
                          "counts",
                          {c.id}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) {
    const size_t n = size_t(Number(r[2]));
    // Tested before the status: a pager that does not count is stored with a status as well, and
    // would otherwise swell the number to do.
    if (Number(r[1]) == 0) {
      out.apart += n;
    } else if (r[0] == kCampaignDone) {
      out.done += n;
    } else if (r[0] == kCampaignFailed) {
      out.failed += n;
    } else {
      out.to_do += n;
    }
  }
  std::map<std::string, CampaignPager> done;
  size_t were_failed = 0;  // of those, the ones a station had recorded failed
  if (SqlError e = DoneSince(reg, c, done, were_failed)) return Failure(reg, e);
  // Moves the pagers done since out of the groups their rows put them in. With 10 to do, 3 failed
  // and 5 done recorded, and 4 done since of which 1 was failed, this gives 7 to do, 2 failed and
  // 9 done; the sum stays 18. The counts are unsigned, so DoneSince must return only pagers that
  // count and are not recorded done.
  out.failed -= were_failed;
  out.to_do -= done.size() - were_failed;
  out.done += done.size();
  if (!to_do_page) return Ok(reg);

  // A page of the pagers to do, passing over those done since.
  const size_t limit = to_do_page->limit;
  std::string sql = std::string(kPagerColumns) + " AND cp.counts = 1 AND cp.status = ? AND cp.serial > ? ORDER BY "
                                                 "cp.serial";
  // The rows fetched may include pagers done since, which are passed over below, so room is left
  // for them all and for one more that shows whether another page follows. A limit of 50 with 4
  // done since asks for 55 rows. A limit of 0 lists everything.
  if (limit) sql += " LIMIT " + std::to_string(limit + done.size() + 1);
  if (SqlError e = db.each(sql, {c.id, kCampaignToDo, to_do_page->after}, [&](const SqlRow& r) {
        CampaignPager p = PagerFromRow(r);
        if (done.count(p.serial)) return true;
        // The page is full and here is one more pager to do, so there is a next page. It starts
        // after the last serial listed, which the caller passes back as `after`; on the last page
        // next_after is not set.
        if (limit && out.to_do_pagers.size() == limit) {
          out.next_after = out.to_do_pagers.back().serial;
          return false;
        }
        out.to_do_pagers.push_back(std::move(p));
        return true;
      }))
    return Failure(reg, e);
  rows.clear();
  if (SqlError e = db.run(std::string(kPagerColumns) + " AND cp.counts = 1 AND cp.status = ? ORDER BY cp.serial",
                          {c.id, kCampaignFailed}, &rows))
    return Failure(reg, e);
  // Failed pagers are not paged. Those found at their target since are passed over, so the list
  // agrees with the corrected count.
  for (const SqlRow& r : rows)
    if (!done.count(r[0].value_or(""))) out.failed_pagers.push_back(PagerFromRow(r));
  rows.clear();
  if (SqlError e = db.run(std::string(kPagerColumns) + " AND cp.counts = 0 ORDER BY cp.serial", {c.id}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) out.apart_pagers.push_back(PagerFromRow(r));
  return Ok(reg);
}

// A name that is not there is reported through `found`, not as an error, and `out` is then left as
// it was. NewCampaign needs that, as a missing name is what it hopes for.
SqlError FindCampaignIn(Database& db, const std::string& name, Campaign& out, bool& found) {
  std::vector<SqlRow> rows;
  if (SqlError e = db.run(std::string(kCampaignColumns) + " WHERE name = ?", {name}, &rows)) return e;
  found = !rows.empty();
  if (!found) return {};
  out = CampaignFromRow(rows[0]);
  return LoadChanges(db, out);
}

}  // namespace

int CampaignStatus::percent() const {
  // A campaign in which no pager counts has nothing left to do, and this also keeps the division
  // below from dividing by zero.
  if (counted() == 0) return 100;
  // Rounded down, so 199 of 200 gives 99, and 100 is reached only when every counted pager is
  // done.
  return int(done * 100 / counted());
}

// Works in stages: the request is checked, targets are collected by serial, pagers already at
// their target are found, and then everything is stored with a single commit. Replaces and plan
// rows decide which pagers are concerned; sets are added to those or, given alone, to the whole
// fleet. `made` collects notes and counts along the way, so they mean something only when the
// outcome is Ok.
RegisterOutcome NewCampaign(Register& reg, const CampaignRequest& request, CampaignMade& made) {
  made = {};
  if (!reg.open()) return NoRegister(reg);
  if (std::string why = FleetTextProblem(request.name); !why.empty()) return Bad(reg, "the campaign's name " + why);
  if (request.replace.empty() && request.set.empty() && request.plan_name.empty())
    return Bad(reg, "a campaign needs at least one --replace OLD=NEW, --set SETTING=VALUE or --plan FILE.csv");
  Database& db = *reg.db;

  // What each change asks, checked before anything is read.
  struct Replace {
    uint32_t from = 0, to = 0;
  };
  std::vector<Replace> replaces;
  for (const std::string& text : request.replace) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return Bad(reg, "--replace needs OLD=NEW, not " + QuoteInput(text));
    Replace r;
    if (std::string why = ParseBoundedNumber(text.substr(0, eq), kCapcodeBounds, r.from); !why.empty())
      return Bad(reg, "--replace " + QuoteInput(text) + ": OLD " + why);
    if (std::string why = ParseBoundedNumber(text.substr(eq + 1), kCapcodeBounds, r.to); !why.empty())
      return Bad(reg, "--replace " + QuoteInput(text) + ": NEW " + why);
    // Refused because each pager carrying OLD would be at its target from the start. A second
    // replace of the same OLD is refused too, as it would ask two values of the same slots.
    if (r.from == r.to) return Bad(reg, "--replace " + QuoteInput(text) + " changes nothing");
    for (const Replace& o : replaces)
      if (o.from == r.from) return Bad(reg, "--replace of capcode " + std::to_string(r.from) + " is given twice");
    replaces.push_back(r);
  }
  struct Set {
    const Setting* setting;
    std::string value, given;
  };
  std::vector<Set> sets;
  for (const std::string& text : request.set) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return Bad(reg, "--set needs SETTING=VALUE, not " + QuoteInput(text));
    std::string name = text.substr(0, eq);
    // The cast matters: std::tolower is undefined for a negative value, which a plain char can
    // have for bytes beyond ASCII.
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // Has to point into the Settings() table: the check for a setting given twice compares these
    // pointers, and TableIndex subtracts the table's start from them.
    const Setting* s = FindSetting(name);
    if (s == nullptr)
      return Bad(reg, "--set: no setting named " + QuoteInput(name) + " (t726prog show lists them)");
    for (const Set& o : sets)
      if (o.setting == s) return Bad(reg, "--set of " + std::string(s->name) + " is given twice");
    Set set{s, {}, text};
    std::string why;
    if (!CanonicalValue(*s, text.substr(eq + 1), set.value, why)) return Bad(reg, "--set " + std::string(s->name) + ": " + why);
    sets.push_back(std::move(set));
  }
  std::vector<PlanLine> plan;
  if (!request.plan_name.empty()) {
    std::vector<std::string> problems;
    RegisterOutcome checked = CheckPlan(reg, request.plan_name, request.plan_text, plan, problems);
    if (!checked.ok()) {
      // Only the first problem is quoted, with " ..." when there are more.
      if (!problems.empty()) checked.reason += ": " + problems.front() + (problems.size() > 1 ? " ..." : "");
      return checked;
    }
    for (const PlanLine& l : plan)
      if (l.next)
        return Bad(reg, request.plan_name + ":" + std::to_string(l.line) +
                            ": next: is handed out by register plan import, not by a campaign (import the plan and "
                            "make the campaign from its export)");
  }

  // Opened before the name is looked up, so the check that it is free and the insert that takes it
  // belong to one transaction, as do the capcode checks and the targets built on them.
  WriteTransaction tx(reg);
  if (tx.error()) return Failure(reg, tx.error());
  {
    Campaign existing;
    bool found = false;
    if (SqlError e = FindCampaignIn(db, request.name, existing, found)) return Failure(reg, e);
    if (found)
      return Refused(reg, RegisterResult::kNameTaken,
                     "there is a campaign " + QuotedText(request.name) + " already, made " +
                         LocalTime(existing.made_at) + " at " + existing.station);
  }

  // The register's pagers: their place in the fleet and what they hold.
  std::unordered_map<std::string, std::string> state_of;
  // Serves twice: its keys are the pagers the register knows, which plan rows are checked against
  // and which --set alone spreads over, and its values decide below which pagers count.
  if (SqlError e = db.each("SELECT serial, COALESCE(service_state, '') FROM pagers", {}, [&](const SqlRow& r) {
        state_of.emplace(r[0].value_or(""), r[1].value_or(""));
        return true;
      }))
    return Failure(reg, e);
  std::map<std::string, Target> targets;  // every pager concerned, by serial
  // Adds one line to a pager's target and returns a complaint if it disagrees with an earlier one.
  // try_emplace keeps the first value: a plan row giving 100 and a set giving 100 agree, while a
  // set giving 200 is refused with both sources named. The first call for a serial also makes the
  // pager part of the campaign.
  auto put = [&](const std::string& serial, const Setting& s, const std::string& value,
                 const std::string& from) -> std::string {
    auto [it, fresh] = targets[serial].lines.try_emplace(TableIndex(&s), value, from);
    if (!fresh && it->second.first != value)
      return "pager " + serial + " would have " + s.name + " both " + it->second.first + " (" + it->second.second +
             ") and " + value + " (" + from + ")";
    return {};
  };

  for (const Replace& r : replaces) {
    const std::string from = "--replace " + std::to_string(r.from) + "=" + std::to_string(r.to);
    std::vector<SqlRow> rows;
    if (SqlError e = db.run("SELECT serial, slot FROM capcodes WHERE capcode = ? ORDER BY serial, slot",
                            {int64_t(r.from)}, &rows))
      return Failure(reg, e);
    if (rows.empty()) return Bad(reg, from + ": no pager in the register carries capcode " + std::to_string(r.from));
    // NEW may be no other pager's individual capcode, and may become one
    // on one pager only.
    std::set<std::string> individual_on;
    // A set, since one pager may carry OLD in two individual slots and is still one pager. What
    // matters is on how many pagers NEW would become individual.
    for (const SqlRow& row : rows)
      if (IsIndividual(reg, int(Number(row[1])))) individual_on.insert(row[0].value_or(""));
    if (individual_on.size() > 1)
      return Bad(reg, from + ": capcode " + std::to_string(r.from) + " is individual on " +
                          std::to_string(individual_on.size()) + " pagers, and " + std::to_string(r.to) +
                          " would be individual on them all");
    // Filled again by each of the following checks. A check that finds a row returns, so the
    // vector is empty whenever the next one uses it.
    std::vector<SqlRow> held;
    if (SqlError e = db.run("SELECT serial, slot FROM capcodes WHERE capcode = ? AND slot IN " +
                                SlotList(reg.individual_slots) + " ORDER BY serial LIMIT 1",
                            {int64_t(r.to)}, &held))
      return Failure(reg, e);
    if (!held.empty())
      return Bad(reg, from + ": capcode " + std::to_string(r.to) + " is pager " + held[0][0].value_or("") +
                          "'s individual capcode (capcode" + held[0][1].value_or("") + ")");
    // Applies to a replace in any slot, individual or not: a quarantined capcode has to be
    // released before it can be given out.
    if (SqlError e = db.run("SELECT serial FROM quarantined_capcodes WHERE capcode = ?", {int64_t(r.to)}, &held))
      return Failure(reg, e);
    if (!held.empty())
      return Bad(reg, from + ": capcode " + std::to_string(r.to) + " is quarantined for pager " +
                          held[0][0].value_or("") + " (register release " + std::to_string(r.to) + " lets it go)");
    if (!individual_on.empty()) {
      // A reservation stands in the way only when NEW becomes an individual capcode, and one held
      // for the very pager that gets it does not. More than one pager was refused above and none
      // is excluded here, so the set's first serial is its only one.
      if (SqlError e = db.run("SELECT serial FROM reservations WHERE capcode = ? AND serial <> ?",
                              {int64_t(r.to), *individual_on.begin()}, &held))
        return Failure(reg, e);
      if (!held.empty())
        return Bad(reg, from + ": capcode " + std::to_string(r.to) + " is reserved for a write of pager " +
                            held[0][0].value_or(""));
    }
    for (const SqlRow& row : rows) {
      const int slot = int(Number(row[1]));
      // SlotSetting would index outside its table for such a slot, so the row is passed over.
      if (slot < 1 || slot > kCapcodeSlots) continue;
      // A pager that carries OLD in two slots has two rows and gets NEW in both.
      if (std::string why = put(row[0].value_or(""), SlotSetting(slot), std::to_string(r.to), from);
          !why.empty())
        return Bad(reg, why);
    }
  }
  size_t without_serial = 0;
  // A set, so a pager with several rows in the plan is named in one note only, and the notes come
  // in order of serial.
  std::set<std::string> plan_unknown;
  for (const PlanLine& l : plan) {
    const PlanRow& row = l.row;
    if (row.serial.empty()) {
      ++without_serial;
      continue;
    }
    // A pager the register does not know does not stop the campaign: it is left out and named in a
    // note. Its slot and capcode are not looked at.
    if (!state_of.count(row.serial)) {
      plan_unknown.insert(row.serial);
      continue;
    }
    const std::string from = request.plan_name + ":" + std::to_string(l.line);
    if (std::string why = put(row.serial, SlotSetting(row.slot), std::to_string(row.capcode), from);
        !why.empty())
      return Bad(reg, why);
  }
  if (!plan.empty()) {
    if (without_serial)
      made.notes.push_back(request.plan_name + ": " + std::to_string(without_serial) +
                           (without_serial == 1 ? " row names" : " rows name") +
                           " no pager yet: not in the campaign");
    for (const std::string& serial : plan_unknown)
      made.notes.push_back(request.plan_name + ": pager " + serial + " is not in the register: not in the campaign");
  }
  // Has to come before the sets are spread. If a replace or a plan concerned nobody, the empty
  // list would look like --set given alone, and the sets would go to the whole fleet.
  if (targets.empty() && (!replaces.empty() || !plan.empty()))
    return Bad(reg, "the campaign concerns no pager the register knows");
  // --set alone concerns the whole fleet; beside a replace or a plan, the
  // pagers those concern.
  if (!sets.empty() && targets.empty())
    for (const auto& [serial, state] : state_of) targets[serial];
  for (const Set& s : sets) {
    const std::string from = "--set " + std::string(s.setting->name);
    // A set reaches every pager concerned, including those that a replace or a plan brought in, so
    // one that contradicts either of them is refused here.
    for (auto& [serial, target] : targets)
      if (std::string why = put(serial, *s.setting, s.value, from); !why.empty()) return Bad(reg, why);
  }
  // One individual capcode given to many pagers by --set.
  for (const Set& s : sets) {
    // Checked only now because it depends on the final number of pagers: an individual capcode set
    // on a single pager is fine, on two or more it would be shared.
    if (s.setting->kind != SettingKind::kCapcode || targets.size() < 2) continue;
    if (const int slot = SlotOf(*s.setting); IsIndividual(reg, slot))
      return Bad(reg, "--set " + std::string(s.setting->name) + ": capcode" + std::to_string(slot) +
                            " is an individual slot, and " + std::to_string(targets.size()) +
                            " pagers would share capcode " + s.value);
  }

  // What each pager holds now, for those already at their target.
  bool needs_image = false;
  // Capcodes have a table of their own in the register, so a campaign of capcodes alone can do
  // without reading images. One other setting is enough to need them, and the image then answers
  // for the capcode lines as well. Only sets can bring in such a setting.
  for (const Set& s : sets) needs_image |= s.setting->kind != SettingKind::kCapcode;
  // A setting beside the capcodes is read from each pager's last image, a
  // verified write's or a trusted read's, in one statement for them all.
  std::set<std::string> image_at_target;
  if (needs_image)
    if (SqlError e = db.each(
            "SELECT p.serial, i.bytes FROM pagers p JOIN events e ON e.id = (SELECT l.id FROM events l WHERE "
            "l.serial_after = p.serial AND l.image_after IS NOT NULL AND (l.write_state = 'verified' OR "
            "(l.write_state IS NULL AND l.exit_status = 0)) ORDER BY l.at DESC, l.id DESC LIMIT 1) JOIN images i ON "
            "i.hash = e.image_after",
            {}, [&](const SqlRow& r) {
              auto t = targets.find(r[0].value_or(""));
              Image image;
              if (t != targets.end() && ImageFromHex(r[1].value_or(""), image) &&
                  ImageAtTarget(image, t->second.text()))
                image_at_target.insert(t->first);
              return true;
            }))
      return Failure(reg, e);
  // The capcodes each concerned pager holds, filled only when no image is needed. The slot is
  // checked before it indexes the array, and pagers outside the campaign are passed over.
  std::unordered_map<std::string, Capcodes> held;
  auto hold = [&](const SqlRow& r) {
    const std::string serial = r[0].value_or("");
    const int64_t slot = Number(r[1]);
    if (slot >= 1 && slot <= kCapcodeSlots && targets.count(serial))
      held[serial][size_t(slot - 1)] = uint32_t(Number(r[2]));
    return true;
  };
  if (!needs_image)
    if (SqlError e = db.each("SELECT serial, slot, capcode FROM capcodes", {}, hold)) return Failure(reg, e);

  // One reading of the clock for everything stored, so a pager found at its target now has the
  // same time as the campaign itself.
  const int64_t now = reg.now();
  std::vector<SqlRow> rows;
  if (SqlError e = db.run("INSERT INTO campaigns (name, made_at, station) VALUES (?, ?, ?) RETURNING id",
                          {request.name, now, reg.station}, &rows))
    return Failure(reg, e);
  const int64_t id = rows.empty() ? 0 : Number(rows[0][0]);
  // Numbers the changes from 1 across all three kinds: two replaces, a set and a plan become 1, 2,
  // 3 and 4. LoadChanges sorts by this number.
  int64_t seq = 0;
  std::vector<std::vector<SqlValue>> changes;
  for (const Replace& r : replaces)
    changes.push_back({id, ++seq, "replace", std::to_string(r.from), std::to_string(r.to)});
  for (const Set& s : sets) changes.push_back({id, ++seq, "set", s.setting->name, s.value});
  if (!request.plan_name.empty()) changes.push_back({id, ++seq, "plan", request.plan_name, ""});
  if (SqlError e = db.load("campaign_changes", {"campaign", "seq", "kind", "what", "value"}, changes))
    return Failure(reg, e);
  // What the pagers are to hold is the plan: its rows and the group's name
  // follow a replace, so the plan exported and imported again agrees with
  // the campaign. A name the new capcode has already stays; the old one's
  // stays with it then.
  for (const Replace& r : replaces) {
    std::vector<SqlRow> from_name, to_name;
    if (SqlError e = db.run("SELECT name FROM capcode_groups WHERE capcode = ?", {int64_t(r.from)}, &from_name))
      return Failure(reg, e);
    if (SqlError e = db.run("SELECT name FROM capcode_groups WHERE capcode = ?", {int64_t(r.to)}, &to_name))
      return Failure(reg, e);
    // The name the plan's rows will take: NEW's own if it has one, else OLD's, which moves over
    // below, else none.
    std::string group = to_name.empty() ? std::string() : to_name[0][0].value_or("");
    // Moving a name closes OLD's entry in the name history, opens one for NEW with the same time,
    // and then turns the group's row over to NEW. When both capcodes are named, none of this
    // happens.
    if (!from_name.empty() && to_name.empty()) {
      group = from_name[0][0].value_or("");
      if (SqlError e = db.run("UPDATE capcode_group_names SET renamed_at = ? WHERE capcode = ? AND renamed_at IS "
                              "NULL",
                              {now, int64_t(r.from)}))
        return Failure(reg, e);
      if (SqlError e = db.run("INSERT INTO capcode_group_names (capcode, name, named_at, station) VALUES (?, ?, ?, ?)",
                              {int64_t(r.to), group, now, reg.station}))
        return Failure(reg, e);
      if (SqlError e = db.run("UPDATE capcode_groups SET capcode = ?, named_at = ?, station = ? WHERE capcode = ?",
                              {int64_t(r.to), now, reg.station, int64_t(r.from)}))
        return Failure(reg, e);
      made.notes.push_back("group " + QuotedText(group) + " is capcode " + std::to_string(r.to) + " now (was " +
                           std::to_string(r.from) + ")");
    }
    rows.clear();
    // Counted first so that a replace that touches no row of the plan leaves no note.
    if (SqlError e = db.run("SELECT COUNT(*) FROM capcode_plan WHERE capcode = ?", {int64_t(r.from)}, &rows))
      return Failure(reg, e);
    const int64_t n = rows.empty() ? 0 : Number(rows[0][0]);
    if (n == 0) continue;
    // Rows without a group name keep none. The others take the name worked out above, so a row
    // does not go on showing OLD's group beside NEW's capcode.
    if (SqlError e = db.run("UPDATE capcode_plan SET capcode = ?, group_name = CASE WHEN group_name = '' THEN '' "
                            "ELSE ? END WHERE capcode = ?",
                            {int64_t(r.to), group, int64_t(r.from)}))
      return Failure(reg, e);
    made.notes.push_back("the plan's " + std::to_string(n) + (n == 1 ? " row" : " rows") + " of capcode " +
                         std::to_string(r.from) + " now give " + std::to_string(r.to));
  }

  std::vector<std::vector<SqlValue>> load;
  load.reserve(targets.size());
  for (const auto& [serial, target] : targets) {
    const std::string& state = state_of[serial];
    ServiceState s = ServiceState::kNone;
    ParseServiceState(state, s);
    // A pager in a state that quarantines its capcodes stays in the campaign, but apart: its row
    // keeps that state's text and its target, and it is in neither the pager count nor the done
    // count.
    const bool counts = !Quarantines(s);
    const std::string text = target.text();
    bool at_target = false;
    if (counts) {
      if (needs_image) {
        at_target = image_at_target.count(serial) > 0;
      } else if (auto h = held.find(serial); h != held.end()) {
        // Taken as at its target until one line differs. A pager with no capcode rows at all is
        // not in `held`, so it never gets here and stays to do.
        at_target = true;
        for (const auto& [index, line] : target.lines) {
          const int slot = SlotOf(Settings()[size_t(index)]);
          if (slot && std::to_string(h->second[size_t(slot - 1)]) != line.first) at_target = false;
        }
      }
    }
    if (!counts) {
      ++made.apart;
    } else {
      ++made.pagers;
      if (at_target) ++made.done;
    }
    // The values follow the order of the column names given to db.load below, so the two have to
    // change together. The pager's state is kept only for those that do not count; time and
    // station stay NULL unless the pager is at its target already.
    load.push_back({id, serial, int64_t(counts ? 1 : 0), counts ? std::string() : state, text,
                    at_target ? kCampaignDone : kCampaignToDo,
                    at_target ? std::string("at its target when the campaign was made") : std::string(),
                    at_target ? SqlValue(now) : SqlValue(), at_target ? SqlValue(reg.station) : SqlValue()});
  }
  if (SqlError e = db.load("campaign_pagers",
                           {"campaign", "serial", "counts", "pager_state", "target", "status", "result", "at",
                            "station"},
                           load))
    return Failure(reg, e);
  if (SqlError e = tx.commit()) return Failure(reg, e);
  bool found = false;
  // Read back after the commit, so made.campaign carries the stored campaign with its id and its
  // changes in order.
  if (SqlError e = FindCampaignIn(db, request.name, made.campaign, found)) return Failure(reg, e);
  return Ok(reg);
}

RegisterOutcome FindCampaign(Register& reg, const std::string& name, Campaign& out) {
  out = {};
  if (!reg.open()) return NoRegister(reg);
  bool found = false;
  if (SqlError e = FindCampaignIn(*reg.db, name, out, found)) return Failure(reg, e);
  // Here a missing name becomes a refusal with a result of its own, so a caller can tell it from a
  // database failure; FindCampaignToWrite adds its hint on the strength of it.
  if (!found) return UnknownCampaign(reg, name);
  return Ok(reg);
}

RegisterOutcome CampaignStatusOf(Register& reg, const std::string& name, const Page& to_do_page,
                                 CampaignStatus& out) {
  out = {};
  // FindCampaign also refuses a register that is not open, which Progress relies on, as it uses
  // reg.db without asking.
  if (RegisterOutcome got = FindCampaign(reg, name, out.campaign); !got.ok()) return got;
  return Progress(reg, out, &to_do_page);
}

RegisterOutcome ListCampaigns(Register& reg, std::vector<CampaignStatus>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  // Newest first; the id decides between campaigns made at the same time.
  if (SqlError e = reg.db->run(std::string(kCampaignColumns) + " ORDER BY made_at DESC, id DESC", {}, &rows))
    return Failure(reg, e);
  for (const SqlRow& r : rows) {
    CampaignStatus s;
    s.campaign = CampaignFromRow(r);
    if (SqlError e = LoadChanges(*reg.db, s.campaign)) return Failure(reg, e);
    // Counts only, without lists of pagers. A failure ends the listing at once, with the campaigns
    // before it already in `out`.
    if (RegisterOutcome got = Progress(reg, s, nullptr); !got.ok()) return got;
    out.push_back(std::move(s));
  }
  return Ok(reg);
}

RegisterOutcome CampaignsOfPager(Register& reg, const std::string& serial, std::vector<PagerCampaign>& out) {
  out.clear();
  if (!reg.open()) return NoRegister(reg);
  std::vector<SqlRow> rows;
  if (SqlError e = reg.db->run("SELECT c.name, c.made_at, COALESCE(c.closed_at, 0), cp.counts, cp.status, cp.target "
                               "FROM campaign_pagers cp JOIN campaigns c ON c.id = cp.campaign WHERE cp.serial = ? "
                               "ORDER BY c.made_at DESC, c.id DESC",
                               {serial}, &rows))
    return Failure(reg, e);
  // Its last image, read once, for a campaign no station recorded it done
  // in (none: the campaign was made before anything the register holds).
  std::optional<std::pair<Image, HistoryEvent>> last;
  for (const SqlRow& r : rows) {
    PagerCampaign p;
    p.name = r[0].value_or("");
    p.closed = Number(r[2]) != 0;
    p.counts = Number(r[3]) != 0;
    p.status = r[4].value_or("");
    // Only a pager that counts and is not recorded done is worth comparing with its image. The
    // status is corrected in the answer alone, not in the register.
    if (p.counts && p.status != kCampaignDone) {
      if (!last) {
        // Made before the read, so even a pager with no image to find is looked up once and not
        // again for each campaign. An unknown pager is accepted, as a campaign's row can be listed
        // without one.
        last.emplace();
        RegisterOutcome got = ImageAt(reg, serial, 0, last->first, &last->second);
        if (!got.ok() && got.result != RegisterResult::kUnknownPager) return got;
      }
      // A stand-alone campaign with just the time it was made, the one field AtTargetSince reads.
      Campaign c;
      c.made_at = std::time_t(Number(r[1]));
      if (AtTargetSince(c, last->second, last->first, r[5].value_or(""))) p.status = kCampaignDone;
    }
    out.push_back(std::move(p));
  }
  return Ok(reg);
}

RegisterOutcome CloseCampaign(Register& reg, const std::string& name, Campaign& closed, size_t& still_to_do) {
  closed = {};
  still_to_do = 0;
  if (!reg.open()) return NoRegister(reg);
  Database& db = *reg.db;
  {
    WriteTransaction tx(reg);
    if (tx.error()) return Failure(reg, tx.error());
    bool found = false;
    if (SqlError e = FindCampaignIn(db, name, closed, found)) return Failure(reg, e);
    if (!found) return UnknownCampaign(reg, name);
    // A second closing is refused, which keeps the time and station of the first. `closed` is
    // filled in with that earlier closing.
    if (closed.closed())
      return Refused(reg, RegisterResult::kCampaignClosed,
                     "campaign " + QuotedText(name) + " was closed " + LocalTime(closed.closed_at) + " at " +
                         closed.closed_station);
    // Set before the update is known to have worked, so `closed` describes a closing only when the
    // outcome is Ok.
    closed.closed_at = reg.now();
    closed.closed_station = reg.station;
    if (SqlError e = db.run("UPDATE campaigns SET closed_at = ?, closed_station = ? WHERE id = ?",
                            {int64_t(closed.closed_at), reg.station, closed.id}))
      return Failure(reg, e);
    if (SqlError e = tx.commit()) return Failure(reg, e);
  }
  // Counted once the transaction's block has ended, so the walk through the pagers does not keep
  // it open. Pagers recorded failed are added to those to do, and both numbers already leave out
  // the ones found at their target since.
  CampaignStatus status;
  status.campaign = closed;
  if (RegisterOutcome got = Progress(reg, status, nullptr); !got.ok()) return got;
  still_to_do = status.to_do + status.failed;
  return Ok(reg);
}

RegisterOutcome CheckCampaigns(Register& reg, std::vector<std::string>& problems) {
  if (!reg.open()) return NoRegister(reg);
  // Goes through the pagers of all campaigns, closed ones too, and appends to what `problems`
  // already holds. One row can give two entries, for its status and for its target.
  if (SqlError e = reg.db->each(
          "SELECT c.name, cp.serial, cp.status, cp.target FROM campaign_pagers cp JOIN campaigns c ON c.id = "
          "cp.campaign ORDER BY c.name, cp.serial",
          {}, [&](const SqlRow& r) {
            const std::string whose = "pager " + r[1].value_or("") + " of campaign " + QuotedText(r[0].value_or(""));
            const std::string status = r[2].value_or("");
            if (status != kCampaignToDo && status != kCampaignDone && status != kCampaignFailed)
              problems.push_back(whose + " is " + QuotedText(status) + ", neither to do, done nor failed");
            std::vector<SettingChange> lines;
            std::string why;
            if (!ParseCampaignTarget(r[3].value_or(""), lines, &why)) problems.push_back(whose + ": " + why);
            return true;
          })) {
    // A damaged page is one more problem, as the rest of the check says it.
    if (e.kind != SqlError::kDamaged) return Failure(reg, e);
    const std::string text = "damaged: " + e.text;
    // The caller's list may have the same damage in it from another check, so the text is added
    // only once.
    if (std::find(problems.begin(), problems.end(), text) == problems.end()) problems.push_back(text);
  }
  return Ok(reg);
}

// Takes a target apart into settings and values, in the order of its lines. An empty target is
// valid and gives no lines. It stops at the first line without a known setting, and `out` then
// holds the lines before it, so it is of use only when the result is true. Values are passed on
// unchecked.
bool ParseCampaignTarget(const std::string& target, std::vector<SettingChange>& out, std::string* error) {
  out.clear();
  size_t at = 0;
  while (at < target.size()) {
    size_t end = target.find('\n', at);
    if (end == std::string::npos) end = target.size();
    const std::string line = target.substr(at, end - at);
    // Steps over the newline. For "a=1\nb=2", which is 7 long, `at` goes from 0 to 4 and then to
    // 8, past the end, so the last line needs no newline after it.
    at = end + 1;
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    const Setting* s = eq == std::string::npos ? nullptr : FindSetting(line.substr(0, eq));
    if (s == nullptr) {
      if (error) *error = "no setting in the target line " + QuoteInput(line);
      return false;
    }
    // Cut at the first '=', so a value may contain another.
    out.push_back({s, line.substr(eq + 1)});
  }
  return true;
}

// Compares each line as text with what the image shows through ScreenView, as CanonicalValue did
// when the target was made. Settings the target does not mention are ignored, an empty target is
// met by any image, and one that cannot be parsed is met by none.
bool ImageAtTarget(const Image& image, const std::string& target) {
  std::vector<SettingChange> lines;
  if (!ParseCampaignTarget(target, lines, nullptr)) return false;
  const Image view = ScreenView(image);
  for (const SettingChange& c : lines)
    if (SettingText(*c.setting, view) != c.value) return false;
  return true;
}

// Changes all or nothing: the work is done on a copy, and `image` is assigned only once every step
// has succeeded. The frequency is taken out of the list and handled apart, as it is read-only for
// the ordinary way of changing settings.
bool ApplyCampaignTarget(Image& image, const std::string& target, std::string* error) {
  std::vector<SettingChange> lines, settings;
  if (!ParseCampaignTarget(target, lines, error)) return false;
  std::string frequency;
  for (const SettingChange& c : lines) {
    if (c.setting->name == kFrequency) {
      // Checked while the lines are sorted, so a bad frequency is refused before any setting is
      // applied.
      if (std::string why = FrequencyProblem(c.value); !why.empty()) {
        if (error) *error = std::string(kFrequency) + ": " + QuoteInput(c.value) + " " + why;
        return false;
      }
      frequency = c.value;
    } else {
      settings.push_back(c);
    }
  }
  ImageSource source;
  source.image = image;
  std::string why;
  if (!ApplySettingChanges(source, settings, &why)) {
    if (error) *error = why;
    return false;
  }
  if (!frequency.empty()) {
    // The frequency goes in after the other settings have been applied, so the checksums have to
    // be refreshed after it; otherwise they would belong to the image as it was before.
    StoreFrequency(frequency, source.image);
    RefreshChecksums(source.image);
  }
  image = source.image;
  return true;
}

// Lists only the settings that differ, in the target's order, as "NAME 100 -> 200" with the
// image's value first. An empty list means that nothing would change, but also that the target
// could not be parsed; a caller that must tell these apart has to parse the target itself.
std::vector<std::string> TargetChanges(const Image& image, const std::string& target) {
  std::vector<std::string> out;
  std::vector<SettingChange> lines;
  if (!ParseCampaignTarget(target, lines, nullptr)) return out;
  const Image view = ScreenView(image);
  for (const SettingChange& c : lines) {
    const std::string now = SettingText(*c.setting, view);
    if (now != c.value) out.push_back(std::string(c.setting->name) + " " + now + " -> " + c.value);
  }
  return out;
}

}  // namespace t726
