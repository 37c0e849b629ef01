// The options and subcommands as the usage text lists them, for the tests
// that hold the manual, the README and the shell completion to it.
#pragma once

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/options.h"
#include "shell/register_subcommand.h"

namespace t726 {

struct UsageOption {
  std::string name;      // "--dir"
  std::string argument;  // "DIR", empty when it takes none
};

inline std::vector<UsageOption> UsageOptionLines() {
  std::vector<UsageOption> options;
  std::istringstream usage(Usage());
  std::string line;
  while (std::getline(usage, line)) {
    if (line.rfind("  --", 0) != 0) continue;
    std::istringstream words(line);
    UsageOption o;
    words >> o.name;
    // An argument is written in capitals right after the name.
    std::string next;
    if (words >> next && !next.empty() && std::isupper(static_cast<unsigned char>(next[0]))) o.argument = next;
    options.push_back(o);
  }
  return options;
}

inline std::vector<std::string> UsageOptions() {
  std::vector<std::string> names;
  for (const UsageOption& o : UsageOptionLines()) names.push_back(o.name);
  return names;
}

// The subcommands the usage text lists, from its "Subcommands" block.
inline std::vector<std::string> UsageSubcommands() {
  std::vector<std::string> names;
  std::istringstream usage(Usage());
  std::string line;
  bool in_block = false;
  while (std::getline(usage, line)) {
    if (line.rfind("Subcommands", 0) == 0) in_block = true;
    if (line.rfind("Options", 0) == 0) break;
    const bool entry =
        line.size() > 2 && line.rfind("  ", 0) == 0 && std::islower(static_cast<unsigned char>(line[2]));
    if (in_block && entry) names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

// The register's verbs as the program names them when given one it does not
// know ("needs one of list, who, ..."): the verb table itself, which the
// manual and the completion are held to.
inline std::vector<std::string> RegisterVerbs() {
  ProgramOptions o = ParseOptions({"register", "?", "--no-register"}, "/");
  DiskFiles files("/");
  std::string out, err;
  RunRegisterSubcommand(o, files, out, err);
  std::vector<std::string> verbs;
  const std::string lead = "needs one of ";
  const size_t from = err.find(lead);
  if (from == std::string::npos) return verbs;
  const size_t end = std::min(err.find(", not ", from), err.find('\n', from));
  std::istringstream list(err.substr(from + lead.size(), end - from - lead.size()));
  for (std::string verb; std::getline(list >> std::ws, verb, ',');) verbs.push_back(verb);
  return verbs;
}

}  // namespace t726
