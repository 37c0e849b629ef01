// read, write, verify and show of the pager, run in the process on a
// virtual pager with in-memory files: what each says and its exit status,
// for a good pager and for every fault the virtual pager can act out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/outcome.h"
#include "image/checksum.h"
#include "image/default_image.h"
#include "image/identity.h"
#include "image/image_file.h"
#include "image/image_source.h"
#include "image/settings.h"
#include "platform/files.h"
#include "cable/virtual_pager.h"
#include "commands/exit_status.h"
#include "shell/options.h"
#include "shell/pager_subcommands.h"
#include "shell/programming_log.h"
#include "shell/subcommands.h"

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
  EXPECT_NE(out.find("backup backups/12345678-"), std::string::npos) << out;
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

// Every fault, and what each subcommand makes of it: its own line, exit 3
// where the pager could not be used, 1 where a write's words went out.
TEST_F(PagerShell, EachFaultGivesItsOwnFailure) {
  struct Case {
    std::string fault;
    std::vector<std::string> args;
    int status;
    std::string message;  // part of stderr; empty: none at all
  } cases[] = {
      {"no-pager", {"read", "x.bin"}, kExitCouldNot,
       "read: every word reads 0xFFFF and no chip answers: no pager on the cable"},
      {"no-pager", {"show"}, kExitCouldNot, "every word reads 0xFFFF and no chip answers"},
      // No read: the reason, no setting named as a difference.
      {"no-pager", {"verify", "base.c"}, kExitCouldNot, "verify: every word reads 0xFFFF and no chip answers"},
      {"no-pager", {"write", "base.c"}, kExitCouldNot, "no chip answers: no pager on the cable - check that the "
       "pager is connected and switched on - nothing written to the pager"},
      {"mute-word=127", {"write", "base.c"}, 0, ""},  // a programmed pager reads; only check probes it
      {"stuck-low", {"read", "x.bin"}, kExitCouldNot, "every word reads 0x0000: data-out (pin 10) is held low"},
      {"stuck-low", {"verify", "base.c"}, kExitCouldNot, "every word reads 0x0000"},
      {"stuck-low", {"write", "base.c"}, kExitCouldNot, "held low - check the cable - nothing written to the pager"},
      {"never-ready", {"read", "x.bin"}, 0, ""},
      {"pulled=4", {"read", "x.bin"}, 0, ""},
      {"pulled=4", {"write", "base.c"}, kExitDiffers,
       "virtual cable pulled (No such device) - cut off at word 4: the pager holds part of the new image and its "
       "chip may be left write-enabled until it is switched off; the write record stays"},
      {"never-ready", {"write", "base.c"}, kExitDiffers, "its chip may be left write-enabled - check the pager's battery"},
      {"weak-bit=1:0", {"read", "x.bin"}, 0, ""},
      {"weak-bit=1:0", {"write", "base.c", "capcode1=778"}, kExitDiffers, "verify failed: record 1's checksum does not match (word 1 did not take)"},
      {"weak-bit=100:0", {"write", "base.c", "capcode1=778"}, kExitDiffers, "verify failed: the pager holds word 100 differently"},
      {"flaky-bit=5:1", {"read", "x.bin"}, kExitCouldNot, "the two reads of the pager disagree at word 5: a loose cable"},
      {"flaky-bit=5:1", {"show"}, kExitCouldNot, "disagree at word 5"},
      {"flaky-bit=5:1", {"verify", "base.c"}, kExitCouldNot, "disagree at word 5"},
      {"flaky-bit=5:1", {"write", "base.c", "capcode1=778"}, kExitCouldNot, "disagree at word 5: a loose cable or contact - reseat the cable - nothing written to the pager"},
  };
  for (const Case& c : cases) {
    // A chip of its own: one that never came ready stays busy.
    VirtualPager chip{clock};
    link.set_port(chip);
    files.files.erase("write-in-progress");
    // Each new chip in a directory of its own: a second chip of one serial
    // in one directory is refused.
    std::erase_if(files.files, [](const auto& f) { return f.first.rfind("backups/", 0) == 0; });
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
    if (c.args[0] != "write" || status == kExitCouldNot) {
      EXPECT_EQ(DumpOf(chip), before) << "a read or a refused write changed the pager";
    }
    if (c.args[0] == "verify" && status == kExitCouldNot) {
      EXPECT_EQ(out, "") << "no differences without a read";
    }
    // The cable is idle whatever happened.
    EXPECT_EQ(link.DataPortData, line::kIdle);
    link.set_port(pager);
  }
}

