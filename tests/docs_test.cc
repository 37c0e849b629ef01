// The manual page and the user's guide (README.md and docs/*.md) against the
// code: every option of the usage text and every fixed message of the
// commands must be documented, the guide's sessions must run as they stand,
// its links must lead somewhere, and the manual page must render cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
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

// The guide's files, README.md first, then docs/ in name order, so each page
// is found wherever the others move it.
std::vector<std::string> GuideFiles() {
  std::vector<std::string> files;
  const std::filesystem::path docs = std::filesystem::path(T726_SOURCE_DIR) / "docs";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(docs, ec)) {
    if (entry.path().extension() == ".md") files.push_back("docs/" + entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  files.insert(files.begin(), "README.md");
  return files;
}

// The whole guide as one text: a fact may stand in whichever page suits it.
std::string GuideText() {
  std::string text;
  for (const std::string& file : GuideFiles()) text += ReadSource(file) + "\n";
  return text;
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
  // The phases' starts sit with the keys, the outcomes' texts apart.
  const std::string code = ReadSource("editor/command_keys.cc") + ReadSource("editor/outcome_text.cc");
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
  const std::string guide = GuideText();
  for (const std::string& option : options) {
    // A tagged paragraph of OPTIONS: ".TP" then ".BI --dir " DIR"" or ".B --help".
    const bool entry = man.find(".TP\n.BI " + option + " \"") != man.npos ||
                       man.find(".TP\n.B " + option + "\n") != man.npos;
    EXPECT_TRUE(entry) << option << " has no entry in t726prog.1";
    EXPECT_NE(guide.find("`" + option), guide.npos) << option << " is missing from README.md and docs/";
  }
}

// The shell guide's option table has a row for every option the help
// lists, and the table of what goes with what names station and register.
TEST(Docs, TheShellGuidesOptionTableListsEveryOption) {
  const std::string guide = ReadSource("docs/shell.md");
  const size_t table = guide.find("| Option | Meaning | Default |");
  ASSERT_NE(table, std::string::npos);
  std::vector<std::string> rows;
  std::istringstream in(guide.substr(table));
  for (std::string line; std::getline(in, line) && line.rfind("|", 0) == 0;) {
    if (line.rfind("| `--", 0) != 0) continue;
    const size_t end = line.find_first_of(" `", 3);
    rows.push_back(line.substr(3, end - 3));
  }
  for (const std::string& option : UsageOptions())
    EXPECT_NE(std::find(rows.begin(), rows.end(), option), rows.end()) << option << " has no row in docs/shell.md";
  for (const char* used_as : {"| `station` |", "| `register VERB` |"})
    EXPECT_NE(guide.find(used_as), std::string::npos) << used_as;
  EXPECT_NE(guide.find("`ch341a[:DEVICE]`"), std::string::npos);
}

// A fresh Debian root has no sudo: no command of the guide needs it (root
// runs a command as another user with runuser).
TEST(Docs, NoCommandOfTheGuideNeedsSudo) {
  for (const std::string& file : GuideFiles()) {
    std::istringstream in(ReadSource(file));
    bool fenced = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (line.rfind("```", 0) == 0) fenced = !fenced;
      const bool code = fenced || line.rfind("    ", 0) == 0;
      const size_t start = line.find_first_not_of(' ');
      if (!code || start == std::string::npos) continue;
      EXPECT_NE(line.compare(start, 5, "sudo "), 0) << file << ":" << number << ": " << line;
      EXPECT_EQ(line.find("| sudo "), std::string::npos) << file << ":" << number << ": " << line;
    }
  }
}

