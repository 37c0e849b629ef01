#include "shell/options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cable/cable_kinds.h"

namespace t726 {
namespace {

using Action = ProgramOptions::Action;

TEST(ParseOptions, NoArgumentsMeanCurrentDirectoryAndFirstPpdevPort) {
  ProgramOptions o = ParseOptions({}, "/home/tech");
  EXPECT_EQ(o.action, Action::kRun);
  EXPECT_EQ(o.dir, "");
  EXPECT_EQ(o.port.kind->name, "parport");
  EXPECT_EQ(o.port.device, "/dev/parport0");
  EXPECT_EQ(o.port.trace_file, "");
}

TEST(ParseOptions, ActionsAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    Action want;
    std::string error_part;
  } cases[] = {
      {{"--help"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"--dir", "x", "--version"}, Action::kVersion, ""},
      {{"--frobnicate"}, Action::kUsageError, "unknown option \"--frobnicate\""},
      {{"-h"}, Action::kUsageError, "unknown option \"-h\""},
      {{"pager.bin"}, Action::kUsageError, "unexpected argument \"pager.bin\""},
      {{"--dir"}, Action::kUsageError, "--dir needs DIR"},
      {{"--virtual"}, Action::kUsageError, "--virtual needs FILE"},
      {{"--trace="}, Action::kUsageError, "--trace needs FILE"},
      {{"--help=yes"}, Action::kUsageError, "takes no argument"},
      {{"--io", "0x378", "--virtual", "p.bin"}, Action::kUsageError, "choose one of"},
      {{"--port", "/dev/parport1", "--io", "888"}, Action::kUsageError, "choose one of"},
      {{"--virtual-fault", "no-pager"}, Action::kUsageError, "--virtual-fault needs --virtual"},
      // Misuse anywhere on the line wins over --help and --version.
      {{"--version", "extra"}, Action::kUsageError, "unexpected argument \"extra\""},
      {{"--bogus", "--version"}, Action::kUsageError, "unknown option \"--bogus\""},
      {{"--help", "--dir"}, Action::kUsageError, "--dir needs DIR"},
      // An option where a value belongs is a forgotten value, not a name.
      {{"read", "--dir", "--quiet", "a.c"}, Action::kUsageError, "--dir needs DIR, not the option --quiet"},
      {{"--virtual", "--trace=t.vcd"}, Action::kUsageError, "--virtual needs FILE, not the option --trace=t.vcd"},
      {{"read", "--log", "--dir", "x", "a.c"}, Action::kUsageError, "--log needs FILE, not the option --dir"},
      {{"read", "--dir=--quiet", "a.c"}, Action::kRun, ""},
      // Input echoed in a message is escaped and cut.
      {{"--bad\x1b[2J\n"}, Action::kUsageError, "unknown option \"--bad\\x1B[2J\\n\""},
      {{"sh\tow"}, Action::kUsageError, "unexpected argument \"sh\\tow\""},
      {{"--" + std::string(100, 'x')}, Action::kUsageError, "unknown option \"--" + std::string(58, 'x') + "\"..."},
      {{"show", "--help"}, Action::kHelp, ""},
      {{"show"}, Action::kRun, ""},  // the pager's settings
      {{"read"}, Action::kUsageError, "usage: t726prog read FILE"},
      {{"read", "a.c", "b.c"}, Action::kUsageError, "usage: t726prog read FILE"},
      {{"write", "--json", "a.c"}, Action::kUsageError, "write does not take --json"},
      {{"diff", "--log", "l.csv", "a.c", "b.c"}, Action::kUsageError, "diff does not take --log"},
      {{"verify", "--quiet", "--virtual-fault", "no-pager", "a.c"}, Action::kUsageError,
       "--virtual-fault needs --virtual"},
      {{"diff", "a.c"}, Action::kUsageError, "usage: t726prog diff A B"},
      {{"set", "a.c"}, Action::kUsageError, "usage: t726prog set FILE NAME=VALUE..."},
      {{"show", "a.c", "b.c"}, Action::kUsageError, "usage: t726prog show"},
      {{"show", "--virtual", "p.bin", "a.c"}, Action::kUsageError, "show FILE does not take --virtual"},
      {{"diff", "--json", "a.c", "b.c"}, Action::kUsageError, "diff does not take --json"},
      {{"--json"}, Action::kUsageError, "--json is for a subcommand"},
      {{"diff", "a.c", ""}, Action::kUsageError, "diff: an empty file name"},
      {{"check", "--json", "--virtual", "p.bin", "--trace", "t.vcd"}, Action::kRun, ""},
      {{"check", "a.c"}, Action::kUsageError, "usage: t726prog check [--json]"},
      {{"check", "--dir", "x"}, Action::kRun, ""},
      {{"check", "--log", "x"}, Action::kUsageError, "check does not take --log"},
      // The editor's swap=OLD_SERIAL writes the old pager's capcodes and keeps the pager's identity.
      {{"swap=87654399", "--old-state", "broken"}, Action::kRun, ""},
      {{"swap=8765439x"}, Action::kUsageError, "swap= needs the old pager's serial number"},
      {{"swap=87654399", "swap=87654398"}, Action::kUsageError, "swap= is given twice"},
      {{"swap=87654399", "capcode1=next:1000000-1000099"}, Action::kUsageError, "does not go with swap="},
      {{"swap=87654399", "--no-register"}, Action::kUsageError, "which --no-register leaves out"},
      {{"--old-state", "lost"}, Action::kUsageError, "--old-state goes with swap=OLD_SERIAL"},
      {{"swap=87654399", "--old-state", "spare"}, Action::kUsageError, "--old-state needs lost, broken or retired"},
      {{"swap=87654399", "read", "a.c"}, Action::kUsageError, "swap= is for the editor"},
      {{"read", "--old-state", "lost", "a.c"}, Action::kUsageError, "read does not take --old-state"},
  };
  for (const Case& c : cases) {
    ProgramOptions o = ParseOptions(c.args, "/start");
    EXPECT_EQ(o.action, c.want) << c.args[0];
    EXPECT_NE(o.error.find(c.error_part), std::string::npos) << o.error;
  }
}

TEST(ParseOptions, PathsAreAbsoluteAgainstTheStartDirectoryDirIsLeftAsGiven) {
  ProgramOptions o = ParseOptions(
      {"--dir", "work/sub", "--virtual", "demo/pager.bin", "--trace=/tmp/trace.txt", "--virtual-fault", "weak-bit=3:4"},
      "/home/tech");
  ASSERT_EQ(o.action, Action::kRun) << o.error;
  EXPECT_EQ(o.dir, "work/sub");  // entered from the start directory itself
  EXPECT_EQ(o.port.kind->name, "virtual");
  EXPECT_EQ(o.port.device, "/home/tech/demo/pager.bin");
  EXPECT_EQ(o.port.trace_file, "/tmp/trace.txt");
  EXPECT_EQ(o.port.virtual_fault, "weak-bit=3:4");

  o = ParseOptions({"--trace", "t.txt", "--port", "lp0"}, "/");
  EXPECT_EQ(o.port.trace_file, "/t.txt");
  EXPECT_EQ(o.port.device, "/lp0");
  EXPECT_EQ(o.port.kind->name, "parport");
}

TEST(ParseOptions, ASubcommandTakesItsOperandsAndOptionsInAnyOrder) {
  ProgramOptions o = ParseOptions({"show", "--json", "img/a.c"}, "/home/tech");
  ASSERT_EQ(o.action, Action::kRun) << o.error;
  EXPECT_EQ(o.command, "show");
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.operands, std::vector<std::string>{"/home/tech/img/a.c"});

