// The fleet's answers as JSON documents (holders, named groups,
// quarantined capcodes), once for every face, as register_json.h does for
// the rest of the register. The keys are stable output.
#pragma once

#include <vector>

#include "commands/json_document.h"
#include "register/fleet.h"

namespace t726 {

// `register holders`: serial, holder, unit, state (null: never written
// here), capcodes ([] when not known), since.
JsonDocument HoldersJson(const std::vector<HolderRow>& holders);
// `register groups`: capcode, name, and the pagers that carry it with the
// slot.
JsonDocument GroupsJson(const std::vector<GroupRow>& groups);
// `register quarantined`: capcode, slot, the pager it belonged to, that
// pager's state, since.
JsonDocument QuarantinedJson(const std::vector<QuarantinedCapcode>& capcodes);

}  // namespace t726
