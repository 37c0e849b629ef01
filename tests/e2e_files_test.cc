// The files the program keeps beside the pager, through the real program on
// virtual pager files: a log shared by stations that run at once, the
// record of a cut-off write per pager, links planted in the program's own
// files' places, and what a killed run left behind.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "image/checksum.h"
#include "image/default_image.h"
#include "image/setting_changes.h"
#include "image/settings.h"
#include "image/settings_rows.h"
#include "tests/e2e_tmux.h"

extern char** environ;

namespace t726 {
namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunCommand;
using e2e::TempDir;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int Bcd(int n) { return (n / 10) << 4 | (n % 10); }

// A pager file (word k little-endian at bytes 2k, 2k+1) holding the default
// image with this serial number (eight digits, in bytes 107 down to 104)
// and, from `tuning` 0-99, a receive frequency of its own (two of its
// digits, byte 112).
std::string PagerWithSerial(const std::string& serial, int tuning = -1) {
  Image image = DefaultImage();
  RefreshChecksums(image);
  for (int i = 0; i < 4; ++i)
    image.data[size_t(107 - i)] = int16_t((serial[size_t(2 * i)] - '0') << 4 | (serial[size_t(2 * i + 1)] - '0'));
  if (tuning >= 0) image.data[112] = int16_t(Bcd(tuning));
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += char(image.data[size_t(i)]);
  return bytes;
}

// A setting's text in a pager file.
std::string SettingOf(const std::string& pager_file, NamedSetting setting) {
  const std::string bytes = ReadFile(pager_file).value_or("");
  Image image;
  for (size_t i = 0; i < 256 && i < bytes.size(); ++i) image.data[i] = int16_t(uint8_t(bytes[i]));
  return SettingText(setting.row, ScreenView(image));
}

// Starts every run at once and waits for all of them: their exit statuses.
std::vector<int> RunAtOnce(std::vector<std::vector<std::string>> runs) {
  std::vector<pid_t> pids;
  for (std::vector<std::string>& argv : runs) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&quiet);
    pids.push_back(pid);
  }
  std::vector<int> statuses;
  for (pid_t pid : pids) {
    int wstatus = 0;
    statuses.push_back(pid > 0 && waitpid(pid, &wstatus, 0) == pid ? e2e::ExitStatus(wstatus) : -1);
  }
  return statuses;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Stations that write their pagers at the same time into one log: every
// run keeps its row, each naming its own pager, under one header.
TEST(FilesCommandLine, EightStationsWritingAtOnceKeepEveryRowOfTheirSharedLog) {
  TempDir dir;
  WriteText(dir / "base.c", DefaultImageFileText());
  constexpr int kStations = 8;
  std::vector<std::vector<std::string>> runs;
  for (int n = 0; n < kStations; ++n) {
    const std::string station = dir / ("station" + std::to_string(n));
    fs::create_directory(station);
    WriteText(station + "/pager.bin", PagerWithSerial("2000000" + std::to_string(n)));
    runs.push_back({T726_BINARY, "write", dir / "base.c", "--virtual", station + "/pager.bin", "--dir", station,
                    "--log", dir / "shared.csv", "--quiet"});
  }
  EXPECT_EQ(RunAtOnce(runs), std::vector<int>(kStations, 0));
  const std::vector<std::string> rows = Lines(ReadFile(dir / "shared.csv").value_or(""));
  ASSERT_EQ(rows.size(), size_t(kStations) + 1) << "the header and one row per run";
  EXPECT_EQ(rows[0].rfind("time,subcommand,serial_before,", 0), 0u) << rows[0];
  std::map<std::string, int> serials;
  for (size_t k = 1; k < rows.size(); ++k) {
    const size_t at = rows[k].find(",write,");
    ASSERT_NE(at, std::string::npos) << rows[k];
    ++serials[rows[k].substr(at + 7, 8)];
    EXPECT_EQ(rows[k].substr(rows[k].size() - 3), ",ok") << rows[k];
  }
  for (int n = 0; n < kStations; ++n) EXPECT_EQ(serials["2000000" + std::to_string(n)], 1) << n;
}

