// A fleet's month, end to end, on both stores: a plan imported, pagers put
// on the cradles of two stations and programmed from it, one lost and
// swapped for a spare that rings for its holder, a campaign moving a group
// to a new capcode carried out over both stations, and the plan exported as
// it then stands. Every step goes through the program's own commands (the
// register's verbs and the station in this process, the stations on a
// virtual clock so a month takes seconds) and is checked by what they print
// and what `history` says, as the operator would see it.
#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "cable/virtual_pager.h"
#include "commands/exit_status.h"
#include "image/default_image.h"
#include "platform/files.h"
#include "register/capcode_plan.h"
#include "register/register.h"
#include "shell/options.h"
#include "shell/pager_subcommands.h"
#include "shell/register_subcommand.h"
#include "shell/station.h"
#include "tests/register_rig.h"
#include "tests/station_rig.h"

namespace t726 {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out, err;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l;
  return all;
}

// The fleet's pagers between benches, each kept as its chip's words: a
// pager not yet seen comes new from its box (the default image).
struct Drawer {
  std::string dir;
  std::string Of(const std::string& serial) const { return dir + "/" + serial + ".bin"; }
  bool Holds(const std::string& serial) const { return fs::exists(Of(serial)); }
};

// A station's bench: its own cradle, virtual pager and clock, its own
// working directory, and the register under the station's name.
class Bench {
 public:
  Bench(const std::string& dir, const std::string& name, const RegisterOptions& where, const Drawer& drawer)
      : dir_(dir), name_(name), cradle_{dir + "/cradle.bin"}, drawer_(drawer), files_(dir) {
    fs::create_directories(dir);
    RegisterOptions mine = where;
    mine.station = name;
    EXPECT_TRUE(OpenRegister(mine, fleet_).ok());
  }

  // A station run with `args`: the pagers of `queue` are put on one after
  // the other, each taken off once its line is printed.
  struct Station {
    int status = -1;
    std::vector<std::string> lines, errors;
  };
  Station RunStation(std::vector<std::string> args, std::deque<std::string> queue) {
    args.insert(args.begin(), "station");
    args.insert(args.end(), {"--station", name_});
    const ProgramOptions options = ParseOptions(args, dir_);
    Station run;
    auto put_next = [&] {
      if (queue.empty()) return;
      Put(queue.front());
      queue.pop_front();
    };
    put_next();
    // A station that never ends is stopped after an hour on its clock, and
    // the test fails on its status.
    const uint64_t until = clock_.peek_ns() + 3600'000'000'000u;
    CommandContext ctx{link_, files_, clock_, {}, {}, [&] { return clock_.peek_ns() > until ? SIGTERM : 0; },
                       &fleet_};
    StationIo io;
    io.out = [&](const std::string& line) {
      run.lines.push_back(line);
      if (line.rfind("pager ", 0) == 0) TakeOff();
    };
    io.err = [&](const std::string& text) { run.errors.push_back(text); };
    io.status = [&](const std::string& text) {
      if (text == "waiting for a pager" && !fs::exists(cradle_.path)) put_next();
    };
    run.status = t726::RunStation(options, ctx, io);
    return run;
  }

  // A pager command (write, swap, ...) on the pager of `serial`, put on
  // the cradle for it and taken off after.
  Ran OnThePager(const std::string& serial, std::vector<std::string> args) {
    args.insert(args.end(), {"--station", name_});
    const ProgramOptions options = ParseOptions(args, dir_);
    Put(serial);
    CommandContext ctx{link_, files_, clock_, {}, {}, {}, &fleet_};
    Ran r;
    r.status = RunPagerSubcommand(options, ctx, r.out, r.err);
    TakeOff();
    return r;
  }

 private:
  void Put(const std::string& serial) {
    if (drawer_.Holds(serial))
      fs::rename(drawer_.Of(serial), cradle_.path);
    else
      cradle_.Put(PagerDump(serial));
    on_cradle_ = serial;
  }
  void TakeOff() { fs::rename(cradle_.path, drawer_.Of(on_cradle_)); }

