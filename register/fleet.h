// The fleet as its operator keeps it: who carries each pager (a holder,
// a person or a role, and their unit), group capcodes by name, and a
// pager's place in the fleet (in service, spare, lost, broken, retired)
// with the individual capcodes a lost, broken or retired pager keeps
// from everyone else until they are released. Each change is one
// transaction, and each change to a pager an event in its history.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "register/register.h"

namespace t726 {

// Names and notes: any text up to this many characters, stored and shown as
// written.
inline constexpr size_t kFleetTextMax = 200;
// Empty when `text` may be a name or note; otherwise why not, after the
// name of what it is ("needs 1 to 200 characters, not 201").
std::string FleetTextProblem(std::string_view text, bool may_be_empty = false);

// "in-service", "spare", "lost", "broken", "retired"; kNone: "" (a pager
// never written here).
const char* ServiceStateText(ServiceState state);
bool ParseServiceState(std::string_view text, ServiceState& out);
// Lost, broken and retired pagers keep their individual capcodes from
// every other pager.
bool Quarantines(ServiceState state);

// --- holders ------------------------------------------------------------
// Gives pager `serial` its holder and unit (an empty `name`: takes them
// back). kUnknownPager when the register does not know the pager.
RegisterOutcome SetHolder(Register& reg, const std::string& serial, const std::string& name,
                          const std::string& unit);

struct HolderRow {
  std::string serial, name, unit;
  std::time_t since = 0;
  ServiceState service = ServiceState::kNone;
  Capcodes capcodes{};
  bool has_capcodes = false;
};
// Every pager with a holder (of `unit` when not empty), by unit, name and
// serial.
RegisterOutcome ListHolders(Register& reg, const std::string& unit, std::vector<HolderRow>& out);

// --- named groups -------------------------------------------------------
struct GroupName {
  std::string name;
  std::time_t named_at = 0, renamed_at = 0;  // renamed_at 0: the name now
  std::string station;
};
struct GroupRow {
  uint32_t capcode = 0;
  std::string name;
  std::time_t named_at = 0;
  std::vector<std::pair<std::string, int>> carriers;  // serial and slot (1-6)
  std::vector<GroupName> names;                       // every name, oldest first
};
// Names group capcode `capcode` (renaming it when it has a name; its
// earlier names are kept). Refused (kNameTaken) when another group has the
// name, or (kCapcodeHeld, conflict set) when a pager holds the capcode in an
// individual slot.
RegisterOutcome NameGroup(Register& reg, uint32_t capcode, const std::string& name);
// Every named group with the pagers that carry it, by name.
RegisterOutcome ListGroups(Register& reg, std::vector<GroupRow>& out, bool with_carriers = true);
// The group of `capcode` (its names, no carriers); kUnknownGroup when it
// has no name.
RegisterOutcome FindGroup(Register& reg, uint32_t capcode, GroupRow& out);
// The group of that name; kUnknownGroup when none has it.
RegisterOutcome FindGroupNamed(Register& reg, const std::string& name, GroupRow& out);

// --- a pager's place in the fleet ---------------------------------------
struct QuarantinedCapcode {
  uint32_t capcode = 0;
  int slot = 0;
  std::string serial;           // the pager it belonged to
  ServiceState state = ServiceState::kNone;  // that pager's state then
  std::time_t since = 0;
  std::string station;
};
// Sets the pager's state with its note. Lost, broken or retired: its
// individual capcodes are quarantined; back in service or spare: they are
// its own again. kUnknownPager when the register does not know it.
RegisterOutcome SetServiceState(Register& reg, const std::string& serial, ServiceState state,
                                const std::string& note);
// Lets a quarantined capcode be handed out again: the pager it belonged to
// no longer holds it. kNotQuarantined when it is not.
RegisterOutcome ReleaseCapcode(Register& reg, uint32_t capcode, QuarantinedCapcode& released);
RegisterOutcome ListQuarantined(Register& reg, std::vector<QuarantinedCapcode>& out);

// The fleet's tables against each other and the pagers: a holder on a
// retired pager, a quarantined capcode in service on another pager, a
// campaign's pager the register no longer knows. One line per problem,
// appended to `problems`.
RegisterOutcome CheckFleet(Register& reg, std::vector<std::string>& problems);

// For a serial as a face names it: "pager 87654321 (Registrar on call,
// Cardiology)", or "pager 87654321" when it has no holder. The holder is
// `name` from the register as stored; the face escapes it.
std::string PagerWithHolder(const std::string& serial, const std::string& name, const std::string& unit);

}  // namespace t726
