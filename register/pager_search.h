// The fleet a page at a time, as the desk shows it: a search (serial,
// capcode), an order, an offset; and the figures of the stations and the
// register as a whole that the desk's pages and metrics show. Reads only.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "register/number_range.h"
#include "register/queries.h"
#include "register/register.h"

namespace t726 {

// A row a page begins after or ends before: the order's column as text
// and the serial, which breaks ties.
struct PagerCursor {
  std::string key, serial;
};

struct PagerSearch {
  // Empty: every pager. Digits: serials that begin with them and pagers
  // that hold them as a capcode; other text: serials, holders' names and
  // units that contain it (any case).
  std::string text;
  enum class Order { kSerial, kState, kLastSeen, kStation };
  Order order = Order::kSerial;
  bool descending = false;
  // At most one: the page after this row, or the one before it (a page
  // is found from its neighbour, so a page far into the fleet costs no
  // more than the first).
  std::optional<PagerCursor> after, before;
  size_t limit = 50;
};
// The order's name in a URL ("serial", "state", "last_seen", "station");
// false for any other word.
bool PagerOrderFromName(const std::string& name, PagerSearch::Order& order);
const char* PagerOrderName(PagerSearch::Order order);

struct PagerSearchPage {
  std::vector<PagerSummary> pagers;
  size_t total = 0;   // all that match
  size_t before = 0;  // how many of them come before this page
};
// The cursor of a pager in `order`.
PagerCursor CursorOf(const PagerSummary& pager, PagerSearch::Order order);
RegisterOutcome SearchPagers(Register& reg, const PagerSearch& search, PagerSearchPage& out);

// A station as the register saw it: its last event, and today's writes.
struct StationActivity {
  std::string station;
  std::time_t last_at = 0;
  std::string last_command, last_result, last_serial;
  int writes_today = 0;     // verified writes since local midnight
  int failures_today = 0;   // events since midnight that ended with an exit status not 0, or a write cut off
  double pagers_per_hour = 0;  // verified today over the hours from its first write today to now
};
// Every station, by name; "today" begins at the local midnight before `now`.
RegisterOutcome StationsActivity(Register& reg, std::time_t now, std::vector<StationActivity>& out);
// A station's latest events, newest first (at most `limit`).
RegisterOutcome StationEvents(Register& reg, const std::string& station, size_t limit,
                              std::vector<HistoryEvent>& out);

// The figures a monitoring system scrapes.
struct RegisterFigures {
  std::vector<std::pair<std::string, int64_t>> pagers_by_state;  // state text, pagers
  struct Writes {
    std::string station, result;  // result: "verified", "cut off", "refused", "running"
    int64_t count = 0;
  };
  std::vector<Writes> writes;
};
RegisterOutcome ReadRegisterFigures(Register& reg, RegisterFigures& out);
// How many capcodes of the range (on its steps) next: could still hand
// out: none held, reserved, kept for a lost pager or given by the plan.
RegisterOutcome CountFree(Register& reg, const NumberRange& range, int64_t& free);

}  // namespace t726
