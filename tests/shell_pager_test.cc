// read, write, verify and show of the pager, run in the process on a
// virtual pager with in-memory files: what each says and its exit status,
// for a good pager and for every fault the virtual pager can act out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/outcome.h"
#include "image/default_image.h"
#include "platform/files.h"
#include "platform/virtual_pager.h"
#include "shell/options.h"
#include "shell/pager_subcommands.h"
#include "shell/programming_log.h"

namespace t726 {
namespace {

struct PagerShell : ::testing::Test {
  VirtualClock clock;
  VirtualPager pager{clock};
  Link link{pager, clock};
  MemoryFiles files;
  std::time_t when = 1798000000;
  CommandContext ctx{link, files, clock, {}, [this] { return when; }};
  std::string out, err;

  void SetUp() override { files.files["/w/base.c"] = DefaultImageFileText(); }

  int Run(std::vector<std::string> args) {
    out.clear();
    err.clear();
    ProgramOptions o = ParseOptions(args, "/w");
    EXPECT_EQ(o.action, ProgramOptions::Action::kRun) << o.error;
    return RunPagerSubcommand(o, ctx, out, err);
  }
  void Fault(const std::string& text) {
    std::string error;
    pager.set_fault(*ParsePagerFault(text, &error));
  }
  static std::string DumpOf(const VirtualPager& chip) {
    std::string bytes;
    for (uint16_t w : chip.words()) bytes += {char(w & 0xFF), char(w >> 8)};
    return bytes;
  }
  std::string Dump() const { return DumpOf(pager); }
  std::string BackupFile() const {
    for (const auto& [name, content] : files.files)
      if (name.rfind("backups/", 0) == 0) return name;
    return {};
  }
};

TEST_F(PagerShell, AGoodPagerReadsWritesVerifiesAndShows) {
  ASSERT_EQ(Run({"write", "base.c"}), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_NE(out.find("backup backups/unknown-"), std::string::npos) << out;
  EXPECT_NE(out.find("pager 12345678  RX 155.9750 MHz  capcodes 1234567 1234568 1234569 1234570\n"),
            std::string::npos) << out;
  // The shell leaves the editor's files alone.
  EXPECT_FALSE(files.exists("medialp.c"));
  EXPECT_FALSE(files.exists("eedata.c"));
  EXPECT_FALSE(files.exists("eedata1.c"));

  EXPECT_EQ(Run({"verify", "base.c"}), 0) << err;
  EXPECT_EQ(Run({"read", "copy.bin"}), 0) << err;
  EXPECT_EQ(files.files["/w/copy.bin"], Dump());
  EXPECT_EQ(out, "pager 12345678  RX 155.9750 MHz  capcodes 1234567 1234568 1234569 1234570\n");
  EXPECT_EQ(Run({"read", "copy.c"}), 0) << err;
  EXPECT_EQ(Run({"diff", "copy.c", "base.c"}), 2);  // not a pager subcommand

  EXPECT_EQ(Run({"show", "--json"}), 0) << err;
  EXPECT_NE(out.find("\"serial_number\": \"12345678\""), std::string::npos) << out;
  EXPECT_EQ(Run({"show", "--quiet"}), 0);
  EXPECT_NE(out.find("capcode1: 1234567\n"), std::string::npos) << "the listing is show's result";
  EXPECT_EQ(Run({"read", "--quiet", "q.bin"}), 0);
  EXPECT_EQ(out, "");
}

TEST_F(PagerShell, VerifyNamesTheSettingsThatDiffer) {
  ASSERT_EQ(Run({"write", "base.c", "capcode1=777", "fd1_title=NEWS"}), 0) << err;
  EXPECT_EQ(Run({"verify", "base.c", "capcode1=777", "fd1_title=news"}), 1);  // titles keep their case
  EXPECT_EQ(Run({"verify", "base.c", "capcode1=777", "fd1_title=NEWS"}), 0) << err;
  EXPECT_EQ(Run({"verify", "base.c"}), 1);
  EXPECT_NE(out.find("capcode1: 1234567 -> 777\n"), std::string::npos) << out;
  EXPECT_NE(out.find("fd1_title: "), std::string::npos) << out;
  EXPECT_EQ(err, "t726prog: verify: the pager differs from /w/base.c\n");
  // A byte no setting shows is named by its number.
  pager.words()[127] ^= 0x0001;  // byte 254
  EXPECT_EQ(Run({"verify", "base.c", "capcode1=777", "fd1_title=NEWS"}), 1);
  EXPECT_EQ(out, "byte 254: FF -> FE\n");
}

// Every fault, and what each subcommand makes of it: its own line, exit 1
// where the pager could not be used.
TEST_F(PagerShell, EachFaultGivesItsOwnFailure) {
  struct Case {
    std::string fault;
    std::vector<std::string> args;
    int status;
    std::string message;  // part of stderr; empty: none at all
  } cases[] = {
      {"no-pager", {"read", "x.bin"}, 1, "read: every word reads 0xFFFF: no pager answers, or the pager is blank"},
      {"no-pager", {"show"}, 1, "every word reads 0xFFFF"},
      {"no-pager", {"verify", "base.c"}, 1, "the pager differs"},
      {"no-pager", {"write", "base.c"}, 1, "verify failed: every word reads 0xFFFF - no pager answers"},
      {"stuck-low", {"read", "x.bin"}, 1, "every word reads 0x0000: data-out (pin 10) is held low"},
      {"stuck-low", {"write", "base.c"}, 1, "word 0 never came ready: the pager holds part of the new image"},
      {"never-ready", {"read", "x.bin"}, 0, ""},
      {"never-ready", {"write", "base.c"}, 1, "word 0 never came ready"},
      {"weak-bit=1:0", {"read", "x.bin"}, 0, ""},
      {"weak-bit=1:0", {"write", "base.c", "capcode1=778"}, 1, "verify failed: record 1's checksum does not match (word 1 did not take)"},
      {"weak-bit=100:0", {"write", "base.c", "capcode1=778"}, 1, "verify failed: the pager holds word 100 differently"},
      {"flaky-bit=5:1", {"read", "x.bin"}, 1, "the two reads of the pager disagree at word 5: a loose cable"},
      {"flaky-bit=5:1", {"show"}, 1, "disagree at word 5"},
      {"flaky-bit=5:1", {"verify", "base.c"}, 1, "disagree at word 5"},
      {"flaky-bit=5:1", {"write", "base.c", "capcode1=778"}, 1, "disagree at word 5: a loose cable or contact - reseat the cable - nothing written to the pager"},
  };
  for (const Case& c : cases) {
    // A chip of its own: one that never came ready stays busy.
    VirtualPager chip{clock};
    link.set_port(chip);
    files.files.erase("write-in-progress");
    ASSERT_EQ(Run({"write", "base.c"}), 0) << err;
    const std::string before = DumpOf(chip);
    std::string error;
    chip.set_fault(*ParsePagerFault(c.fault, &error));
    const int status = Run(c.args);
    EXPECT_EQ(status, c.status) << c.fault << " " << c.args[0] << ": " << err;
    if (c.message.empty()) EXPECT_EQ(err, "") << c.fault;
    else EXPECT_NE(err.find(c.message), std::string::npos) << c.fault << " " << c.args[0] << ": " << err;
    if (c.args[0] == "read") {
      EXPECT_EQ(files.exists("/w/x.bin"), status == 0) << c.fault;
    }
    files.files.erase("/w/x.bin");
    if (c.args[0] != "write") {
      EXPECT_EQ(DumpOf(chip), before) << "a read changed the pager";
    }
    // The cable is idle whatever happened.
    EXPECT_EQ(link.DataPortData, portbits::kIdleData);
    link.set_port(pager);
  }
}

// Records are counted 1-5, as check and the manual count them.
TEST_F(PagerShell, AFailedRecordIsNamedFromOne) {
  ASSERT_EQ(Run({"write", "base.c"}), 0) << err;
  pager.words()[20] ^= 0x0001;  // byte 40: the third record
  EXPECT_EQ(Run({"read", "x.bin"}), 1);
  EXPECT_NE(err.find("read: record 3's checksum does not match"), std::string::npos) << err;
}

TEST_F(PagerShell, WriteRefusesWhatF1RefusesAndBadInputBeforeThePager) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"write", "base.c", "capcode4=1234567"}, 1, "two of the shown capcodes are equal - nothing written"},
      {{"write", "base.c", "capcode1=9"}, 0, ""},
      {{"write", "base.c", "nonsense=1"}, 2, "nonsense"},
      {{"write", "base.c", "capcode1=1"}, 2, "nothing written to the pager"},
      {{"write", "missing.c"}, 1, "/w/missing.c: "},
      {{"write", "blank.bin"}, 1, "blank.bin: record 1's checksum does not match (a blank or damaged pager's dump)"},
  };
  files.files["/w/blank.bin"] = std::string(256, '\xFF');
  for (const Case& c : cases) {
    const int programmed = pager.words_programmed();
    EXPECT_EQ(Run(c.args), c.status) << c.args[1] << ": " << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (c.status != 0) {
      EXPECT_EQ(pager.words_programmed(), programmed) << c.args[1];
    }
  }
}