// Records are counted 1-5, as check and the manual count them.
TEST_F(PagerShell, AFailedRecordIsNamedFromOne) {
  ASSERT_EQ(Run({"write", "base.c"}), 0) << err;
  pager.words()[20] ^= 0x0001;  // byte 40: the third record
  EXPECT_EQ(Run({"read", "x.bin"}), kExitCouldNot);
  EXPECT_NE(err.find("read: record 3's checksum does not match"), std::string::npos) << err;
}

TEST_F(PagerShell, WriteRefusesWhatF1RefusesAndBadInputBeforeThePager) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"write", "base.c", "capcode4=1234567"}, kExitCouldNot, "two of the shown capcodes are equal - nothing written"},
      {{"write", "base.c", "capcode1=9"}, 0, ""},
      {{"write", "base.c", "nonsense=1"}, 2, "nonsense"},
      {{"write", "base.c", "capcode1=1"}, 2, "nothing written to the pager"},
      {{"write", "missing.c"}, kExitCouldNot, "/w/missing.c: "},
      {{"write", "blank.bin"}, kExitCouldNot, "blank.bin: record 1's checksum does not match (a blank or damaged pager's dump)"},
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
  // Before the first write the pager is blank: no serial number to trust.
  ASSERT_EQ(Run({"write", "--log", "run.csv", "base.c", "capcode1=100"}), 0) << err;
  const std::string first_backup = BackupFile();
  when += 60;
  // Refused after the backup read: the pager's own serial number and
  // capcodes, not the image's.
  files.unwritable = {{"write-in-progress-12345678", "Read-only file system"}};
  EXPECT_EQ(Run({"write", "--log", "run.csv", "base.c", "capcode1=200"}), kExitCouldNot);
  files.unwritable.clear();
  Fault("flaky-bit=5:1");
  EXPECT_EQ(Run({"read", "--log", "run.csv", "x.bin"}), kExitCouldNot);
  pager.set_fault({});
  EXPECT_EQ(Run({"verify", "--log", "run.csv", "base.c"}), kExitDiffers);
  EXPECT_EQ(Run({"write", "--log", "run.csv", "base.c", "capcode1=1"}), 2);  // usage: no row

  std::string log = files.files["/w/run.csv"];
  std::vector<std::string> rows;
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(log.substr(at, end - at));
  ASSERT_EQ(rows.size(), 5u) << log;
  EXPECT_EQ(rows[0] + "\n", kLogHeader);
  struct Row {
    std::string after_time;  // the row from its first comma on (a pattern where it has a '^')
  } want[] = {
      {",write,unknown,12345678,100,1234567,1234567,1234568,1234569,1234570," + first_backup + ",ok"},
      {",write,12345678,12345678,100,1234567,1234567,1234568,1234569,1234570,backups/12345678-"},
      {",read,unknown,unknown,,,,,,,,the two reads of the pager disagree at word 5"},
      {",verify,12345678,12345678,100,1234567,1234567,1234568,1234569,1234570,,the pager differs from /w/base.c"},
  };
  for (size_t k = 0; k < std::size(want); ++k) {
    const std::string& row = rows[k + 1];
    ASSERT_GE(row.size(), 24u) << row;
    EXPECT_EQ(row[10], 'T') << row;
    EXPECT_EQ(row.substr(24, want[k].after_time.size()), want[k].after_time) << row;
  }
  EXPECT_NE(rows[2].find("write-in-progress-12345678: cannot write (Read-only file system)"), std::string::npos)
      << rows[2];

  // A log that cannot be written fails a run that went well, and says so.
  files.unwritable["/w/run.csv"] = "Read-only file system";
  EXPECT_EQ(Run({"read", "--log", "run.csv", "y.bin"}), kExitCouldNot);
  EXPECT_TRUE(files.exists("/w/y.bin"));
  EXPECT_NE(err.find("t726prog: read: the pager was only read and is as it was; this run is not logged: "
                     "/w/run.csv: cannot write (Read-only file system)"),
            std::string::npos) << err;
  // After a write it names what the pager holds, with a status that does not
  // say "nothing written".
  EXPECT_EQ(Run({"write", "--log", "run.csv", "base.c"}), kExitNotRecorded);
  EXPECT_NE(err.find("t726prog: write: the pager holds the new image, verified, and is write-disabled; this run is "
                     "not logged: /w/run.csv: cannot write (Read-only file system)"),
            std::string::npos) << err;
}