  std::string dir_, name_;
  Cradle cradle_;
  const Drawer& drawer_;
  std::string on_cradle_;
  VirtualClock clock_{1000};
  std::unique_ptr<VirtualPager> pager_ = VirtualPager::OpenCradle(cradle_.path, clock_);
  Link link_{*pager_, clock_};
  DiskFiles files_;
  Register fleet_;
};

// The fleet: twenty pagers in three units, each with an individual capcode
// from a block stepped by 8 and its unit's group in capcode4.
struct Member {
  const char* serial;
  const char* holder;
  const char* unit;
};
constexpr Member kFleet[] = {
    {"87654301", "Registrar on call", "Cardiology"},   {"87654302", "Consultant on call", "Cardiology"},
    {"87654303", "Cardiac nurse, ward 4", "Cardiology"}, {"87654304", "Cardiac nurse, ward 5", "Cardiology"},
    {"87654305", "Cath lab", "Cardiology"},            {"87654306", "Echo technician", "Cardiology"},
    {"87654307", "Anaesthetist", "Cardiology"},        {"87654308", "Perfusionist", "Cardiology"},
    {"87654309", "Porter 1", "Estates"},               {"87654310", "Porter 2", "Estates"},
    {"87654311", "Porter 3", "Estates"},               {"87654312", "Electrician", "Estates"},
    {"87654313", "Plumber", "Estates"},                {"87654314", "Night porter", "Estates"},
    {"87654315", "Trauma lead", "Emergency"},          {"87654316", "Triage nurse", "Emergency"},
    {"87654317", "Resus nurse", "Emergency"},          {"87654318", "Paediatric on call", "Emergency"},
    {"87654319", "Radiographer", "Emergency"},         {"87654320", "\"Bed manager\"", "Emergency"},
};
struct Unit {
  const char* name;
  const char* group;
  uint32_t capcode;
};
constexpr Unit kUnits[] = {
    {"Cardiology", "Cardiology - crash team", 1200345},
    {"Estates", "Estates - porters", 1200500},
    {"Emergency", "Emergency, trauma", 1200600},
};
const Unit& UnitOf(const Member& m) {
  for (const Unit& u : kUnits)
    if (std::string(u.name) == m.unit) return u;
  return kUnits[0];
}
// Emergency, the new ward, has its own part of the block, given by number.
constexpr size_t kFirstEmergency = 14;
uint32_t IndividualOf(size_t k) {
  return k < kFirstEmergency ? 1000000 + 8 * uint32_t(k) : 1000800 + 8 * uint32_t(k - kFirstEmergency);
}

// The plan as the operator keeps it: the individual capcodes left to the
// register (next:) but for the new ward's, each unit's group given by
// number once and by name after.
std::string PlanAsKept() {
  std::string csv = "serial,holder,unit,slot,capcode,group\r\n";
  std::set<std::string> numbered;
  for (const Member& m : kFleet) {
    const std::string who = std::string(m.serial) + "," + CsvField(m.holder) + "," + m.unit;
    csv += who + ",1," + (std::string(m.unit) == "Emergency" ? std::to_string(IndividualOf(size_t(&m - kFleet)))
                                                              : std::string("next:1000000-1000999/8")) +
           ",\r\n";
    const Unit& u = UnitOf(m);
    csv += who + ",4," + (numbered.insert(u.name).second ? std::to_string(u.capcode) + "," + CsvField(u.group)
                                                         : CsvField(u.group) + ",") +
           "\r\n";
  }
  return csv;
}

// The plan as export writes it, every capcode a number, once the crash
// team has moved to `crash_team` and `serial_of` carries each member's rows.
std::string PlanAsExported(uint32_t crash_team, const std::function<std::string(const Member&)>& serial_of = {}) {
  std::string csv = "serial,holder,unit,slot,capcode,group\n";
  for (size_t k = 0; k < std::size(kFleet); ++k) {
    const Member& m = kFleet[k];
    const std::string who =
        (serial_of ? serial_of(m) : std::string(m.serial)) + "," + CsvField(m.holder) + "," + m.unit;
    const Unit& u = UnitOf(m);
    csv += who + ",1," + std::to_string(IndividualOf(k)) + ",\n";
    csv += who + ",4," + std::to_string(u.capcode == 1200345 ? crash_team : u.capcode) + "," + CsvField(u.group) +
           "\n";
  }
  return csv;
}

