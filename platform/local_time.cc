#include "platform/local_time.h"

namespace t726 {

std::string LocalTime(std::time_t when, const char* format) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[64];
  // The formats are the program's own constants, never input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const size_t size = std::strftime(text, sizeof text, format, &tm);
#pragma GCC diagnostic pop
  return std::string(text, size);
}

}  // namespace t726