// A row stays one CSV line whatever a name holds.
TEST(LogRow, QuotesACarriageReturnAsANewline) {
  struct Case {
    std::string result, field;
  } cases[] = {
      {"ok", ",ok\n"},
      {"a,b", ",\"a,b\"\n"},
      {"say \"x\"", ",\"say \"\"x\"\"\"\n"},
      {"/w/a\nb.c: cannot read", ",\"/w/a b.c: cannot read\"\n"},
      {"/w/a\rb.c: cannot read", ",\"/w/a b.c: cannot read\"\n"},
  };
  for (const Case& c : cases) {
    LogRow row;
    row.result = c.result;
    const std::string line = FormatLogRow(row);
    EXPECT_TRUE(line.ends_with(c.field)) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 1) << line;
  }
}

// What write prints on stdout of FILE and --dir cannot drive the terminal.
TEST_F(PagerShell, NamesOnStandardOutputAreEscaped) {
  files.files["/w/x\x1b[2J\n.c"] = files.files["/w/base.c"];
  ASSERT_EQ(Run({"write", "x\x1b[2J\n.c", "--dir", "/w/d\x9b"}), kExitOk) << err;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x9b'), std::string::npos) << out;
  EXPECT_NE(out.find("new chip (its identity bytes were erased): it takes /w/x\\x1B[2J\\n.c's"), std::string::npos)
      << out;
}

// A pager whose write was cut off may hold old words and new ones: every
// subcommand that reads it says so and does not succeed, whatever it found;
// other pagers' records are none of its business.
TEST_F(PagerShell, AReadOfAPagerWithARecordSaysSoAndDoesNotSucceed) {
  ASSERT_EQ(Run({"write", "base.c"}), 0) << err;
  struct Case {
    const char* file;
    const char* serial;
    int status;  // of read, show and verify alike
  } cases[] = {
      {"write-in-progress-12345678", "12345678", 1},
      {"write-in-progress", "12345678", 1},  // the previous version's
      {"write-in-progress-87654321", "87654321", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    files.files[c.file] = "pager " + std::string(c.serial) + ", 2026-12-22 04:10:05\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"read", "--log", "l.csv", "x.bin"}, {"show", "--log", "l.csv"}, {"verify", "--log", "l.csv", "base.c"}}) {
      EXPECT_EQ(Run(args), c.status) << args[0] << ": " << err;
      const std::string said = "t726prog: " + args[0] + ": the last write (pager 12345678, 2026-12-22 04:10:05) "
                               "was cut off - write the pager again\n";
      EXPECT_EQ(err, c.status ? said : "") << args[0];
      const std::string& log = files.files["/w/l.csv"];
      const std::string result =
          c.status ? ",\"a write of this pager was cut off (pager 12345678, 2026-12-22 04:10:05)\"\n" : ",ok\n";
      EXPECT_EQ(log.substr(log.size() - std::min(log.size(), result.size())), result)
          << args[0] << ": the row says what the status says";
    }
    EXPECT_TRUE(files.exists("/w/x.bin")) << "the read itself was good";
    files.files.erase(c.file);
  }
}

