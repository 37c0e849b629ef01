#include "commands/given_identity.h"

#include <cctype>

#include "image/identity.h"
#include "register/number_range.h"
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
    uint32_t serial = 0;
    if (std::string why = ParseBoundedNumber(value, kSerialBounds, serial); !why.empty())
      return bad(why + " (or next:FIRST-LAST)");
    given.serial = BoundedNumberText(serial, kSerialBounds);
    return GivenSetting::kGiven;
  }
  NumberRange range;
  if (std::string why = ParseRange(value.substr(kNext.size()), kSerialBounds, range); !why.empty())
    return bad("next: " + why);
  given.serial_range = range;
  return GivenSetting::kGiven;
}

}  // namespace t726
