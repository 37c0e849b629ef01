#include "shell/register_subcommand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <cerrno>
#include <ctime>
#include <map>

#include <unistd.h>

#include "commands/backup.h"
#include "commands/outcome.h"
#include "commands/register_pages.h"
#include "commands/register_json.h"
#include "image/country.h"
#include "image/image_source.h"
#include "platform/local_time.h"
#include "platform/quoted_input.h"
#include "register/fleet.h"
#include "register/pager_serials.h"
#include "register/queries.h"
#include "commands/exit_status.h"
#include "shell/campaign_verbs.h"
#include "shell/fleet_verbs.h"
#include "shell/programming_log.h"
#include "shell/serve_command.h"
#include "shell/subcommands.h"

namespace t726 {

RegisterOptions RegisterOptionsFor(const ProgramOptions& options, bool create) {
  RegisterOptions r;
  r.location = options.register_at;
  r.dir = options.dir.empty() ? "." : options.dir;
  r.disabled = options.no_register;
  r.create = create;
  r.station = options.station;
  return r;
}

namespace {

// A verb: its operands and whether it changes the register.
struct Verb {
  const char* name;
  size_t min_operands, max_operands;
  bool changes;  // import, config: the register is made when missing
};
constexpr Verb kVerbs[] = {
    {"list", 0, 0, false},    {"who", 1, 1, false},    {"history", 1, 1, false},
    {"export", 2, 2, false},  {"duplicates", 0, 0, false}, {"import", 0, 0, true},
    {"check", 0, 0, false},   {"free", 1, 1, false},   {"config", 0, 1, true},
    {"holder", 1, 2, true},   {"holders", 0, 0, false}, {"group", 2, 2, true},
    {"groups", 0, 0, false},  {"state", 2, 2, true},   {"release", 1, 1, true},
    {"quarantined", 0, 0, false},
    {"serve", 0, 0, false},   // the desk: shell/serve_command.h runs it, for as long as it serves
    {"plan", 2, 2, true},
    {"campaign", 1, 2, false},  // new and close change it: CampaignVerbChanges
    {"campaigns", 0, 0, false},
};

std::string VerbList() {
  std::string out;
  for (const Verb& v : kVerbs) out += std::string(out.empty() ? "" : ", ") + v.name;
  return out;
}

// --at: "YYYY-MM-DD[ HH:MM[:SS]]" (or with a T) in local time, or as the
// log writes it with its offset.
bool ParseTime(const std::string& text, std::time_t& out) {
  for (const char* format : {"%Y-%m-%dT%H:%M:%S%z", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M",
                             "%Y-%m-%dT%H:%M", "%Y-%m-%d"}) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), format, &tm);
    if (end == nullptr || *end != '\0') continue;
    if (std::string(format).find("%z") != std::string::npos) {
      out = timegm(&tm) - tm.tm_gmtoff;
    } else {
      if (std::string(format) == "%Y-%m-%d") tm.tm_hour = 23, tm.tm_min = 59, tm.tm_sec = 59;  // the whole day
      tm.tm_isdst = -1;
      out = std::mktime(&tm);
    }
    return true;
  }
  return false;
}

std::string Capcodes6(const PagerRecord& p) {
  if (!p.has_capcodes) return "-";
  std::string out;
  for (uint32_t c : p.capcodes) out += (out.empty() ? "" : ",") + std::to_string(c);
  return out;
}