// A write whose verify never came (the cable went) left a record; a verify
// that finds the pager holding every word it was writing removes it, and
// says so. One whose words the pager does not hold stays.
TEST_F(PagerShell, AVerifyThatFindsTheWrittenWordsRemovesTheRecord) {
  ASSERT_EQ(Run({"write", "base.c"}), 0) << err;
  auto record = [&](uint16_t last_word) {
    std::string words;
    char hex[8];
    for (int k = 0; k < Image::kWords; ++k) {
      std::snprintf(hex, sizeof hex, "%04X", unsigned(k == 127 ? last_word : pager.words()[size_t(k)]));
      words += hex;
    }
    files.files["write-in-progress-12345678"] = "pager 12345678, 2026-12-22 04:10:05\nwriting " + words + "\n";
  };
  record(uint16_t(pager.words()[127] ^ 0x0001));  // byte 254 differs
  EXPECT_EQ(Run({"verify", "base.c"}), kExitDiffers) << err;
  EXPECT_TRUE(files.exists("write-in-progress-12345678"));
  record(uint16_t(pager.words()[127] ^ 0x0100));  // byte 255 is the pager's own
  EXPECT_EQ(Run({"verify", "base.c"}), kExitOk) << err;
  EXPECT_EQ(err, "t726prog: verify: the pager holds all that the cut-off write (pager 12345678, 2026-12-22 "
                 "04:10:05) was writing: its record is removed\n");
  EXPECT_FALSE(files.exists("write-in-progress-12345678"));
}

// ---- the pager's own identity ----

// The default image as pager number `n` holds it: its own serial number
// (2026NNNN), receive frequency (155.97NN MHz), R count and PLL type.
Image OwnPager(int n) {
  Image image = DefaultImage();
  const int bcd = (n / 10) * 16 + n % 10;
  image.data[107] = 0x20, image.data[106] = 0x26, image.data[105] = 0x00, image.data[104] = int16_t(bcd);
  image.data[112] = int16_t(bcd);
  image.data[100] = int16_t(n);
  if (n % 2) image.data[96] &= ~0x04;
  RefreshChecksums(image);
  return image;
}

void Load(VirtualPager& chip, const Image& image) {
  for (int k = 0; k < Image::kWords; ++k) chip.words()[size_t(k)] = image.word(k);
}

Image Held(const VirtualPager& chip) {
  Image image;
  for (int k = 0; k < Image::kWords; ++k) image.set_word(k, chip.words()[size_t(k)]);
  return image;
}

// A pager whose identity bits are all non-zero but not all set is no new
// chip: it keeps its own identity through a write.
TEST_F(PagerShell, APagerWithNoIdentityByteZeroKeepsItsIdentity) {
  Image own = OwnPager(7);
  for (const Setting& s : Settings()) {
    if (!s.identity) continue;
    const Footprint f = SettingFootprint(s);
    for (int k = 0; k < f.count; ++k) {
      const int mask = f.mask[k] & 0xFF, some = mask & 0x55;
      int16_t& byte = own.data[size_t(f.byte[k])];
      byte = int16_t((byte & ~mask) | (some ? some : mask));
    }
  }
  // A frequency in a band: the rest of the identity is what makes the point.
  StoreFrequency("155.5555", own);
  RefreshChecksums(own);
  ASSERT_FALSE(IdentityErased(own));
  Load(pager, own);
  ASSERT_EQ(Run({"write", "base.c"}), kExitOk) << err;
  EXPECT_EQ(out.find("new chip"), std::string::npos) << out;
  EXPECT_TRUE(SameIdentity(Held(pager), own)) << out;
}

