#include "shell/options.h"

#include "commands/given_identity.h"
#include "commands/pager_register.h"
#include "image/identity.h"
#include "image/settings.h"
#include "label/label_render.h"
#include "platform/quoted_input.h"
#include "cable/cable_kinds.h"
#include "cable/virtual_pager.h"
#include "platform/files.h"
#include "commands/exit_status.h"

namespace t726 {

namespace {

enum class Opt {
  kDir, kCable, kPins, kPort, kIo, kVirtual, kVirtualFault, kTrace, kJson, kQuiet, kLog, kClone, kRepair, kCount,
  kRegister, kNoRegister, kFreshRegister, kStation, kReassign, kAt, kLimit, kAfter, kOut, kPaper, kPrint, kLabels,
  kListen, kTokenFile, kRanges,
  kHelp, kVersion, kUnit, kNone, kHolder, kNote, kFound, kDryRun, kReplace, kSet, kPlan, kCampaign, kOldState
};

using OptionBits = uint64_t;
constexpr OptionBits Bit(Opt o) { return OptionBits(1) << unsigned(o); }
constexpr OptionBits kPortOptions = Bit(Opt::kCable) | Bit(Opt::kPins) | Bit(Opt::kPort) | Bit(Opt::kIo) |
                                   Bit(Opt::kVirtual) | Bit(Opt::kVirtualFault) | Bit(Opt::kTrace);
constexpr OptionBits kEveryone = Bit(Opt::kHelp) | Bit(Opt::kVersion);
// Where the register is, and under which station's name it is told.
constexpr OptionBits kRegisterOptions = Bit(Opt::kRegister) | Bit(Opt::kNoRegister) | Bit(Opt::kStation);
// What every subcommand that reaches the pager takes.
constexpr OptionBits kPagerOptions =
    Bit(Opt::kDir) | kPortOptions | Bit(Opt::kQuiet) | Bit(Opt::kLog) | kRegisterOptions;
// What gives a pager an image.
constexpr OptionBits kWriteOptions = kPagerOptions | Bit(Opt::kClone) | Bit(Opt::kRepair) | Bit(Opt::kReassign) |
                                     Bit(Opt::kFreshRegister) | Bit(Opt::kFound);

struct OptionRow {
  Opt id;
  const char* name;
  const char* arg;  // null: takes no argument
  const char* help;
};

constexpr OptionRow kOptions[] = {
    {Opt::kDir, "--dir", "DIR", "work in DIR (default: here); write and the editor create it if missing"},
    {Opt::kCable, "--cable", "CABLE", "(each kind of cable, from their table)"},
    {Opt::kPins, "--pins", "MAP", "all five lines: sk=N,do=N,di=N,cs=N,acc=N+N (defaults in the manual)"},
    {Opt::kPort, "--port", "DEVICE", "cable on this ppdev port (default /dev/parport0)"},
    {Opt::kIo, "--io", "ADDRESS", "cable on this I/O address, direct access (default 0x378)"},
    {Opt::kVirtual, "--virtual", "FILE", "a virtual pager kept in FILE instead of the cable"},
    {Opt::kVirtualFault, "--virtual-fault", "KIND",
     "no-pager, stuck-low, never-ready, weak-bit/flaky-bit=W:B, mute-word=W, pulled=W"},
    {Opt::kTrace, "--trace", "FILE", "write a waveform (VCD) of the cable lines to FILE"},
    {Opt::kJson, "--json", nullptr, "show, check, settings: print JSON instead of lines"},
    {Opt::kQuiet, "--quiet", nullptr, "read, write, verify, show: print only errors"},
    {Opt::kLog, "--log", "FILE", "append a CSV row per pager read, written or verified to FILE"},
    {Opt::kClone, "--clone", nullptr,
     "write, verify: give the pager FILE's serial number, frequency, R/N counts, PLL type, sub-IF and "
     "password instead of keeping its own"},
    {Opt::kRepair, "--repair", nullptr,
     "write, verify, set: recompute the record checksums of a text FILE whose checksums do not match "
     "(otherwise refused)"},
    {Opt::kCount, "--count", "N",
     "station: stop after N pagers programmed (default: until Ctrl-C); register free: list N (default 10)"},
    {Opt::kRegister, "--register", "FILE|URI",
     "the pager register: an SQLite FILE, or postgresql://... shared by several benches (default register.db)"},
    {Opt::kNoRegister, "--no-register", nullptr, "leave the register out: record nothing, hand out no capcode"},
    {Opt::kFreshRegister, "--fresh-register", nullptr,
     "write, station, the editor: a new register made beside backups or a log of earlier writes starts afresh "
     "(otherwise next: waits for register import)"},
    {Opt::kStation, "--station", "NAME", "the name the register keeps for this bench (default: the host name)"},
    {Opt::kReassign, "--reassign", nullptr,
     "write, station, the editor: take an individual capcode over from the pager that holds it"},
    {Opt::kAt, "--at", "TIME", "register export: the image as it was at TIME (\"2027-01-01 10:00\", local time)"},
    {Opt::kLimit, "--limit", "N",
     "register list, who, campaign status: show at most N pagers (who, campaign status: 100 unless given)"},
    {Opt::kAfter, "--after", "SERIAL",
     "register list, who, campaign status: start after pager SERIAL (the last of the page before)"},
    {Opt::kOut, "--out", "FILE", "label: write the label to FILE, a PDF, or a PNG when FILE ends in .png "
     "(default SERIAL.pdf)"},
    {Opt::kPaper, "--paper", "SIZE", "label, station --labels: 62mm (a label, the default) or a4 (a settings sheet)"},
    {Opt::kPrint, "--print", nullptr, "label, station --labels: send each label to the default printer (lp)"},
    {Opt::kLabels, "--labels", "DIR", "station: write the label of each pager programmed to DIR/SERIAL.pdf"},
    {Opt::kFound, "--found", nullptr, "write, station, the editor: write a pager the register has marked lost"},
    {Opt::kCampaign, "--campaign", "NAME",
     "station: bring each pager put on to campaign NAME's target, its own image changed (no FILE)"},
    {Opt::kUnit, "--unit", "UNIT", "register holder: the holder's unit; holders, list: only pagers of UNIT"},
    {Opt::kNone, "--none", nullptr, "register holder: take the pager's holder back"},
    {Opt::kHolder, "--holder", "TEXT", "register list: only pagers whose holder's name holds TEXT"},
    {Opt::kNote, "--note", "TEXT", "register state: a note kept with the pager's new state"},
    {Opt::kDryRun, "--dry-run", nullptr, "register plan import: print what would change, change nothing"},
    {Opt::kOldState, "--old-state", "STATE",
     "swap, the editor with swap=: what the old pager becomes, lost, broken or retired (default: the state it has "
     "when it is one of these, else lost)"},
    {Opt::kReplace, "--replace", "OLD=NEW",
     "register campaign new: capcode OLD becomes NEW on every pager that carries it, in any slot (repeatable)"},
    {Opt::kSet, "--set", "SETTING=VALUE",
     "register campaign new: give every pager the campaign concerns this setting, by its name (repeatable)"},
    {Opt::kPlan, "--plan", "FILE.csv", "register campaign new: bring each pager FILE.csv names to its rows"},
    {Opt::kListen, "--listen", "ADDR:PORT",
     "register serve: where the desk listens (default 127.0.0.1:8726; port 0 takes any free one)"},
    {Opt::kTokenFile, "--token-file", "FILE",
     "register serve: ask every request for the token in FILE (mode 0600); needed beyond this machine"},
    {Opt::kRanges, "--ranges", "LIST",
     "register serve: FIRST-LAST,... whose free capcodes the metrics count"},
    {Opt::kHelp, "--help", nullptr, "show this help and exit"},
    {Opt::kVersion, "--version", nullptr, "show the version and exit"},
};

// A subcommand: its operands and the options it takes. A new subcommand,
// or a new option for one, is a row here.
struct CommandRow {
  const char* name;
  const char* synopsis;
  const char* help;
  size_t min_operands, max_operands;
  OptionBits options;
  bool operands_are_files;  // all of them, or (set) only the first
};

constexpr size_t kAny = ~size_t(0);

constexpr CommandRow kCommands[] = {
    {"show", "show [--json] [FILE]", "print every setting of the image in FILE, or of the pager", 0, 1,
     Bit(Opt::kJson) | kPagerOptions, true},
    {"diff", "diff A B", "print the settings that differ (exit 1 when any do)", 2, 2, 0, true},
    {"set", "set FILE NAME=VALUE...", "change settings of the image in FILE", 2, kAny, Bit(Opt::kRepair),
     false},
    {"read", "read FILE", "read the pager into FILE (a raw dump when FILE ends in .bin)", 1, 1, kPagerOptions,
     true},
    {"write", "write FILE [NAME=VALUE...]", "back up the pager, then program and verify FILE with the changes",
     1, kAny, kWriteOptions, false},
    {"verify", "verify FILE [NAME=VALUE...]",
     "compare the pager with what write would program (exit 1 when it differs)", 1, kAny,
     kPagerOptions | Bit(Opt::kClone) | Bit(Opt::kRepair), false},
    {"check", "check [--json]", "diagnose port, cable and pager without writing (exit 0 when all is ok)", 0, 0,
     Bit(Opt::kDir) | kPortOptions | Bit(Opt::kJson) | kRegisterOptions, true},
    {"station", "station FILE [NAME=VALUE...] | station --campaign NAME",
     "for a production line: wait for each pager, write and verify FILE (capcodeN=next:FIRST-LAST[/STEP] hands "
     "out capcodes), or bring it to a campaign's target, wait until it is taken off, go on",
     0, kAny,
     kWriteOptions | Bit(Opt::kCount) | Bit(Opt::kLabels) | Bit(Opt::kPaper) | Bit(Opt::kPrint) | Bit(Opt::kCampaign),
     false},
    {"register", "register VERB [ARGS...]",
     "ask or keep the pager register: list [--limit N] [--after SERIAL] [--holder TEXT] [--unit UNIT], who "
     "CAPCODE [--limit N] [--after SERIAL], history SERIAL, export SERIAL [--at TIME] FILE, duplicates, import "
     "[--dir DIR] [--log FILE], check, free FIRST-LAST[/STEP] [--count N], config [individual=SLOT,...], holder "
     "SERIAL NAME [--unit UNIT] | --none, holders [--unit UNIT], group NAME CAPCODE, groups, state SERIAL STATE "
     "[--note TEXT], release CAPCODE, quarantined, serve [--listen ADDR:PORT] [--token-file FILE] [--ranges LIST], "
     "plan import FILE.csv [--dry-run], plan export FILE.csv, campaign new NAME [--replace OLD=NEW]... [--set "
     "SETTING=VALUE]... [--plan FILE.csv], campaign status NAME [--json] [--limit N] [--after SERIAL], campaign "
     "close NAME, campaigns",
     1, kAny, Bit(Opt::kDir) | Bit(Opt::kJson) | Bit(Opt::kQuiet) | Bit(Opt::kLog) | Bit(Opt::kCount) |
         kRegisterOptions | Bit(Opt::kAt) | Bit(Opt::kLimit) | Bit(Opt::kAfter) | Bit(Opt::kUnit) |
         Bit(Opt::kNone) | Bit(Opt::kHolder) | Bit(Opt::kNote) | Bit(Opt::kListen) | Bit(Opt::kTokenFile) |
         Bit(Opt::kRanges) | Bit(Opt::kDryRun) | Bit(Opt::kReplace) | Bit(Opt::kSet) | Bit(Opt::kPlan),
     false},
    {"label", "label SERIAL [--out FILE.pdf|FILE.png] [--paper 62mm|a4] [--print]",
     "make pager SERIAL's label and settings sheet from the register: holder, capcodes and groups, frequency, "
     "last verified write, a QR code",
     1, 1, Bit(Opt::kDir) | Bit(Opt::kQuiet) | kRegisterOptions | Bit(Opt::kOut) | Bit(Opt::kPaper) | Bit(Opt::kPrint),
     false},
    {"swap", "swap OLD_SERIAL [--old-state lost|broken|retired]",
     "write onto the pager in the cradle what pager OLD_SERIAL last held (it keeps its own serial), verified; then "
     "hand it OLD_SERIAL's holder, unit and individual capcodes and mark OLD_SERIAL lost (or --old-state)",
     1, 1, (kPagerOptions & ~Bit(Opt::kNoRegister)) | Bit(Opt::kOldState) | Bit(Opt::kFound), false},
    {"settings", "settings [--json]",
     "list every setting: name, kind, writable or read-only, its values, where the editor shows it", 0, 0,
     Bit(Opt::kJson), true},
};

// The editor takes everything but the subcommands' own options.
constexpr OptionBits kEditorOptions = Bit(Opt::kDir) | kPortOptions | kRegisterOptions | Bit(Opt::kReassign) |
                                      Bit(Opt::kFreshRegister) | Bit(Opt::kFound) | Bit(Opt::kOldState);

// --cable KIND[:WHERE] into `port`; empty, or what is wrong.
std::string ParseCable(const std::string& text, const std::string& start_dir, PortOptions& port) {
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  const bool has_where = colon != std::string::npos;
  const std::string where = has_where ? text.substr(colon + 1) : std::string();
  if (has_where && where.empty()) return "--cable " + name + ": nothing after the colon";
  const CableKind* kind = FindCableKind(name);
  if (kind == nullptr) return "--cable needs " + CableSynopses() + ", not " + text;
  port.kind = kind;
  return kind->parse(has_where ? &where : nullptr, start_dir, port);
}

// The help of a row; the cables' come from their table.
std::string OptionHelp(const OptionRow& r) {
  if (r.id == Opt::kCable) return CableSynopses() + " (default " + std::string(DefaultCableKind().name) + ")";
  if (r.id == Opt::kPins) return "the wiring of " + PinMappedCables() + ", " + r.help;
  return r.help;
}

// Which operands name files: all of them, or (set, write, ...) the first;
// the register's are a verb and its words, but export's FILE.
bool IsFileOperand(const CommandRow& c, const std::vector<std::string>& operands, size_t k) {
  if (std::string(c.name) == "register") return k == 2 && (operands[0] == "export" || operands[0] == "plan");
  if (std::string(c.name) == "label" || std::string(c.name) == "swap") return false;  // a serial
  return c.operands_are_files || k == 0;
}

const CommandRow* FindCommand(const std::string& name) {
  for (const CommandRow& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string CommandList() {
  std::string out;
  for (const CommandRow& c : kCommands) out += std::string(out.empty() ? "" : ", ") + c.name;
  return out;
}

}  // namespace

namespace {

// One reading of a command line: what it gives so far, and the first
// mistake, which is kept and wins over --help and --version wherever they
// stand ("--bogus --version" and "--version extra" alike are misuse).
class LineReader {
 public:
  LineReader(const std::vector<std::string>& args, const std::string& start_dir)
      : args_(args), start_dir_(start_dir) {}

  ProgramOptions Read() {
    for (size_t i = 0; i < args_.size() && error_.empty(); ++i) {
      if (only_operands_ || args_[i].empty() || args_[i][0] != '-' || args_[i] == "-") Word(args_[i]);
      else if (args_[i] == "--") only_operands_ = true;
      else i = Option(i);
    }
    CheckWhatWasGiven();
    CheckTheCable();
    return Finish();
  }

 private:
  void UsageError(std::string why) {
    if (error_.empty()) error_ = std::move(why);
  }

  // A word that is no option: the subcommand, or an operand.
  void Word(const std::string& name) {
    if (command_ != nullptr || !o_.command.empty()) {
      o_.operands.push_back(name);
      return;
    }
    // The editor takes capcodeN=next:FIRST-LAST[/STEP] for every F1, and
    // the identity given by setting (serial_number=, frequency_mhz=).
    if (CapcodeRange range; !FindCommand(name)) {
      if (name.rfind("swap=", 0) == 0) return EditorSwap(name.substr(5));
      std::string why;
      const GivenSetting given = ParseGivenIdentity(name, editor_identity_, &why);
      if (given == GivenSetting::kBad) return UsageError(why);
      if (given == GivenSetting::kGiven) {
        o_.operands.push_back(name);
        return;
      }
      const NextCapcode next = ParseNextCapcode(name, range, &why);
      if (next == NextCapcode::kNext) {
        o_.operands.push_back(name);
        return;
      }
      if (next == NextCapcode::kBad) return UsageError(why);
    }
    command_ = FindCommand(name);
    if (command_ == nullptr)
      return UsageError("unexpected argument " + QuoteInput(name) + " (the subcommands are " + CommandList() + ")");
    if (!o_.operands.empty())
      return UsageError(o_.operands[0] + " stands before " + name + ": a subcommand takes it after FILE");
    o_.command = name;
  }

  // The editor's swap=OLD_SERIAL: every F1 until one verifies is that swap.
  void EditorSwap(const std::string& serial) {
    if (!o_.swap_from.empty()) return UsageError("swap= is given twice");
    if (!IsPagerSerial(serial))
      return UsageError("swap= needs the old pager's serial number, eight digits, not " + QuoteInput(serial));
    o_.swap_from = serial;
  }

  // The option at args_[i] and its value; the index of the last word it took.
  size_t Option(size_t i) {
    std::string name = args_[i];
    std::string value;
    bool inline_value = false;
    if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_value = true;
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptions)
      if (name == r.name) row = &r;
    if (row == nullptr) {
      UsageError("unknown option " + QuoteInput(args_[i]));
      return i;
    }
    if (row->arg != nullptr) {
      if (!inline_value) {
        const bool next_is_value = i + 1 < args_.size() && args_[i + 1].rfind("--", 0) != 0;
        if (row->id == Opt::kIo && !next_is_value) {
          value = "0x378";  // the first port, as the help line says
        } else if (i + 1 >= args_.size()) {
          UsageError(std::string(row->name) + " needs " + row->arg);
          return i;
        } else {
          value = args_[++i];
          // "--dir --quiet" forgot DIR: the next option is not taken as one.
          const std::string next_name = value.substr(0, value.find('='));
          for (const OptionRow& r : kOptions)
            if (next_name == r.name) UsageError(std::string(row->name) + " needs " + row->arg + ", not the option " + value);
          if (!error_.empty()) return i;
        }
      }
      if (value.empty()) {
        UsageError(std::string(row->name) + " needs " + row->arg);
        return i;
      }
    } else if (inline_value) {
      UsageError(std::string(row->name) + " takes no argument");
      return i;
    }
    seen_ |= Bit(row->id);
    Take(*row, value);
    return i;
  }

  // What the option gives, into the options.
  void Take(const OptionRow& option, const std::string& value) {
    ProgramOptions& o = o_;
    const std::string& start_dir = start_dir_;
    switch (option.id) {
      case Opt::kHelp: help_ = true; break;
      case Opt::kVersion: version_ = true; break;
      case Opt::kJson: o.json = true; break;
      case Opt::kQuiet: o.quiet = true; break;
      case Opt::kClone: o.clone = true; break;
      case Opt::kRepair: o.repair = true; break;
      case Opt::kCount:
        if (value.find_first_not_of("0123456789") != std::string::npos || value.size() > 6 ||
            (o.count = std::stoi(value)) == 0)
          UsageError("--count needs a number of pagers from 1 to 999999, not " + QuoteInput(value));
        break;
      case Opt::kRegister:
        o.register_at = value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0
                            ? value
                            : AbsolutePath(value, start_dir);
        break;
      case Opt::kNoRegister: o.no_register = true; break;
      case Opt::kFreshRegister: o.fresh_register = true; break;
      case Opt::kStation: o.station = value; break;
      case Opt::kReassign: o.reassign = true; break;
      case Opt::kAt: o.at = value; break;
      case Opt::kFound: o.found = true; break;
      case Opt::kUnit: o.unit = value; break;
      case Opt::kNone: o.no_holder = true; break;
      case Opt::kHolder: o.holder = value; break;
      case Opt::kNote: o.note = value; break;
      case Opt::kDryRun: o.dry_run = true; break;
      case Opt::kOldState: o.old_state = value; break;
      case Opt::kCampaign: o.campaign = value; break;
      case Opt::kReplace: o.replace.push_back(value); break;
      case Opt::kSet: o.set.push_back(value); break;
      case Opt::kPlan: o.plan = AbsolutePath(value, start_dir); break;
      case Opt::kLimit:
        if (value.find_first_not_of("0123456789") != std::string::npos || value.size() > 9 ||
            (o.limit = std::stoi(value)) == 0)
          UsageError("--limit needs a number of pagers from 1 to 999999999, not " + QuoteInput(value));
        break;
      case Opt::kAfter: o.after = value; break;
      case Opt::kOut: o.label_out = AbsolutePath(value, start_dir); break;
      case Opt::kPaper: o.paper = value; break;
      case Opt::kPrint: o.print = true; break;
      case Opt::kLabels: o.labels_dir = AbsolutePath(value, start_dir); break;
      case Opt::kListen: o.listen = value; break;
      case Opt::kTokenFile: o.token_file = AbsolutePath(value, start_dir); break;
      case Opt::kRanges: o.ranges = value; break;
      case Opt::kLog: o.log = AbsolutePath(value, start_dir); break;
      case Opt::kDir: o.dir = value; break;
      case Opt::kCable:
        chose_cable_ = true;
        if (std::string why = ParseCable(value, start_dir, o.port); !why.empty()) UsageError(why);
        break;
      case Opt::kPins: pins_text_ = value; break;
      case Opt::kPort:
        chose_port_ = true;
        o.port.kind = FindCableKind("parport");
        o.port.kind->parse(&value, start_dir, o.port);
        break;
      case Opt::kIo:
        chose_io_ = true;
        o.port.kind = FindCableKind("io");
        if (!ParseIoAddress(value, &o.port.io_address))
          UsageError("--io needs an address such as 0x378 or 888, not " + QuoteInput(value));
        break;
      case Opt::kVirtual:
        chose_virtual_ = true;
        o.port.kind = FindCableKind("virtual");
        o.port.kind->parse(&value, start_dir, o.port);
        break;
      case Opt::kVirtualFault: o.port.virtual_fault = value; break;
      case Opt::kTrace: o.port.trace_file = AbsolutePath(value, start_dir); break;
    }
  }

  // What the subcommand takes: its options and operands.
  void CheckWhatWasGiven() {
    if (error_.empty()) {
      const OptionBits allowed = kEveryone | (command_ ? command_->options : kEditorOptions);
      for (const OptionRow& r : kOptions)
        if ((seen_ & Bit(r.id)) && !(allowed & Bit(r.id))) {
          UsageError(command_ ? std::string(command_->name) + " does not take " + r.name
                              : std::string(r.name) + " is for a subcommand (" + CommandList() + ")");
          break;
        }
    }
    if (error_.empty() && command_ && !help_ && !version_) {
      const size_t n = o_.operands.size();
      if (n < command_->min_operands || n > command_->max_operands)
        UsageError(std::string("usage: t726prog ") + command_->synopsis);
    }
    // An empty word would stay empty instead of becoming a path.
    if (error_.empty() && command_)
      for (size_t k = 0; k < o_.operands.size(); ++k)
        if (IsFileOperand(*command_, o_.operands, k) && o_.operands[k].empty()) {
          UsageError(std::string(command_->name) + ": an empty file name");
          break;
        }
    // show reads FILE or the pager, never both.
    if (error_.empty() && command_ && std::string(command_->name) == "show" && !o_.operands.empty())
      for (const OptionRow& r : kOptions)
        if ((seen_ & Bit(r.id)) && (kPagerOptions & Bit(r.id))) {
          UsageError(std::string("show FILE does not take ") + r.name + " (show without FILE reads the pager)");
          break;
        }
    if (error_.empty() && o_.no_register && !o_.register_at.empty())
      UsageError("choose one of --register and --no-register");
    // A label is made from the register, after a pager is programmed.
    if (LabelPaper paper; error_.empty() && !o_.paper.empty() && !ParseLabelPaper(o_.paper, paper))
      UsageError("--paper needs 62mm or a4, not " + QuoteInput(o_.paper));
    if (error_.empty() && o_.command == "station" && o_.labels_dir.empty() && (o_.print || !o_.paper.empty()))
      UsageError(std::string(o_.print ? "--print" : "--paper") + " goes with station --labels DIR");
    if (error_.empty() && (o_.command == "station" || o_.command == "label") && o_.no_register &&
        (o_.command == "label" || !o_.labels_dir.empty()))
      UsageError("a label is made from the register, which --no-register leaves out");
    // A campaign's station writes each pager's own image: no FILE to give,
    // and the register holds the campaign.
    if (error_.empty() && o_.command == "station" && !help_ && !version_) {
      if (o_.campaign.empty() && o_.operands.empty()) UsageError(std::string("usage: t726prog ") + command_->synopsis);
      else if (!o_.campaign.empty() && !o_.operands.empty())
        UsageError("station --campaign takes no FILE or NAME=VALUE: each pager keeps its own image, changed as "
                   "the campaign says");
      else if (!o_.campaign.empty() && o_.no_register)
        UsageError("station --campaign: the campaign is in the register, which --no-register leaves out");
      else if (!o_.campaign.empty() && o_.clone)
        UsageError("station --campaign does not take --clone: each pager keeps its own identity");
      else if (!o_.campaign.empty() && o_.repair)
        UsageError("station --campaign does not take --repair: there is no FILE to repair");
    }
    if (error_.empty() && o_.no_register && o_.fresh_register)
      UsageError("choose one of --fresh-register and --no-register");
    if (error_.empty() && o_.command == "swap" && !o_.operands.empty() && !IsPagerSerial(o_.operands[0]))
      UsageError("swap needs the old pager's serial number, eight digits, not " + QuoteInput(o_.operands[0]));
    // Checked once the option is known to go with the command, as --paper.
    if (const std::string& state = o_.old_state;
        error_.empty() && !state.empty() && state != "lost" && state != "broken" && state != "retired")
      UsageError("--old-state needs lost, broken or retired, not " + QuoteInput(state));
    CheckEditorSwap();
    if (error_.empty() && !command_ && o_.no_register)
      for (const std::string& operand : o_.operands)
        if (operand.find("=next:") != std::string::npos) {
          UsageError(operand + ": next: hands " + (operand.rfind("serial", 0) == 0 ? "serials" : "capcodes") +
                     " out from the register, which --no-register leaves out");
          break;
        }
  }

  // swap= writes the old pager's capcodes and keeps the pager's identity:
  // what would hand out or give others does not go with it.
  void CheckEditorSwap() {
    if (!error_.empty()) return;
    if (command_) {
      if (!o_.swap_from.empty()) UsageError("swap= is for the editor; a subcommand swaps with swap OLD_SERIAL");
      return;
    }
    if (o_.swap_from.empty()) {
      if (seen_ & Bit(Opt::kOldState)) UsageError("--old-state goes with swap=OLD_SERIAL");
      return;
    }
    if (o_.no_register) return UsageError("swap= takes the old pager from the register, which --no-register leaves out");
    if (!o_.operands.empty())
      UsageError(o_.operands[0] + " does not go with swap=: the pager takes the old one's capcodes and keeps its own "
                                  "serial and receiver settings");
  }

  // One cable, and what is asked of it fits it.
  void CheckTheCable() {
    if (error_.empty() && int(chose_port_) + int(chose_io_) + int(chose_virtual_) + int(chose_cable_) > 1)
      UsageError(chose_cable_ ? "choose one of --cable, --port, --io and --virtual"
                              : "choose one of --port, --io and --virtual");
    const bool virtual_pager = IsVirtualPager(o_.port);
    // A station waits for pager after pager: the virtual one comes and goes
    // with its file.
    if (virtual_pager && o_.command == "station") o_.port.virtual_cradle = true;
    if (error_.empty() && !o_.port.virtual_fault.empty() && !virtual_pager)
      UsageError("--virtual-fault needs --virtual");
    // A fault that does not exist is misuse, found before anything is made.
    if (std::string why; error_.empty() && !o_.port.virtual_fault.empty() && !ParsePagerFault(o_.port.virtual_fault, &why))
      UsageError(why);
    if (error_.empty() && !pins_text_.empty()) {
      PinMap pins;
      std::string why;
      if (o_.port.kind->pin_limit == 0)
        UsageError("--pins is for " + PinMappedCables());
      else if (o_.port.kind->parse_pins ? !o_.port.kind->parse_pins(pins_text_, &pins, &why)
                                        : !ParsePinMap(pins_text_, o_.port.kind->pin_limit, &pins, &why))
        UsageError(why);
      else if (o_.port.kind->pins_refused && !(why = o_.port.kind->pins_refused(pins)).empty())
        UsageError(why);
      else
        o_.port.pins = pins;
    }
  }

  ProgramOptions Finish() {
    if (!error_.empty()) {
      o_.action = ProgramOptions::Action::kUsageError;
      o_.error = error_;
      return o_;
    }
    if (command_)
      for (size_t k = 0; k < o_.operands.size(); ++k)
        if (IsFileOperand(*command_, o_.operands, k)) o_.operands[k] = AbsolutePath(o_.operands[k], start_dir_);
    if (help_) o_.action = ProgramOptions::Action::kHelp;
    else if (version_) o_.action = ProgramOptions::Action::kVersion;
    return o_;
  }

  const std::vector<std::string>& args_;
  const std::string& start_dir_;
  ProgramOptions o_;
  std::string error_;
  bool help_ = false, version_ = false, only_operands_ = false;
  GivenIdentity editor_identity_;  // what the editor's operands gave, each once
  bool chose_port_ = false, chose_io_ = false, chose_virtual_ = false, chose_cable_ = false;
  std::string pins_text_;
  OptionBits seen_ = 0;
  const CommandRow* command_ = nullptr;
};

}  // namespace

ProgramOptions ParseOptions(const std::vector<std::string>& args, const std::string& start_dir) {
  return LineReader(args, start_dir).Read();
}

namespace {

// "  left" padded to column 24, then `text` wrapped at 80 columns.
std::string HelpLine(const std::string& left, const std::string& text) {
  std::string out = "  " + left;
  if (out.size() < 24) out.resize(24, ' ');
  else out += ' ';
  size_t column = out.size();
  bool line_start = true;  // no word on this line yet: none needs a space
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line_start && column + 1 + word.size() > 80) {
      out += "\n" + std::string(24, ' ');
      column = 24;
    } else if (!line_start) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_start = false;
    start = end + 1;
  }
  return out + "\n";
}

// The shown capcodes and the folders share a line each, the number becoming
// N; the two slots no page shows share another, as M.
std::string NamePattern(std::string name) {
  if (name.rfind("capcode", 0) == 0 && name.size() > 7) name[7] = name[7] == '2' || name[7] == '3' ? 'M' : 'N';
  if (name.rfind("fd", 0) == 0 && name.size() > 3 && name[3] == '_') name[2] = 'N';
  return name;
}

constexpr const char* kSynopsis =
    "Usage: t726prog [OPTION]...                     the editor\n"
    "   or: t726prog SUBCOMMAND [OPTION]... OPERAND...   a subcommand below\n";

}  // namespace

