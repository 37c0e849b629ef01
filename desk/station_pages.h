// The stations: when each was last active, pagers per hour today, and the
// day's failures; a station's latest events.
#pragma once

#include "desk/desk_call.h"

namespace t726 {

Answer StationsPage(DeskCall& call);
Answer StationPage(DeskCall& call);  // parts: the station's name

// The events a station's page lists.
inline constexpr size_t kStationEvents = 100;

}  // namespace t726
