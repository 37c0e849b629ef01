// The fleet on the bench, through the real program and a virtual pager: the
// summary line names the holder, a lost pager is refused before anything is
// written unless --found, and a lost pager's capcode goes to no other.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/exit_status.h"
#include "tests/e2e_tmux.h"
#include "tests/station_rig.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

class FleetPager : public testing::Test {
 protected:
  e2e::RunResult Program(std::vector<std::string> args) {
    args.insert(args.begin(), T726_BINARY);
    args.insert(args.end(), {"--dir", dir_.path(), "--register", dir_ / "register.db", "--station", "bench1"});
    return e2e::RunCommand(args);
  }
  std::string Pager(const std::string& serial) {
    const std::string path = dir_ / (serial + ".bin");
    std::ofstream(path, std::ios::binary) << PagerDump(serial);
    return path;
  }
  std::string Sample() const { return std::string(T726_SOURCE_DIR) + "/demo/sample-pager.c"; }
  TempDir dir_;
};

TEST_F(FleetPager, TheHolderIsNamedAndALostPagerIsWrittenOnlyWhenFound) {
  const std::string lost = Pager("87654399");
  ASSERT_EQ(Program({"write", Sample(), "capcode1=next:1000000-1000999/8", "--virtual", lost}).status, kExitOk);
  ASSERT_EQ(Program({"register", "holder", "87654399", "Registrar on call", "--unit", "Cardiology"}).status, kExitOk);
  e2e::RunResult read = Program({"read", dir_ / "copy.bin", "--virtual", lost});
  EXPECT_EQ(read.output.rfind("pager 87654399 (Registrar on call, Cardiology)  RX ", 0), 0u) << read.output;

  ASSERT_EQ(Program({"register", "state", "87654399", "lost", "--note", "taxi"}).status, kExitOk);
  e2e::RunResult refused = Program({"write", Sample(), "--virtual", lost});
  EXPECT_EQ(refused.status, kExitCouldNot);
  EXPECT_NE(refused.error_output.find("pager 87654399 was marked lost on "), std::string::npos) << refused.error_output;
  EXPECT_NE(refused.error_output.find("--found writes it - nothing written to the pager"), std::string::npos);

  // Another pager gets the next capcode of the range, never the lost one's,
  // and may not be given it by hand.
  const std::string spare = Pager("87654300");
  e2e::RunResult next = Program({"write", Sample(), "capcode1=next:1000000-1000999/8", "--virtual", spare});
  EXPECT_EQ(next.status, kExitOk) << next.error_output;
  EXPECT_NE(next.output.find("capcodes 1000008 "), std::string::npos) << next.output;
  e2e::RunResult taken = Program({"write", Sample(), "capcode1=1000000", "--reassign", "--virtual", spare});
  EXPECT_EQ(taken.status, kExitCouldNot);
  EXPECT_NE(taken.error_output.find("capcode1 1000000 belonged to pager 87654399, marked lost"), std::string::npos)
      << taken.error_output;

  e2e::RunResult found = Program({"write", Sample(), "capcode1=1000000", "--found", "--virtual", lost});
  EXPECT_EQ(found.status, kExitOk) << found.error_output;
  e2e::RunResult list = Program({"register", "list", "--holder", "registrar"});
  EXPECT_NE(list.output.find("in-service  holder \"Registrar on call\""), std::string::npos) << list.output;
}

}  // namespace
}  // namespace t726
