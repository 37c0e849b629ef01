// t726prog register holder, holders, group, groups, state, release and
// quarantined, and what list, who and history add for them, as the shell
// prints it.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "register/fleet.h"
#include "commands/exit_status.h"
#include "shell/options.h"
#include "shell/register_subcommand.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

struct Ran {
  int status;
  std::string out, err;
};

class FleetVerbs : public testing::Test {
 protected:
  void SetUp() override {
    Register reg = Reg();
    ASSERT_TRUE(WritePager(reg, "87654321", 1000000).ok());
    ASSERT_TRUE(WritePager(reg, "87654322", 1000001).ok());
  }
  Register Reg() {
    RegisterOptions o;
    o.location = dir_ / "register.db";
    o.create = true;
    o.station = "bench1";
    Register reg;
    EXPECT_TRUE(OpenRegister(o, reg).ok());
    return reg;
  }
  Ran Shell(std::vector<std::string> args) {
    args.insert(args.begin(), "register");
    args.insert(args.end(), {"--dir", dir_.path(), "--register", dir_ / "register.db"});
    ProgramOptions o = ParseOptions(args, dir_.path());
    EXPECT_EQ(o.action, ProgramOptions::Action::kRun) << o.error;
    DiskFiles files(dir_.path());
    Ran r;
    r.status = RunRegisterSubcommand(o, files, r.out, r.err);
    return r;
  }
  TempDir dir_;
};

TEST_F(FleetVerbs, HoldersAreShownQuotedWhereverAPagerIsNamed) {
  const std::string hostile = "Ward 7'); DROP TABLE pagers;--\n\x1b[2J";
  EXPECT_EQ(Shell({"holder", "87654321", "Registrar on call", "--unit", "Cardiology"}).status, kExitOk);
  Ran set = Shell({"holder", "87654322", hostile, "--unit", "Ward \"7\""});
  EXPECT_EQ(set.status, kExitOk) << set.err;
  EXPECT_EQ(set.out, "pager 87654322:  holder \"Ward 7'); DROP TABLE pagers;--\\n\\x1B[2J\", unit \"Ward \\\"7\\\"\"\n");

  Ran holders = Shell({"holders", "--unit", "Cardiology"});
  EXPECT_EQ(holders.out,
            "87654321  \"Registrar on call\"  unit \"Cardiology\"  in-service  capcodes "
            "1000000,1234567,1234567,1234568,1234569,1234570\n");
  Ran list = Shell({"list", "--holder", "REGISTRAR"});
  ASSERT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1) << list.out;
  EXPECT_NE(list.out.find("87654321 "), std::string::npos);
  EXPECT_NE(list.out.find("in-service  holder \"Registrar on call\", unit \"Cardiology\"\n"), std::string::npos)
      << list.out;
  EXPECT_EQ(Shell({"list", "--unit", "Nowhere"}).out, "");
  Ran json = Shell({"list", "--json", "--unit", "Ward \"7\""});
  EXPECT_NE(json.out.find("\"holder\": \"Ward 7'); DROP TABLE pagers;--\\n\\u"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"unit\": \"Ward \\\"7\\\"\""), std::string::npos) << json.out;
  Ran who = Shell({"who", "1000000"});
  EXPECT_NE(who.out.find("holder \"Registrar on call\", unit \"Cardiology\""), std::string::npos) << who.out;
  Ran history = Shell({"history", "87654322"});
  EXPECT_EQ(history.out.substr(0, history.out.find('\n')),
            "pager 87654322  in-service  holder \"Ward 7'); DROP TABLE pagers;--\\n\\x1B[2J\", unit \"Ward \\\"7\\\"\"");
  EXPECT_NE(history.out.find("holder: \"Ward 7'); DROP TABLE pagers;--\\n\\x1B[2J\""), std::string::npos)
      << history.out;
  Register reg = Reg();
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "87654322", p).ok());
  EXPECT_EQ(p.holder, hostile);  // stored as written
}

TEST_F(FleetVerbs, GroupsStatesAndReleaseFromTheShell) {
  EXPECT_EQ(Shell({"group", "Cardiology - crash team", "1234567"}).out, "group 1234567: \"Cardiology - crash team\"\n");
  EXPECT_EQ(Shell({"group", "Crash team", "1234567"}).out,
            "group 1234567: \"Crash team\" (was \"Cardiology - crash team\")\n");
  Ran groups = Shell({"groups"});
  EXPECT_EQ(groups.out,
            "1234567  \"Crash team\"  4 pagers\n    pager 87654321 in capcode2\n    pager 87654321 in capcode3\n"
            "    pager 87654322 in capcode2\n    pager 87654322 in capcode3\n");
  EXPECT_EQ(Shell({"who", "1234567"}).out.substr(0, 29), "1234567: group \"Crash team\"\n1");
  Ran individual = Shell({"group", "Mine", "1000001"});
  EXPECT_EQ(individual.status, kExitCouldNot);
  EXPECT_NE(individual.err.find("is pager 87654322's individual capcode"), std::string::npos) << individual.err;

  Ran lost = Shell({"state", "87654322", "lost", "--note", "left in a taxi"});
  EXPECT_EQ(lost.out, "pager 87654322: lost \"left in a taxi\"; its individual capcodes are quarantined\n");
  EXPECT_NE(Shell({"quarantined"}).out.find("1000001  pager 87654322's capcode1  lost since "), std::string::npos);
  EXPECT_EQ(Shell({"free", "1000000-1000002"}).out, "1000002\n");
  EXPECT_NE(Shell({"release", "1000001"}).out.find("1000001: released from pager 87654322 (lost since "),
            std::string::npos);
  EXPECT_EQ(Shell({"free", "1000000-1000002"}).out, "1000001\n1000002\n");
  EXPECT_EQ(Shell({"release", "1000001"}).status, kExitDiffers);
}

TEST_F(FleetVerbs, BadNamesStatesAndSerialsAreRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"holder", "87654321", std::string(201, 'x')}, kExitUsage, "holder: the name needs 1 to 200 characters, not 201"},
      {{"holder", "87654321", ""}, kExitUsage, "holder: the name needs 1 to 200 characters, not 0"},
      {{"holder", "87654321", "A", "--none"}, kExitUsage, "holder SERIAL --none takes no NAME"},
      {{"holder", "99999999", "A"}, kExitDiffers, "no pager 99999999 in the register"},
      {{"state", "87654321", "misplaced"}, kExitUsage,
       "state needs in-service, spare, lost, broken or retired, not \"misplaced\""},
      {{"state", "87654321", "lost", "--note", std::string(201, 'n')}, kExitUsage, "state: --note needs 0 to 200"},
      {{"group", "Crash", "3000000"}, kExitUsage, "group needs a capcode"},
      {{"release", "1000000"}, kExitDiffers, "capcode 1000000 is not quarantined"},
  };
  for (const Case& c : cases) {
    Ran r = Shell(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace t726
