// t726prog label and station --labels: the real program draws a pager's
// label from a real register; its QR code is read back with zbarimg (from
// the PNG, and from the PDF rasterised by pdftoppm), its text and page size
// with pdftotext and pdfinfo, and --print goes to a fake lp on the PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "register/fleet.h"
#include "register/register.h"
#include "commands/exit_status.h"
#include "tests/e2e_tmux.h"
#include "tests/register_rig.h"
#include "tests/station_rig.h"

namespace t726 {
namespace {

using e2e::RunCommand;
using e2e::RunResult;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Have(const char* tool) { return !FindProgram(tool, ChildEnvironment()).empty(); }

// An environment variable set for the test, as it was afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
    tzset();
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
    tzset();
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class LabelTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"zbarimg", "pdftotext", "pdfinfo", "pdftoppm"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (zbar-tools, poppler-utils)";
  }
  Register OpenAs(const std::string& station) {
    RegisterOptions o;
    o.location = reg_;
    o.create = true;
    o.station = station;
    o.wall_time = [this] { return now_; };
    Register reg;
    RegisterOutcome out = OpenRegister(o, reg);
    EXPECT_TRUE(out.ok()) << RegisterOutcomeText(out);
    return reg;
  }
  RunResult Label(std::vector<std::string> args) {
    args.insert(args.begin(), {T726_BINARY, "label"});
    args.insert(args.end(), {"--register", reg_});
    return RunCommand(args);
  }
  // The QR codes zbarimg finds in a PNG, one a line.
  static std::string Qr(const std::string& png) { return RunCommand({"zbarimg", "--raw", "-q", png}).output; }

  ScopedEnv tz_{"TZ", "UTC"};
  TempDir dir_;
  std::string reg_ = dir_ / "register.db";
  std::time_t now_ = 1798797600;  // 2027-01-01 10:00:00 UTC
};

TEST_F(LabelTest, TheLabelAndTheSheetCarryThePagerAndItsQrCodeReadsBack) {
  {
    Register reg = OpenAs("bench1");
    ASSERT_TRUE(WritePager(reg, "12345678", 1000000).ok());
    ASSERT_TRUE(SetHolder(reg, "12345678", "Registrar on call", "Cardiology").ok());
    ASSERT_TRUE(NameGroup(reg, 1234568, "Crash team").ok());
  }
  const std::string qr = "serial_number=12345678 capcode1=1000000 capcode4=1234568 capcode5=1234569 "
                         "capcode6=1234570\n";
  struct Case {
    const char* file;
    const char* paper;
    const char* page_size;  // as pdfinfo says it
  };
  const Case cases[] = {
      {"label.pdf", "62mm", "Page size:       175.748 x "},
      {"label.png", "62mm", nullptr},
      {"sheet.pdf", "a4", "Page size:       595.276 x 841.89 pts (A4)"},
      {"sheet.png", "a4", nullptr},
  };
  for (const Case& c : cases) {
    const std::string file = dir_ / c.file;
    RunResult r = Label({"12345678", "--out", file, "--paper", c.paper});
    ASSERT_EQ(r.status, kExitOk) << c.file << ": " << r.error_output;
    EXPECT_EQ(r.output, file + ": pager 12345678's label (" + c.paper + ")\n");
    if (c.page_size == nullptr) {
      EXPECT_EQ(ReadFile(file).substr(1, 3), "PNG") << c.file;
      EXPECT_EQ(Qr(file), qr) << c.file;
      continue;
    }
    EXPECT_NE(RunCommand({"pdfinfo", file}).output.find(c.page_size), std::string::npos) << c.file;
    const std::string text = RunCommand({"pdftotext", "-layout", file, "-"}).output;
    for (const char* shown : {"12345678", "Registrar on call", "Cardiology", "1000000 individual",
                              "1234568 Crash team", "1234570", "155.9750 MHz", "verified 2027-01-01"})
      EXPECT_NE(text.find(shown), std::string::npos) << c.file << " lacks " << shown << ":\n" << text;
    if (std::string(c.paper) == "a4") {
      for (const char* shown : {"2027-01-01 10:00:00", "bench1", "in-service", "hello_message",
                                "Settings of its last image"})
        EXPECT_NE(text.find(shown), std::string::npos) << c.file << " lacks " << shown << ":\n" << text;
      // The sheet goes with the pager, so its password is not printed on it.
      const size_t at = text.find("password ");
      ASSERT_NE(at, std::string::npos) << text;
      const std::string line = text.substr(at, text.find('\n', at) - at);
      EXPECT_NE(line.find("****"), std::string::npos) << line;
    }
    // The PDF's QR code too, as a printer would put it on paper.
    ASSERT_EQ(RunCommand({"pdftoppm", "-r", "300", "-png", "-singlefile", file, dir_ / "page"}).status, 0);
    EXPECT_EQ(Qr(dir_ / "page.png"), qr) << c.file;
  }
  // Without --out the label is SERIAL.pdf in --dir.
  ASSERT_EQ(::mkdir((dir_ / "work").c_str(), 0755), 0);
  RunResult r = Label({"12345678", "--dir", dir_ / "work", "--quiet"});
  EXPECT_EQ(r.status, kExitOk) << r.error_output;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(ReadFile(dir_ / "work/12345678.pdf").substr(0, 5), "%PDF-");
}

