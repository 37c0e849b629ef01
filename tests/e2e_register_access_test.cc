// The register where it is missing, read-only or in a directory that cannot
// be written, through the real program: questions make nothing, commands
// that only read the pager still work and say what they could not record,
// and the message names the directory, not only SQLite's words.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "image/default_image.h"
#include "commands/exit_status.h"
#include "tests/e2e_tmux.h"

namespace t726 {
namespace {

using e2e::RunCommand;
using e2e::TempDir;

TEST(RegisterAccess, AQuestionAboutARegisterThatIsNotThereMakesNoneAndExits3) {
  TempDir dir;
  for (const char* verb : {"who 1000000", "list", "free 1000000-1000009", "history 12345678", "check",
                           "export 12345678 out.bin"}) {
    std::vector<std::string> args = {T726_BINARY, "register"};
    std::istringstream words(verb);
    for (std::string w; words >> w;) args.push_back(w);
    args.insert(args.end(), {"--register", dir / "regsiter.db", "--dir", dir.path()});
    e2e::RunResult r = RunCommand(args);
    SCOPED_TRACE(verb);
    EXPECT_EQ(r.status, kExitCouldNot) << r.output << r.error_output;
    EXPECT_NE(r.error_output.find("regsiter.db: cannot open (no such file)"), std::string::npos) << r.error_output;
    EXPECT_EQ(r.output.find("free"), std::string::npos) << r.output;
    EXPECT_TRUE(dir.empty()) << "a question made a register";
  }
}

// Root opens any file for writing, whatever its mode: the commands run as
// nobody, through setpriv.
class RegisterAccessAsNobody : public testing::Test {
 protected:
  void SetUp() override {
    if (dir_.path().empty()) GTEST_SKIP() << "no temporary directory";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "running as root with no \"nobody\" to run as";
    if (RunCommand({"setpriv", "--version"}).status != 0) GTEST_SKIP() << "no setpriv to run as nobody";
    prefix_ = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
               "--clear-groups"};
    uid_ = nobody->pw_uid;
  }
  e2e::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), T726_BINARY);
    args.insert(args.begin(), prefix_.begin(), prefix_.end());
    return RunCommand(args);
  }
  // A directory the command's user may write.
  std::string Writable(const std::string& name) {
    const std::string path = dir_ / name;
    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), 0777);
    return path;
  }
  TempDir dir_;
  std::vector<std::string> prefix_;
  uid_t uid_ = 0;
};

TEST_F(RegisterAccessAsNobody, ReadShowAndCheckWorkBesideARegisterTheyCannotWriteAndSaySo) {
  const std::string base = dir_ / "base.c", pager = Writable("pagers") + "/pager.bin";
  std::ofstream(base) << DefaultImageFileText();
  const std::string shared = dir_ / "shared";
  std::filesystem::create_directory(shared);
  e2e::RunResult written = RunCommand({T726_BINARY, "write", base, "--virtual", pager, "--dir", shared});
  ASSERT_EQ(written.status, kExitOk) << written.error_output;
  ::chmod(pager.c_str(), 0666);
  ASSERT_EQ(::chmod((shared + "/register.db").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0555), 0);
  const std::string out = Writable("out");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"read", out + "/copy.bin"}, "pager "},
      {{"show"}, "capcode1: "},
      {{"check"}, "records  ok"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--virtual", pager, "--register", shared + "/register.db"});
    e2e::RunResult r = Run(args);
    SCOPED_TRACE(c.args[0] + "\n" + r.output + r.error_output);
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_NE(r.output.find(c.says), std::string::npos);
    EXPECT_NE(r.error_output.find("register.db is read-only: the register is asked, but this " + c.args[0] +
                                  " is not recorded in it"),
              std::string::npos);
  }
  // The questions read it as it stands.
  e2e::RunResult list = Run({"register", "list", "--register", shared + "/register.db"});
  EXPECT_EQ(list.status, kExitOk) << list.error_output;
  EXPECT_NE(list.output.find("  verified  "), std::string::npos) << list.output;
}

TEST_F(RegisterAccessAsNobody, ARegisterInADirectoryThatCannotBeWrittenSaysSo) {
  const std::string base = dir_ / "base.c", pager = Writable("pagers") + "/pager.bin";
  std::ofstream(base) << DefaultImageFileText();
  const std::string locked = dir_ / "locked";
  std::filesystem::create_directory(locked);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  e2e::RunResult r = Run({"write", base, "--virtual", pager, "--dir", Writable("work"), "--register",
                          locked + "/register.db"});
  EXPECT_EQ(r.status, kExitCouldNot);
  EXPECT_NE(r.error_output.find("unable to open database file: the directory " + locked + " cannot be written"),
            std::string::npos)
      << r.error_output;
  e2e::RunResult none = Run({"write", base, "--virtual", pager, "--dir", Writable("work2"), "--register",
                             dir_ / "gone/register.db"});
  EXPECT_NE(none.error_output.find("there is no directory " + dir_ / "gone"), std::string::npos)
      << none.error_output;
}

}  // namespace
}  // namespace t726