// The package installs the sample image the README's first session writes.
TEST(Docs, TheInstallShipsTheSampleTheReadmeWrites) {
  TempDir prefix;
  const std::string build = std::filesystem::path(T726_BINARY).parent_path().string();
  ASSERT_EQ(std::system(("timeout 60 cmake --install '" + build + "' --prefix '" + prefix.path() +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string installed = prefix / "share/t726prog/sample-pager.c";
  EXPECT_EQ(ReadSource("demo/sample-pager.c"), [&] {
    std::ifstream f(installed);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
  }());
  EXPECT_NE(ReadSource("README.md").find("/usr/share/t726prog/sample-pager.c"), std::string::npos);
}

// A subcommand added to the options table and the help must also get its
// entry in the manual's SUBCOMMANDS and an example in the guide.
TEST(Docs, EverySubcommandIsDocumented) {
  const std::vector<std::string> commands = UsageSubcommands();
  ASSERT_GE(commands.size(), 7u) << Usage();
  const std::string man = ManPageSearchText();
  const size_t from = man.find("\n.SH SUBCOMMANDS\n");
  ASSERT_NE(from, man.npos) << "t726prog.1 has no SUBCOMMANDS section";
  const std::string section = man.substr(from, man.find("\n.SH ", from + 1) - from);
  const std::string guide = GuideText();
  for (const std::string& command : commands) {
    const std::regex entry("\\.TP\n\\.BI? " + command + "[ \n]");
    EXPECT_TRUE(std::regex_search(section, entry)) << command << " has no entry in SUBCOMMANDS of t726prog.1";
    EXPECT_NE(guide.find("t726prog " + command), guide.npos) << command << " is missing from README.md and docs/";
  }
}

// The same for each verb of register: an entry in SUBCOMMANDS (".B list",
// ".BI who " CAPCODE"", ".BI "plan import" ...") and a mention in the guide.
TEST(Docs, EveryRegisterVerbIsDocumented) {
  const std::vector<std::string> verbs = RegisterVerbs();
  ASSERT_GE(verbs.size(), 10u) << "the register's refusal of an unknown verb no longer lists them";
  const std::string man = ManPageSearchText();
  const size_t from = man.find("\n.SH SUBCOMMANDS\n");
  ASSERT_NE(from, man.npos);
  const std::string section = man.substr(from, man.find("\n.SH ", from + 1) - from);
  const std::string guide = GuideText();
  for (const std::string& verb : verbs) {
    const std::regex entry("\\.TP\n\\.BI? \"?" + verb + "[ \"\n]");
    EXPECT_TRUE(std::regex_search(section, entry)) << "register " << verb << " has no entry in SUBCOMMANDS of t726prog.1";
    EXPECT_NE(guide.find("register " + verb), guide.npos) << "register " << verb << " is missing from README.md and docs/";
  }
}

TEST(Docs, EveryFixedMessageIsDocumented) {
  const std::vector<std::string> messages = FixedMessages();
  ASSERT_GE(messages.size(), 10u) << "the editor's message literals were not found";
  const std::string man = ManPageSearchText();
  const std::string guide = GuideText();
  for (const std::string& message : messages) {
    EXPECT_NE(man.find(message), man.npos) << "\"" << message << "\" is missing from t726prog.1";
    EXPECT_NE(guide.find(message), guide.npos) << "\"" << message << "\" is missing from README.md and docs/";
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

// One table of exit statuses: the manual and the guide say what --help says.
TEST(Docs, TheExitStatusTableIsTheSameEverywhere) {
  const auto rows = UsageExitStatuses();
  ASSERT_EQ(rows.size(), 7u) << Usage();
  const std::string man = ManPageSearchText();
  const size_t from = man.find("\n.SH EXIT STATUS\n");
  ASSERT_NE(from, man.npos);
  const std::string section = OneLine(man.substr(from, man.find("\n.SH ", from + 1) - from));
  const std::string guide = OneLine(GuideText());
  for (const auto& [status, meaning] : rows) {
    EXPECT_NE(section.find(".TP .B " + status + " " + meaning + " ."), section.npos) << status << ": " << meaning;
    EXPECT_NE(guide.find("| " + status + " | " + meaning + " |"), guide.npos) << status << ": " << meaning;
  }
}

// The sessions of a page: its ```sh blocks on the virtual pager, turned into
// one shell script that echoes each line's status.
struct Sessions {
  std::string script;
  int lines = 0;
  std::vector<int> diffs;  // the lines whose status 1 says "they differ"
};

void AddSessions(const std::string& page, Sessions& sessions) {
  for (size_t at = page.find("```sh\n"); at != std::string::npos; at = page.find("```sh\n", at + 1)) {
    const size_t from = at + 6, to = page.find("```", from);
    const std::string block = page.substr(from, to - from);
    // The sessions that need no hardware and no editor.
    if (block.find("--virtual pager.bin") == std::string::npos && block.find("copy.bin") == std::string::npos) continue;
    if (block.find("while ") != std::string::npos || block.find("$ ") == 0) continue;
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      // The build's own binary, whatever PATH the README sets up.
      if (line.rfind("export PATH=", 0) == 0) line += "; PATH=\"$(dirname '" + std::string(T726_BINARY) + "'):$PATH\"";
      sessions.script += line + "\necho \"status $? " + std::to_string(++sessions.lines) + "\"\n";
      if (line.rfind("t726prog diff ", 0) == 0) sessions.diffs.push_back(sessions.lines);
    }
  }
}

// Runs the script from the source tree: each line succeeds, but for the diff
// that is there to show a difference.
void ExpectSessionsRun(const Sessions& sessions) {
  TempDir tmp;
  const std::string path = tmp / "sessions.sh";
  std::ofstream(path) << "cd '" + std::string(T726_SOURCE_DIR) + "' || exit 99\n" << sessions.script;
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
    const bool diff = std::find(sessions.diffs.begin(), sessions.diffs.end(), number) != sessions.diffs.end();
    EXPECT_EQ(status, diff ? 1 : 0) << line << "\n" << sessions.script << "\n" << output;
  }
  EXPECT_EQ(seen, sessions.lines) << output;
}

// The guide's sessions on the virtual pager run as they stand, in one shell
// per page. The README's first session makes the virtual pager and the dump
// the other pages work on, so each page of docs/ runs after the README's
// sessions, on its own, as a reader coming from the README would.
TEST(Docs, TheGuideSessionsRunAsTheyStand) {
  Sessions readme;
  AddSessions(ReadSource("README.md"), readme);
  ASSERT_GE(readme.lines, 3) << "the README's first session on the virtual pager was not found";
  ExpectSessionsRun(readme);
  int lines = readme.lines;
  for (const std::string& file : GuideFiles()) {
    if (file == "README.md") continue;
    SCOPED_TRACE(file);
    Sessions page = readme;
    AddSessions(ReadSource(file), page);
    if (page.lines == readme.lines) continue;
    lines += page.lines - readme.lines;
    ExpectSessionsRun(page);
  }
  EXPECT_GE(lines, 10) << "the sessions of README.md and docs/ were not found";
}

// A heading's anchor as the Markdown renderers make it: lower case, blanks
// to hyphens, other punctuation dropped.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_') anchor += static_cast<char>(std::tolower(c));
    else if (c == ' ') anchor += '-';
  }
  return anchor;
}

// A page without its fenced blocks: a shell comment there is no heading,
// and a pasted screen holds no links.
std::string OutsideCode(const std::string& page) {
  std::string out;
  std::istringstream in(page);
  bool code = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      code = !code;
      continue;
    }
    if (!code) out += line + "\n";
  }
  return out;
}