TEST_F(PagerShell, ABackupRestoresTheEarlierPagerByteForByte) {
  // A pager as it came from elsewhere: byte 255 of its own and a folder
  // total the editor would have written differently.
  ASSERT_EQ(Run({"write", "base.c", "capcode1=4242", "hello_message=EARLIER"}), 0) << err;
  pager.words()[127] = uint16_t((pager.words()[127] & 0x00FF) | 0x5A00);
  const std::string earlier = Dump();

  when += 60;
  ASSERT_EQ(Run({"write", "base.c"}), 0) << err;
  ASSERT_NE(Dump(), earlier);
  const std::string backup = BackupFile().empty() ? "" : out.substr(7, out.find('\n') - 7);
  ASSERT_EQ(files.files[backup], earlier) << backup;

  files.files["/w/restore.bin"] = files.files[backup];
  ASSERT_EQ(Run({"write", "restore.bin"}), 0) << err;
  EXPECT_EQ(Dump(), earlier);
  EXPECT_EQ(Run({"verify", "restore.bin"}), 0) << out << err;
}

TEST_F(PagerShell, TheLogGetsOneRowPerPagerCommandAndAHeaderWhenNew) {
  ASSERT_EQ(Run({"write", "--log", "run.csv", "base.c", "capcode1=100"}), 0) << err;
  Fault("flaky-bit=5:1");
  EXPECT_EQ(Run({"read", "--log", "run.csv", "x.bin"}), 1);
  pager.set_fault({});
  EXPECT_EQ(Run({"verify", "--log", "run.csv", "base.c"}), 1);
  EXPECT_EQ(Run({"write", "--log", "run.csv", "base.c", "capcode1=1"}), 2);  // usage: no row

  std::string log = files.files["/w/run.csv"];
  std::vector<std::string> rows;
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(log.substr(at, end - at));
  ASSERT_EQ(rows.size(), 4u) << log;
  EXPECT_EQ(rows[0] + "\n", kLogHeader);
  EXPECT_NE(rows[1].find(",write,12345678,100,1234567,1234567,1234568,1234569,1234570,ok"), std::string::npos)
      << rows[1];
  EXPECT_EQ(rows[1].substr(0, 19).size(), 19u);
  EXPECT_EQ(rows[1][10], 'T');
  EXPECT_NE(rows[2].find(",read,unknown,,,,,,,the two reads of the pager disagree at word 5"), std::string::npos)
      << rows[2];
  EXPECT_NE(rows[3].find(",verify,12345678,100,"), std::string::npos) << rows[3];
  EXPECT_NE(rows[3].find("the pager differs from /w/base.c"), std::string::npos) << rows[3];

  // A log that cannot be written fails a run that went well, and says so.
  files.unwritable["/w/run.csv"] = "Read-only file system";
  EXPECT_EQ(Run({"read", "--log", "run.csv", "y.bin"}), 1);
  EXPECT_TRUE(files.exists("/w/y.bin"));
  EXPECT_NE(err.find("t726prog: /w/run.csv: cannot write (Read-only file system) - this run is not logged"),
            std::string::npos) << err;
}

TEST(ProgressLine, OnePhaseAtATimeWithWordsOf128OverwritingItself) {
  std::string shown;
  Progress progress = ProgressLine([&shown](const std::string& text) { shown += text; });
  progress(Phase::kWaiting, 0);
  progress(Phase::kBackingUp, 0);
  progress(Phase::kBackingUp, 200);
  progress(Phase::kProgramming, 128);
  progress(Phase::kProgramming, 128);  // the same text is not printed again
  EXPECT_EQ(shown, "\rwaiting for the pager\rbacking up 0/128     \rbacking up again 72/128\rwriting 128/128        ");
}

}  // namespace
}  // namespace t726
