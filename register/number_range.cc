#include "register/number_range.h"

#include "platform/quoted_input.h"

namespace t726 {
namespace {

// Decimal digits only, no sign, no space: what a technician types.
bool Digits(std::string_view text, int max_digits) {
  if (text.empty() || int(text.size()) > max_digits) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int DigitsOf(uint32_t n) { return int(std::to_string(n).size()); }

// Within the bounds, or why not; `text` already holds only digits.
bool Within(std::string_view text, const NumberBounds& bounds, uint32_t& out) {
  if (bounds.digits && int(text.size()) != bounds.digits) return false;
  const uint64_t n = std::stoull(std::string(text));
  if (n < bounds.min || n > bounds.max) return false;
  out = uint32_t(n);
  return true;
}

// " from 8 to 2097151"
std::string Limits(const NumberBounds& bounds) {
  return " from " + BoundedNumberText(bounds.min, bounds) + " to " + BoundedNumberText(bounds.max, bounds);
}

}  // namespace

std::string BoundedNumberText(uint32_t n, const NumberBounds& bounds) {
  std::string text = std::to_string(n);
  if (bounds.digits > int(text.size())) text.insert(0, size_t(bounds.digits) - text.size(), '0');
  return text;
}

std::string ParseBoundedNumber(std::string_view text, const NumberBounds& bounds, uint32_t& out) {
  const int max_digits = bounds.digits ? bounds.digits : DigitsOf(bounds.max);
  if (Digits(text, max_digits) && Within(text, bounds, out)) return {};
  return "needs " + std::string(bounds.one) + Limits(bounds) + ", not " + QuoteInput(text);
}

std::string ParseRange(std::string_view text, const NumberBounds& bounds, NumberRange& out, bool step_allowed) {
  const std::string form = step_allowed ? "FIRST-LAST or FIRST-LAST/STEP" : "FIRST-LAST";
  const std::string wanted = "needs " + form + ", " + bounds.two + Limits(bounds) + " such as " + bounds.example;
  const std::string given = ", not " + QuoteInput(text);
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return wanted + given;
  const size_t slash = text.find('/', dash);
  const std::string_view first = text.substr(0, dash);
  const std::string_view last = text.substr(dash + 1, slash == std::string_view::npos ? slash : slash - dash - 1);
  const int max_digits = bounds.digits ? bounds.digits : DigitsOf(bounds.max);
  NumberRange range;
  if (!Digits(first, max_digits) || !Digits(last, max_digits)) return wanted + given;
  if (!Within(first, bounds, range.first) || !Within(last, bounds, range.last)) return wanted + given;
  if (range.first > range.last) return "needs FIRST no greater than LAST" + given;
  if (slash != std::string_view::npos) {
    if (!step_allowed) return wanted + given;
    const std::string_view step = text.substr(slash + 1);
    if (!Digits(step, DigitsOf(bounds.max)) || std::stoull(std::string(step)) < 1 ||
        std::stoull(std::string(step)) > bounds.max)
      return "needs a STEP from 1 to " + std::to_string(bounds.max) + " after the /" + given;
    range.step = uint32_t(std::stoul(std::string(step)));
  }
  out = range;
  return {};
}

std::string RangeText(const NumberRange& range, const NumberBounds& bounds) {
  std::string text = BoundedNumberText(range.first, bounds) + "-" + BoundedNumberText(range.last, bounds);
  if (range.step != 1) text += "/" + std::to_string(range.step);
  return text;
}

}  // namespace t726
