// The desk's metrics in the text format monitoring systems scrape: the
// fleet's figures from the register (pagers by state, writes by station and
// how they ended, free capcodes of each range the desk was given, campaign
// progress), the time the register took to answer them, and the desk's own
// requests.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desk/desk_call.h"

namespace t726 {

// What the desk has answered since it started, by route and status.
class DeskStats {
 public:
  void count(const std::string& route, int status, double seconds);
  struct Route {
    std::map<int, int64_t> by_status;
    double seconds = 0;
    int64_t requests = 0;
  };
  std::map<std::string, Route> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
};

// The page at /metrics (the call's ranges and stats).
Answer MetricsAnswer(DeskCall& call);

}  // namespace t726