  // The values of set are not paths; "--" lets a file start with a dash.
  o = ParseOptions({"set", "--", "-odd.bin", "fd1_title=-A-", "capcode1=8"}, "/w");
  ASSERT_EQ(o.action, Action::kRun) << o.error;
  EXPECT_EQ(o.operands, (std::vector<std::string>{"/w/-odd.bin", "fd1_title=-A-", "capcode1=8"}));

  o = ParseOptions({"--virtual", "p.bin"}, "/w");
  EXPECT_EQ(o.command, "");  // the editor
}

TEST(ParseOptions, OneCableOptionForEveryCable) {
  struct Case {
    std::vector<std::string> args;
    std::string kind;
    std::string where;  // the device, address, file or chip it names
  } cases[] = {
      {{"--cable", "parport"}, "parport", "/dev/parport0"},
      {{"--cable=parport:lp1"}, "parport", "/w/lp1"},
      {{"--cable", "io"}, "io", "888"},
      {{"--cable", "io:0x3BC"}, "io", "956"},
      {{"check", "--cable", "virtual:p.bin", "--virtual-fault", "no-pager"}, "virtual", "/w/p.bin"},
      {{"--cable", "ftdi"}, "ftdi", ""},
      {{"read", "x.c", "--cable", "ftdi:s:0x0403:0x6001:A1B2"}, "ftdi", "s:0x0403:0x6001:A1B2"},
      {{"--cable", "ch341a"}, "ch341a", ""},
      {{"read", "x.c", "--cable", "ch341a:d:002/005"}, "ch341a", "d:002/005"},
      {{"--cable", "ch341a:2"}, "ch341a", "2"},
      {{"--cable", "gpio:/dev/gpiochip4"}, "gpio", "/dev/gpiochip4"},
      {{"--cable", "gpio:gpiochip0"}, "gpio", "/dev/gpiochip0"},
      {{"--cable", "gpio:1"}, "gpio", "/dev/gpiochip1"},
  };
  for (const Case& c : cases) {
    ProgramOptions o = ParseOptions(c.args, "/w");
    ASSERT_EQ(o.action, Action::kRun) << c.args[1] << ": " << o.error;
    EXPECT_EQ(o.port.kind->name, c.kind) << c.args[1];
    const std::string where = c.kind == "io" ? std::to_string(o.port.io_address) : o.port.device;
    EXPECT_EQ(where, c.where) << c.args[1];
    EXPECT_FALSE(o.port.pins.has_value());
  }

  ProgramOptions o = ParseOptions({"--cable", "gpio:0", "--pins", "sk=21,do=20,di=19,cs=18,acc=16+17"}, "/w");
  ASSERT_EQ(o.action, Action::kRun) << o.error;
  ASSERT_TRUE(o.port.pins.has_value());
  EXPECT_EQ(*o.port.pins, (PinMap{21, 20, 19, 18, {16, 17}}));

  // A CH341A reads data-out on D6 or D7 as well.
  o = ParseOptions({"--cable", "ch341a", "--pins", "sk=0,do=6,di=1,cs=2,acc=4+5"}, "/w");
  ASSERT_EQ(o.action, Action::kRun) << o.error;
  EXPECT_EQ(*o.port.pins, (PinMap{0, 6, 1, 2, {4, 5}}));
}

