// The bash completion in real bash: what Tab offers at the end of a line,
// held to the program's own usage text, option table, settings table and
// virtual-pager faults, so that none of them can change without it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/settings.h"
#include "cable/cable_kinds.h"
#include "cable/pin_map.h"
#include "cable/virtual_pager.h"
#include "shell/options.h"
#include "tests/pin_map_text.h"
#include "tests/temp_dir.h"
#include "tests/usage_text.h"

namespace t726 {
namespace {

const char* const kBashCompletion = "/usr/share/bash-completion/bash_completion";
// Subcommands and options are listed in the script itself.
const char* const kTellTheScript =
    "a new subcommand or option goes into completion/t726prog too (its lists and the values it takes)";

struct Offer {
  bool nospace = false;
  std::set<std::string> candidates;
};

// Completes each line in `dir` with the built program first on the PATH.
std::vector<Offer> Complete(const std::vector<std::string>& lines, const std::string& dir) {
  TempDir temp;
  {
    std::ofstream input(temp / "lines");
    for (const std::string& line : lines) input << line << "\n";
  }
  std::string binary = T726_BINARY;
  const std::string source = T726_SOURCE_DIR;
  const std::string command = "cd '" + dir + "' && PATH='" + binary.substr(0, binary.rfind('/')) +
                              "':\"$PATH\" bash '" + source + "/tests/complete_line.bash' '" + source +
                              "/completion/t726prog' < '" + (temp / "lines") + "' 2>&1";
  std::vector<Offer> offers;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return offers;
  Offer offer;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe)) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.empty()) {
      offers.push_back(offer);
      offer = Offer();
    } else if (line == "nospace") {
      offer.nospace = true;
    } else {
      offer.candidates.insert(line);
    }
  }
  pclose(pipe);
  return offers;
}

Offer CompleteOne(const std::string& line, const std::string& dir = "/") {
  std::vector<Offer> offers = Complete({line}, dir);
  return offers.size() == 1 ? offers[0] : Offer{false, {"<the completion failed>"}};
}

// A candidate as the shell reads it back: backslash escapes removed.
std::string Unescape(const std::string& word) {
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) out += word[i] == '\\' && i + 1 < word.size() ? word[++i] : word[i];
  return out;
}

// A value each option's argument takes, so that only the subcommand can
// make the command line wrong.
std::string SampleValue(const std::string& argument) {
  if (argument == "ADDRESS") return "0x378";
  if (argument == "CABLE") return "parport";
  if (argument == "MAP") return FormatPinMap(kFtdiDefaultPins);
  if (argument == "KIND") return "no-pager";
  if (argument == "N") return "1";
  return "x";
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat st;
    if (stat(kBashCompletion, &st) != 0) GTEST_SKIP() << "bash-completion is not installed";
  }
};

TEST_F(Completion, OffersEverySubcommandAndOption) {
  const std::vector<std::string> subcommands = UsageSubcommands();
  const std::vector<std::string> options = UsageOptions();
  EXPECT_EQ(CompleteOne("t726prog ").candidates, std::set<std::string>(subcommands.begin(), subcommands.end()))
      << kTellTheScript;
  EXPECT_EQ(CompleteOne("t726prog --").candidates, std::set<std::string>(options.begin(), options.end()))
      << kTellTheScript;
  EXPECT_EQ(CompleteOne("t726prog --ver").candidates, std::set<std::string>{"--version"});
}

// After a subcommand, exactly the options the command line takes with it.
TEST_F(Completion, OffersTheOptionsEachSubcommandTakes) {
  const std::vector<std::string> subcommands = UsageSubcommands();
  std::vector<std::string> lines;
  for (const std::string& command : subcommands) lines.push_back("t726prog " + command + " --");
  const std::vector<Offer> offers = Complete(lines, "/");
  ASSERT_EQ(offers.size(), subcommands.size());
  for (size_t k = 0; k < subcommands.size(); ++k) {
    std::set<std::string> taken;
    for (const UsageOption& o : UsageOptionLines()) {
      std::vector<std::string> args = {subcommands[k], o.name};
      if (!o.argument.empty()) args.push_back(SampleValue(o.argument));
      const std::string error = ParseOptions(args, "/").error;
      if (error.find("does not take") == std::string::npos) taken.insert(o.name);
    }
    EXPECT_EQ(offers[k].candidates, taken) << "after " << subcommands[k] << ": " << kTellTheScript;
  }
}

