// The capcode plan: one row per pager slot (serial, holder, unit, slot,
// capcode, group) as the operator keeps it in a spreadsheet. An import
// checks the whole file before anything changes and names every bad line,
// then applies it all in one transaction (the plan, the holders of the
// pagers it names, its groups' names); an export writes the plan as it
// stands, and importing that again changes nothing.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "register/database.h"
#include "register/number_range.h"
#include "register/register.h"

namespace t726 {

// CSV as a spreadsheet saves it: a BOM, CRLF or LF lines, quoted fields
// with commas, quotes ("") and line ends. Each record with the line it
// starts on; false with `error` ("line 4: a quoted field never ends").
struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
};
bool ParseCsv(const std::string& text, std::vector<CsvRecord>& records, std::string& error);
// A field as CSV writes it: quoted when it holds a comma, a quote, a line
// end or spaces at its ends.
std::string CsvField(const std::string& text);

struct PlanRow {
  std::string serial;  // "" for a holder whose pager is not yet assigned
  std::string holder, unit;
  int slot = 1;        // 1-6
  uint32_t capcode = 0;
  std::string group;   // the group's name when the capcode is a group's
  bool operator==(const PlanRow&) const = default;
};

struct PlanImport {
  std::vector<std::string> problems;  // "plan.csv:17: ...", every bad line
  std::vector<std::string> changes;   // what it changes (or, dry, would)
  std::vector<PlanRow> rows;          // the plan as it is (or would be) after
};

// A line of a plan file, checked by itself and against the others: a
// capcode given as next:FIRST-LAST[/STEP] is not yet handed out (`next`).
struct PlanLine {
  int line = 0;
  PlanRow row;
  std::string capcode_text;
  bool next = false;
  NumberRange range;
};
// Reads and checks `text` (named `name` in the problems) whole, changing
// nothing: kBadInput with every bad line in `problems`, in line order.
RegisterOutcome CheckPlan(Register& reg, const std::string& name, const std::string& text,
                          std::vector<PlanLine>& lines, std::vector<std::string>& problems);

// Checks `text` (named `name` in the problems) whole; with problems nothing
// changes (kBadInput). Otherwise applies it in one transaction, unless
// `dry_run`. next:FIRST-LAST[/STEP] takes the lowest capcode free for the
// row's pager.
RegisterOutcome ImportPlan(Register& reg, const std::string& name, const std::string& text, bool dry_run,
                           PlanImport& out);
// The plan in its file's form, header first.
RegisterOutcome ExportPlan(Register& reg, std::string& csv, size_t* rows = nullptr);
RegisterOutcome LoadPlan(Register& reg, std::vector<PlanRow>& rows);

// Inside a write's transaction, once pager `serial` is written and
// verified: a pager the plan names with a holder, and which has none, takes
// the plan's holder and unit, as an import gives them to the pagers the
// register knows then. A pager with a holder keeps it.
SqlError HolderFromPlan(Register& reg, const std::string& serial);

// The capcode the plan gives the pager (known by `serials`) in `slot`, when
// it is one of `range`, not in `also_taken`, and no other pager takes it:
// next: hands it out before the range's lowest, so a pager the plan names
// is written to its row. Empty otherwise.
SqlError PlannedCapcode(Register& reg, const std::vector<std::string>& serials, int slot, const NumberRange& range,
                        const std::set<uint32_t>& also_taken, std::optional<uint32_t>& out);

}  // namespace t726