TEST(ParseOptions, CableMisuseIsAUsageError) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--cable", "usb"},
       "--cable needs parport[:DEVICE], io[:ADDRESS], virtual:FILE, ftdi[:DEVICE], ch341a[:DEVICE], "
       "ch347[:DEVICE] or gpio:CHIP, not usb"},
      {{"--cable", "virtual"}, "--cable virtual needs FILE (virtual:FILE)"},
      {{"--cable", "gpio"}, "--cable gpio needs CHIP (gpio:/dev/gpiochip0)"},
      {{"--cable", "ftdi:"}, "--cable ftdi: nothing after the colon"},
      {{"--cable", "io:0x10000"}, "--cable io needs an address such as 0x378 or 888, not 0x10000"},
      {{"--cable", "ftdi", "--port", "/dev/parport0"}, "choose one of --cable, --port, --io and --virtual"},
      {{"--cable", "ftdi", "--virtual-fault", "no-pager"}, "--virtual-fault needs --virtual"},
      {{"--pins", "sk=0,do=1,di=2,cs=3,acc=4+5"},
       "--pins is for --cable ftdi, --cable ch341a, --cable ch347 or --cable gpio"},
      {{"--cable", "ch347", "--pins", "sk=3,do=7,di=5,cs=0,acc=1+2"},
       "--pins: the CH347's SPI pins are its own (sk on SCK, di on MOSI, do on MISO): it takes cs=0 or cs=1 and "
       "acc=N+M"},
      {{"--cable", "ch347", "--pins", "acc=1+6"},
       "--pins: acc: GPIO1 is the CH347's MISO; the access lines can take GPIO 3, 4, 5, 6 and 7"},
      {{"--cable", "ch341a", "--pins", "sk=3,do=7,di=6,cs=0,acc=1+2"},
       "--pins: di=6 cannot drive: a CH341A drives D0-D5 only (sk, di, cs and acc on 0-5; do on 0-7)"},
      {{"--cable", "ch341a", "--pins", "sk=3,do=8,di=5,cs=0,acc=1+2"}, "--pins: do=8 is beyond the last pin (7)"},
      {{"--cable", "ftdi", "--pins", "sk=0,do=1,di=2,cs=3,acc=4+8"}, "--pins: acc=8 is beyond the last pin (7)"},
      {{"--cable", "gpio:0", "--pins", "sk=11,do=9,di=10,cs=8"}, "--pins: no pin for acc (all of sk, do, di, cs, acc)"},
      {{"--cable", "gpio:0", "--pins", "sk=11,do=9,di=11,cs=8,acc=24+25"}, "--pins: pin 11 is named twice (sk and di)"},
      {{"diff", "--cable", "ftdi", "a.c", "b.c"}, "diff does not take --cable"},
  };
  for (const auto& [args, message] : cases) {
    ProgramOptions o = ParseOptions(args, "/w");
    EXPECT_EQ(o.action, Action::kUsageError) << args[1];
    EXPECT_EQ(o.error, message) << args[1];
  }
}