// A field of a text listing, padded to `width`; a longer one widens its row
// and is never cut, so no row loses its end and runs into the next.
std::string Column(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string When(std::time_t when) { return when ? LocalTime(when) : std::string("never"); }

// A listing goes out in pieces of about this size.
constexpr size_t kOutputPiece = 64 * 1024;
// who lists this many pagers of a group capcode unless --limit says.

struct Run {
  const ProgramOptions& o;
  Files& files;
  std::string& out;
  std::string& err;
  const std::function<bool(const std::string&)>& sink;
  Register reg;
  bool output_lost = false;

  // Hands what is gathered to the sink once there is a piece of it; false
  // once standard output cannot take it (a closed pipe), to stop reading.
  bool flush(bool all = false) {
    if (!sink || output_lost || (!all && out.size() < kOutputPiece)) return !output_lost;
    output_lost = !sink(out);
    out.clear();
    return !output_lost;
  }

  int fail(const std::string& text, int status = kExitCouldNot) {
    err += "t726prog: register: " + text + "\n";
    return status;
  }
  int failed(const RegisterOutcome& outcome) {
    return fail(RegisterOutcomeText(outcome),
                outcome.result == RegisterResult::kUnknownPager ? kExitDiffers : kExitCouldNot);
  }
};

std::string PagerLine(const PagerSummary& s) {
  const PagerRecord& p = s.pager;
  return Column(ShownName(p.serial), 8) + "  " + Column(PagerStateText(p.state), 13) + "  capcodes " + Capcodes6(p) +
         "  " + (p.frequency.empty() ? "?" : ShownName(p.frequency)) + " MHz  last " + ShownName(s.last_command) +
         " " + ShownName(s.last_result) + ", " + When(s.last_at) + " at " + ShownName(p.station) +
         (p.service == ServiceState::kNone ? "" : "  " + std::string(ServiceStateText(p.service))) +
         HolderWords(p.holder, p.unit) + "\n";
}

// The pagers as they are read, a piece at a time; with --limit one more is
// asked for, to tell whether another page follows.
int List(Run& r) {
  Page page;
  page.after = r.o.after;
  if (r.o.limit > 0) page.limit = size_t(r.o.limit) + 1;
  size_t shown = 0;
  std::string last, more;
  // --holder: a part of the holder's name, in any case; --unit: the unit.
  auto lower = [](std::string t) {
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string holder = lower(r.o.holder);
  auto wanted = [&](const PagerRecord& p) {
    return (r.o.holder.empty() || (!p.holder.empty() && lower(p.holder).find(holder) != std::string::npos)) &&
           (r.o.unit.empty() || p.unit == r.o.unit);
  };
  JsonListWriter json;
  RegisterOutcome got = EachPager(r.reg, page, [&](const PagerSummary& s) {
    if (!wanted(s.pager)) return true;
    if (r.o.limit > 0 && shown == size_t(r.o.limit)) {
      more = last;
      return false;
    }
    r.out += r.o.json ? json.item(PagerSummaryJson(s)) : PagerLine(s);
    last = s.pager.serial;
    ++shown;
    return r.flush();
  });
  if (!got.ok()) return r.failed(got);
  if (r.o.json) r.out += json.end();
  if (!more.empty() && !r.o.json && !r.o.quiet)
    r.err += "t726prog: register: list: more pagers follow; the next page: --after " + ShownName(more) + "\n";
  return kExitOk;
}

int Who(Run& r) {
  uint32_t capcode = 0;
  if (std::string why = ParseBoundedNumber(r.o.operands[1], kCapcodeBounds, capcode); !why.empty())
    return r.fail("who " + why, kExitUsage);
  WhoAnswer who;
  if (RegisterOutcome got = WhoPage(r.reg, capcode, r.o.after, r.o.limit > 0 ? size_t(r.o.limit) : 0, who);
      !got.ok())
    return r.failed(got);
  const std::vector<CapcodeHolder>& holders = who.holders;
  const size_t pagers = who.pagers;
  const std::string& more = who.more;
  const bool named = !who.group.empty();
  if (r.o.json) {
    r.out += CapcodeHoldersJson(capcode, pagers, holders, more, who.group).text();
    return holders.empty() && pagers == 0 ? kExitDiffers : kExitOk;
  }
  const std::string c = std::to_string(capcode);
  if (named) r.out += c + ": group " + QuotedText(who.group) + "\n";
  if (holders.empty() && pagers == 0) r.out += c + ": no pager holds it\n";
  if (pagers > 1) r.out += c + ": held by " + std::to_string(pagers) + " pagers\n";
  for (const CapcodeHolder& h : holders) {
    switch (h.how) {
      case CapcodeHolder::kHolds:
        r.out += c + ": pager " + ShownName(h.serial) + " holds it in " + SlotName(h.slot) + " (" +
                 PagerStateText(h.state) + ", last seen " + When(h.at) + " at " + ShownName(h.station) + ")" +
                 HolderWords(h.holder, h.unit) + "\n";
        break;
      case CapcodeHolder::kReserved:
        r.out += c + ": reserved for pager " + ShownName(h.serial) + "'s " + SlotName(h.slot) + " (" +
                 PagerStateText(h.state) + ", since " + When(h.at) + " at " + ShownName(h.station) + ")\n";
        break;
      case CapcodeHolder::kLost:
        r.out += c + ": pager " + ShownName(h.serial) + " lost it from " + SlotName(h.slot) + " to pager " +
                 ShownName(h.taken_by) + " (" + When(h.at) + ")\n";
        break;
    }
  }
  if (!more.empty())
    r.out += c + ": more pagers hold it; the next page: --after " + ShownName(more) + "\n";
  return holders.empty() && pagers == 0 ? kExitDiffers : kExitOk;
}

std::string EventLine(const HistoryEvent& e) {
  std::string serials = e.serial_before == e.serial_after
                            ? "pager " + ShownName(e.serial_after)
                            : "pager " + ShownName(e.serial_before) + " -> " + ShownName(e.serial_after);
  // A write killed on its way never told its end, nor an exit status: the
  // event holds only that it began (and, once another write of the pager
  // began, that it was cut off).
  if (e.never_ended())
    return When(e.at) + "  " + ShownName(e.station) + "  " + ShownName(e.command) + ": cut off" +
           (e.write_state == "running" ? ", or still being written" : "") + " (it never told its end)  " + serials;
  // The register's own changes ran no command: no exit status to show.
  const std::string exit = e.register_change() ? "" : " (exit " + std::to_string(e.exit_status) + ")";
  return When(e.at) + "  " + ShownName(e.station) + "  " + ShownName(e.command) + ": " + ShownName(e.result) + exit +
         "  " + serials;
}

int History(Run& r) {
  const std::string& serial = r.o.operands[1];
  std::vector<HistoryEvent> events;
  if (RegisterOutcome got = PagerHistory(r.reg, serial, events); !got.ok()) return r.failed(got);
  if (r.o.json) {
    r.out += PagerHistoryJson(serial, events).text();
    return kExitOk;
  }
  const std::vector<std::vector<std::string>> changes = HistoryChanges(events);
  if (PagerRecord p; FindPager(r.reg, serial, p).ok() &&
      (!p.holder.empty() || (p.service != ServiceState::kNone && p.service != ServiceState::kInService)))
    r.out += "pager " + ShownName(serial) + "  " + (p.service == ServiceState::kNone ? "-" : ServiceStateText(p.service)) +
             HolderWords(p.holder, p.unit) + "\n";
  for (size_t i = 0; i < events.size(); ++i) {
    const HistoryEvent& e = events[i];
    const bool tagged = !e.write_state.empty() && e.write_state != e.result && !e.never_ended();
    r.out += EventLine(e) + (tagged ? "  [" + ShownName(e.write_state) + "]" : "") + "\n";
    for (const std::string& line : changes[i]) r.out += "    " + ShownName(line) + "\n";
  }
  return kExitOk;
}

int Export(Run& r) {
  const std::string& serial = r.o.operands[1];
  const std::string& file = r.o.operands[2];
  std::time_t at = 0;
  if (!r.o.at.empty() && !ParseTime(r.o.at, at))
    return r.fail("--at needs a time such as \"2027-01-01 10:00\" or 2027-01-01, not " + QuoteInput(r.o.at),
                  kExitUsage);
  Image image;
  HistoryEvent from;
  if (RegisterOutcome got = ImageAt(r.reg, serial, at, image, &from); !got.ok()) return r.failed(got);
  ImageSource source;
  source.image = image;
  source.form = FileFormOfName(file);
  if (source.form != FileForm::kDump && TextFormOfName(file) == TextForm::kScreen) PagerToScreen(source.image);
  FileResult saved = r.files.write(file, FormatImageSource(source));
  if (!saved.ok) return r.fail(CannotWriteText(r.o.operands[2], saved.error));
  if (!r.o.quiet)
    r.out += ShownName(file) + ": pager " + ShownName(serial) + " as " + ShownName(from.command) + " left it " +
             When(from.at) + " at " + ShownName(from.station) + "\n";
  return kExitOk;
}

int Duplicates(Run& r) {
  std::vector<DuplicateCapcode> dups;
  if (RegisterOutcome got = DuplicateCapcodes(r.reg, dups); !got.ok()) return r.failed(got);
  // Serials on two chips come after the capcodes: two pagers the register
  // cannot tell apart.
  std::vector<DuplicateSerial> serials;
  if (RegisterOutcome got = DuplicateSerials(r.reg, serials); !got.ok()) return r.failed(got);
  if (r.o.json) {
    r.out += DuplicatesJson(dups, serials).text();
  } else {
    for (const DuplicateCapcode& d : dups) {
      std::string line = std::to_string(d.capcode) + ":";
      for (size_t k = 0; k < d.holders.size(); ++k)
        line += std::string(k ? "," : "") + " pager " + ShownName(d.holders[k].first) + " (" +
                SlotName(d.holders[k].second) + ")";
      r.out += line + "\n";
    }
    for (const DuplicateSerial& d : serials) {
      r.out += "serial " + ShownName(d.serial) + ": on more than one chip\n";
      for (const std::string& e : d.evidence) r.out += "    " + ShownName(e) + "\n";
    }
  }
  return dups.empty() && serials.empty() ? kExitOk : kExitDiffers;
}

int Free(Run& r) {
  NumberRange range;
  if (std::string why = ParseRange(r.o.operands[1], kCapcodeBounds, range); !why.empty())
    return r.fail("free " + why, kExitUsage);
  const size_t count = r.o.count > 0 ? size_t(r.o.count) : 10;
  std::vector<uint32_t> free;
  if (RegisterOutcome got = ListFree(r.reg, range, count, free); !got.ok()) return r.failed(got);
  if (r.o.json) {
    r.out += FreeCapcodesJson(free).text();
  } else {
    for (uint32_t c : free) r.out += std::to_string(c) + "\n";
  }
  if (free.empty()) return r.fail("no free capcode in " + r.o.operands[1], kExitDiffers);
  return kExitOk;
}

int Check(Run& r) {
  std::vector<std::string> problems;
  if (RegisterOutcome got = CheckRegister(r.reg, problems); !got.ok()) return r.failed(got);
  if (r.o.json) {
    r.out += RegisterCheckJson(r.reg.location, problems).text();
  } else if (problems.empty()) {
    r.out += ShownName(r.reg.location) + ": ok\n";
  } else {
    for (const std::string& p : problems) r.out += ShownName(r.reg.location) + ": " + ShownName(p) + "\n";
  }
  return problems.empty() ? kExitOk : kExitDiffers;
}

int Config(Run& r) {
  if (r.o.operands.size() > 1) {
    const std::string& text = r.o.operands[1];
    const std::string prefix = "individual=";
    std::vector<int> slots;
    bool good = text.rfind(prefix, 0) == 0 && text.size() > prefix.size();
    for (size_t i = prefix.size(); good && i < text.size(); ++i) {
      const char c = text[i];
      const bool digit = c >= '1' && c <= '6';
      const bool comma = c == ',' && i + 1 < text.size() && i > prefix.size();
      if (digit && (i + 1 == text.size() || text[i + 1] == ',') && (i == prefix.size() || text[i - 1] == ',')) {
        if (std::find(slots.begin(), slots.end(), c - '0') == slots.end()) slots.push_back(c - '0');
      } else if (!comma) {
        good = false;
      }
    }
    if (!good)
      return r.fail("config takes individual=SLOT,... with slots 1 to 6 (e.g. individual=1,4), not " +
                        QuoteInput(text),
                    kExitUsage);
    std::sort(slots.begin(), slots.end());
    if (RegisterOutcome got = SetIndividualSlots(r.reg, slots); !got.ok()) return r.failed(got);
  }
  std::string list;
  for (int s : r.reg.individual_slots) list += (list.empty() ? "" : ",") + std::to_string(s);
  if (r.o.json) {
    r.out += RegisterConfigJson(r.reg.individual_slots).text();
  } else {
    r.out += "individual=" + list + "\n";
  }
  return kExitOk;
}

// A backup's name: SERIAL-YYYYMMDD-HHMMSS[-N].bin, the time local.
bool BackupName(const std::string& name, std::string& serial, std::time_t& when) {
  if (name.size() < 4 || name.substr(name.size() - 4) != ".bin") return false;
  const size_t dash = name.find('-');
  if (dash == std::string::npos || name.size() < dash + 16) return false;
  serial = name.substr(0, dash);
  std::tm tm{};
  const std::string stamp = name.substr(dash + 1, 15);
  const char* end = strptime(stamp.c_str(), "%Y%m%d-%H%M%S", &tm);
  if (end == nullptr || *end != '\0') return false;
  tm.tm_isdst = -1;
  when = std::mktime(&tm);
  return true;
}

// What an import gathers from the files before the register takes it.
struct Gathered {
  std::vector<ImportedEvent> events;
  std::vector<std::string> warnings;
  std::map<std::string, Image> images;  // the backups, by file name under backups/
  std::map<std::string, bool> named;    // the backups a log row names
};

// The dumps under DIR/backups/ with a backup's name.
void GatherBackups(const std::string& dir, Gathered& g) {
  DiskFiles backups(dir + "/" + kBackupDirectory);
  for (const std::string& name : backups.names()) {
    std::string serial;
    std::time_t when = 0;
    if (!BackupName(name, serial, when)) continue;
    std::string why;
    std::optional<std::string> content = backups.read(name, &why);
    ImageSource source;
    if (!content || !ParseImageSource(name, *content, source, &why) || source.form != FileForm::kDump) {
      g.warnings.push_back(std::string(kBackupDirectory) + "/" + ShownName(name) + ": skipped (" +
                           (why.empty() ? "not a dump" : why) + ")");
      continue;
    }
    g.images[name] = source.image;
  }
}

bool EightDigits(const std::string& serial) {
  return serial.size() == 8 && serial.find_first_not_of("0123456789") == std::string::npos;
}

// Why a log row cannot be taken as it stands (empty: it can): a serial that
// is neither eight digits nor "unknown", a capcode that is no capcode, a
// backup that is not one of DIR/backups/. `backup` is its name there.
std::string RowProblem(const LogRow& row, const std::string& backups_dir, std::string& backup) {
  for (const std::string* serial : {&row.serial_before, &row.serial_after})
    if (*serial != "unknown" && !EightDigits(*serial))
      return "its serial " + QuoteInput(*serial) + " is not eight digits";
  for (int k = 0; k < kCapcodeSlots; ++k) {
    uint32_t capcode = 0;
    if (row.capcodes[k].empty()) continue;  // not known
    if (std::string why = ParseBoundedNumber(row.capcodes[k], kSlotValueBounds, capcode); !why.empty())
      return "capcode" + std::to_string(k + 1) + " " + QuoteInput(row.capcodes[k]) + ": " + why;
  }
  backup.clear();
  if (row.backup.empty()) return {};
  // [DIR/]backups/NAME as a write logs it; nothing that climbs out, and an
  // absolute path only into this directory's backups/.
  const size_t slash = row.backup.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : row.backup.substr(0, slash);
  const std::string name = row.backup.substr(slash == std::string::npos ? 0 : slash + 1);
  const bool climbs = ("/" + row.backup + "/").find("/../") != std::string::npos;
  const bool in_backups = parent == kBackupDirectory ||
                          (parent.size() > std::strlen(kBackupDirectory) &&
                           parent.substr(parent.size() - std::strlen(kBackupDirectory) - 1) ==
                               std::string("/") + kBackupDirectory);
  bool here = !climbs && in_backups && !name.empty();
  if (here && parent[0] == '/') {
    char* a = ::realpath(parent.c_str(), nullptr);
    char* b = ::realpath(backups_dir.c_str(), nullptr);
    here = a != nullptr && b != nullptr && std::string(a) == b;
    std::free(a);
    std::free(b);
  }
  if (!here) return "its backup " + QuoteInput(row.backup) + " is outside " + kBackupDirectory + "/ of the directory";
  backup = name;
  return {};
}

// The event a log row tells, with the image of the backup it names (which
// is then no backup on its own). Its capcodes only when all six read.
ImportedEvent RowEvent(const LogRow& row, const std::string& backup, Gathered& g) {
  ImportedEvent ev;
  ev.at = row.when;
  ev.command = row.subcommand;
  ev.result = row.result;
  ev.exit_status = row.result == "ok" ? kExitOk : kExitDiffers;
  ev.serial_before = row.serial_before;
  ev.serial_after = row.serial_after;
  Capcodes caps{};
  bool all = true;
  for (int k = 0; k < kCapcodeSlots; ++k)
    all = all && ParseBoundedNumber(row.capcodes[k], kSlotValueBounds, caps[size_t(k)]).empty();
  if (all) ev.capcodes = caps;
  if (auto it = g.images.find(backup); !backup.empty() && it != g.images.end()) {
    ev.before = it->second;
    g.named[backup] = true;
  }
  return ev;
}

// The rows of the CSV log, read a line at a time: a log of any size. A row
// whose quoted field holds a line end spans lines; it is named and skipped.
bool GatherLog(const std::string& log, const std::string& dir, Gathered& g, std::string& error) {
  std::ifstream in(log, std::ios::binary);
  if (!in) {
    error = ShownName(log) + ": cannot read (" + std::strerror(errno) + ")";
    return false;
  }
  const std::string where = ShownName(log) + ": ";
  const std::string backups_dir = dir + "/" + kBackupDirectory;
  size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t first = ++number;
    // An odd count of quotes leaves a field open: the row goes on below.
    constexpr size_t kMostLines = 16;
    auto open = [](const std::string& text) { return std::count(text.begin(), text.end(), '"') % 2 == 1; };
    if (open(line)) {
      for (std::string more; number - first + 1 < kMostLines && open(line) && std::getline(in, more); ++number)
        line += "\n" + more;
      const std::string lines = "lines " + std::to_string(first) + "-" + std::to_string(number);
      g.warnings.push_back(where + (number == first ? "line " + std::to_string(first) : lines) + " skipped (" +
                           (open(line) ? "a quote that is not closed" : "a quoted field holds a line end") + ")");
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("time,", 0) == 0) continue;
    LogRow row;
    std::string why, backup;
    if (!ParseLogRow(line, row, &why) || !(why = RowProblem(row, backups_dir, backup)).empty()) {
      g.warnings.push_back(where + "line " + std::to_string(first) + " skipped (" + why + ")");
      continue;
    }
    g.events.push_back(RowEvent(row, backup, g));
  }
  if (in.bad()) {
    error = where + "cannot read (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// A backup no row names is still what the pager held then.
void AddUnnamedBackups(Gathered& g) {
  for (const auto& [name, image] : g.images) {
    if (g.named.count(name)) continue;
    ImportedEvent ev;
    std::string serial;
    BackupName(name, serial, ev.at);
    ev.command = "backup";
    ev.result = "ok";
    ev.serial_before = ev.serial_after = serial;
    ev.before = image;
    g.events.push_back(std::move(ev));
  }
}

int Import(Run& r) {
  const std::string dir = r.o.dir.empty() ? "." : r.o.dir;
  Gathered g;
  GatherBackups(dir, g);
  std::string error;
  if (!r.o.log.empty() && !GatherLog(r.o.log, dir, g, error)) return r.fail(error);
  AddUnnamedBackups(g);
  ImportCounts counts;
  if (RegisterOutcome got = ImportEvents(r.reg, std::move(g.events), counts); !got.ok()) return r.failed(got);
  // The earlier writes are in the register now: next: may hand out again.
  if (r.reg.earlier_writes > 0)
    if (RegisterOutcome got = NoteEarlierWrites(r.reg, 0); !got.ok()) return r.failed(got);
  for (const std::string& w : g.warnings) r.err += "t726prog: register: import: " + w + "\n";
  if (!r.o.quiet)
    r.out += ShownName(r.reg.location) + ": imported " + std::to_string(counts.events) + " events, " +
             std::to_string(counts.images) + " images, " + std::to_string(counts.pagers) + " new pagers\n";
  return g.warnings.empty() ? kExitOk : kExitDiffers;
}

}  // namespace

int RunRegisterSubcommand(const ProgramOptions& options, Files& files, std::string& out, std::string& err,
                          const std::function<bool(const std::string&)>& sink) {
  Run r{options, files, out, err, sink, Register(), false};
  const std::string verb = options.operands.empty() ? std::string() : options.operands[0];
  const Verb* v = nullptr;
  for (const Verb& k : kVerbs)
    if (verb == k.name) v = &k;
  if (v == nullptr) return r.fail("needs one of " + VerbList() + (verb.empty() ? "" : ", not " + QuoteInput(verb)), kExitUsage);
  const size_t operands = options.operands.size() - 1;
  if (operands < v->min_operands || operands > v->max_operands)
    return r.fail(verb + ": " + std::to_string(operands) + " operands, it takes " +
                      (v->min_operands == v->max_operands ? std::to_string(v->min_operands)
                                                          : std::to_string(v->min_operands) + " to " +
                                                                std::to_string(v->max_operands)),
                  kExitUsage);
  if (options.no_register) return r.fail("--no-register leaves no register to ask", kExitUsage);
  if (!options.at.empty() && verb != "export") return r.fail("--at is for export only", kExitUsage);
  if ((options.limit > 0 || !options.after.empty()) && verb != "list" && verb != "who" && verb != "campaign")
    return r.fail("--limit and --after are for list, who and campaign status", kExitUsage);
  if ((!options.replace.empty() || !options.set.empty() || !options.plan.empty()) && verb != "campaign")
    return r.fail("--replace, --set and --plan are for campaign new", kExitUsage);
  if ((!options.listen.empty() || !options.token_file.empty() || !options.ranges.empty()) && verb != "serve")
    return r.fail("--listen, --token-file and --ranges are for serve only", kExitUsage);
  if (verb == "serve") return RunServe(options, err);
  const bool changes = v->changes || CampaignVerbChanges(options);
  RegisterOptions ro = RegisterOptionsFor(options, changes);
  ro.queries_only = !changes;
  if (RegisterOutcome opened = OpenRegister(ro, r.reg); !opened.ok()) {
    // A register too damaged to open is what check is asked to find.
    if (verb == "check" && opened.damaged) {
      if (r.o.json) {
        r.out += RegisterCheckJson(opened.location, {opened.reason}).text();
      } else {
        r.out += ShownName(opened.location) + ": " + ShownName(opened.reason) + "\n";
      }
      return kExitDiffers;
    }
    return r.failed(opened);
  }
  if (IsFleetVerb(verb)) return RunFleetVerb(options, r.reg, files, out, err);
  if (IsCampaignVerb(verb)) return RunCampaignVerb(options, r.reg, files, isatty(STDOUT_FILENO), out, err);
  if (verb == "list" || verb == "who") {
    const int status = verb == "list" ? List(r) : Who(r);
    if (!r.flush(true)) return r.fail("cannot write standard output");
    return status;
  }
  if (verb == "history") return History(r);
  if (verb == "export") return Export(r);
  if (verb == "duplicates") return Duplicates(r);
  if (verb == "import") return Import(r);
  if (verb == "check") return Check(r);
  if (verb == "free") return Free(r);
  return Config(r);
}

}  // namespace t726
