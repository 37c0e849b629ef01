// A moment as people read it, in the machine's local time: one formatting
// for every message, listing, file name and log row.
#pragma once

#include <ctime>
#include <string>

namespace t726 {

// "2027-01-01 10:00:00"
inline constexpr char kLocalTimeFormat[] = "%Y-%m-%d %H:%M:%S";

// `when` in local time, by strftime's `format`.
std::string LocalTime(std::time_t when, const char* format = kLocalTimeFormat);

}  // namespace t726
