// t726prog register campaign new, status and close, and campaigns, as the
// shell prints them: the lines, the JSON's keys, the progress bar, the
// refusals and their exit statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/exit_status.h"
#include "platform/files.h"
#include "register/campaigns.h"
#include "register/fleet.h"
#include "shell/campaign_verbs.h"
#include "shell/options.h"
#include "shell/register_subcommand.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

struct Ran {
  int status;
  std::string out, err;
};

class CampaignVerbs : public testing::Test {
 protected:
  void SetUp() override {
    Register reg = Reg();
    // The default image carries 1234568 in capcode4.
    ASSERT_TRUE(WritePager(reg, "87654321", 1000000).ok());
    ASSERT_TRUE(WritePager(reg, "87654322", 1000001).ok());
    ASSERT_TRUE(WritePager(reg, "87654323", 1000002).ok());
    ASSERT_TRUE(SetHolder(reg, "87654322", "Ward 7'); DROP TABLE campaigns;--\n", "Cardiology").ok());
    ASSERT_TRUE(SetServiceState(reg, "87654323", ServiceState::kBroken, "").ok());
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
    if (o.action != ProgramOptions::Action::kRun) return {kExitUsage, "", o.error};
    DiskFiles files(dir_.path());
    Ran r;
    r.status = RunRegisterSubcommand(o, files, r.out, r.err);
    return r;
  }
  // A line of `text` that starts with `start`, or "".
  static std::string Line(const std::string& text, const std::string& start) {
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      if (line.rfind(start, 0) == 0) return line;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return "";
  }
  TempDir dir_;
};

TEST_F(CampaignVerbs, ACampaignFromTheShellFromNewToClose) {
  Ran made = Shell({"campaign", "new", "Crash \"team\"", "--replace", "1234568=1200400", "--set", "fd1_beep=off"});
  ASSERT_EQ(made.status, kExitOk) << made.err;
  EXPECT_EQ(made.out,
            "campaign \"Crash \\\"team\\\"\": 2 pagers, 0 already at the target, 1 apart (lost, broken or retired)\n"
            "  replace capcode 1234568 with 1200400\n"
            "  set fd1_beep to OFF\n");

  Ran status = Shell({"campaign", "status", "Crash \"team\""});
  ASSERT_EQ(status.status, kExitOk) << status.err;
  EXPECT_EQ(Line(status.out, "progress:"), "progress: 0 % (0 of 2 done, 2 to do, 0 failed; 1 apart)");
  const std::string to_do = Line(status.out, "to do: pager 87654322");
  EXPECT_EQ(to_do.substr(0, to_do.find("; last seen ")),
            "to do: pager 87654322  holder \"Ward 7'); DROP TABLE campaigns;--\\n\", unit \"Cardiology\": "
            "capcode4=1200400, fd1_beep=OFF");
  EXPECT_EQ(to_do.substr(to_do.size() - 10), " at bench1");
  EXPECT_EQ(Line(status.out, "apart:"), "apart: pager 87654323: broken");

  // One brought to its target by an ordinary write counts as done.
  {
    Register reg = Reg();
    Image image = PagerImage("87654321", 1000000);
    std::string why;
    CampaignStatus s;
    ASSERT_TRUE(CampaignStatusOf(reg, "Crash \"team\"", {}, s).ok());
    ASSERT_TRUE(ApplyCampaignTarget(image, s.to_do_pagers.at(0).target, &why)) << why;
    WriteStart start;
    start.serial_before = start.serial_written = "87654321";
    start.image = image;
    WriteTicket ticket;
    ASSERT_TRUE(BeginWrite(reg, start, ticket).ok());
    WriteFinish finish;
    finish.result = "ok";
    finish.serial_after = "87654321";
    finish.written = image;
    ASSERT_TRUE(FinishWrite(reg, ticket, finish).ok());
  }
  Ran json = Shell({"campaign", "status", "Crash \"team\"", "--json", "--limit", "1"});
  ASSERT_EQ(json.status, kExitOk) << json.err;
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(json.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "made_at", "station", "closed_at", "closed_station", "changes",
                                            "pagers", "done", "to_do", "failed", "apart", "percent", "to_do_pagers",
                                            "next_after", "failed_pagers", "apart_pagers"}));
  EXPECT_EQ(j["name"], "Crash \"team\"");
  EXPECT_EQ(j["percent"], 50);
  EXPECT_EQ(j["to_do_pagers"].size(), 1u);
  EXPECT_EQ(j["to_do_pagers"][0]["serial"], "87654322");
  EXPECT_EQ(j["to_do_pagers"][0]["target"], nlohmann::json::parse(R"(["capcode4=1200400", "fd1_beep=OFF"])"));
  EXPECT_EQ(j["apart_pagers"][0]["state"], "broken");
  EXPECT_TRUE(j["closed_at"].is_null());

  Ran closed = Shell({"campaign", "close", "Crash \"team\""});
  EXPECT_EQ(closed.status, kExitOk) << closed.err;
  EXPECT_EQ(closed.out,
            "campaign \"Crash \\\"team\\\"\": closed; 1 pager is not done and stays so (no station works on a "
            "closed campaign)\n");
  EXPECT_EQ(Shell({"campaign", "close", "Crash \"team\""}).status, kExitCouldNot);
  Ran list = Shell({"campaigns"});
  EXPECT_EQ(list.out.substr(0, list.out.find("  made ")), "\"Crash \\\"team\\\"\"  closed  50 %  1 of 2 done");
  EXPECT_TRUE(nlohmann::json::parse(Shell({"campaigns", "--json"}).out)[0]["closed_station"].is_string());
}