// Every writable setting of the table is offered as NAME=, and every value
// offered for it is one that set accepts.
TEST_F(Completion, OffersEveryWritableSettingWithValuesSetAccepts) {
  std::set<std::string> writable;
  std::vector<const Setting*> rows;
  for (const Setting& s : Settings())
    if (!s.read_only) {
      writable.insert(std::string(s.name) + "=");
      rows.push_back(&s);
    }
  const Offer names = CompleteOne("t726prog set a.c ");
  EXPECT_EQ(names.candidates, writable);
  EXPECT_TRUE(names.nospace) << "a space after NAME= would end the word before its value";

  std::vector<std::string> lines;
  for (const Setting* s : rows) lines.push_back("t726prog set a.c " + std::string(s->name) + "=");
  const std::vector<Offer> values = Complete(lines, "/");
  ASSERT_EQ(values.size(), rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    if (rows[k]->kind == SettingKind::kSelection) {
      EXPECT_FALSE(values[k].candidates.empty()) << rows[k]->name;
    }
    for (const std::string& candidate : values[k].candidates) {
      Image image{};
      std::string error;
      EXPECT_TRUE(StoreSettingText(*rows[k], Unescape(candidate), image, &error))
          << rows[k]->name << "=" << candidate << ": " << error;
    }
  }
}

TEST_F(Completion, CompletesNamesAndValuesWhereverTheyStand) {
  struct Case {
    const char* line;
    std::set<std::string> offered;
  } cases[] = {
      {"t726prog write a.c mel", {"melody="}},
      {"t726prog write a.c melody=us", {"USER\\ DEFINE"}},  // any case, the space escaped
      {"t726prog --virtual p.bin verify --quiet a.c lcd_hold_time=1", {"10\\ SEC.", "15\\ SEC."}},
      {"t726prog set a.c fdc_length=", {"100", "200", "300", "400", "500"}},
      {"t726prog set a.c serial", {}},  // read-only
      {"t726prog set a.c capcode1=", {}},
      {"t726prog station a.c capcode1=", {"next:"}},  // a capcode from the register
      {"t726prog write a.c capcode4=ne", {"next:"}},
      {"t726prog --dir w set a.c tone_a=3 tone_", {"tone_a=", "tone_b=", "tone_c=", "tone_d="}},
      {"t726prog show a.c --", {"--json", "--help", "--version"}},  // a file, not the pager
      {"t726prog -- set --a.c mel", {"melody="}},  // after "--" a file may start with "-"
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  const std::vector<Offer> offers = Complete(lines, "/");
  ASSERT_EQ(offers.size(), std::size(cases));
  for (size_t k = 0; k < offers.size(); ++k) EXPECT_EQ(offers[k].candidates, cases[k].offered) << cases[k].line;
}

// Each operand and option value by the form it takes: images as text (*.c)
// or raw dumps (*.bin), traces, logs, directories.
TEST_F(Completion, OffersFilesByTheirForm) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const char* name : {"a.c", "b.bin", "notes.txt", "t.vcd", "rows.csv"}) std::ofstream(dir / name) << "\n";
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  const std::set<std::string> images = {"a.c", "b.bin", "sub"};
  std::set<std::string> subcommands;
  for (const std::string& c : UsageSubcommands()) subcommands.insert(c);
  std::set<std::string> verbs;
  for (const std::string& v : RegisterVerbs()) verbs.insert(v);
  ASSERT_GE(verbs.size(), 10u);
  struct Case {
    const char* line;
    std::set<std::string> offered;
  } cases[] = {
      {"t726prog show ", images},
      {"t726prog read ", images},
      {"t726prog diff a.c ", images},
      {"t726prog diff a.c b.bin ", {}},
      {"t726prog set ", images},
      {"t726prog check ", {}},
      {"t726prog register ", verbs},  // the register's own verb table
      {"t726prog register campaign ", {"new", "status", "close"}},
      {"t726prog register campaign new Move --plan ", {"rows.csv", "sub"}},
      {"t726prog register campaign new Move --set fd1_be", {"fd1_beep="}},
      {"t726prog register campaign new Move --replace ", {}},
      {"t726prog register export 12345678 ", images},
      {"t726prog register --json who ", {}},
      {"t726prog register import --log ", {"rows.csv", "sub"}},
      {"t726prog --trace ", {"t.vcd", "sub"}},
      {"t726prog read --log=", {"rows.csv", "sub"}},
      {"t726prog --virtual ", {"b.bin", "sub"}},
      {"t726prog --dir ", {"sub"}},
      {"t726prog --dir sub ", subcommands},  // the directory is no subcommand
      {"t726prog --io ", {"0x378", "0x278", "0x3bc"}},
      {"t726prog --io --ver", {"--version"}},  // --io's address may be left out
      // readline puts what follows the last ":" or "=" of the word
      {"t726prog --cable virtual:", {"b.bin", "sub"}},
      {"t726prog check --cable=io:0x3", {"0x378", "0x3bc"}},
      {"t726prog --cable ftdi:i:0x0403:0x601", {"0x6010", "0x6014"}},
      {"t726prog --cable gpio:/dev/gpiochip0 --pins ", {FormatPinMap(kGpioDefaultPins)}},
      {"t726prog --cable ftdi --pins sk=0,do=", {FormatPinMap(kFtdiDefaultPins).substr(8)}},
      {"t726prog --cable ch341a --pins ", {FormatPinMap(kCh341aDefaultPins)}},
      {"t726prog --cable ch347 --pins ", {"cs=0,acc=6+7", "cs=1,acc=6+7"}},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  const std::vector<Offer> offers = Complete(lines, dir.path());
  ASSERT_EQ(offers.size(), std::size(cases));
  for (size_t k = 0; k < offers.size(); ++k) EXPECT_EQ(offers[k].candidates, cases[k].offered) << cases[k].line;
}

