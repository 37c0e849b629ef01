// Serial numbers as the register gives them out: which pager holds a
// serial, the lowest free serial of a range (serial_number=next:FIRST-LAST,
// as next: hands out capcodes), and the serials the register has seen on
// two chips. A serial is held by a pager the register has seen holding it
// or being written with it; a write refused before EWEN gave it to nobody.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "register/database.h"
#include "register/number_range.h"
#include "register/register.h"

namespace t726 {

// The pager of `serial`, when one holds it.
SqlError SerialHolder(Database& db, const std::string& serial, std::optional<SerialHeld>& out);

// The lowest serial of FIRST-LAST[/STEP] that no pager holds; nullopt when
// every one is held.
SqlError FreeSerial(Database& db, const NumberRange& range, std::optional<std::string>& out);

// "00012345"
std::string SerialText(uint32_t serial);

// A serial the register has seen on more than one chip: given to a chip
// that had none of its own (a new chip, a damaged identity replaced, a
// serial given by setting) more than once with no write taking it away in
// between, or held with two different images at once (a read or write found
// an image other than the one its last verified write left, at another
// station, with no write between).
struct DuplicateSerial {
  std::string serial;
  std::vector<std::string> evidence;  // one line each: when, where, what
};
// Read from what the register keeps of them (duplicate_serials, brought up
// to date in every write's own transaction), and worked out from the events
// only for serials whose events changed since (duplicate_serials_due): the
// same answer as the events give, without reading them all.
RegisterOutcome DuplicateSerials(Register& reg, std::vector<DuplicateSerial>& out);
// The same, worked out from every event, a few hundred serials at a time:
// what the kept answer must agree with.
RegisterOutcome DuplicateSerialsFromEvents(Register& reg, std::vector<DuplicateSerial>& out);

// Inside a write transaction: what is kept of the serials due, worked out
// again from their events. A failure leaves them due (and the transaction
// as it was), so readers still get the events' answer.
SqlError KeepDuplicateSerials(Database& db);

// `register check`: a serial whose kept lines are not what its events say.
SqlError CheckDuplicateSerials(Database& db, std::vector<std::string>& problems);

}  // namespace t726
