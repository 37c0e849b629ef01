// Every pager its own identity, through the real program on virtual pager
// files: new chips of one base image, chips of garbage, a register deleted
// or made anew beside earlier writes, and a file-size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "image/identity.h"
#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings_rows.h"
#include "register/database.h"
#include "commands/exit_status.h"
#include "tests/station_rig.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

namespace fs = std::filesystem;
using e2e::RunCommand;
using e2e::RunResult;

std::string Bytes(const std::string& path) { return e2e::ReadFile(path).value_or(""); }
void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
const std::string kBlank(256, '\xFF');

// A setting of the pager kept in a dump file, as show prints it.
std::string SettingOf(const std::string& file, NamedSetting setting) {
  Image image;
  const std::string bytes = Bytes(file);
  for (size_t i = 0; i < 256 && i < bytes.size(); ++i) image.data[i] = int16_t(uint8_t(bytes[i]));
  return SettingText(setting.row, ScreenView(image));
}

struct Identity : ::testing::Test {
  TempDir dir;
  std::string base = dir / "base.c";
  std::string work = dir / "work";
  void SetUp() override { std::ofstream(base) << DefaultImageFileText(); }

  RunResult Write(const std::string& pager, std::vector<std::string> extra = {}) const {
    std::vector<std::string> argv = {T726_BINARY, "write", base, "--virtual", pager, "--dir", work};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunCommand(argv);
  }
  RunResult Ask(std::vector<std::string> args) const {
    std::vector<std::string> argv = {T726_BINARY, "register"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--dir", work});
    return RunCommand(argv);
  }
  std::vector<std::string> Backups() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(work + "/backups", ec)) names.push_back(e.path().string());
    return names;
  }
};

// Two blank chips written from one base image were one pager to the
// register, the second taking the first's capcode. The second is refused,
// naming the first, until it is given a serial of its own.
TEST_F(Identity, ABlankChipTakesTheImagesSerialOnlyWhenNoOtherPagerHoldsIt) {
  const std::string x1 = dir / "x1.bin", x2 = dir / "x2.bin", x3 = dir / "x3.bin";
  for (const std::string& x : {x1, x2, x3}) Put(x, kBlank);
  RunResult first = Write(x1, {"capcode1=next:1606000-1606999"});
  ASSERT_EQ(first.status, kExitOk) << first.error_output;
  EXPECT_EQ(SettingOf(x1, "serial_number"), "12345678");

  RunResult second = Write(x2, {"capcode1=next:1606000-1606999"});
  EXPECT_EQ(second.status, kExitCouldNot);
  EXPECT_NE(second.error_output.find("serial 12345678 is pager 12345678's in the register (verified"),
            std::string::npos)
      << second.error_output;
  EXPECT_NE(second.error_output.find("serial_number=NNNNNNNN or serial_number=next:FIRST-LAST"), std::string::npos);
  EXPECT_EQ(Bytes(x2), kBlank) << "refused before EWEN";
  EXPECT_EQ(Ask({"free", "1606000-1606999", "--count", "1"}).output, "1606001\n")
      << "the first pager keeps its capcode";

  RunResult own = Write(x2, {"capcode1=next:1606000-1606999", "serial_number=next:50000000-50000999/2"});
  ASSERT_EQ(own.status, kExitOk) << own.error_output;
  EXPECT_EQ(SettingOf(x2, "serial_number"), "50000000");
  EXPECT_EQ(SettingOf(x2, "capcode1"), "1606001");
  // A serial given by hand is checked as the image's is; the range goes on.
  EXPECT_EQ(Write(x3, {"serial_number=50000000"}).status, kExitCouldNot);
  ASSERT_EQ(Write(x3, {"serial_number=next:50000000-50000999/2"}).status, kExitOk);
  EXPECT_EQ(SettingOf(x3, "serial_number"), "50000002");

  const RunResult history = Ask({"history", "50000000"});
  EXPECT_NE(history.output.find("identity: new chip: serial 50000000, handed out from serial_number=next:"),
            std::string::npos)
      << history.output;
  const RunResult duplicates = Ask({"duplicates"});
  EXPECT_EQ(duplicates.status, kExitOk) << duplicates.output;
  EXPECT_EQ(duplicates.output, "");
}

