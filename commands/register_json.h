// The register's answers as JSON documents, once for every face: the
// shell's `register VERB --json` prints them, the desk's API serves them,
// byte for byte the same. Each takes what the query in register/queries.h
// answered; the keys are stable output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/json_document.h"
#include "register/pager_serials.h"
#include "register/queries.h"

namespace t726 {

// "capcode1" .. "capcode6".
std::string SlotName(int slot);
// An ISO time (IsoTime), or null for a time never set.
Json JsonTime(std::time_t when);

// One pager of the list: serial, state, its six capcodes ([] when not
// known), frequency (a number, or null when not known), first and last
// seen, station and its last event.
Json PagerSummaryJson(const PagerSummary& pager);
// `register list`: a pager a line (JsonListWriter writes the same bytes as
// the pagers are read).
JsonDocument PagerListJson(const std::vector<PagerSummary>& pagers);

// One holder of a capcode: how it holds it, and since when.
Json CapcodeHolderJson(const CapcodeHolder& holder);
// `register who CAPCODE`: how many pagers hold it, the holders of this
// page, and where the next page starts when another follows (empty: none).
// `group`: the group's name when the capcode is a named group's.
JsonDocument CapcodeHoldersJson(uint32_t capcode, size_t pagers, const std::vector<CapcodeHolder>& holders,
                                const std::string& next_after = {}, const std::string& group = {});

// The settings lines ("name: old -> new") that changed at each event, from
// the pager's image before it to what it left: what history shows below
// each event, in text and in JSON alike.
std::vector<std::vector<std::string>> HistoryChanges(const std::vector<HistoryEvent>& events);
// One event with the settings it changed.
Json HistoryEventJson(const HistoryEvent& event, const std::vector<std::string>& changes);
// `register history SERIAL`: an event a line.
JsonDocument PagerHistoryJson(const std::string& serial, const std::vector<HistoryEvent>& events);

// `register duplicates`: the individual capcodes held twice, then the
// serials seen on two chips ({"serial", "chips": [what shows it, ...]}).
JsonDocument DuplicatesJson(const std::vector<DuplicateCapcode>& duplicates,
                            const std::vector<DuplicateSerial>& serials = {});
// `register free FIRST-LAST`.
JsonDocument FreeCapcodesJson(const std::vector<uint32_t>& free);
// `register check`: the register, ok or not, and its problems.
JsonDocument RegisterCheckJson(const std::string& location, const std::vector<std::string>& problems);
// `register config`: the slots whose capcodes are individual.
JsonDocument RegisterConfigJson(const std::vector<int>& individual_slots);

}  // namespace t726