class FleetMonth : public RegisterRig {
 protected:
  void SetUp() override {
    RegisterRig::SetUp();
    if (IsSkipped()) return;
    base_ = dir_ / "base.c";
    std::ofstream(base_) << DefaultImageFileText();
  }

  // `t726prog register ARGS...` at the desk.
  Ran Desk(std::vector<std::string> args) {
    args.insert(args.begin(), "register");
    args.insert(args.end(), {"--register", location_, "--station", "desk", "--dir", dir_.path()});
    const ProgramOptions o = ParseOptions(args, dir_.path());
    EXPECT_EQ(o.action, ProgramOptions::Action::kRun) << o.error;
    DiskFiles files(dir_.path());
    Ran r;
    r.status = RunRegisterSubcommand(o, files, r.out, r.err);
    return r;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string base_;
};

TEST_P(FleetMonth, APlanTwentyPagersALostOneSwappedACampaignAndThePlanAsItStands) {
  Drawer drawer{dir_ / "drawer"};
  fs::create_directories(drawer.dir);
  Bench line1(dir_ / "line1", "line1", Options(), drawer);
  Bench line2(dir_ / "line2", "line2", Options(), drawer);

  {
    SCOPED_TRACE("the plan, imported");
    std::ofstream(dir_ / "plan.csv", std::ios::binary) << "\xEF\xBB\xBF" + PlanAsKept();
    const Ran dry = Desk({"plan", "import", dir_ / "plan.csv", "--dry-run"});
    ASSERT_EQ(dry.status, kExitOk) << dry.err;
    EXPECT_NE(dry.out.find("would change: pager 87654301 capcode1: 1000000 (new)\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("would change: group 1200600: \"Emergency, trauma\"\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("40 rows"), std::string::npos) << dry.out;
    const Ran plan = Desk({"plan", "import", dir_ / "plan.csv"});
    ASSERT_EQ(plan.status, kExitOk) << plan.err;
    std::string said = dry.out;
    for (size_t at; (at = said.find("would change: ")) != std::string::npos;) said.erase(at, 14);
    said.replace(said.find(" (a dry run: nothing changed)"), 29, "");
    EXPECT_EQ(plan.out, said) << "the dry run said what the import did";
    const Ran again = Desk({"plan", "import", dir_ / "plan.csv", "--dry-run"});
    EXPECT_NE(again.out.find("40 rows, nothing changes"), std::string::npos) << again.out;
    const Ran groups = Desk({"groups"});
    EXPECT_NE(groups.out.find("1200345  \"Cardiology - crash team\"  0 pagers"), std::string::npos) << groups.out;
  }

  {
    SCOPED_TRACE("twenty pagers from the plan, unit by unit over two stations");
    size_t k = 0;
    for (const Unit& u : kUnits) {
      std::deque<std::string> queue;
      for (const Member& m : kFleet)
        if (std::string(m.unit) == u.name) queue.push_back(m.serial);
      const size_t count = queue.size();
      Bench& bench = std::string(u.name) == "Emergency" ? line2 : line1;
      const Bench::Station run =
          bench.RunStation({base_, "capcode1=next:1000000-1000999/8", "capcode4=" + std::to_string(u.capcode), "--count",
                            std::to_string(count)},
                           queue);
      ASSERT_EQ(run.status, kExitOk) << Joined(run.errors);
      ASSERT_EQ(run.lines.size(), count + 1) << Joined(run.lines);
      for (size_t n = 0; n < count; ++n, ++k) {
        const std::string& line = run.lines[n];
        // Each pager gets the individual capcode its plan row gives, the
        // new ward's too, though lower ones of the block are free.
        EXPECT_EQ(line, "pager " + std::string(kFleet[k].serial) + "  capcodes " + std::to_string(IndividualOf(k)) +
                            " 1234567 1234567 " + std::to_string(u.capcode) + " 1234569 1234570  ok\n");
      }
      EXPECT_EQ(run.lines.back(), "station: " + std::to_string(count) + " programmed, 0 failed\n");
    }
    // Written, each pager carries the holder and unit its plan rows give.
    const Ran holders = Desk({"holders", "--unit", "Emergency"});
    EXPECT_NE(holders.out.find("87654320  \"\\\"Bed manager\\\"\"  unit \"Emergency\"  in-service  capcodes "
                               "1000840,1234567,1234567,1200600,1234569,1234570\n"),
              std::string::npos)
        << holders.out;
    EXPECT_EQ(std::count(holders.out.begin(), holders.out.end(), '\n'), 6) << holders.out;
    const Ran who = Desk({"who", "1000016"});
    EXPECT_NE(who.out.find("87654303"), std::string::npos) << who.out;
    EXPECT_NE(who.out.find("holder \"Cardiac nurse, ward 4\", unit \"Cardiology\""), std::string::npos) << who.out;
    const Ran group = Desk({"who", "1200345"});
    EXPECT_EQ(group.out.rfind("1200345: group \"Cardiology - crash team\"\n", 0), 0u) << group.out;
    const Ran history = Desk({"history", "87654301"});
    EXPECT_NE(history.out.find("line1  station: ok"), std::string::npos) << history.out;
    EXPECT_NE(history.out.find("holder: \"Registrar on call\", unit \"Cardiology\" (plan)"), std::string::npos)
        << history.out;
  }

  {
    SCOPED_TRACE("pager 87654303 lost: its capcode quarantined");
    const Ran lost = Desk({"state", "87654303", "lost", "--note", "left in a taxi, Tuesday"});
    ASSERT_EQ(lost.status, kExitOk) << lost.err;
    EXPECT_NE(Desk({"quarantined"}).out.find("1000016  pager 87654303's capcode1  lost since "), std::string::npos);
    // Given by hand to another pager, it is refused naming the lost one,
    // --reassign or not.
    for (const bool reassign : {false, true}) {
      std::vector<std::string> args = {"write", base_, "capcode1=1000016", "capcode4=1200345"};
      if (reassign) args.push_back("--reassign");
      const Ran refused = line1.OnThePager("87654330", args);
      EXPECT_EQ(refused.status, kExitCouldNot) << refused.err;
      EXPECT_NE(refused.err.find("capcode1 1000016 belonged to pager 87654303, marked lost"), std::string::npos)
          << refused.err;
    }
    // The lost pager on a bench is named and refused before anything is written.
    const Ran turned_up = line2.OnThePager("87654303", {"write", base_});
    EXPECT_NE(turned_up.status, kExitOk);
    EXPECT_NE(turned_up.err.find("pager 87654303 was marked lost on "), std::string::npos) << turned_up.err;
    EXPECT_NE(turned_up.err.find("\"left in a taxi, Tuesday\"); --found writes it - nothing written"),
              std::string::npos)
        << turned_up.err;
  }

  {
    SCOPED_TRACE("a spare rings for pager 87654303's holder");
    // The spare: written once from the drawer's stock, then kept aside.
    const Bench::Station stock = line1.RunStation({base_, "capcode1=next:1000000-1000999/8", "--count", "1"},
                                                  {"87654350"});
    ASSERT_EQ(stock.status, kExitOk) << Joined(stock.errors);
    ASSERT_EQ(stock.lines[0], "pager 87654350  capcodes 1000112 1234567 1234567 1234568 1234569 1234570  ok\n");
    ASSERT_EQ(Desk({"state", "87654350", "spare"}).status, kExitOk);

    const Ran swap = line1.OnThePager("87654350", {"swap", "87654303"});
    ASSERT_EQ(swap.status, kExitOk) << swap.err;
    EXPECT_NE(swap.out.find("pager 87654350 takes pager 87654303's place: holder \"Cardiac nurse, ward 4\", unit "
                            "\"Cardiology\", capcode1 1000016; pager 87654303 is now lost\n"),
              std::string::npos)
        << swap.out;
    EXPECT_NE(swap.out.find("pager 87654350 (Cardiac nurse, ward 4, Cardiology)  RX "), std::string::npos) << swap.out;
    const Ran who = Desk({"who", "1000016"});
    EXPECT_EQ(who.out.rfind("1000016: pager 87654350 holds it in capcode1 (verified, last seen ", 0), 0u) << who.out;
    EXPECT_NE(who.out.find("holder \"Cardiac nurse, ward 4\", unit \"Cardiology\"\n"), std::string::npos) << who.out;
    const Ran holders = Desk({"holders", "--unit", "Cardiology"});
    EXPECT_NE(holders.out.find("87654350  \"Cardiac nurse, ward 4\"  unit \"Cardiology\"  in-service  capcodes "
                               "1000016,1234567,1234567,1200345,1234569,1234570\n"),
              std::string::npos)
        << holders.out;
    EXPECT_EQ(holders.out.find("87654303"), std::string::npos) << holders.out;
    // The capcode is the spare's now, not kept from it; the spare's own
    // goes back to the block, and next: hands it out, never 1000016.
    EXPECT_EQ(Desk({"quarantined"}).out.find("1000016"), std::string::npos);
    const Bench::Station next = line2.RunStation({base_, "capcode1=next:1000000-1000999/8", "--count", "1"},
                                                 {"87654351"});
    ASSERT_EQ(next.status, kExitOk) << Joined(next.errors);
    EXPECT_EQ(next.lines[0], "pager 87654351  capcodes 1000112 1234567 1234567 1234568 1234569 1234570  ok\n");
    const Ran old = Desk({"history", "87654303"});
    EXPECT_EQ(old.out.substr(0, old.out.find('\n') + 1), "pager 87654303  lost\n") << "its holder went with the swap";
    const Ran history = Desk({"history", "87654350"});
    EXPECT_EQ(history.out.rfind("pager 87654350  in-service  holder \"Cardiac nurse, ward 4\", unit \"Cardiology\"\n",
                                0),
              0u)
        << history.out;
    EXPECT_NE(history.out.find("  line1  hand-over: holder \"Cardiac nurse, ward 4\", unit \"Cardiology\", capcode1 "
                               "1000016 to pager 87654350; pager 87654303 marked lost"),
              std::string::npos)
        << history.out;
  }

  {
    SCOPED_TRACE("the crash team moves to 1200400, over both stations");
    const Ran made = Desk({"campaign", "new", "Crash team moves", "--replace", "1200345=1200400"});
    ASSERT_EQ(made.status, kExitOk) << made.err;
    EXPECT_EQ(made.out,
              "campaign \"Crash team moves\": 8 pagers, 0 already at the target, 1 apart (lost, broken or retired)\n"
              "  replace capcode 1200345 with 1200400\n");
    // The plan and the group's name follow it.
    EXPECT_EQ(made.err,
              "t726prog: register: group \"Cardiology - crash team\" is capcode 1200400 now (was 1200345)\n"
              "t726prog: register: the plan's 8 rows of capcode 1200345 now give 1200400\n");
    const Ran none = Desk({"campaign", "status", "Crash team moves"});
    ASSERT_EQ(none.status, kExitOk) << none.err;
    EXPECT_NE(none.out.find("\nprogress: 0 % (0 of 8 done, 8 to do, 0 failed; 1 apart)\n"), std::string::npos)
        << none.out;
    EXPECT_NE(none.out.find("\nto do: pager 87654301  holder \"Registrar on call\", unit \"Cardiology\": "
                            "capcode4=1200400; last seen "),
              std::string::npos)
        << none.out;
    EXPECT_NE(none.out.find("\napart: pager 87654303: lost\n"),
              std::string::npos)
        << none.out;

    // Line 1 brings four of them, leaving a porter's pager as it is.
    const Bench::Station first = line1.RunStation({"--campaign", "Crash team moves", "--count", "4"},
                                                  {"87654301", "87654302", "87654309", "87654304", "87654305"});
    ASSERT_EQ(first.status, kExitOk) << Joined(first.errors);
    EXPECT_EQ(Joined(first.lines),
              "pager 87654301 (Registrar on call, Cardiology)  capcode4 1200345 -> 1200400  ok\n"
              "pager 87654302 (Consultant on call, Cardiology)  capcode4 1200345 -> 1200400  ok\n"
              "pager 87654309 (Porter 1, Estates)  not in campaign \"Crash team moves\": left untouched\n"
              "pager 87654304 (Cardiac nurse, ward 5, Cardiology)  capcode4 1200345 -> 1200400  ok\n"
              "pager 87654305 (Cath lab, Cardiology)  capcode4 1200345 -> 1200400  ok\n"
              "station: campaign \"Crash team moves\": 4 done (0 at their target already), 0 failed, 1 left "
              "untouched\n");
    const Ran part = Desk({"campaign", "status", "Crash team moves"});
    EXPECT_NE(part.out.find("\nprogress: 50 % (4 of 8 done, 4 to do, 0 failed; 1 apart)\n"), std::string::npos)
        << part.out;
    EXPECT_NE(part.out.find("\nto do: pager 87654306  holder \"Echo technician\", unit \"Cardiology\": "
                            "capcode4=1200400; last seen "),
              std::string::npos)
        << part.out;
    EXPECT_EQ(part.out.find("to do: pager 87654301 "), std::string::npos) << part.out;

    // Line 2 the rest, the spare among them.
    const Bench::Station rest = line2.RunStation({"--campaign", "Crash team moves", "--count", "4"},
                                                 {"87654306", "87654307", "87654308", "87654350"});
    ASSERT_EQ(rest.status, kExitOk) << Joined(rest.errors);
    EXPECT_EQ(Joined(rest.lines),
              "pager 87654306 (Echo technician, Cardiology)  capcode4 1200345 -> 1200400  ok\n"
              "pager 87654307 (Anaesthetist, Cardiology)  capcode4 1200345 -> 1200400  ok\n"
              "pager 87654308 (Perfusionist, Cardiology)  capcode4 1200345 -> 1200400  ok\n"
              "pager 87654350 (Cardiac nurse, ward 4, Cardiology)  capcode4 1200345 -> 1200400  ok\n"
              "station: campaign \"Crash team moves\": 4 done (0 at their target already), 0 failed, 0 left "
              "untouched\n");
    const Ran done = Desk({"campaign", "status", "Crash team moves"});
    EXPECT_NE(done.out.find("\nprogress: 100 % (8 of 8 done, 0 to do, 0 failed; 1 apart)\n"), std::string::npos)
        << done.out;
    EXPECT_EQ(done.out.find("to do: "), std::string::npos) << done.out;
    const Ran moved = Desk({"who", "1200400"});
    EXPECT_EQ(moved.out.rfind("1200400: group \"Cardiology - crash team\"\n1200400: held by 8 pagers\n", 0), 0u)
        << moved.out;
    const Ran history = Desk({"history", "87654306"});
    EXPECT_NE(history.out.find("  line2  station: ok (exit 0)  pager 87654306  [verified]\n"
                               "    capcode4: 1200345 -> 1200400\n"),
              std::string::npos)
        << history.out;
  }

  {
    SCOPED_TRACE("the plan, exported as it stands");
    const Ran exported = Desk({"plan", "export", dir_ / "now.csv"});
    ASSERT_EQ(exported.status, kExitOk) << exported.err;
    // The lost pager's rows are its replacement's.
    EXPECT_EQ(Read("now.csv"), PlanAsExported(1200400, [](const Member& m) {
                return std::string(m.serial) == "87654303" ? std::string("87654350") : std::string(m.serial);
              }));
    const Ran again = Desk({"plan", "import", dir_ / "now.csv"});
    EXPECT_NE(again.out.find("40 rows, nothing changes"), std::string::npos) << again.out;
    const Ran check = Desk({"check"});
    EXPECT_EQ(check.status, kExitOk) << check.out << check.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, FleetMonth, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