// Without a register the directory's own backups and log tell which
// serials it has given chips.
TEST_F(Identity, WithoutARegisterTheDirectorysRecordsRefuseASecondChipOfOneSerial) {
  const std::string y1 = dir / "y1.bin", y2 = dir / "y2.bin", log = dir / "log.csv";
  Put(y1, kBlank);
  Put(y2, kBlank);
  ASSERT_EQ(Write(y1, {"--no-register", "--log", log}).status, kExitOk);
  const RunResult second = Write(y2, {"--no-register"});
  EXPECT_EQ(second.status, kExitCouldNot);
  EXPECT_NE(second.error_output.find("serial 12345678 is another chip's already (backups/12345678-"),
            std::string::npos)
      << second.error_output;
  // The log alone says it too, once the backups are gone.
  fs::remove_all(work + "/backups");
  const RunResult logged = Write(y2, {"--no-register", "--log", log});
  EXPECT_EQ(logged.status, kExitCouldNot);
  EXPECT_NE(logged.error_output.find(log + " line 2"), std::string::npos) << logged.error_output;
  EXPECT_EQ(Bytes(y2), kBlank);
  ASSERT_EQ(Write(y2, {"--no-register", "serial_number=22222222"}).status, kExitOk);
  EXPECT_EQ(SettingOf(y2, "serial_number"), "22222222");
  EXPECT_EQ(Write(y2, {"--no-register", "serial_number=next:30000000-30000009"}).status, kExitUsage);
}

// Random bytes were written "ok" and recorded as verified under a serial
// no pager has. Each damaged part is named, the chip is left as it was
// (its backup kept), and the ways on are --clone or an identity given.
TEST_F(Identity, AChipOfGarbageIsRefusedUntilItIsGivenAnIdentity) {
  std::mt19937 random(29);
  std::string garbage;
  for (int i = 0; i < 256; ++i) garbage += char(random() & 0xFF);
  // Serial and frequency no pager has, whatever the seed gave.
  garbage[107] = '\xC6';
  garbage[115] = '\xF3';  // 399.xxxx MHz: in no band, or no frequency at all
  garbage[114] = '\x99';
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string serial;  // after the run
  } cases[] = {
      {"as it is", {}, kExitCouldNot, "C6"},
      {"only a frequency given", {"frequency_mhz=152.8400"}, kExitCouldNot, "C6"},
      {"--clone", {"--clone"}, kExitOk, "12345678"},
      {"a serial given", {"serial_number=33333333"}, kExitOk, "33333333"},
      {"a serial handed out", {"serial_number=next:44444400-44444499"}, kExitOk, "44444400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string chip = dir / "g.bin";
    Put(chip, garbage);
    const size_t backups = Backups().size();
    std::vector<std::string> args = c.args;
    args.push_back("capcode1=next:1602000-1602999");
    const RunResult r = Write(chip, args);
    EXPECT_EQ(r.status, c.status) << r.error_output;
    EXPECT_EQ(SettingOf(chip, "serial_number").rfind(c.serial, 0), 0u) << SettingOf(chip, "serial_number");
    EXPECT_EQ(Backups().size(), backups + 1) << "what the chip held is kept either way";
    if (c.status != kExitOk) {
      EXPECT_EQ(Bytes(chip), garbage);
      EXPECT_NE(r.error_output.find("the pager's identity is damaged: serial number (bytes 104-107) reads C6"),
                std::string::npos)
          << r.error_output;
      EXPECT_NE(r.error_output.find("receive frequency (bytes 112-115) reads 399."), std::string::npos);
      EXPECT_NE(r.error_output.find("--clone gives it"), std::string::npos);
    } else {
      EXPECT_EQ(SettingOf(chip, "frequency_mhz"), "155.9750") << "the image's receiver";
    }
  }
  // Nothing was recorded under the garbage serial.
  const RunResult list = Ask({"list"});
  EXPECT_EQ(list.output.find("C6"), std::string::npos) << list.output;

  // A pager of sound serial and a frequency in no band keeps its serial
  // when only the frequency is given.
  const std::string deaf = dir / "deaf.bin";
  std::string bytes = PagerDump("76543210");
  bytes[115] = '\xF9';  // 9xx.xxxx: above every band but 929-932
  bytes[114] = '\x99';
  Put(deaf, bytes);
  const RunResult refused = Write(deaf, {"capcode1=next:1602000-1602999"});
  EXPECT_EQ(refused.status, kExitCouldNot);
  EXPECT_NE(refused.error_output.find("in no band a pager receives"), std::string::npos) << refused.error_output;
  ASSERT_EQ(Write(deaf, {"frequency_mhz=152.8400", "capcode1=next:1602000-1602999"}).status, kExitOk);
  EXPECT_EQ(SettingOf(deaf, "serial_number"), "76543210");
  EXPECT_EQ(SettingOf(deaf, "frequency_mhz"), "152.8400");
}