// Text from the register is drawn as the shell prints it: controls escaped,
// bytes that are not UTF-8 as U+FFFD; neither blanks nor breaks the sheet.
TEST_F(LabelTest, RegisterTextIsDrawnEscaped) {
  {
    Register reg = OpenAs("bench\x1b[31m\xff");
    ASSERT_TRUE(WritePager(reg, "12345678", 1000000).ok());
    ASSERT_TRUE(SetHolder(reg, "12345678", "Dr\x07 <b>Who</b>", "").ok());
  }
  const std::string file = dir_ / "sheet.pdf";
  RunResult r = Label({"12345678", "--out", file, "--paper", "a4"});
  ASSERT_EQ(r.status, kExitOk) << r.error_output;
  const std::string text = RunCommand({"pdftotext", file, "-"}).output;
  EXPECT_NE(text.find("bench\\x1B[31m\xEF\xBF\xBD"), std::string::npos) << text;
  EXPECT_NE(text.find("Dr\\x07 <b>Who</b>"), std::string::npos) << text;
  EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << text;
}

TEST_F(LabelTest, AnUnknownPagerOrAMissingRegisterMakesNothing) {
  {
    Register reg = OpenAs("bench1");
    ASSERT_TRUE(WritePager(reg, "12345678", 1000000).ok());
  }
  const std::string file = dir_ / "x.pdf";
  RunResult unknown = Label({"99999999", "--out", file});
  EXPECT_EQ(unknown.status, kExitDiffers);
  EXPECT_NE(unknown.error_output.find("t726prog: label: "), std::string::npos) << unknown.error_output;
  EXPECT_NE(unknown.error_output.find("no pager 99999999"), std::string::npos) << unknown.error_output;
  RunResult missing = RunCommand({T726_BINARY, "label", "12345678", "--register", dir_ / "none.db", "--out", file});
  EXPECT_EQ(missing.status, kExitCouldNot) << missing.error_output;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.db"));
  EXPECT_FALSE(std::filesystem::exists(file));
  for (std::vector<std::string> bad : {std::vector<std::string>{"12345678", "--paper", "a5"},
                                       {"12345678", "--no-register"}, {}, {"1", "2"}})
    EXPECT_EQ(Label(bad).status, kExitUsage);
}

// A fake lp on the PATH: it keeps its arguments and a copy of what it was
// given, or fails as lp does without a printer.
class FakeLp {
 public:
  explicit FakeLp(const TempDir& dir, int status = 0) : bin_(dir / "bin"), path_("PATH", PathWith(bin_)) {
    std::filesystem::create_directories(bin_);
    std::ofstream(bin_ + "/lp") << "#!/bin/sh\n"
                                << "echo \"$@\" >> '" << dir / "lp.args" << "'\n"
                                << "cat \"$1\" >> '" << dir / "lp.got" << "'\n"
                                << (status ? "echo 'lp: No default destination.' >&2\n" : "") << "exit " << status
                                << "\n";
    std::filesystem::permissions(bin_ + "/lp", std::filesystem::perms::owner_all);
  }

 private:
  static std::string PathWith(const std::string& bin) {
    const char* path = std::getenv("PATH");
    return bin + ":" + (path ? path : "/usr/bin:/bin");
  }
  std::string bin_;
  ScopedEnv path_;
};

TEST_F(LabelTest, PrintSendsTheLabelToLp) {
  {
    Register reg = OpenAs("bench1");
    ASSERT_TRUE(WritePager(reg, "12345678", 1000000).ok());
  }
  const std::string file = dir_ / "label.pdf";
  {
    FakeLp lp(dir_);
    RunResult r = Label({"12345678", "--out", file, "--print"});
    ASSERT_EQ(r.status, kExitOk) << r.error_output;
    EXPECT_EQ(r.output, file + ": pager 12345678's label (62mm), sent to the printer\n");
    EXPECT_EQ(ReadFile(dir_ / "lp.args"), file + "\n");
    EXPECT_EQ(ReadFile(dir_ / "lp.got"), ReadFile(file));
  }
  FakeLp failing(dir_, 1);
  RunResult r = Label({"12345678", "--out", file, "--print"});
  EXPECT_EQ(r.status, kExitCouldNot);
  EXPECT_NE(r.error_output.find("lp: No default destination.\n"), std::string::npos) << r.error_output;
  EXPECT_NE(r.error_output.find("t726prog: label: lp did not print " + file + " (exit 1)"), std::string::npos)
      << r.error_output;
}

// One label per pager the station programs, each printed.
TEST_F(LabelTest, StationWritesAndPrintsALabelPerPagerProgrammed) {
  FakeLp lp(dir_);
  Cradle cradle{dir_ / "cradle.bin"};
  std::ofstream(dir_ / "base.c") << DefaultImageFileText();
  StationRun run({"station", dir_ / "base.c", "capcode1=next:1600000-1600999", "--virtual", cradle.path, "--dir",
                  dir_ / "work", "--count", "2", "--labels", dir_ / "labels", "--print"});
  cradle.Put(PagerDump("30000001"));
  ASSERT_TRUE(run.WaitForLines(1)) << run.ErrorOutput();
  ASSERT_TRUE(cradle.TakeOff(dir_ / "one.bin", run.pid()));
  cradle.Put(PagerDump("30000002"));
  EXPECT_EQ(run.Wait(), kExitOk) << run.ErrorOutput();
  EXPECT_EQ(run.Lines().back(), "station: 2 programmed, 0 failed");
  for (const char* serial : {"30000001", "30000002"}) {
    const std::string file = dir_ / "labels/" + serial + ".pdf";
    const std::string text = RunCommand({"pdftotext", file, "-"}).output;
    EXPECT_NE(text.find(serial), std::string::npos) << file << ":\n" << text << run.ErrorOutput();
  }
  EXPECT_NE(RunCommand({"pdftotext", dir_ / "labels/30000002.pdf", "-"}).output.find("1600001 individual"),
            std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "lp.args"), dir_ / "labels/30000001.pdf\n" + dir_ / "labels/30000002.pdf\n");
}

}  // namespace
}  // namespace t726
