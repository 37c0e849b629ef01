// `t726prog check` as a technician and a script run it: the lines, the JSON
// object and the exit status, on the virtual pager and on a missing port.
#include <algorithm>
#include <fstream>

#include "image/checksum.h"
#include "image/default_image.h"
#include "image/image_source.h"
#include "tests/e2e_tmux.h"

namespace t726 {
namespace {

using e2e::RunCommand;
using e2e::TempDir;

void WriteDump(const std::string& path, const Image& image) {
  std::ofstream(path, std::ios::binary) << FormatImageSource({image, FileForm::kDump, ""});
}

TEST(CheckCommand, TellsAGoodPagerFromAnErasedOneAndFromAMissingPort) {
  TempDir dir;
  Image good = DefaultImage();
  RefreshChecksums(good);
  WriteDump(dir / "good.bin", good);
  {
    std::ofstream(dir / "erased.bin", std::ios::binary) << std::string(256, '\xFF');
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;  // each somewhere in stdout
  } cases[] = {
      {{"--virtual", dir / "good.bin"},
       0,
       {"1 port     ok", "2 data-out ok      high at rest (pin 10)", "4 reads    ok",
        "5 records  ok      all five record checksums match; serial 12345678, 155.9750 MHz"}},
      {{"--virtual", dir / "erased.bin"}, 1, {"3 chip     ok", "5 records  FAILED  every word reads 0xFFFF"}},
      // A virtual pager that is not there is not made: the port step fails.
      {{"--virtual", dir / "missing.bin"},
       1,
       {"1 port     FAILED  the port cannot be had: " + (dir / "missing.bin") + ": no such virtual pager",
        "5 records  skipped no port"}},
      {{"--virtual", dir / "missing.bin", "--json"},
       1,
       {"{\n  \"ok\": false,\n  \"port\": {\"status\": \"failed\", \"detail\": \"the port cannot be had\", "
        "\"cause\": \"" + (dir / "missing.bin") + ": no such virtual pager",
        "\"data_out\": null,\n  \"chip\": null,\n  \"reads\": null,\n  \"records\": null\n}\n"}},
      {{"--virtual", dir / "good.bin", "--virtual-fault", "flaky-bit=20:3"},
       1,
       {"4 reads    FAILED  the two full reads differ, first at word 20"}},
      {{"--port", dir / "no-such-port"},
       1,
       {"1 port     FAILED  the port cannot be had: No " + (dir / "no-such-port"), "5 records  skipped no port"}},
      {{"--virtual", dir / "good.bin", "--json"},
       0,
       {"{\n  \"ok\": true,\n", "\"records\": {\"status\": \"ok\"", "\"serial_number\": \"12345678\"",
        "\"frequency_mhz\": 155.9750"}},  // a number, as show --json gives it
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {T726_BINARY, "check"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    e2e::RunResult r = RunCommand(argv);
    EXPECT_EQ(r.status, c.status) << c.args[1] << "\n" << r.output << r.error_output;
    for (const std::string& line : c.lines) EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_EQ(r.error_output, "");
  }
  // Read-only: the pager file is as it was, and no working file was made.
  std::ifstream in(dir / "good.bin", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 256u);
  for (int k = 0; k < Image::kWords; ++k) EXPECT_EQ(uint8_t(bytes[2 * size_t(k)]), good.word(k) & 0xFF);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"erased.bin", "good.bin"}));
}

// A --dir that cannot be used is the run's problem, not the port's: no
// report, the reason on stderr, and nothing made.
TEST(CheckCommand, ADirectoryThatCannotBeUsedIsNotCalledAPortProblem) {
  TempDir dir;
  Image good = DefaultImage();
  RefreshChecksums(good);
  WriteDump(dir / "good.bin", good);
  std::ofstream(dir / "a-file") << "";
  for (const std::string& work : {dir / "nonexist", dir / "a-file"}) {
    for (const char* json : {"", "--json"}) {
      std::vector<std::string> argv = {T726_BINARY, "check", "--dir", work, "--virtual", dir / "good.bin"};
      if (*json) argv.push_back(json);
      e2e::RunResult r = RunCommand(argv);
      EXPECT_EQ(r.status, 3) << work << json;
      EXPECT_EQ(r.output, "") << work << json;
      EXPECT_EQ(r.error_output.rfind("t726prog: check: cannot work in " + work + ": ", 0), 0u) << r.error_output;
      EXPECT_EQ(r.error_output.find("port"), std::string::npos) << r.error_output;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "nonexist"));
}

TEST(CheckCommand, TakesThePortOptionsDirAndJsonOnly) {
  for (const char* extra : {"--log", "FILE"}) {
    e2e::RunResult r = RunCommand({T726_BINARY, "check", extra, "x"});
    EXPECT_EQ(r.status, 2) << extra;
    EXPECT_NE(r.error_output.find("Usage: t726prog"), std::string::npos) << r.error_output;
  }
}

}  // namespace
}  // namespace t726