// A register deleted under a write took the write into a file nobody
// reads, and the next write began the range again. A register made beside
// backups of writes it never saw hands nothing out until it has read them.
TEST_F(Identity, ANewRegisterBesideEarlierWritesHandsOutNothingUntilImported) {
  const std::string p1 = dir / "p1.bin", p2 = dir / "p2.bin", log = dir / "log.csv";
  Put(p1, PagerDump("11110001"));
  Put(p2, PagerDump("11110002"));
  ASSERT_EQ(Write(p1, {"capcode1=next:1600060-1600999", "--log", log}).status, kExitOk);
  for (const char* f : {"register.db", "register.db-wal", "register.db-shm"}) fs::remove(work + "/" + f);

  const RunResult refused = Write(p2, {"capcode1=next:1600060-1600999", "--log", log});
  EXPECT_EQ(refused.status, kExitCouldNot);
  EXPECT_NE(refused.error_output.find("register.db: a new register beside records of 1 earlier write: run "
                                      "`t726prog register import`"),
            std::string::npos)
      << refused.error_output;
  EXPECT_EQ(SettingOf(p2, "capcode1"), "1234567") << "nothing written";
  EXPECT_EQ(Write(p2, {"capcode1=1600999"}).status, kExitOk) << "a write without next: goes on";

  const RunResult imported = Ask({"import", "--log", log});
  EXPECT_LE(imported.status, kExitDiffers) << imported.error_output;
  ASSERT_EQ(Write(p2, {"capcode1=next:1600060-1600999"}).status, kExitOk);
  EXPECT_EQ(SettingOf(p2, "capcode1"), "1600061") << "1600060 is pager 11110001's, from the log";

  // Started afresh on purpose, it hands out at once.
  for (const char* f : {"register.db", "register.db-wal", "register.db-shm"}) fs::remove(work + "/" + f);
  ASSERT_EQ(Write(p2, {"capcode1=next:1600060-1600999", "--fresh-register"}).status, kExitOk);
  EXPECT_EQ(SettingOf(p2, "capcode1"), "1600060");
}

// A file-size limit (ulimit -f) killed the program silently after the
// pager was written. Now it is the register's failure, said, status 4.
TEST_F(Identity, AFileSizeLimitEndsTheWriteWithItsStatusNotASignal) {
  const std::string p1 = dir / "p1.bin", p2 = dir / "p2.bin";
  Put(p1, PagerDump("11110001"));
  Put(p2, PagerDump("11110002"));
  ASSERT_EQ(Write(p1).status, kExitOk);
  // A register of some size, so that its journal meets the limit mid-write.
  {
    SqlError error;
    std::unique_ptr<Database> db = OpenSqlite(work + "/register.db", false, true, error);
    ASSERT_TRUE(db) << error.text;
    ASSERT_FALSE(db->run("INSERT INTO images (hash, bytes) VALUES ('padding', ?)", {std::string(90000, '0')}));
    ASSERT_FALSE(db->run("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  struct Case {
    int kib;
    int status;
    std::string says;
  } cases[] = {
      {20, kExitCouldNot, ".db: cannot open (disk I/O error) - nothing written to the pager"},
      {104, kExitNotRecorded, "the pager holds the new image, verified, but the register misses it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kib);
    const std::string copy = dir / ("r" + std::to_string(c.kib) + ".db");
    fs::copy_file(work + "/register.db", copy, fs::copy_options::overwrite_existing);
    // bash's ulimit -f counts KiB.
    const RunResult r = RunCommand({"bash", "-c",
                                    "ulimit -f " + std::to_string(c.kib) + " && exec " + T726_BINARY + " write " +
                                        base + " capcode1=next:1700000-1700999 --virtual " + p2 + " --dir " + work +
                                        " --register " + copy});
    EXPECT_EQ(r.status, c.status) << r.error_output;
    EXPECT_NE(r.error_output.find(c.says), std::string::npos) << r.error_output;
  }
}

}  // namespace
}  // namespace t726
