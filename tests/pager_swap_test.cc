// swap OLD_SERIAL through the real program and virtual pagers, on SQLite and
// PostgreSQL: the lost pager's place goes to the spare in the cradle, what
// refuses a swap refuses it before anything is written, and a swap cut off
// leaves the old pager where it stood.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "commands/exit_status.h"
#include "tests/e2e_tmux.h"
#include "tests/register_rig.h"
#include "tests/station_rig.h"

namespace t726 {
namespace {

class PagerSwap : public RegisterRig {
 protected:
  e2e::RunResult Program(std::vector<std::string> args) {
    args.insert(args.begin(), T726_BINARY);
    args.insert(args.end(), {"--dir", dir_.path(), "--register", location_, "--station", "bench1"});
    return e2e::RunCommand(args);
  }
  std::string Pager(const std::string& serial) {
    const std::string path = dir_ / (serial + ".bin");
    std::ofstream(path, std::ios::binary) << PagerDump(serial);
    return path;
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Sample() const { return std::string(T726_SOURCE_DIR) + "/demo/sample-pager.c"; }
  // The register's answer to a question, as the shell prints it.
  std::string Ask(std::vector<std::string> question) {
    question.insert(question.begin(), "register");
    return Program(question).output;
  }

  // The lost pager, which rang for the registrar, and the spare.
  void Fleet() {
    old_ = Pager("87654399");
    spare_ = Pager("87654321");
    ASSERT_EQ(Program({"write", Sample(), "capcode1=1200345", "--virtual", old_}).status, kExitOk);
    ASSERT_EQ(Program({"register", "holder", "87654399", "Registrar on call", "--unit", "Cardiology"}).status, kExitOk);
    ASSERT_EQ(Program({"write", Sample(), "capcode1=1000500", "--virtual", spare_}).status, kExitOk);
    ASSERT_EQ(Program({"register", "state", "87654321", "spare"}).status, kExitOk);
  }
  std::string old_, spare_;
};

TEST_P(PagerSwap, TheSpareRingsForTheLostPagersHolderAndBothHistoriesSayIt) {
  Fleet();
  ASSERT_EQ(Program({"register", "state", "87654399", "lost", "--note", "taxi"}).status, kExitOk);
  e2e::RunResult swap = Program({"swap", "87654399", "--virtual", spare_});
  ASSERT_EQ(swap.status, kExitOk) << swap.error_output;
  EXPECT_NE(swap.output.find("pager 87654321 takes pager 87654399's place: holder \"Registrar on call\", unit "
                             "\"Cardiology\", capcode1 1200345; pager 87654399 is now lost\n"),
            std::string::npos)
      << swap.output;
  EXPECT_NE(swap.output.find("pager 87654321 (Registrar on call, Cardiology)  RX "), std::string::npos) << swap.output;
  EXPECT_NE(swap.output.find(" MHz  capcodes 1200345 "), std::string::npos) << swap.output;
  EXPECT_NE(swap.output.find("/backups/87654321-"), std::string::npos) << "a backup, as every write";
  // The spare holds the old pager's capcodes under its own serial.
  e2e::RunResult shown = Program({"show", "--virtual", spare_});
  EXPECT_NE(shown.output.find("serial_number: 87654321"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("capcode1: 1200345"), std::string::npos) << shown.output;

  for (const char* serial : {"87654399", "87654321"})
    EXPECT_NE(Ask({"history", serial}).find("hand-over: holder \"Registrar on call\", unit \"Cardiology\", capcode1 "
                                            "1200345 to pager 87654321; pager 87654399 marked lost  pager 87654399 "
                                            "-> 87654321"),
              std::string::npos)
        << serial;
  EXPECT_NE(Ask({"who", "1200345"}).find("pager 87654321"), std::string::npos);
  EXPECT_EQ(Ask({"quarantined"}).find("1200345"), std::string::npos) << "moved, not kept from the spare";
  // next: never hands it out again.
  const std::string third = Pager("11111111");
  e2e::RunResult next = Program({"write", Sample(), "capcode1=next:1200345-1200345", "--virtual", third});
  EXPECT_EQ(next.status, kExitCouldNot) << next.output;
  EXPECT_EQ(Program({"register", "check"}).status, kExitOk);
}

TEST_P(PagerSwap, WhatCannotBeSwappedIsRefusedBeforeAnythingIsWritten) {
  Fleet();
  // A pager the register knows with no image it trusts: its only write was cut off.
  const std::string unverified = Pager("44444444");
  ASSERT_EQ(Program({"write", Sample(), "--virtual", unverified, "--virtual-fault", "pulled=20"}).status, kExitDiffers);
  const std::string someones = Pager("22222222");
  ASSERT_EQ(Program({"write", Sample(), "capcode1=1000800", "--virtual", someones}).status, kExitOk);
  ASSERT_EQ(Program({"register", "holder", "22222222", "Night porter"}).status, kExitOk);
  struct Case {
    std::vector<std::string> args;
    std::string cradle;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"swap", "12121212"}, spare_, kExitCouldNot, "no pager 12121212 in the register - nothing written"},
      {{"swap", "44444444"}, spare_, kExitCouldNot, "no verified image of pager 44444444"},
      {{"swap", "87654399"}, old_, kExitCouldNot, "pager 87654399 itself is in the cradle"},
      {{"swap", "87654399"}, someones, kExitCouldNot, "pager 22222222 (Night porter) has a holder"},
      {{"swap", "8765439"}, spare_, kExitUsage, "swap needs the old pager's serial number, eight digits"},
      {{"swap", "87654399", "--old-state", "spare"}, spare_, kExitUsage, "--old-state needs lost, broken or retired"},
      {{"swap", "87654399", "--no-register"}, spare_, kExitUsage, "swap does not take --no-register"},
  };
  for (const Case& c : cases) {
    const std::string before = Bytes(c.cradle);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--virtual", c.cradle});
    e2e::RunResult r = Program(args);
    EXPECT_EQ(r.status, c.status) << c.says << "\n" << r.error_output;
    EXPECT_NE(r.error_output.find(c.says), std::string::npos) << r.error_output;
    EXPECT_EQ(Bytes(c.cradle), before) << c.says;
  }
  EXPECT_NE(Ask({"holders"}).find("87654399"), std::string::npos) << "the old pager keeps its holder";
}

TEST_P(PagerSwap, ASwapCutOffLeavesTheOldPagerWhereItStoodAndCanBeDoneAgain) {
  Fleet();
  // A cell of the spare's that never programs: a bit the image clears in
  // word 0, whichever byte of it holds which half.
  const std::string old = Bytes(old_);
  int bit = 0;
  while (bit < 7 && ((old[0] >> bit) & 1) + ((old[1] >> bit) & 1) != 0) ++bit;
  const std::string holders = Ask({"holders"});
  const std::string history = Ask({"history", "87654399"});
  for (const std::string& fault : {std::string("pulled=30"), "weak-bit=0:" + std::to_string(bit)}) {
    e2e::RunResult cut = Program({"swap", "87654399", "--virtual", spare_, "--virtual-fault", fault});
    EXPECT_EQ(cut.status, kExitDiffers) << fault << "\n" << cut.error_output;
    EXPECT_EQ(Ask({"holders"}), holders) << fault;
    EXPECT_EQ(Ask({"history", "87654399"}), history) << fault;
  }
  e2e::RunResult again = Program({"swap", "87654399", "--old-state", "broken", "--virtual", spare_});
  ASSERT_EQ(again.status, kExitOk) << again.error_output;
  EXPECT_NE(again.output.find("pager 87654399 is now broken"), std::string::npos) << again.output;
  EXPECT_NE(Ask({"holders"}).find("87654321"), std::string::npos);
}

TEST_P(PagerSwap, TheLostPagerReadOnABenchAfterItsSwapTakesNothingBack) {
  Fleet();
  ASSERT_EQ(Program({"register", "state", "87654399", "lost"}).status, kExitOk);
  ASSERT_EQ(Program({"swap", "87654399", "--virtual", spare_}).status, kExitOk);
  const std::string says =
      "pager 87654399 still rings for capcode1 1200345, held by pager 87654321 since its swap: write 87654399 "
      "before it goes back into service";
  // Each way a bench only reads it: read, show, a write refused for the lost pager it is.
  const std::vector<std::string> reads[] = {{"read", dir_ / "old.c"}, {"show"}, {"write", Sample()}};
  for (std::vector<std::string> args : reads) {
    args.insert(args.end(), {"--virtual", old_});
    e2e::RunResult r = Program(args);
    EXPECT_NE(r.error_output.find(says), std::string::npos) << args[0] << "\n" << r.error_output;
    EXPECT_NE(Ask({"who", "1200345"}).find("pager 87654321"), std::string::npos) << args[0];
    e2e::RunResult again = Program({"write", Sample(), "capcode1=1200345", "--virtual", spare_});
    EXPECT_EQ(again.status, kExitOk) << args[0] << "\n" << again.error_output;
  }
  // Found, it still takes the capcode only when told to.
  e2e::RunResult found = Program({"write", Sample(), "capcode1=1200345", "--found", "--virtual", old_});
  EXPECT_EQ(found.status, kExitCouldNot) << found.error_output;
  EXPECT_NE(found.error_output.find("capcode1 1200345 is held by pager 87654321"), std::string::npos)
      << found.error_output;
  EXPECT_EQ(Program({"register", "check"}).status, kExitOk);
  EXPECT_EQ(Ask({"duplicates"}).find("1200345"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Both, PagerSwap, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
