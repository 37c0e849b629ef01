#include "commands/given_identity.h"

#include <cctype>

#include "image/identity.h"
#include "platform/quoted_input.h"

namespace t726 {

GivenSetting ParseGivenIdentity(std::string_view text, GivenIdentity& given, std::string* error) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return GivenSetting::kNotGiven;
  std::string name(text.substr(0, eq));
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  const std::string value(text.substr(eq + 1));
  auto bad = [&](const std::string& why) {
    *error = name + ": " + why;
    return GivenSetting::kBad;
  };
  if (name == "frequency_mhz") {
    if (!given.frequency.empty()) return bad("is given twice");
    if (std::string why = FrequencyProblem(value); !why.empty()) return bad(QuoteInput(value) + " " + why);
    given.frequency = value;
    return GivenSetting::kGiven;
  }
  if (name != "serial_number") return GivenSetting::kNotGiven;
  if (!given.serial.empty() || given.serial_range) return bad("is given twice");
  constexpr std::string_view kNext = "next:";
  if (value.rfind(kNext, 0) != 0) {
    if (!IsPagerSerial(value)) return bad("needs eight decimal digits or next:FIRST-LAST, not " + QuoteInput(value));
    given.serial = value;
    return GivenSetting::kGiven;
  }
  const std::string span = value.substr(kNext.size());
  const size_t dash = span.find('-');
  const std::string first = span.substr(0, dash), last = dash == std::string::npos ? "" : span.substr(dash + 1);
  if (dash == std::string::npos || !IsPagerSerial(first) || !IsPagerSerial(last))
    return bad("next: needs FIRST-LAST, two serials of eight digits such as 10000000-10000999, not " +
               QuoteInput(span));
  SerialRange range{uint32_t(std::stoul(first)), uint32_t(std::stoul(last))};
  if (range.first > range.last) return bad("next: needs FIRST no greater than LAST, not " + QuoteInput(span));
  given.serial_range = range;
  return GivenSetting::kGiven;
}

}  // namespace t726