std::string ShortUsage() {
  return std::string(kSynopsis) +
         "t726prog --help lists the options and every setting name with its values.\n";
}

std::string Usage() {
  std::string u =
      std::string(kSynopsis) +
      "Reads, edits and writes the configuration of a POCSAG pager through the\n"
      "programming cable: on the parallel port, a USB cable (FTDI) or board\n"
      "(CH341A, CH347), or GPIO lines.\n\n"
      "Subcommands (show with FILE, diff, set and settings touch no port):\n";
  for (const CommandRow& c : kCommands) u += HelpLine(c.synopsis, c.help);
  u += "\nOptions:\n";
  for (const OptionRow& r : kOptions) u += HelpLine(std::string(r.name) + (r.arg ? std::string(" ") + r.arg : ""), OptionHelp(r));
  u += "\nExit status:\n";
  for (const ExitStatusRow& e : kExitStatuses)
    u += HelpLine(e.status == kSignalStatuses ? "128+N" : std::to_string(e.status), e.meaning);
  u +=
      "\nFiles in the working directory:\n"
      "  medialp.c   working image: loaded at start, written by F1, created if missing\n"
      "  medialp1.c  save file: written by F3, loaded by F4\n"
      "  eedata.c    read-back: what the last read from the pager gave (F2, F1)\n"
      "  eedata1.c   word file: the words F1 programs into the pager\n"
      "  backups/    what the pager held before each F1 and write (SERIAL-TIME.bin)\n"
      "  write-in-progress-SERIAL  a write of that pager not yet verified (removed\n"
      "              once it is written and verified; a clone's names both serials)\n"
      "\nFILE is an image text file (medialp.c, eedata.c and eedata1.c in pager form,\n"
      "any other name in screen form) or a raw dump of 256 or 512 bytes.\n"
      "\nSettings, for set NAME=VALUE (capcodeN: N is 1, 4, 5 or 6; capcodeM: 2 or 3;\n"
      "fdN: N is 1-9, a, b or c). Labels may be given trimmed, in any case, without\n"
      "their trailing dot, or as the number they start with; t726prog settings lists\n"
      "each setting on a line of its own with its kind and where the editor shows it:\n";
  std::vector<std::string> done;
  for (const Setting& s : Settings()) {
    const std::string pattern = NamePattern(s.name);
    bool listed = false;
    for (const std::string& d : done) listed = listed || d == pattern;
    if (listed) continue;
    done.push_back(pattern);
    std::string values = ValidValues(s);
    if (s.read_only) values = "read-only";
    if (s.rule == StepRule::kToggle && s.step_labels.names != s.draw_labels.names && s.kind == SettingKind::kSelection) {
      std::string stepped;
      for (int16_t v : {int16_t(0), s.step}) {
        std::string l = LabelText(s.step_labels, v);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        stepped += (stepped.empty() ? "" : ", ") + l;
      }
      values += " (the space bar prints " + stepped + ")";
    }
    u += HelpLine(pattern, values);
  }
  return u;
}

}  // namespace t726