TEST_F(PagerShell, AProductionRunOfTwentyPagersLeavesEachItsOwnIdentity) {
  constexpr int kPagers = 20;
  std::vector<std::unique_ptr<VirtualPager>> chips;
  for (int n = 0; n < kPagers; ++n) {
    chips.push_back(std::make_unique<VirtualPager>(clock));
    Load(*chips.back(), OwnPager(n + 1));
    link.set_port(*chips.back());
    when += 60;
    ASSERT_EQ(Run({"write", "base.c", "capcode1=" + std::to_string(5000 + n), "--log", "run.csv"}), kExitOk) << err;
  }
  std::string log = files.files["/w/run.csv"];
  for (int n = 0; n < kPagers; ++n) {
    SCOPED_TRACE("pager " + std::to_string(n + 1));
    const Image own = OwnPager(n + 1), now = Held(*chips[size_t(n)]);
    EXPECT_TRUE(SameIdentity(now, own));
    EXPECT_EQ(now.data[104], own.data[104]);
    EXPECT_EQ(now.data[112], own.data[112]);
    EXPECT_EQ(now.data[100], own.data[100]);
    link.set_port(*chips[size_t(n)]);
    EXPECT_EQ(Run({"verify", "base.c", "capcode1=" + std::to_string(5000 + n)}), kExitOk) << out << err;
    const std::string serial = SerialNumber(own);
    EXPECT_NE(log.find(",write," + serial + "," + serial + "," + std::to_string(5000 + n) + ","), std::string::npos)
        << log;
  }
}