// The production loop: one base image, a capcode per pager. Every pager
// keeps its own serial number and frequency, and the log names each one.
TEST(FilesCommandLine, AProductionRunOfTwentyPagersKeepsEachOnesOwnAndLogsThemAll) {
  TempDir dir;
  const std::string work = dir / "work", log = dir / "programmed.csv";
  WriteText(dir / "base.c", DefaultImageFileText());
  // Four stations at once, each with its own directory and five pagers in
  // turn, all logging into one file.
  constexpr int kStations = 4, kPagers = 20;
  std::vector<std::string> frequencies;
  auto pager = [&](int n) { return dir / ("pager" + std::to_string(n) + ".bin"); };
  for (int n = 0; n < kPagers; ++n) {
    WriteText(pager(n), PagerWithSerial("400000" + std::to_string(10 + n), n));
    frequencies.push_back(SettingOf(pager(n), "frequency_mhz"));
  }
  for (int first = 0; first < kPagers; first += kStations) {
    std::vector<std::vector<std::string>> runs;
    for (int n = first; n < first + kStations; ++n)
      runs.push_back({T726_BINARY, "write", dir / "base.c", "capcode1=" + std::to_string(100 + n), "--virtual",
                      pager(n), "--dir", dir / ("station" + std::to_string(n % kStations)), "--log", log});
    ASSERT_EQ(RunAtOnce(runs), std::vector<int>(kStations, 0));
  }
  std::set<std::string> distinct(frequencies.begin(), frequencies.end());
  ASSERT_EQ(distinct.size(), size_t(kPagers)) << "the pagers start with frequencies of their own";
  const std::string rows = ReadFile(log).value_or("");
  ASSERT_EQ(Lines(rows).size(), size_t(kPagers) + 1);
  for (int n = 0; n < kPagers; ++n) {
    const std::string serial = "400000" + std::to_string(10 + n);
    EXPECT_EQ(SettingOf(pager(n), "serial_number"), serial);
    EXPECT_EQ(SettingOf(pager(n), "frequency_mhz"), frequencies[size_t(n)]) << serial;
    EXPECT_EQ(SettingOf(pager(n), "capcode1"), std::to_string(100 + n)) << serial;
    const size_t at = rows.find(",write," + serial + "," + serial + "," + std::to_string(100 + n) + ",");
    ASSERT_NE(at, std::string::npos) << serial << "\n" << rows;
    const std::string row = rows.substr(at, rows.find('\n', at) - at);
    EXPECT_NE(row.find("/backups/" + serial + "-"), std::string::npos) << row;
    EXPECT_EQ(row.substr(row.size() - 3), ",ok") << row;
  }
}

// A write cut off on one pager stays recorded while others are written, and
// every read of that pager says so until it is written and verified.
TEST(FilesCommandLine, ARecordOfACutOffWriteBelongsToItsPager) {
  TempDir dir;
  const std::string work = dir / "work", a = dir / "a.bin", b = dir / "b.bin";
  WriteText(dir / "base.c", DefaultImageFileText());
  WriteText(a, PagerWithSerial("30000001"));
  WriteText(b, PagerWithSerial("30000002"));
  fs::create_directory(work);
  // What a write of pager A killed mid-way leaves.
  WriteText(work + "/write-in-progress-30000001", "pager 30000001, 2026-12-22 04:10:05\n");
  const std::string said = "the last write (pager 30000001, 2026-12-22 04:10:05) was cut off";

  ASSERT_EQ(RunCommand({T726_BINARY, "write", dir / "base.c", "--virtual", b, "--dir", work}).status, 0);
  EXPECT_TRUE(fs::exists(work + "/write-in-progress-30000001")) << "writing pager B leaves A's record";
  e2e::RunResult read_b = RunCommand({T726_BINARY, "read", dir / "b-copy.bin", "--virtual", b, "--dir", work});
  EXPECT_EQ(read_b.status, 0) << read_b.error_output;
  EXPECT_EQ(read_b.error_output, "") << "B has no record";

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // on stdout for check, stderr otherwise
  } cases[] = {
      {{"read", dir / "a-copy.bin"}, 1, said},
      {{"verify", dir / "base.c"}, 1, said},
      {{"check"}, 1, "a write of this pager was cut off (pager 30000001, 2026-12-22 04:10:05)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {T726_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--virtual", a, "--dir", work});
    e2e::RunResult r = RunCommand(argv);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.output << r.error_output;
    EXPECT_NE((c.args[0] == "check" ? r.output : r.error_output).find(c.said), std::string::npos)
        << c.args[0] << ": " << r.output << r.error_output;
  }
  e2e::RunResult json = RunCommand({T726_BINARY, "check", "--json", "--virtual", a, "--dir", work});
  EXPECT_NE(json.output.find("\"cut_off_writes\": [\"pager 30000001, 2026-12-22 04:10:05\"]"), std::string::npos)
      << json.output;

  // A capcode of its own: B holds base.c's, and individual capcodes are unique.
  ASSERT_EQ(RunCommand({T726_BINARY, "write", dir / "base.c", "capcode1=1654321", "--virtual", a, "--dir", work}).status,
            0);
  EXPECT_FALSE(fs::exists(work + "/write-in-progress-30000001")) << "A written and verified";
  EXPECT_EQ(RunCommand({T726_BINARY, "check", "--virtual", a, "--dir", work}).status, 0);
  // check reads the directory and makes nothing, not even a missing one.
  EXPECT_NE(RunCommand({T726_BINARY, "check", "--virtual", a, "--dir", dir / "none"}).status, 0);
  EXPECT_FALSE(fs::exists(dir / "none"));
}

