// Every path the desk answers, one row each: the pages, their JSON twins
// under /api/, the downloads, the stylesheet and the metrics. The server
// routes by this table, /api/ lists its API rows, and a page links its twin.
#pragma once

#include <string>
#include <vector>

#include "desk/desk_call.h"

namespace t726 {

struct DeskRoute {
  const char* name;     // in the request log's metrics ("pager", "api_pager")
  const char* pattern;  // the path as a regular expression; its groups are the call's parts
  const char* shown;    // the path as /api/ lists it ("/api/pager/SERIAL"); null: not listed
  const char* what;     // what it answers, for /api/
  Answer (*answer)(DeskCall& call);
  bool has_twin;        // a page whose content /api + its path serves as JSON
};

const std::vector<DeskRoute>& DeskRoutes();

// The JSON twin of a page's path ("/" -> "/api/pagers", "/pager/1" -> "/api/pager/1").
std::string TwinPath(const std::string& path);

}  // namespace t726