TEST_F(PagerShell, WriteAndVerifyKeepThePagersIdentityUnlessToldToClone) {
  const Image own = OwnPager(7), other = OwnPager(8);
  auto dump = [](const Image& image) {
    std::string bytes;
    for (int i = 0; i < Image::kSize; ++i) bytes += char(image.data[size_t(i)]);
    return bytes;
  };
  Image retuned = own;  // this pager's backup from before a retune
  retuned.data[112] = 0x99;
  files.files["/w/other.bin"] = dump(other);
  files.files["/w/retuned.bin"] = dump(retuned);
  const Image erased = ImageFromWords([] { Words w; w.fill(0xFFFF); return w; }());
  struct Case {
    const char* name;
    Image pager;
    std::vector<std::string> args;
    int status;
    std::string says;  // in stdout and stderr
    std::string serial_after;
    int byte112_after;
  } cases[] = {
      {"text: the pager's own", own, {"write", "base.c"}, kExitOk,
       "kept the pager's own serial number 20260007 and receiver settings (/w/base.c has serial 12345678", "20260007",
       0x07},
      {"text, --clone", own, {"write", "base.c", "--clone"}, kExitOk, "", "12345678", 0x50},
      {"text onto a new chip", erased, {"write", "base.c"}, kExitOk,
       "new chip (its identity bytes were erased): it takes /w/base.c's serial number 12345678", "12345678", 0x50},
      {"another pager's dump", own, {"write", "other.bin"}, kExitCouldNot,
       "/w/other.bin is pager 20260008's and this pager is 20260007: restoring it would make a copy of the other "
       "pager (--clone does that) - nothing written to the pager",
       "20260007", 0x07},
      {"another pager's dump, --clone", own, {"write", "other.bin", "--clone"}, kExitOk, "", "20260008", 0x08},
      {"its own backup", own, {"write", "retuned.bin"}, kExitOk, "", "20260007", 0x99},
      {"verify: the pager's own", own, {"verify", "base.c"}, kExitOk, "", "20260007", 0x07},
      {"verify --clone", own, {"verify", "base.c", "--clone"}, kExitDiffers, "serial_number: 12345678 -> 20260007",
       "20260007", 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualPager chip{clock};
    Load(chip, c.pager);
    if (std::string(c.name) == "verify: the pager's own") {
      link.set_port(chip);
      ASSERT_EQ(Run({"write", "base.c"}), kExitOk) << err;
    }
    link.set_port(chip);
    const int programmed = chip.words_programmed();
    EXPECT_EQ(Run(c.args), c.status) << out << err;
    EXPECT_NE((out + err).find(c.says), std::string::npos) << out << err;
    EXPECT_EQ(SerialNumber(Held(chip)), c.serial_after);
    EXPECT_EQ(Held(chip).data[112], c.byte112_after);
    if (c.status == kExitCouldNot) {
      EXPECT_EQ(chip.words_programmed(), programmed);
    }
    if (std::string(c.name) == "its own backup") {
      EXPECT_EQ(DumpOf(chip), dump(retuned)) << "byte for byte";
    }
  }
  link.set_port(pager);
}

// ---- a stop asked for ----

TEST_F(PagerShell, AStopEndsAReadAtAWordBoundaryButAWriteRunsToItsEnd) {
  ASSERT_EQ(Run({"write", "base.c"}), kExitOk) << err;
  struct Case {
    std::vector<std::string> args;
    int stop_after_words;  // 0: asked before the command starts
    std::string says;
  } cases[] = {
      {{"read", "x.bin"}, 10, "read: stopped by SIGINT: the pager was only read and is as it was - /w/x.bin not written"},
      {{"show"}, 200, "show: stopped by SIGINT: the pager was only read and is as it was"},
      {{"verify", "base.c"}, 1, "verify: stopped by SIGINT: the pager was only read and is as it was"},
      {{"write", "base.c", "capcode1=4242"}, 0,
       "write: stopped by SIGINT: the pager holds the new image, verified, and is write-disabled"},
      {{"write", "base.c", "capcode4=1234567"}, 0, "write: stopped by SIGINT: nothing was written to the pager"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.stop_after_words));
    const std::string before = Dump();
    int words = 0;
    ctx.progress = [&words](Phase, int n) { words = n; };
    ctx.stop = [&words, &c] { return words >= c.stop_after_words ? SIGINT : 0; };
    EXPECT_EQ(Run(c.args), ExitForSignal(SIGINT)) << err;
    ctx.stop = {};
    ctx.progress = {};
    EXPECT_NE(err.find("t726prog: " + c.says + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("differ"), std::string::npos) << "no failure besides the stop: " << err;
    EXPECT_FALSE(files.exists("/w/x.bin"));
    EXPECT_EQ(link.DataPortData, line::kIdle);
    EXPECT_FALSE(pager.write_enabled());
    if (c.args[0] != "write") {
      EXPECT_EQ(Dump(), before);
    }
  }
  EXPECT_EQ(Run({"verify", "base.c", "capcode1=4242"}), kExitOk) << "the write ran to its end: " << out << err;
}

// ---- what read writes, and what write sends ----

TEST_F(PagerShell, AFileReadWritesReadsBackAsTheSameImageUnderItsName) {
  // A French title with '@', which the pager holds as 0xA6: the forms differ.
  ASSERT_EQ(Run({"write", "base.c", "capcode1=31337", "country=FRENCH", "fd1_title=A@B"}), kExitOk) << err;
  const std::string tail(256, '\xAB');
  files.files["/w/big.bin"] = std::string(256, '\0') + tail;  // a 93C66 dump
  for (const char* name : {"copy.c", "medialp.c", "eedata.c", "eedata1.c", "copy.bin", "big.bin"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run({"read", name}), kExitOk) << err;
    EXPECT_EQ(Run({"verify", name}), kExitOk) << out << err;
    EXPECT_EQ(Run({"verify", name, "capcode1=31337", "country=FRENCH"}), kExitOk) << out << err;
  }
  // eedata.c in pager form, byte for byte what the pager holds; any other
  // text name in screen form.
  ImageSource read_back, saved;
  std::string why;
  ASSERT_TRUE(ParseImageSource("eedata.c", files.files["/w/eedata.c"], read_back, &why)) << why;
  EXPECT_EQ(read_back.image.data, Held(pager).data);
  ASSERT_TRUE(ParseImageSource("copy.c", files.files["/w/copy.c"], saved, &why)) << why;
  int at = -1;
  for (int i = 128; i < 138 && at < 0; ++i)
    if (Held(pager).data[size_t(i)] == 0xA6) at = i;
  ASSERT_GE(at, 0);
  EXPECT_EQ(saved.image.data[size_t(at)], '@');
  // The word file in its own form: 128 entries of four digits.
  EXPECT_EQ(files.files["/w/eedata1.c"].size(), 128u * 6);
  EXPECT_EQ(files.files["/w/big.bin"].substr(0, 256), Dump());
  EXPECT_EQ(files.files["/w/big.bin"].substr(256), tail) << "a 93C66's upper half is kept";
  // Byte 255 is the pager's own: verify leaves it out.
  pager.words()[127] ^= 0x0100;
  EXPECT_EQ(Run({"verify", "copy.bin"}), kExitOk) << out << err;
}

TEST_F(PagerShell, ATextGoesOnF1sPathAndADumpByteForByte) {
  ASSERT_EQ(Run({"write", "base.c"}), kExitOk) << err;
  // A text whose fixed byte 6 is off: the decode pass puts 0xFF back.
  Image text = DefaultImage();
  text.data[6] = 0x00;
  RefreshChecksums(text);
  files.files["/w/odd.c"] = FormatImage(text, HexCase::kUpper);
  ASSERT_EQ(Run({"write", "odd.c"}), kExitOk) << err;
  EXPECT_EQ(Held(pager).data[6], 0xFF);
  // A dump whose byte 61 is not its folder total (checksums good): as it is.
  Image dumped = Held(pager);
  dumped.data[61] = int16_t(dumped.data[61] + 3);
  RefreshChecksums(dumped);
  std::string bytes;
  for (int i = 0; i < Image::kSize; ++i) bytes += char(dumped.data[size_t(i)]);
  files.files["/w/odd.bin"] = bytes;
  ASSERT_EQ(Run({"write", "odd.bin"}), kExitOk) << err;
  EXPECT_EQ(Dump(), bytes);
  EXPECT_EQ(Run({"verify", "odd.bin"}), kExitOk) << out << err;
}

// write, verify and set hold one rule for a damaged text file: refused with
// the record or the count, unless --repair recomputes the checksums.
TEST_F(PagerShell, ADamagedTextImageIsRefusedAlikeUnlessRepaired) {
  ASSERT_EQ(Run({"write", "base.c"}), kExitOk) << err;
  Image bad = DefaultImage();
  bad.data[20] ^= 0x01;  // record 2, its checksum not updated
  files.files["/w/bad.c"] = FormatImage(bad, HexCase::kUpper);
  files.files["/w/long.c"] = FormatImage(DefaultImage(), HexCase::kUpper) + "00\n";
  const std::string dumped = Dump();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // on stderr, or on stdout when the run succeeds
  } cases[] = {
      {{"write", "bad.c"}, kExitCouldNot, "/w/bad.c: record 2's checksum does not match (a damaged image; --repair"},
      {{"verify", "bad.c"}, kExitCouldNot, "/w/bad.c: record 2's checksum does not match"},
      {{"set", "/w/bad.c", "game=enable"}, kExitCouldNot, "/w/bad.c: record 2's checksum does not match"},
      {{"write", "long.c"}, kExitCouldNot, "/w/long.c: 257 numbers where an image file has 256"},
      {{"verify", "long.c"}, kExitCouldNot, "/w/long.c: 257 numbers where an image file has 256"},
      {{"set", "/w/long.c", "game=enable"}, kExitCouldNot, "/w/long.c: 257 numbers where an image file has 256"},
      {{"write", "--repair", "long.c"}, kExitCouldNot, "257 numbers"},
      {{"set", "--repair", "/w/bad.c", "game=disable"}, kExitOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    int status;
    if (c.args[0] == "set") {
      out.clear(), err.clear();
      status = RunFileSubcommand(ParseOptions(c.args, "/w"), files, out, err);
    } else {
      status = Run(c.args);
    }
    EXPECT_EQ(status, c.status) << err;
    EXPECT_NE((status ? err : out).find(c.said), std::string::npos) << err;
    EXPECT_EQ(Dump(), dumped) << "nothing reached the pager";
  }
  files.files["/w/bad.c"] = FormatImage(bad, HexCase::kUpper);
  ASSERT_EQ(Run({"write", "--repair", "bad.c"}), kExitOk) << err;
  EXPECT_NE(out.find("recomputed the record checksums of /w/bad.c (record 2's did not match)"), std::string::npos)
      << out;
  EXPECT_EQ(Held(pager).data[20], bad.data[20]) << "the byte as the file has it, with a fresh checksum";
  EXPECT_EQ(Run({"verify", "--repair", "bad.c"}), kExitOk) << err;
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
