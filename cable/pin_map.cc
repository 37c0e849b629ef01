#include "cable/pin_map.h"

#include <charconv>
#include <iterator>
#include <utility>

#include "cable/cable.h"

namespace t726 {

namespace {

bool ParsePin(std::string_view text, unsigned* pin) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *pin);
  return ec == std::errc() && ptr == end;
}

struct Named {
  const char* name;
  unsigned* pin;
};

}  // namespace

bool ParsePinMap(std::string_view text, unsigned pin_limit, PinMap* map, std::string* error) {
  PinMap result;
  const Named lines[] = {{"sk", &result.sk}, {"do", &result.data_out}, {"di", &result.di},
                         {"cs", &result.cs}, {"acc", &result.acc[0]}};
  bool given[std::size(lines)] = {};
  auto fail = [&](const std::string& why) {
    if (error) *error = "--pins: " + why;
    return false;
  };

  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (comma != std::string_view::npos && text.empty()) return fail("nothing after the last comma");
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos)
      return fail("\"" + std::string(item) + "\" is not LINE=PIN (sk, do, di, cs, acc)");
    const std::string_view name = item.substr(0, eq), value = item.substr(eq + 1);
    size_t i = 0;
    while (i < std::size(lines) && name != lines[i].name) ++i;
    if (i == std::size(lines))
      return fail("no line \"" + std::string(name) + "\" (sk, do, di, cs, acc)");
    if (given[i]) return fail(std::string(lines[i].name) + " is given twice");
    given[i] = true;
    if (lines[i].pin == &result.acc[0]) {
      const size_t plus = value.find('+');
      if (plus == std::string_view::npos || !ParsePin(value.substr(0, plus), &result.acc[0]) ||
          !ParsePin(value.substr(plus + 1), &result.acc[1]))
        return fail("acc needs two pins joined by + (acc=4+5), not \"" + std::string(value) + "\"");
    } else if (!ParsePin(value, lines[i].pin)) {
      return fail(std::string(lines[i].name) + " needs a pin number, not \"" + std::string(value) + "\"");
    }
  }

  for (size_t i = 0; i < std::size(lines); ++i)
    if (!given[i]) return fail(std::string("no pin for ") + lines[i].name + " (all of sk, do, di, cs, acc)");

  const std::pair<const char*, unsigned> pins[] = {{"sk", result.sk},         {"do", result.data_out},
                                                   {"di", result.di},         {"cs", result.cs},
                                                   {"acc", result.acc[0]},    {"acc", result.acc[1]}};
  for (size_t a = 0; a < std::size(pins); ++a) {
    if (pins[a].second >= pin_limit)
      return fail(std::string(pins[a].first) + "=" + std::to_string(pins[a].second) + " is beyond the last pin (" +
                  std::to_string(pin_limit - 1) + ")");
    for (size_t b = 0; b < a; ++b)
      if (pins[a].second == pins[b].second)
        return fail("pin " + std::to_string(pins[a].second) + " is named twice (" + pins[b].first + " and " +
                    pins[a].first + ")");
  }
  *map = result;
  return true;
}

std::string MappedPinText(const PinMap& map, CableLine line, const PinNaming& naming) {
  unsigned pin = 0;
  switch (line) {
    case CableLine::kClock: pin = map.sk; break;
    case CableLine::kChipSelect: pin = map.cs; break;
    case CableLine::kDataIn: pin = map.di; break;
    case CableLine::kDataOut: pin = map.data_out; break;
    case CableLine::kAccess:
      return std::string(naming.two) + std::to_string(map.acc[0]) + " and " + std::string(naming.second) +
             std::to_string(map.acc[1]);
  }
  return std::string(naming.one) + std::to_string(pin);
}

uint8_t PinLevels(uint8_t lines, const PinMap& pins) {
  uint8_t levels = 0;
  if (lines & line::kChipSelect) levels |= uint8_t(1u << pins.cs);
  if (lines & line::kDataIn) levels |= uint8_t(1u << pins.di);
  if (lines & line::kClock) levels |= uint8_t(1u << pins.sk);
  if (lines & line::kAccess4) levels |= uint8_t(1u << pins.acc[0]);
  if (lines & line::kAccess5) levels |= uint8_t(1u << pins.acc[1]);
  return levels;
}

}  // namespace t726