TEST(ParseOptions, IoAddressHexOrDecimalOnly) {
  struct Case {
    std::string text;
    bool ok;
    unsigned want;
  } cases[] = {
      {"0x378", true, 0x378}, {"0X3BC", true, 0x3BC}, {"888", true, 888}, {"0888", true, 888},
      {"0x", false, 0},       {"378h", false, 0},     {"0x37G", false, 0}, {"-1", false, 0},
      {"0", false, 0},        {"0x10000", false, 0},  {"0xFFFE", false, 0}, {"99999999999", false, 0},
  };
  for (const Case& c : cases) {
    ProgramOptions o = ParseOptions({"--io", c.text}, "/");
    if (c.ok) {
      ASSERT_EQ(o.action, Action::kRun) << c.text << ": " << o.error;
      EXPECT_EQ(o.port.kind->name, "io");
      EXPECT_EQ(o.port.io_address, c.want) << c.text;
    } else {
      EXPECT_EQ(o.action, Action::kUsageError) << c.text;
    }
  }
}

TEST(ParseOptions, IoWithoutAnAddressIsTheFirstPort) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--io"}, std::vector<std::string>{"--io", "--dir", "d"}}) {
    ProgramOptions o = ParseOptions(args, "/");
    ASSERT_EQ(o.action, Action::kRun) << o.error;
    EXPECT_EQ(o.port.kind->name, "io");
    EXPECT_EQ(o.port.io_address, 0x378u);
  }
}

TEST(Usage, OneLinePerOptionAndTheFourFiles) {
  std::string u = Usage();
  for (const char* opt : {"--dir DIR", "--port DEVICE", "--io ADDRESS", "--virtual FILE",
                          "--virtual-fault KIND", "--trace FILE", "--help", "--version"}) {
    size_t at = u.find(std::string("  ") + opt + " ");
    ASSERT_NE(at, std::string::npos) << opt;
    EXPECT_EQ(u.find(std::string("  ") + opt + " ", at + 1), std::string::npos) << opt;
  }
  for (const char* file : {"medialp.c ", "medialp1.c ", "eedata.c ", "eedata1.c "})
    EXPECT_NE(u.find(file), std::string::npos) << file;
  std::istringstream lines(u);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace t726

namespace t726 {
namespace {

// A synopsis wider than the left column still leaves a space between the
// words of its wrapped help, and no line passes 80 columns.
TEST(Usage, LongSynopsesWrapBetweenWords) {
  std::istringstream usage(Usage());
  std::string text, line;
  while (std::getline(usage, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    text += line + "\n";
  }
  EXPECT_NE(text.find("verify FILE [NAME=VALUE...] compare the pager with what write would program\n"
                      "                        (exit 1 when it differs)\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace t726
