#include "desk/pager_page.h"

#include <algorithm>
#include <optional>

#include "commands/backup.h"
#include "desk/campaign_pages.h"
#include "desk/html.h"
#include "desk/page_frame.h"
#include "image/country.h"
#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings.h"
#include "image/settings_table.h"
#include "commands/register_json.h"
#include "register/campaigns.h"
#include "register/fleet.h"
#include "register/queries.h"

namespace t726 {
namespace {

// A download's name from the register's own data: only letters, digits
// and dashes of the serial are kept.
std::string DownloadName(const std::string& serial, std::time_t at, const std::string& which, bool dump) {
  std::string name;
  for (char c : serial)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-') name += c;
  if (name.empty()) name = "pager";
  if (at) {
    std::tm tm{};
    localtime_r(&at, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &tm);
    name += stamp;
  }
  if (!which.empty()) name += "-" + which;
  return name + (dump ? ".bin" : ".c");
}

void DownloadLinks(Html& h, const std::string& serial, const std::string& event, const char* which) {
  Url bin = Url("/pager/").segment(serial).literal("/");
  Url text = Url("/pager/").segment(serial).literal("/");
  if (event.empty()) {
    bin.literal("image.bin");
    text.literal("image.c");
  } else {
    bin.literal("event/").segment(event).literal("/").segment(which).literal(".bin");
    text.literal("event/").segment(event).literal("/").segment(which).literal(".c");
  }
  h.link(bin, ".bin") << " ";
  h.link(text, ".c");
}

}  // namespace

std::string ImageFileContent(const Image& image, bool dump) {
  ImageSource source;
  source.image = image;
  source.form = dump ? FileForm::kDump : FileForm::kText;
  // An image text file of any name but the working and read-back files'
  // holds screen form, as the shell's export writes it.
  if (!dump) PagerToScreen(source.image);
  return FormatImageSource(source);
}

Answer PagerPage(DeskCall& call) {
  const std::string& serial = call.parts.at(0);
  PagerRecord p;
  if (RegisterOutcome got = FindPager(call.reg, serial, p); !got.ok()) return RegisterTroublePage(call, got);
  std::vector<HistoryEvent> events;
  if (RegisterOutcome got = PagerHistory(call.reg, serial, events);
      !got.ok() && got.result != RegisterResult::kUnknownPager)
    return RegisterTroublePage(call, got);
  Image image;
  HistoryEvent from;
  RegisterOutcome last = ImageAt(call.reg, serial, 0, image, &from);
  if (!last.ok() && last.result != RegisterResult::kUnknownPager) return RegisterTroublePage(call, last);
  std::vector<PagerCampaign> campaigns;
  if (RegisterOutcome got = CampaignsOfPager(call.reg, serial, campaigns); !got.ok())
    return RegisterTroublePage(call, got);

  Html h;
  h << "<dl class=\"facts\"><dt>State</dt><dd>";
  h.text(PagerStateText(p.state));
  if (p.state_at) {
    h << ", ";
    TimeCell(h, p.state_at);
    h << " at ";
    StationLink(h, p.state_station);
  }
  h << "</dd><dt>Holder</dt><dd>";
  if (p.holder.empty()) {
    h << "<span class=\"muted\">none</span>";
  } else {
    h.text(p.holder);
    if (!p.unit.empty()) h.text(", " + p.unit);
  }
  h << "</dd><dt>In the fleet</dt><dd>";
  if (p.service == ServiceState::kNone) {
    h << "<span class=\"muted\">never written here</span>";
  } else {
    h.text(ServiceStateText(p.service));
    if (p.service_at) {
      h << ", ";
      TimeCell(h, p.service_at);
      h << " at ";
      StationLink(h, p.service_station);
    }
    if (!p.service_note.empty()) h << ": " << Html().text(p.service_note);
  }
  h << "</dd><dt>Frequency</dt><dd>";
  h.text(p.frequency.empty() ? "?" : p.frequency + " MHz") << "</dd><dt>First seen</dt><dd>";
  TimeCell(h, p.first_seen);
  h << "</dd><dt>Last seen</dt><dd>";
  TimeCell(h, p.last_seen);
  h << " at ";
  StationLink(h, p.station);
  h << "</dd>";
  if (!campaigns.empty()) {
    h << "<dt>Campaigns</dt><dd><ul class=\"changes\">";
    for (const PagerCampaign& c : campaigns) {
      h << "<li>";
      CampaignLink(h, c.name);
      h.text(std::string(": ") + (c.counts ? c.status : "apart") + (c.closed ? " (closed)" : "")) << "</li>";
    }
    h << "</ul></dd>";
  }
  h << "</dl>\n<h2>Capcodes</h2>\n";
  if (!p.has_capcodes) {
    h << "<p class=\"muted\">The register knows no capcodes of this pager.</p>\n";
  } else {
    h << "<table class=\"narrow\"><thead><tr><th>Slot</th><th>Capcode</th><th>Kind</th><th>Group</th></tr></thead>"
         "<tbody>\n";
    for (int k = 0; k < kCapcodeSlots; ++k) {
      const bool individual = std::find(call.reg.individual_slots.begin(), call.reg.individual_slots.end(),
                                        k + 1) != call.reg.individual_slots.end();
      h << "<tr><td>";
      h.text("capcode" + std::to_string(k + 1)) << "</td><td>";
      CapcodeLink(h, p.capcodes[size_t(k)]);
      h << "</td><td>";
      h.text(individual ? "individual" : "group") << "</td><td>";
      GroupRow group;
      if (!individual && FindGroup(call.reg, p.capcodes[size_t(k)], group).ok())
        h.link(Url("/capcode/").segment(std::to_string(group.capcode)), group.name);
      h << "</td></tr>\n";
    }
    h << "</tbody></table>\n";
  }
  for (const LostCapcode& l : p.lost) {
    h << "<p>Lost ";
    h.text("capcode" + std::to_string(l.slot) + " ");
    CapcodeLink(h, l.capcode);
    h << " to pager ";
    PagerLink(h, l.taken_by);
    h << ", ";
    TimeCell(h, l.at);
    h << ".</p>\n";
  }

  h << "<h2>Settings of its last image</h2>\n";
  if (!last.ok()) {
    h << "<p class=\"muted\">The register holds no image of this pager that was verified or read.</p>\n";
  } else {
    h << "<p>As ";
    h.text(from.command) << " left it, ";
    TimeCell(h, from.at);
    h << " at ";
    StationLink(h, from.station);
    h << ". Download: ";
    DownloadLinks(h, serial, "", "");
    h << "</p>\n<dl class=\"settings\">\n";
    const Image view = ScreenView(image);
    for (const Setting& setting : Settings()) {
      h << "<div><dt>";
      h.text(setting.name) << "</dt><dd>";
      h.text(SettingText(setting, view)) << "</dd></div>\n";
    }
    h << "</dl>\n";
  }

  h << "<h2>History</h2>\n<p class=\"muted\">";
  h.link(Url("/api/pager/").segment(serial).literal("/history"), "The history as JSON");
  h << ", as <code>t726prog register history</code> gives it.</p>\n";
  if (events.empty()) {
    h << "<p class=\"muted\">No event names this pager.</p>\n";
  } else {
    h << "<div class=\"scroll\"><table><thead><tr><th>Time</th><th>Station</th><th>Command</th><th>Result</th>"
         "<th class=\"wide\">Serial</th><th>Settings changed</th><th>Images</th></tr></thead><tbody>\n";
    // The settings each event changed, as the shell's history prints them.
    const std::vector<std::vector<std::string>> changes = HistoryChanges(events);
    for (size_t k = 0; k < events.size(); ++k) {
      const HistoryEvent& e = events[k];
      const std::vector<std::string>& changed = changes[k];
      const std::string id = std::to_string(e.id);
      h << "<tr><td>";
      TimeCell(h, e.at);
      h << "</td><td>";
      StationLink(h, e.station);
      h << "</td><td>";
      h.text(e.command) << "</td><td";
      if (e.exit_status != 0 || e.never_ended()) h << " class=\"bad\"";
      h << ">";
      h.text(e.result);
      if (!e.write_state.empty() && e.write_state != e.result) h.text(" [" + e.write_state + "]");
      h << "</td><td class=\"wide\">";
      if (e.serial_before == e.serial_after) {
        h.text(e.serial_after);
      } else {
        PagerLink(h, e.serial_before);
        h << " &rarr; ";
        PagerLink(h, e.serial_after);
      }
      h << "</td><td>";
      if (!changed.empty()) {
        h << "<ul class=\"changes\">";
        for (const std::string& c : changed) h << "<li>" << Html().text(c) << "</li>";
        h << "</ul>";
      }
      h << "</td><td>";
      if (e.before) {
        h << "before ";
        DownloadLinks(h, serial, id, "before");
      }
      if (e.image) {
        if (e.before) h << "<br>";
        h << "after ";
        DownloadLinks(h, serial, id, "after");
      }
      h << "</td></tr>\n";
    }
    h << "</tbody></table></div>\n";
  }
  return PageAnswer(call, "Pager " + serial, h);
}

Answer PagerImageDownload(DeskCall& call) {
  const std::string& serial = call.parts.at(0);
  const bool dump = call.parts.back() == "bin";
  Image image;
  std::time_t at = 0;
  std::string which, named;  // named: the serial as the register keeps it
  if (call.parts.size() == 3) {  // serial, "image", form
    HistoryEvent from;
    if (RegisterOutcome got = ImageAt(call.reg, serial, 0, image, &from); !got.ok())
      return RegisterTroublePage(call, got);
    at = from.at;
    named = from.serial_after;
  } else {  // serial, event id, before|after, form
    std::vector<HistoryEvent> events;
    if (RegisterOutcome got = PagerHistory(call.reg, serial, events); !got.ok()) return RegisterTroublePage(call, got);
    const std::string& id = call.parts[1];
    which = call.parts[2];
    auto it = std::find_if(events.begin(), events.end(),
                           [&id](const HistoryEvent& e) { return std::to_string(e.id) == id; });
    const std::optional<Image>* chosen = nullptr;
    if (it != events.end()) chosen = which == "before" ? &it->before : &it->image;
    if (chosen == nullptr || !*chosen) return NotFoundPage(call, "Pager " + serial + " has no such image.");
    image = **chosen;
    at = it->at;
    named = which == "before" ? it->serial_before : it->serial_after;
  }
  Answer a;
  a.type = dump ? "application/octet-stream" : "text/plain; charset=utf-8";
  a.body = ImageFileContent(image, dump);
  a.download_name = DownloadName(named, at, which, dump);
  return a;
}

}  // namespace t726
