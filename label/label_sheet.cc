#include "label/label_sheet.h"

#include <algorithm>

#include "image/setting_changes.h"
#include "image/settings.h"
#include "register/fleet.h"
#include "register/queries.h"

namespace t726 {

RegisterOutcome GatherLabel(Register& reg, const std::string& serial, LabelSheet& out) {
  out = LabelSheet();
  PagerRecord pager;
  if (RegisterOutcome got = FindPager(reg, serial, pager); !got.ok()) return got;
  out.serial = pager.serial;
  out.holder = pager.holder;
  out.unit = pager.unit;
  out.service = ServiceStateText(pager.service);
  out.frequency_mhz = pager.frequency;

  std::vector<HistoryEvent> events;
  if (RegisterOutcome got = PagerHistory(reg, serial, events); !got.ok()) return got;
  for (const HistoryEvent& e : events)
    if (e.write_state == "verified") {
      out.verified_at = e.at;
      out.verified_station = e.station;
    }

  Image image;
  const bool has_image = ImageAt(reg, serial, 0, image).ok();
  if (has_image) {
    const Image view = ScreenView(image);
    // The sheet travels with the pager; its password stays on the bench.
    for (const Setting& s : Settings())
      out.settings.emplace_back(s.name, s.name == std::string("password") ? "****" : SettingText(s, view));
  }
  // The capcodes the register knows the pager holds, else its last image's.
  Capcodes capcodes{};
  const bool known = pager.has_capcodes || has_image;
  if (pager.has_capcodes) capcodes = pager.capcodes;
  else if (has_image) capcodes = ImageCapcodes(image);
  if (out.frequency_mhz.empty() && has_image) out.frequency_mhz = ImageFrequency(image);
  if (known) {
    // The form's four, in its order: the others are carried, never set.
    for (const Setting& s : Settings()) {
      if (s.kind != SettingKind::kCapcode || s.page != 1) continue;
      LabelCapcode c;
      c.slot = s.name[7] - '0';
      c.capcode = capcodes[size_t(c.slot - 1)];
      c.individual = std::find(reg.individual_slots.begin(), reg.individual_slots.end(), c.slot) !=
                     reg.individual_slots.end();
      // A group capcode by the name the register gives it.
      GroupRow group;
      if (RegisterOutcome named = FindGroup(reg, c.capcode, group); named.ok()) c.group = group.name;
      else if (named.result != RegisterResult::kUnknownGroup) return named;
      out.capcodes.push_back(c);
    }
  }
  return {};
}

std::string LabelQrText(const LabelSheet& sheet) {
  std::string text = "serial_number=" + sheet.serial;
  for (const LabelCapcode& c : sheet.capcodes)
    text += " capcode" + std::to_string(c.slot) + "=" + std::to_string(c.capcode);
  return text;
}

}  // namespace t726
