// One request as a page or an API answer sees it, and what it answers: the
// register to ask, the parts of the path and the query's values, and the
// status, type and body that go back. A page never sees the HTTP library.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "register/number_range.h"
#include "register/register.h"

namespace t726 {

struct Answer {
  int status = 200;
  std::string type = "text/html; charset=utf-8";
  std::string body;
  // Not empty: the answer is a download of this name (built from the
  // register's data, never from the request).
  std::string download_name;
};

class DeskStats;  // desk/desk_metrics.h

struct DeskCall {
  explicit DeskCall(Register& r) : reg(r) {}
  Register& reg;
  std::vector<std::string> parts;             // the path's captured parts, decoded
  std::map<std::string, std::string> params;  // the query's values, the first of each name
  std::time_t now = 0;
  // The same content as JSON ("/api/..." with the request's query), or
  // empty: the page links it.
  std::string twin;
  const std::vector<NumberRange>* ranges = nullptr;  // whose free capcodes the metrics count
  const DeskStats* stats = nullptr;
  // Set by a page that found the register gone (file removed, server
  // restarted): the server opens it again for the next request.
  bool register_lost = false;

  std::string param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
};

}  // namespace t726
