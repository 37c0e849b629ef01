#include "shell/options.h"

#include <cctype>
#include <cstdlib>

namespace t726 {

namespace {

enum class Opt { kDir, kPort, kIo, kVirtual, kVirtualFault, kTrace, kHelp, kVersion };

struct OptionRow {
  Opt id;
  const char* name;
  const char* arg;  // null: takes no argument
  const char* help;
};

constexpr OptionRow kOptions[] = {
    {Opt::kDir, "--dir", "DIR", "work in DIR, created if missing (default: here)"},
    {Opt::kPort, "--port", "DEVICE", "cable on this ppdev port (default /dev/parport0)"},
    {Opt::kIo, "--io", "ADDRESS", "cable on this I/O address, direct access (default 0x378)"},
    {Opt::kVirtual, "--virtual", "FILE", "a virtual pager kept in FILE instead of the cable"},
    {Opt::kVirtualFault, "--virtual-fault", "KIND",
     "no-pager, stuck-low, never-ready, weak-bit/flaky-bit=W:B"},
    {Opt::kTrace, "--trace", "FILE", "write a waveform (VCD) of the cable lines to FILE"},
    {Opt::kHelp, "--help", nullptr, "show this help and exit"},
    {Opt::kVersion, "--version", nullptr, "show the version and exit"},
};

std::string Absolute(const std::string& path, const std::string& start_dir) {
  if (path.empty() || path[0] == '/') return path;
  if (start_dir.empty() || start_dir.back() == '/') return start_dir + path;
  return start_dir + "/" + path;
}

// Only 0x-prefixed hex or plain decimal: a leading zero is not octal here,
// so "0888" is not silently misread. The port spans three addresses.
bool ParseIoAddress(const std::string& text, unsigned* out) {
  if (text.empty()) return false;
  int base = 10;
  std::string digits = text;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text.substr(2);
  }
  for (char c : digits) {
    bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  if (digits.size() > 8) return false;
  unsigned long v = std::strtoul(digits.c_str(), nullptr, base);
  if (v == 0 || v > 0xFFFD) return false;
  *out = unsigned(v);
  return true;
}

}  // namespace

ProgramOptions ParseOptions(const std::vector<std::string>& args, const std::string& start_dir) {
  ProgramOptions o;
  auto usage_error = [&o](std::string why) {
    o.action = ProgramOptions::Action::kUsageError;
    o.error = std::move(why);
    return o;
  };
  bool chose_port = false, chose_io = false, chose_virtual = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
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
      if (name.rfind("-", 0) == 0) return usage_error("unknown option " + args[i]);
      return usage_error("unexpected argument " + args[i]);
    }
    if (row->arg != nullptr) {
      if (!inline_value) {
        const bool next_is_value = i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0;
        if (row->id == Opt::kIo && !next_is_value)
          value = "0x378";  // the first port, as the help line says
        else if (i + 1 >= args.size())
          return usage_error(std::string(row->name) + " needs " + row->arg);
        else
          value = args[++i];
      }
      if (value.empty()) return usage_error(std::string(row->name) + " needs " + row->arg);
    } else if (inline_value) {
      return usage_error(std::string(row->name) + " takes no argument");
    }
    switch (row->id) {
      case Opt::kHelp:
        o.action = ProgramOptions::Action::kHelp;
        return o;
      case Opt::kVersion:
        o.action = ProgramOptions::Action::kVersion;
        return o;
      case Opt::kDir: o.dir = value; break;
      case Opt::kPort:
        chose_port = true;
        o.port.kind = PortOptions::Kind::kPpdev;
        o.port.device = Absolute(value, start_dir);
        break;
      case Opt::kIo:
        chose_io = true;
        o.port.kind = PortOptions::Kind::kDirectIo;
        if (!ParseIoAddress(value, &o.port.io_address))
          return usage_error("--io needs an address such as 0x378 or 888, not " + value);
        break;
      case Opt::kVirtual:
        chose_virtual = true;
        o.port.kind = PortOptions::Kind::kVirtual;
        o.port.virtual_file = Absolute(value, start_dir);
        break;
      case Opt::kVirtualFault: o.port.virtual_fault = value; break;
      case Opt::kTrace: o.port.trace_file = Absolute(value, start_dir); break;
    }
  }
  if (int(chose_port) + int(chose_io) + int(chose_virtual) > 1)
    return usage_error("choose one of --port, --io and --virtual");
  if (!o.port.virtual_fault.empty() && !chose_virtual)
    return usage_error("--virtual-fault needs --virtual");
  return o;
}

std::string Usage() {
  std::string u =
      "Usage: t726prog [OPTION]...\n"
      "Reads, edits and writes the configuration of a POCSAG pager through the\n"
      "programming cable on the parallel port.\n\n";
  for (const OptionRow& r : kOptions) {
    std::string left = std::string("  ") + r.name + (r.arg ? std::string(" ") + r.arg : "");
    if (left.size() < 24) left.resize(24, ' ');
    else left += ' ';
    u += left + r.help + "\n";
  }
  u +=
      "\nFiles in the working directory:\n"
      "  medialp.c   working image: loaded at start, written by F1, created if missing\n"
      "  medialp1.c  save file: written by F3, loaded by F4\n"
      "  eedata.c    read-back: what the last read from the pager gave (F2, F1)\n"
      "  eedata1.c   word file: the words F1 programs into the pager\n";
  return u;
}

}  // namespace t726
