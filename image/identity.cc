#include "image/identity.h"

#include "image/settings.h"
#include "image/settings_table.h"
#include "image/settings_rows.h"

namespace t726 {
namespace {

// Calls `each(byte, mask)` for every identity byte and the bits it holds.
template <typename F>
void ForEachIdentityBit(F each) {
  for (const Setting& s : Settings()) {
    if (!s.identity) continue;
    const Footprint f = SettingFootprint(s);
    for (int i = 0; i < f.count; ++i) each(f.byte[i], int16_t(f.mask[i] & 0xFF));
  }
}

}  // namespace

bool IdentityErased(const Image& image) {
  bool erased = true;
  ForEachIdentityBit([&](int byte, int16_t mask) { erased = erased && (image.data[byte] & mask) == mask; });
  return erased;
}

bool SameIdentity(const Image& a, const Image& b) {
  bool same = true;
  ForEachIdentityBit([&](int byte, int16_t mask) { same = same && (a.data[byte] & mask) == (b.data[byte] & mask); });
  return same;
}

void TakeIdentity(const Image& from, Image& into) {
  ForEachIdentityBit([&](int byte, int16_t mask) {
    into.data[byte] = int16_t((into.data[byte] & ~mask & 0xFF) | (from.data[byte] & mask));
  });
}

std::string ReceiveBandsText() {
  auto mhz = [](uint32_t v) { return std::to_string(v / 10000); };
  std::string out;
  for (const ReceiveBand& b : kReceiveBands) out += (out.empty() ? "" : ", ") + mhz(b.low) + "-" + mhz(b.high);
  return out + " MHz";
}

bool IsPagerSerial(const std::string& text) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

namespace {

// "NNN.NNNN" as 100 Hz units; false when it is not seven decimal digits.
bool FrequencyUnits(const std::string& text, uint32_t& units) {
  if (text.size() != 8 || text[3] != '.') return false;
  units = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 3) continue;
    if (text[i] < '0' || text[i] > '9') return false;
    units = units * 10 + uint32_t(text[i] - '0');
  }
  return true;
}

bool InABand(uint32_t units) {
  for (const ReceiveBand& b : kReceiveBands)
    if (units >= b.low && units <= b.high) return true;
  return false;
}

void StoreDigits(const Setting& s, const std::string& text, Image& image) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  for (int k = 0; k < s.digits && k < int(digits.size()); ++k) {
    const DigitPlace at = DigitAt(s, k);
    int16_t& b = image.data[at.byte];
    b = int16_t((b & ~(0x0F << at.shift) & 0xFF) | ((digits[size_t(k)] - '0') << at.shift));
  }
}

}  // namespace

std::string FrequencyProblem(const std::string& text) {
  uint32_t units = 0;
  if (!FrequencyUnits(text, units)) return "is not a frequency NNN.NNNN in MHz";
  if (!InABand(units)) return "is in no band a pager receives (" + ReceiveBandsText() + ")";
  return {};
}

std::vector<std::string> IdentityDamage(const Image& image) {
  std::vector<std::string> damage;
  if (IdentityErased(image)) return damage;
  const std::string serial = SerialNumber(image);
  if (!IsPagerSerial(serial))
    damage.push_back("serial number (bytes 104-107) reads " + serial + ", not eight decimal digits");
  const std::string frequency = SettingText(SettingNamed("frequency_mhz"), image);
  if (std::string why = FrequencyProblem(frequency); !why.empty())
    damage.push_back("receive frequency (bytes 112-115) reads " + frequency + " MHz, which " + why);
  // The receiver's limits and the password are decimal digits on every pager.
  for (NamedSetting limit : {NamedSetting("frequency_upper_mhz"), NamedSetting("frequency_lower_mhz")}) {
    uint32_t units = 0;
    const std::string text = SettingText(limit.row, image);
    if (!FrequencyUnits(text, units))
      damage.push_back(std::string(limit.row.name) + " (bytes " + std::to_string(limit.row.byte - 3) + "-" +
                       std::to_string(limit.row.byte) + ") reads " + text + ", not a frequency");
  }
  const std::string password = SettingText(SettingNamed("password"), image);
  if (password.find_first_not_of("0123456789") != std::string::npos)
    damage.push_back("password (bytes 98-99) reads " + password + ", not four decimal digits");
  return damage;
}

void StoreSerialNumber(const std::string& serial, Image& image) {
  StoreDigits(SettingNamed("serial_number"), serial, image);
}

void StoreFrequency(const std::string& frequency, Image& image) {
  StoreDigits(SettingNamed("frequency_mhz"), frequency, image);
}

std::string SerialNumber(const Image& image) { return SettingText(SettingNamed("serial_number"), image); }

}  // namespace t726
