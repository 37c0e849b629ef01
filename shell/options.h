// The command line: the editor with where to work and which port back-end
// to use, or a subcommand (show, diff, set) with its operands. Options are
// shared: one table, each subcommand saying which of them it takes.
#pragma once

#include <string>
#include <vector>

#include "cable/port_factory.h"

namespace t726 {

struct ProgramOptions {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::string error;    // kUsageError: what was wrong
  std::string command;  // the subcommand; empty for the editor
  // The subcommand's operands; file names made absolute like --virtual.
  std::vector<std::string> operands;
  std::string dir;      // empty: the current directory
  PortOptions port;
  bool json = false;
  bool quiet = false;   // only errors on stderr, nothing on stdout
  bool clone = false;   // --clone: the file's identity, not the pager's own
  bool repair = false;  // --repair: a text FILE's failing checksums recomputed, not refused
  std::string log;      // --log: CSV rows of pager reads and writes (absolute path)
  int count = 0;        // station --count: pagers to program, 0 for no end
  // The register: --register FILE (absolute path) or a postgresql:// URI;
  // empty for register.db in the working directory.
  std::string register_at;
  bool no_register = false;  // --no-register
  // --fresh-register: a register made beside records of earlier writes
  // hands out next: all the same, without an import first.
  bool fresh_register = false;
  std::string station;       // --station NAME; empty for the host name
  bool reassign = false;     // --reassign: take an individual capcode over
  std::string at;            // register export --at TIME, as given
  int limit = 0;             // register list, who --limit N: a page of N pagers; 0 for the default
  std::string after;         // register list, who --after SERIAL: the page after that pager
  std::string label_out;     // label --out FILE (absolute); empty for SERIAL.pdf
  std::string paper;         // label, station --paper: "62mm" or "a4" as given; empty for 62mm
  bool print = false;        // label, station --print: each label to lp too
  std::string labels_dir;    // station --labels DIR (absolute): a label per pager programmed
  bool found = false;        // --found: a pager marked lost may be written
  std::string unit;          // --unit UNIT
  bool no_holder = false;    // register holder --none
  std::string holder;        // register list --holder TEXT
  std::string note;          // register state --note TEXT
  // register serve: --listen ADDR:PORT (empty: the default), --token-file
  // (absolute path), --ranges FIRST-LAST,... as given.
  std::string listen, token_file, ranges;
  bool dry_run = false;      // register plan import --dry-run
  std::string old_state;     // swap, the editor: --old-state as given (lost, broken, retired); empty for the default
  std::string swap_from;     // the editor's swap=OLD_SERIAL: F1 swaps that pager for the one in the cradle
  // station --campaign NAME: each pager's own image brought to the
  // campaign's target instead of FILE.
  std::string campaign;
  // register campaign new: each --replace OLD=NEW and --set SETTING=VALUE
  // as given, in order; --plan FILE.csv (absolute).
  std::vector<std::string> replace, set;
  std::string plan;
};

// `args` without the program name. Paths (--virtual, --trace, --port and
// the subcommands' files) are made absolute against `start_dir`, so they
// keep their meaning after the change to --dir. A usage error anywhere on
// the line wins over --help and --version.
ProgramOptions ParseOptions(const std::vector<std::string>& args, const std::string& start_dir);

// The subcommands, every option on one line, the four files of the working
// directory and every setting name with its values.
std::string Usage();
// The two usage lines and where to find the rest, for a usage error.
std::string ShortUsage();

}  // namespace t726