TEST_F(CampaignVerbs, RefusalsSayWhyWithTheirExitStatus) {
  ASSERT_EQ(Shell({"campaign", "new", "Made", "--set", "fd1_beep=off"}).status, kExitOk);
  const std::string plan = dir_ / "plan.csv";
  ASSERT_TRUE(DiskFiles(dir_.path()).write(plan, "serial,holder,unit,slot,capcode,group\n87654321,,,7,1200400,\n").ok);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"campaign", "new", "X", "--set", "fd1_beep=loud"}, kExitUsage, "not one of its values"},
      {{"campaign", "new", "X", "--replace", "7=1200400"}, kExitUsage, "OLD needs a capcode"},
      {{"campaign", "new", "X", "--replace", "1299999=1200400"}, kExitUsage, "no pager in the register carries"},
      {{"campaign", "new", "X"}, kExitUsage, "needs at least one"},
      {{"campaign", "new", "Made", "--set", "fd2_beep=off"}, kExitCouldNot, "there is a campaign \"Made\" already"},
      {{"campaign", "new", "X", "--plan", "missing.csv"}, kExitCouldNot, "missing.csv: cannot read it"},
      {{"campaign", "new", "X", "--plan", "plan.csv"}, kExitUsage, "plan.csv:2: unknown slot"},
      {{"campaign", "status", "Nothing"}, kExitDiffers, "no campaign \"Nothing\""},
      {{"campaign", "status", "Made", "--set", "fd1_beep=off"}, kExitUsage, "are for campaign new"},
      {{"list", "--replace", "1=2"}, kExitUsage, "are for campaign new"},
      {{"campaign", "start", "Made"}, kExitUsage, "new, status or close, not \"start\""},
      {{"campaign", "new"}, kExitUsage, "campaign new NAME"},
  };
  for (const Case& c : cases) {
    Ran r = Shell(c.args);
    EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(CampaignProgress, ABarOnATerminalAndPlainTextElsewhere) {
  struct Case {
    size_t done, to_do, failed, apart;
    bool terminal;
    std::string line;
  };
  const Case cases[] = {
      {0, 4, 0, 1, true, "[....................]   0 %  0 of 4 done, 4 to do, 0 failed; 1 apart"},
      {1, 2, 1, 0, true, "[#####...............]  25 %  1 of 4 done, 2 to do, 1 failed; 0 apart"},
      {2, 1, 0, 0, true, "[#############.......]  66 %  2 of 3 done, 1 to do, 0 failed; 0 apart"},
      {3, 0, 0, 0, true, "[####################] 100 %  3 of 3 done, 0 to do, 0 failed; 0 apart"},
      {1, 2, 1, 0, false, "progress: 25 % (1 of 4 done, 2 to do, 1 failed; 0 apart)"},
      {0, 0, 0, 2, false, "progress: 100 % (0 of 0 done, 0 to do, 0 failed; 2 apart)"},
  };
  for (const Case& c : cases) {
    CampaignStatus s;
    s.done = c.done;
    s.to_do = c.to_do;
    s.failed = c.failed;
    s.apart = c.apart;
    EXPECT_EQ(CampaignProgressLine(s, c.terminal), c.line);
  }
}

}  // namespace
}  // namespace t726