// A link in the place of the record or the backups folder, or a FIFO in
// the record's, stops the write before the pager is touched, with the
// reason; nothing is written where the link points.
TEST(FilesCommandLine, APlantedLinkOrFifoInTheProgramsOwnFilesStopsTheWrite) {
  struct Case {
    const char* name;
    const char* planted;  // under the working directory
    bool fifo;
    std::string said;
  } cases[] = {
      {"the record as a link", "write-in-progress-30000001", false,
       "write-in-progress-30000001: cannot write (a symbolic link) - nothing written to the pager"},
      {"the record as a FIFO", "write-in-progress-30000001", true,
       "write-in-progress-30000001: cannot write (not a regular file) - nothing written to the pager"},
      {"backups/ as a link", "backups", false, "cannot write (a symbolic link) - nothing written to the pager"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string work = dir / "work", pager = dir / "pager.bin";
    WriteText(dir / "base.c", DefaultImageFileText());
    WriteText(pager, PagerWithSerial("30000001"));
    fs::create_directory(work);
    fs::create_directory(dir / "elsewhere");
    if (c.fifo) ASSERT_EQ(mkfifo((work + "/" + c.planted).c_str(), 0644), 0);
    else fs::create_symlink(dir / "elsewhere", work + "/" + c.planted);
    const std::string before = ReadFile(pager).value_or("");

    e2e::RunResult r =
        RunCommand({T726_BINARY, "write", dir / "base.c", "capcode1=4242", "--virtual", pager, "--dir", work});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.error_output.find(c.said), std::string::npos) << r.error_output;
    EXPECT_EQ(ReadFile(pager).value_or(""), before) << "the pager as it was";
    EXPECT_TRUE(Names(dir / "elsewhere").empty()) << "nothing where the link points";
  }
}

// A run killed while it wrote a file leaves its temporary file; the next
// run that holds the directory removes those of every file the program
// writes there, and leaves everything else alone.
TEST(FilesCommandLine, TheNextWriteRemovesWhatAKilledRunLeftBehind) {
  TempDir dir;
  const std::string work = dir / "work", pager = dir / "pager.bin";
  WriteText(dir / "base.c", DefaultImageFileText());
  WriteText(pager, PagerWithSerial("30000001"));
  fs::create_directories(work + "/backups");
  const std::vector<std::string> stale = {"medialp.c.tmpAb12Cd", "eedata1.c.tmp000000",
                                          "write-in-progress-30000001.tmpQwErTy", "write-in-progress.tmpZx9Yw8",
                                          "backups/30000001-20261222-041005.bin.tmpAAAAAA"};
  const std::vector<std::string> kept = {"notes.txt.tmpAb12Cd", "medialp.c.tmpAb12C", "backups/notes.tmpAb12Cd"};
  for (const std::string& name : stale) WriteText(work + "/" + name, "half");
  for (const std::string& name : kept) WriteText(work + "/" + name, "mine");

  ASSERT_EQ(RunCommand({T726_BINARY, "write", dir / "base.c", "--virtual", pager, "--dir", work}).status, 0);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(work + "/" + name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(work + "/" + name)) << name;
}

}  // namespace
}  // namespace t726