std::vector<std::string> Anchors(const std::string& page) {
  std::vector<std::string> anchors, headings;
  std::istringstream in(OutsideCode(page));
  for (std::string line; std::getline(in, line);) {
    const size_t text = line.find_first_not_of('#');
    if (text == 0 || text == std::string::npos || line[text] != ' ') continue;
    const std::string anchor = Anchor(line.substr(text + 1));
    // A heading used twice gets -1, -2, ... after the first.
    const auto same = std::count(headings.begin(), headings.end(), anchor);
    headings.push_back(anchor);
    anchors.push_back(same == 0 ? anchor : anchor + "-" + std::to_string(same));
  }
  return anchors;
}

// Every relative link of README.md and docs/ leads to a file of the tree, and
// a link to a heading of a page to a heading that is there.
TEST(Docs, EveryLinkOfTheGuideLeadsSomewhere) {
  const std::regex link(R"re(\]\(([^()\s]+)\))re");
  int links = 0;
  for (const std::string& file : GuideFiles()) {
    const std::string page = OutsideCode(ReadSource(file));
    const std::filesystem::path dir = std::filesystem::path(file).parent_path();
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
      ++links;
      const size_t hash = target.find('#');
      const std::string path = target.substr(0, hash);
      const std::string relative = path.empty() ? file : (dir / path).lexically_normal().string();
      if (!std::filesystem::exists(std::string(T726_SOURCE_DIR) + "/" + relative)) {
        ADD_FAILURE() << file << ": the link " << target << " leads to no file";
        continue;
      }
      if (hash == std::string::npos) continue;
      const std::vector<std::string> anchors = Anchors(ReadSource(relative));
      EXPECT_NE(std::find(anchors.begin(), anchors.end(), target.substr(hash + 1)), anchors.end())
          << file << ": the link " << target << " names no heading of " << relative;
    }
  }
  EXPECT_GE(links, 10) << "no links found in README.md and docs/";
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
