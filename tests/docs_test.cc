// The manual page and the README against the code: every option of the
// usage text and every fixed message of the commands must be documented, and
// the manual page must render cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/options.h"
#include "tests/temp_dir.h"
#include "tests/usage_text.h"

namespace t726 {
namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(T726_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The manual page as plain text for searching: troff's escaped minus and
// unpaddable spaces back to what the reader sees.
std::string ManPageSearchText() {
  std::string page = ReadSource("t726prog.1");
  std::string out;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\\' && i + 1 < page.size() && (page[i + 1] == '-' || page[i + 1] == ' ')) {
      out += page[++i];
      continue;
    }
    out += page[i];
  }
  return out;
}

// The message texts the commands print as they are, trimmed of the
// indentation that places them on the message row.
std::vector<std::string> FixedMessages() {
  const std::string code = ReadSource("editor/command_keys.cc");
  const std::regex literal(R"re(constexpr std::string_view k\w+ =\s*"([^"]*)";)re");
  std::vector<std::string> messages;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), literal); it != std::sregex_iterator();
       ++it) {
    std::string text = (*it)[1];
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) messages.push_back(text);
  }
  return messages;
}

TEST(Docs, EveryOptionIsDocumented) {
  const std::vector<std::string> options = UsageOptions();
  ASSERT_GE(options.size(), 8u) << Usage();
  const std::string man = ManPageSearchText();
  const std::string readme = ReadSource("README.md");
  for (const std::string& option : options) {
    // A tagged paragraph of OPTIONS: ".TP" then ".BI --dir " DIR"" or ".B --help".
    const bool entry = man.find(".TP\n.BI " + option + " \"") != man.npos ||
                       man.find(".TP\n.B " + option + "\n") != man.npos;
    EXPECT_TRUE(entry) << option << " has no entry in t726prog.1";
    EXPECT_NE(readme.find("`" + option), readme.npos) << option << " is missing from README.md";
  }
}

// A subcommand added to the options table and the help must also get its
// entry in the manual's SUBCOMMANDS and an example in the README.
TEST(Docs, EverySubcommandIsDocumented) {
  const std::vector<std::string> commands = UsageSubcommands();
  ASSERT_GE(commands.size(), 7u) << Usage();
  const std::string man = ManPageSearchText();
  const size_t from = man.find("\n.SH SUBCOMMANDS\n");
  ASSERT_NE(from, man.npos) << "t726prog.1 has no SUBCOMMANDS section";
  const std::string section = man.substr(from, man.find("\n.SH ", from + 1) - from);
  const std::string readme = ReadSource("README.md");
  for (const std::string& command : commands) {
    const std::regex entry("\\.TP\n\\.BI? " + command + "[ \n]");
    EXPECT_TRUE(std::regex_search(section, entry)) << command << " has no entry in SUBCOMMANDS of t726prog.1";
    EXPECT_NE(readme.find("t726prog " + command), readme.npos) << command << " is missing from README.md";
  }
}

TEST(Docs, EveryFixedMessageIsDocumented) {
  const std::vector<std::string> messages = FixedMessages();
  ASSERT_GE(messages.size(), 10u) << "the message literals of editor/command_keys.cc were not found";
  const std::string man = ManPageSearchText();
  const std::string readme = ReadSource("README.md");
  for (const std::string& message : messages) {
    EXPECT_NE(man.find(message), man.npos) << "\"" << message << "\" is missing from t726prog.1";
    EXPECT_NE(readme.find(message), readme.npos) << "\"" << message << "\" is missing from README.md";
  }
}

// Whitespace runs as one blank, so wrapped text compares with one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// The exit status table of --help: each status with its meaning.
std::vector<std::pair<std::string, std::string>> UsageExitStatuses() {
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream usage(Usage());
  std::string line;
  bool in_block = false;
  while (std::getline(usage, line)) {
    if (line == "Exit status:") {
      in_block = true;
      continue;
    }
    if (!in_block) continue;
    if (line.empty()) break;
    if (line.size() > 2 && line[2] != ' ') {
      const size_t end = line.find(' ', 2);
      rows.push_back({line.substr(2, end - 2), OneLine(line.substr(end))});
    } else if (!rows.empty()) {
      rows.back().second = OneLine(rows.back().second + " " + line);
    }
  }
  for (auto& row : rows) row.second.erase(0, row.second.find_first_not_of(' '));
  return rows;
}

// One table of exit statuses: the manual and the README say what --help says.
TEST(Docs, TheExitStatusTableIsTheSameEverywhere) {
  const auto rows = UsageExitStatuses();
  ASSERT_EQ(rows.size(), 6u) << Usage();
  const std::string man = ManPageSearchText();
  const size_t from = man.find("\n.SH EXIT STATUS\n");
  ASSERT_NE(from, man.npos);
  const std::string section = OneLine(man.substr(from, man.find("\n.SH ", from + 1) - from));
  const std::string readme = OneLine(ReadSource("README.md"));
  for (const auto& [status, meaning] : rows) {
    EXPECT_NE(section.find(".TP .B " + status + " " + meaning + " ."), section.npos) << status << ": " << meaning;
    EXPECT_NE(readme.find("| " + status + " | " + meaning + " |"), readme.npos) << status << ": " << meaning;
  }
}

// The README's sessions on the virtual pager run as they stand, one after
// another in one shell, from the source tree: each line succeeds, but for
// the diff that is there to show a difference.
TEST(Docs, TheReadmeSessionsRunAsTheyStand) {
  const std::string readme = ReadSource("README.md");
  std::string script = "cd '" + std::string(T726_SOURCE_DIR) + "' || exit 99\n";
  int lines = 0;
  std::vector<int> diffs;  // the lines whose status 1 says "they differ"
  for (size_t at = readme.find("```sh\n"); at != std::string::npos; at = readme.find("```sh\n", at + 1)) {
    const size_t from = at + 6, to = readme.find("```", from);
    const std::string block = readme.substr(from, to - from);
    // The sessions that need no hardware and no editor.
    if (block.find("--virtual pager.bin") == std::string::npos && block.find("copy.bin") == std::string::npos) continue;
    if (block.find("while ") != std::string::npos || block.find("$ ") == 0) continue;
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      // The build's own binary, whatever PATH the README sets up.
      if (line.rfind("export PATH=", 0) == 0) line += "; PATH=\"$(dirname '" + std::string(T726_BINARY) + "'):$PATH\"";
      script += line + "\necho \"status $? " + std::to_string(++lines) + "\"\n";
      if (line.rfind("t726prog diff ", 0) == 0) diffs.push_back(lines);
    }
  }
  ASSERT_GE(lines, 10) << script;
  TempDir tmp;
  const std::string path = tmp / "sessions.sh";
  std::ofstream(path) << script;
  FILE* pipe = popen(("TMPDIR='" + tmp.path() + "' bash '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  std::istringstream statuses(output);
  int seen = 0;
  for (std::string line; std::getline(statuses, line);) {
    if (line.rfind("status ", 0) != 0) continue;
    ++seen;
    int status = -1, number = 0;
    std::istringstream(line.substr(7)) >> status >> number;
    const bool diff = std::find(diffs.begin(), diffs.end(), number) != diffs.end();
    EXPECT_EQ(status, diff ? 1 : 0) << line << "\n" << script << "\n" << output;
  }
  EXPECT_EQ(seen, lines) << output;
}

TEST(Docs, ManPageRendersWithoutWarnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff not installed";
  const std::string command =
      "groff -man -Tutf8 -ww -z '" + std::string(T726_SOURCE_DIR) + "/t726prog.1' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace t726