// The faults the virtual pager names in its refusal, each offered one
// accepted (a cell fault with the word and bit its form asks for after "=").
TEST_F(Completion, OffersEveryKindOfCable) {
  // The words of the cables' table, each cable also named in the help.
  const std::string usage = Usage();
  std::set<std::string> kinds;
  for (const CableKind& k : CableKinds()) {
    EXPECT_NE(usage.find(k.synopsis), std::string::npos) << k.name;
    std::istringstream words{std::string(k.completion)};
    for (std::string word; words >> word;) kinds.insert(word);
  }
  const Offer offer = CompleteOne("t726prog --cable ");
  EXPECT_EQ(offer.candidates, kinds) << kTellTheScript;
  EXPECT_TRUE(CompleteOne("t726prog --cable gp").nospace) << "gpio: wants its chip";
}

TEST_F(Completion, OffersTheFaultsTheVirtualPagerKnows) {
  std::string error;
  ASSERT_FALSE(ParsePagerFault("?", &error).has_value());
  std::string list = error.substr(error.find("\": ") + 3);
  std::map<std::string, std::string> known;  // as offered -> an instance of its form
  for (size_t from = 0; from < list.size();) {
    size_t end = std::min(list.find(", ", from), list.find(" or ", from));
    const std::string form = list.substr(from, end - from);
    const size_t eq = form.find('=');
    std::string instance = form.substr(0, eq == std::string::npos ? eq : eq + 1);
    if (eq != std::string::npos) instance += std::regex_replace(form.substr(eq + 1), std::regex("[A-Z]+"), "0");
    known[form.substr(0, eq == std::string::npos ? eq : eq + 1)] = instance;
    if (end == std::string::npos) break;
    from = end + (list.compare(end, 2, ", ") == 0 ? 2 : 4);
  }
  std::set<std::string> names;
  for (const auto& [name, instance] : known) {
    names.insert(name);
    EXPECT_TRUE(ParsePagerFault(instance, nullptr).has_value()) << instance;
  }
  EXPECT_EQ(CompleteOne("t726prog --virtual p.bin --virtual-fault ").candidates, names) << error;
  EXPECT_TRUE(CompleteOne("t726prog --virtual-fault we").nospace) << "weak-bit= wants its WORD:BIT";
}

}  // namespace
}  // namespace t726
