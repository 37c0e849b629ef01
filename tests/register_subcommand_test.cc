// t726prog register VERB: the register's answers as the shell prints them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <fstream>

#include "image/image_source.h"
#include "platform/files.h"
#include "register/database.h"
#include "register/fleet.h"
#include "register/queries.h"
#include "commands/exit_status.h"
#include "shell/options.h"
#include "shell/programming_log.h"
#include "shell/register_subcommand.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

// What one run left behind. Answers and complaints are kept apart because the tests check which of
// the two a text went to, as with the page note of list, which goes to err.
struct Ran {
  int status;
  std::string out, err;
};

// The shell's parser and the verbs over a register in `location` (empty:
// the default register.db of the test's directory).
class SubcommandRun {
 protected:
  // Runs one command line in this process. `args` begins with the verb; "register" goes in front,
  // and the directory and location go behind, so the parser sees a whole command line. No output
  // callback is passed, so a listing ends up gathered in r.out.
  Ran Shell(std::vector<std::string> args) {
    args.insert(args.begin(), "register");
    args.push_back("--dir");
    args.push_back(dir_.path());
    if (!location_.empty()) {
      args.push_back("--register");
      args.push_back(location_);
    }
    ProgramOptions o = ParseOptions(args, dir_.path());
    // The parser is expected to accept whatever the tests pass, even a bad verb or number. The
    // kExitUsage answers checked below therefore come from RunRegisterSubcommand, not from the
    // parser.
    EXPECT_EQ(o.action, ProgramOptions::Action::kRun) << o.error;
    DiskFiles files(dir_.path());
    Ran r;
    r.status = RunRegisterSubcommand(o, files, r.out, r.err);
    return r;
  }
  // Opens a handle of the test's own beside the ones the verbs use, making the register when there
  // is none. An empty location means the default file in dir_, the same one Shell asks when
  // location_ is empty.
  Register OpenAt(const std::string& location) {
    RegisterOptions o;
    o.dir = dir_.path();
    o.location = location;
    o.create = true;
    o.station = "bench1";
    // The clock is read through `this` at each call, so adding to now_ dates the later events of a
    // register already open. The handle must not outlive the fixture.
    o.wall_time = [this] { return now_; };
    Register reg;
    RegisterOutcome out = OpenRegister(o, reg);
    EXPECT_TRUE(out.ok()) << RegisterOutcomeText(out);
    return reg;
  }
  TempDir dir_;
  std::string location_;
  std::time_t now_ = 1798797600;  // 2027-01-01 10:00:00 UTC
};

// Leaves location_ empty, so Shell passes no --register and both sides meet at register.db in
// dir_. Tests that need the file itself, or files lying beside it, belong here.
class RegisterSubcommand : public testing::Test, public SubcommandRun {
 protected:
  Register Open() { return OpenAt(""); }
};

// The same answers from an SQLite file and from a PostgreSQL server.
class RegisterQueries : public RegisterRig, public SubcommandRun {
 protected:
  // The rig picks the file or the fresh database first, and its location is then copied to where
  // Shell looks. When the rig skips for want of a server, this copies an empty string, and gtest
  // does not run the test body.
  void SetUp() override {
    RegisterRig::SetUp();
    // Both bases have a location_ and a dir_, so a bare name would be ambiguous and not compile.
    SubcommandRun::location_ = RegisterRig::location_;
  }
  Register Open() { return OpenAt(SubcommandRun::location_); }
  // The directory Shell runs in, where exported files land. The SQLite file of these tests lies in
  // the rig's own directory, a different one.
  TempDir& dir() { return SubcommandRun::dir_; }
};

TEST_P(RegisterQueries, HistoryShowsEachEventAndTheSettingsThatChangedBetweenImages) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "12345678", 1000000).ok());
  now_ += 60;
  // Capcode1 of 0 with a range leaves the choice to the register. Nothing holds 1000005, the low
  // end, so that is the number given and the one the history must show.
  ASSERT_TRUE(WritePager(reg, "12345678", 0, {{1, 1000005, 1000999}}).ok());
  now_ += 60;
  EventRecord read;
  read.command = "read";
  read.result = "ok";
  read.serial_before = read.serial_after = "12345678";
  // The same image the second write left, so the read adds no change line of its own.
  read.image = PagerImage("12345678", 1000005);
  ASSERT_TRUE(RecordEvent(reg, read).ok());

  Ran r = Shell({"history", "12345678"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // The second write: before it the pager held 1000000 (the first write's
  // image), then it was given 1000005.
  EXPECT_NE(r.out.find("bench1  write: ok (exit 0)  pager 12345678  [verified]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    capcode1: 1000000 -> 1000005\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bench1  read: ok (exit 0)  pager 12345678\n"), std::string::npos) << r.out;

  Ran json = Shell({"history", "12345678", "--json"});
  EXPECT_NE(json.out.find("\"changes\": [\"capcode1: 1000000 -> 1000005\"]"), std::string::npos) << json.out;
  // A well-formed serial the register does not know is an answer, not a usage error.
  EXPECT_EQ(Shell({"history", "99999999"}).status, kExitDiffers);
}

// A write killed on its way told no end and no exit status: history says
// it was cut off and shows none.
TEST_P(RegisterQueries, HistoryOfAKilledWriteSaysCutOffWithoutAnExitStatus) {
  Register reg = Open();
  WriteStart start;
  start.serial_before = start.serial_written = "12345678";
  start.image = PagerImage("12345678", 1000000);
  WriteTicket killed;
  // A write begun with no FinishWrite after it leaves the register just as a process killed midway
  // would.
  ASSERT_TRUE(BeginWrite(reg, start, killed).ok());
  // With no later write of this pager, a killed write and a running one look the same, so the text
  // names both. The verified write further down settles it as cut off.
  Ran running = Shell({"history", "12345678"});
  EXPECT_NE(running.out.find("  write: cut off, or still being written (it never told its end)  pager 12345678\n"),
            std::string::npos)
      << running.out;
  now_ += 60;
  ASSERT_TRUE(WritePager(reg, "12345678", 1000000).ok());
  Ran after = Shell({"history", "12345678"});
  EXPECT_NE(after.out.find("  write: cut off (it never told its end)  pager 12345678\n"), std::string::npos)
      << after.out;
  EXPECT_EQ(after.out.find("being written"), std::string::npos) << after.out;
  // Only the verified write has an exit status; in JSON the killed one's is
  // null, never the 0 of a success.
  EXPECT_EQ(after.out.find("(exit "), after.out.rfind("(exit ")) << after.out;
  // JSON still gives the result as "being written" after the text listing has settled on cut off,
  // so a script has to go by the null exit status.
  Ran json = Shell({"history", "12345678", "--json"});
  EXPECT_NE(json.out.find("\"result\": \"being written\", \"exit_status\": null,"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"result\": \"ok\", \"exit_status\": 0,"), std::string::npos) << json.out;
}

// A holder, a state or a capcode released is the register's own change,
// shown as what it is: no command ran, no exit status.
TEST_P(RegisterQueries, HistoryShowsTheRegistersOwnChangesWithoutAnExitStatus) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "12345678", 1000000).ok());
  ASSERT_TRUE(SetHolder(reg, "12345678", "Night porter", "Estates").ok());
  ASSERT_TRUE(SetServiceState(reg, "12345678", ServiceState::kLost, "").ok());
  QuarantinedCapcode released;
  // The call names a capcode and no pager. The register finds the holder and the slot itself,
  // which is how the release comes to stand in 12345678's history as capcode1.
  ASSERT_TRUE(ReleaseCapcode(reg, 1000000, released).ok());
  Ran r = Shell({"history", "12345678"});
  for (const char* line : {"  bench1  write: ok (exit 0)  pager 12345678  [verified]\n",
                           "  bench1  holder: \"Night porter\", unit \"Estates\"  pager 12345678\n",
                           "  bench1  state: lost  pager 12345678\n",
                           "  bench1  release: capcode1 1000000 released  pager 12345678\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

// One small fleet for several verbs: 11111111 holds 500, 22222222 asks for the first free of
// 500-510 and gets 501, and 33333333 is read holding 500 as well. That leaves 502 as the lowest
// free number.
TEST_P(RegisterQueries, ListWhoDuplicatesFreeAndExportAnswerForAPager) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "11111111", 500).ok());
  ASSERT_TRUE(WritePager(reg, "22222222", 0, {{1, 500, 510}}).ok());
  EventRecord read;  // a pager read elsewhere holds 500 too: a duplicate
  read.command = "read";
  read.result = "ok";
  read.serial_before = read.serial_after = "33333333";
  read.image = PagerImage("33333333", 500);
  // RecordEvent notes what was found on a pager, even a capcode another pager holds. This is how
  // the duplicate gets in without a write being refused.
  ASSERT_TRUE(RecordEvent(reg, read).ok());

  Ran list = Shell({"list"});
  EXPECT_EQ(list.status, kExitOk) << list.err;
  EXPECT_NE(list.out.find("22222222  verified       capcodes 501,"), std::string::npos) << list.out;
  Ran json = Shell({"list", "--json"});
  EXPECT_NE(json.out.find("{\"serial\": \"22222222\", \"state\": \"verified\", \"capcodes\": [501, "),
            std::string::npos)
      << json.out;

  Ran who = Shell({"who", "501"});
  EXPECT_EQ(who.status, kExitOk);
  EXPECT_EQ(who.out.rfind("501: pager 22222222 holds it in capcode1 (verified, last seen ", 0), 0u) << who.out;
  // 502 is a proper question that nobody answers to, while "x" is no capcode at all. The two
  // statuses let a script tell them apart.
  EXPECT_EQ(Shell({"who", "502"}).status, kExitDiffers);
  EXPECT_EQ(Shell({"who", "x"}).status, kExitUsage);

  Ran dups = Shell({"duplicates"});
  // Finding duplicates is reported by the status too. The whole output is compared, so 501, with
  // its one holder, must not be listed.
  EXPECT_EQ(dups.status, kExitDiffers);
  EXPECT_EQ(dups.out, "500: pager 11111111 (capcode1), pager 33333333 (capcode1)\n");

  Ran free = Shell({"free", "500-510", "--count", "3"});
  // 500 and 501 are held, so three numbers counted from the low end are 502, 503 and 504.
  EXPECT_EQ(free.out, "502\n503\n504\n");
  EXPECT_EQ(Shell({"free", "510-500"}).status, kExitUsage);
  // A range of one capcode: itself when free, nothing when held.
  EXPECT_EQ(Shell({"free", "505-505"}).out, "505\n");
  EXPECT_EQ(Shell({"free", "501-501"}).status, kExitDiffers);

  // Each export is read back with the program's own loader, once as raw bytes and once as C
  // source. Finding 501 shows the image as written was kept: the image the write started from had
  // 0 there.
  for (const char* name : {"back.bin", "back.c"}) {
    Ran ex = Shell({"export", "22222222", name});
    ASSERT_EQ(ex.status, kExitOk) << ex.err;
    DiskFiles files(dir().path());
    ImageSource source;
    std::string why;
    ASSERT_TRUE(LoadImageSource(files, name, source, &why)) << why;
    EXPECT_EQ(ImageCapcodes(source.image)[0], 501u) << name;
  }
  // A date before the pager's first event is understood but has no image to give, while
  // "yesterday" is not taken as a date.
  EXPECT_EQ(Shell({"export", "22222222", "--at", "2000-01-01", "old.bin"}).status, kExitDiffers);
  EXPECT_EQ(Shell({"export", "22222222", "--at", "yesterday", "old.bin"}).status, kExitUsage);
}

// Nothing a register holds can drive the terminal or break a row: what
// reaches standard output is printable ASCII and the line ends the listing
// makes itself (the planted text has no character beyond ASCII but C1s).
bool ShowsOnlyPlainText(const std::string& out) {
  // Bytes from 0x80 up fail whichever way char is signed: as negative values they are below 0x20,
  // as positive ones above 0x7E. Tabs are refused as well.
  return std::all_of(out.begin(), out.end(), [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); });
}

// Counts line ends, so a raw one smuggled in through a field shows up as an extra line.
size_t Lines(const std::string& out) { return size_t(std::count(out.begin(), out.end(), '\n')); }

TEST_F(RegisterSubcommand, TextFromTheRegisterIsEscapedAndEveryRowKeepsItsLine) {
  // ESC, an OSC title sequence ended by BEL, CR, LF, DEL, C1 CSI (UTF-8 and
  // lone), and a field far longer than a row.
  const std::string evil = "b\x1b]0;owned\x07\r\nt726prog: fake\x7f\xc2\x9b" "2J\x9b" "1m" + std::string(700, 'w');
  {
    Register reg = Open();
    // Changed on the open handle, so the writes that follow are recorded under this station name.
    reg.station = evil;
    ASSERT_TRUE(WritePager(reg, "11111111", 500).ok());
    // A write cut off keeps its reservation: 600, the low end of the range, stays set aside for
    // 22222222. who and check are asked about it below.
    ASSERT_TRUE(WritePager(reg, "22222222", 0, {{1, 600, 610}}, WriteEnding::kCutOff).ok());
    // WritePager sets a fixed result, so the planted text goes in by SQL. The command keeps
    // "write" in front, which lets the export case still look for "as write".
    ASSERT_FALSE(reg.db->run("UPDATE events SET result = ?, command = ? WHERE serial_after = '11111111'",
                             {evil, "write" + evil}));
    // The event now claims to be finished while its reservation is still there, a contradiction
    // that gives check one line to print.
    ASSERT_FALSE(reg.db->run("UPDATE events SET write_state = 'verified' WHERE serial_after = '22222222'"));
  }
  // `starts` is looked for anywhere in the output, since export puts a directory before its file
  // name. shows_it is off for check, whose line does not carry the station or the command.
  struct Case {
    std::vector<std::string> args;
    size_t lines;
    const char* starts;
    bool shows_it = true;
  } cases[] = {
      {{"list"}, 2, "11111111  verified       capcodes 500,"},
      {{"who", "500"}, 1, "500: pager 11111111 holds it in capcode1 (verified, last seen "},
      {{"who", "600"}, 1, "600: reserved for pager 22222222's capcode1 ("},
      {{"history", "11111111"}, 2, ""},
      {{"export", "11111111", "out.bin"}, 1, "/out.bin: pager 11111111 as write"},
      {{"check"}, 1, "register.db: capcode 600 is reserved for pager 22222222", false},
  };
  for (const Case& c : cases) {
    Ran r = Shell(c.args);
    SCOPED_TRACE(c.args[0] + "\n" + r.out + r.err);
    EXPECT_TRUE(ShowsOnlyPlainText(r.out));
    EXPECT_EQ(Lines(r.out), c.lines);
    EXPECT_NE(r.out.find(c.starts), std::string::npos);
    if (c.shows_it) {
      // Control bytes and bytes beyond ASCII appear as \x and two capital hex digits, CR and LF as
      // \r and \n. All 700 letters are expected, so a long field must not be cut short either.
      EXPECT_NE(r.out.find("b\\x1B]0;owned\\x07\\r\\nt726prog: fake\\x7F\\xC2\\x9B2J\\x9B1m" + std::string(700, 'w')),
                std::string::npos);
    }
  }
}

// free lists what next: would hand out: nothing while a new register waits
// for the earlier writes beside it to be imported, then the capcode a write
// of next: takes.
TEST_F(RegisterSubcommand, FreeListsOnlyWhatNextWouldHandOut) {
  {
    Register reg = Open();
    ASSERT_TRUE(WritePager(reg, "11111111", 1600000).ok());
    // Noting earlier writes puts the register on hold although it already has a pager of its own.
    ASSERT_TRUE(NoteEarlierWrites(reg, 2).ok());
  }
  Ran waiting = Shell({"free", "1600000-1600999"});
  // Not kExitDiffers, which would say that the range is full: the register cannot tell yet what is
  // free.
  EXPECT_EQ(waiting.status, kExitCouldNot);
  EXPECT_EQ(waiting.out, "");
  EXPECT_NE(waiting.err.find("a new register beside records of 2 earlier writes: next: hands out nothing until"),
            std::string::npos)
      << waiting.err;
  // There are no backups and no log here to read, yet the import succeeds and ends the wait.
  ASSERT_EQ(Shell({"import"}).status, kExitOk);
  // 1600000 belongs to 11111111, so 1600001 comes first. The write below must be given that same
  // number, which ties the answer of free to what a write really gets.
  Ran free = Shell({"free", "1600000-1600999", "--count", "1"});
  EXPECT_EQ(free.out, "1600001\n") << free.err;
  Register reg = Open();
  WriteTicket ticket;
  ASSERT_TRUE(WritePager(reg, "22222222", 0, {{1, 1600000, 1600999}}, WriteEnding::kVerified, &ticket).ok());
  EXPECT_EQ(ticket.capcodes[0], 1600001u);
}

TEST_F(RegisterSubcommand, ImportFillsFromBackupsAndTheLogAndAddsNothingTheSecondTime) {
  ASSERT_EQ(::mkdir((dir_ / "backups").c_str(), 0755), 0);
  // An image keeps each byte in an int16_t cell, while a backup file has one byte for each. The
  // cast keeps the low eight bits.
  auto dump = [](const Image& image) {
    std::string bytes;
    for (int16_t b : image.data) bytes += char(b);
    return bytes;
  };
  // The backups hold capcodes 7 and 8, unlike the log row's 1000001, so the who answer below shows
  // which source was believed.
  std::ofstream(dir_ / "backups/12345678-20270101-100000.bin", std::ios::binary) << dump(PagerImage("12345678", 7));
  std::ofstream(dir_ / "backups/87654321-20270101-110000.bin", std::ios::binary) << dump(PagerImage("87654321", 8));
  // Passed over without a count or a failing status.
  std::ofstream(dir_ / "backups/junk.bin") << "not a backup";
  LogRow row;
  row.when = 1798797601;
  row.subcommand = "write";
  row.serial_before = row.serial_after = "12345678";
  const char* caps[6] = {"1000001", "0", "0", "9000", "0", "0"};
  for (int k = 0; k < 6; ++k) row.capcodes[k] = caps[k];
  // The row names the first backup, so the two make one event between them. The second backup
  // stands alone and makes another: two events from three records.
  row.backup = "backups/12345678-20270101-100000.bin";
  row.result = "ok";
  std::ofstream(dir_ / "log.csv") << kLogHeader << FormatLogRow(row);

  Ran first = Shell({"import", "--log", "log.csv"});
  EXPECT_EQ(first.status, kExitOk) << first.err;
  EXPECT_EQ(first.out, "register.db: imported 2 events, 2 images, 2 new pagers\n");
  Ran again = Shell({"import", "--log", "log.csv"});
  // Running the import again must count nothing as new, neither the row nor the backups.
  EXPECT_EQ(again.out, "register.db: imported 0 events, 0 images, 0 new pagers\n");
  Ran who = Shell({"who", "1000001"});
  // What the row says the pager was given stands, not the 7 in the backup it names.
  EXPECT_EQ(who.out.rfind("1000001: pager 12345678 holds it in capcode1 (verified", 0), 0u) << who.out;
  EXPECT_EQ(Shell({"check"}).out, "register.db: ok\n");
}

// A log of more than the image reader's 1 MiB, with a bad row of each kind
// among good ones: each bad row named with the file and its line and
// skipped, the good ones all taken, no bad one a verified pager.
TEST_F(RegisterSubcommand, ImportReadsALogOfAnySizeAndSkipsEachBadRowByItsLine) {
  ASSERT_EQ(::mkdir((dir_ / "backups").c_str(), 0755), 0);
  std::string bytes;
  for (int16_t b : PagerImage("12345678", 7).data) bytes += char(b);
  std::ofstream(dir_ / "backups/12345678-20270101-100000.bin", std::ios::binary) << bytes;
  // A genuine image outside backups/, so the row naming it can be refused for where it points and
  // not for what the file holds.
  std::ofstream(dir_ / "elsewhere.bin", std::ios::binary) << bytes;
  // Row n has its own second, serial and capcode: n = 3 gives serial 20000003 with capcode1
  // 1500003. No two rows agree on a pager, which is what lets the test count events and pagers
  // exactly.
  auto good = [](int n) {
    LogRow row;
    row.when = 1798797600 + n;
    row.subcommand = "read";
    row.serial_before = row.serial_after = std::to_string(20'000'000 + n);
    for (int k = 0; k < 6; ++k) row.capcodes[k] = k == 0 ? std::to_string(1'500'000 + n) : "0";
    row.result = "ok";
    return FormatLogRow(row);
  };
  // The time is a good one and is shared by the bad rows, so the field each row is about is the
  // one that gets it refused.
  const std::string t = "2027-01-01T10:00:00+0000";
  struct Bad {
    std::string line;
    const char* why;
  } bad[] = {
      {t + ",write,1234567,1234567,1000001,0,0,0,0,0,,ok\n", "its serial \"1234567\" is not eight digits"},
      {t + ",write,12345678,1234567x,1000001,0,0,0,0,0,,ok\n", "its serial \"1234567x\" is not eight digits"},
      {t + ",write,11111111,11111111,2097152,0,0,0,0,0,,ok\n", "capcode1 \"2097152\""},
      {t + ",write,11111111,11111111,1000001,0,0,12ab,0,0,,ok\n", "capcode4 \"12ab\""},
      {t + ",write,11111111,11111111,1000001,0,0,0,0,0,../elsewhere.bin,ok\n", "is outside backups/"},
      {t + ",write,11111111,11111111,1000001,0,0,0,0,0,/etc/backups/12345678-20270101-100000.bin,ok\n",
       "is outside backups/"},
      {t + ",write,11111111,11111111,1000001,0,0,0,0,0,,\"ok\nnot ok\"\n", "a quoted field holds a line end"},
  };
  std::string log = std::string(kLogHeader);
  // `line` is the number of lines already in the log, starting at 1 for the header, and goods is
  // both the count of good rows and the next n.
  size_t line = 1, goods = 0;
  std::vector<std::pair<size_t, const Bad*>> where;
  for (const Bad& b : bad) {
    for (int k = 0; k < 1000; ++k, ++line, ++goods) log += good(int(goods));
    where.emplace_back(line + 1, &b);
    log += b.line;
    // The quoted field puts a line end inside its row, so that row adds 2. Adding a flat 1 would
    // leave the rows after it misnumbered.
    line += size_t(std::count(b.line.begin(), b.line.end(), '\n'));
  }
  for (; log.size() < (1u << 20) + 4096; ++line, ++goods) log += good(int(goods));
  std::ofstream(dir_ / "log.csv") << log;

  Ran r = Shell({"import", "--log", "log.csv"});
  EXPECT_EQ(r.status, kExitDiffers) << r.err;
  // The extra one is the backup of 12345678. No good row names it, so it makes an event, an image
  // and a pager of its own.
  EXPECT_EQ(r.out, "register.db: imported " + std::to_string(goods + 1) + " events, 1 images, " +
                       std::to_string(goods + 1) + " new pagers\n")
      << r.err;
  for (const auto& [number, b] : where) {
    // If the first line end is not the row's last character, the row covers two lines and the
    // message must name both.
    const std::string lines = b->line.find('\n') + 1 < b->line.size()
                                  ? "lines " + std::to_string(number) + "-" + std::to_string(number + 1)
                                  : "line " + std::to_string(number);
    const size_t at = r.err.find("log.csv: " + lines + " skipped (");
    // This has to end the test on failure, because substr below throws when given npos.
    ASSERT_NE(at, std::string::npos) << lines << "\n" << r.err;
    // The message is cut off at its own line end, so a reason belonging to another row cannot
    // satisfy the check.
    EXPECT_NE(r.err.substr(at, r.err.find('\n', at) - at).find(b->why), std::string::npos) << b->why << "\n" << r.err;
  }
  EXPECT_EQ(Lines(r.err), std::size(bad)) << r.err;
  // These serials occur in bad rows alone, so any history for them would mean such a row had been
  // taken.
  for (const char* serial : {"11111111", "1234567x"}) EXPECT_EQ(Shell({"history", serial}).status, kExitDiffers);
  // 2097152 is 2 to the power of 21. The import refused it as a capcode, and who refuses it as a
  // question.
  EXPECT_EQ(Shell({"who", "2097152"}).status, kExitUsage);
  // Serials run up to 20000000 + goods - 1. Asking for what follows the last but one shows that
  // the final row was read, and "seen" that a log row of a read does not make a pager verified.
  EXPECT_EQ(Shell({"list", "--limit", "1", "--after", std::to_string(20'000'000 + goods - 2)}).out.rfind(
                std::to_string(20'000'000 + goods - 1) + "  seen ", 0),
            0u);
}

TEST_F(RegisterSubcommand, CheckFindsAMissingImageAndAReservationNoWriteHolds) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "11111111", 500).ok());
  WriteTicket t;
  ASSERT_TRUE(WritePager(reg, "22222222", 0, {{1, 600, 610}}, WriteEnding::kCutOff, &t).ok());
  // A reservation whose write was cut off is in order; it becomes a problem once the event claims
  // to be finished.
  EXPECT_EQ(Shell({"check"}).status, kExitOk);
  // The event stays and goes on naming the image by its hash, so check has a reference that leads
  // nowhere.
  ASSERT_FALSE(reg.db->run("DELETE FROM images WHERE hash IN (SELECT image_after FROM events WHERE serial_after = "
                           "'11111111')"));
  ASSERT_FALSE(reg.db->run("UPDATE events SET write_state = 'verified' WHERE serial_after = '22222222'"));
  Ran check = Shell({"check"});
  EXPECT_EQ(check.status, kExitDiffers);
  EXPECT_NE(check.out.find("(pager 11111111): its image "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("capcode 600 is reserved for pager 22222222 by event "), std::string::npos) << check.out;
}

TEST_F(RegisterSubcommand, CheckFlagsAnImageWhoseBytesDoNotMatchItsHashOrWhoseHashIsNotHex) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "11111111", 500).ok());
  ASSERT_TRUE(WritePager(reg, "22222222", 501).ok());
  ASSERT_EQ(Shell({"check"}).out, "register.db: ok\n");
  // EXPECT and not ASSERT inside the lambda, since gtest's ASSERT macros return without a value
  // and this one returns a string.
  const std::string image1 = [&] {
    std::vector<SqlRow> rows;
    EXPECT_FALSE(reg.db->run("SELECT image_after FROM events WHERE serial_after = '11111111'", {}, &rows));
    return rows.empty() || !rows[0][0] ? std::string() : *rows[0][0];
  }();
  // One byte of the first pager's image changed; the second's hash replaced
  // by text that is no hash, its events following it.
  ASSERT_FALSE(reg.db->run("UPDATE images SET bytes = '00' || substr(bytes, 3) WHERE hash = ?", {image1}));
  // The image has to be renamed before the event: it is found through the hash the event still
  // names. The other way round, the subquery would give the new text and match no image.
  ASSERT_FALSE(reg.db->run("UPDATE images SET hash = 'not hex at all' WHERE hash IN (SELECT image_after FROM events "
                           "WHERE serial_after = '22222222')"));
  ASSERT_FALSE(reg.db->run("UPDATE events SET image_after = 'not hex at all' WHERE serial_after = '22222222'"));
  Ran check = Shell({"check"});
  EXPECT_EQ(check.status, kExitDiffers);
  EXPECT_NE(check.out.find("image " + image1 + ": its bytes do not match its hash"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("image not hex at all: its bytes do not match its hash"), std::string::npos) << check.out;
}

// A log row older than what the register knows of a pager, or one that
// failed, says nothing about what the pager holds now.
TEST_F(RegisterSubcommand, ImportingAnOlderOrFailedRowLeavesAPagersNewerVerifiedCapcodes) {
  Register reg = Open();
  ASSERT_TRUE(WritePager(reg, "12345678", 1000001).ok());  // at now_
  LogRow row;
  row.subcommand = "write";
  row.serial_before = row.serial_after = "12345678";
  const char* caps[6] = {"1999999", "0", "0", "9000", "0", "0"};
  for (int k = 0; k < 6; ++k) row.capcodes[k] = caps[k];
  std::string log = kLogHeader;
  // Both rows carry 1999999, so believing either one would push out 1000001. The first is held
  // back by its age although it succeeded, the second by its result although it is newer.
  row.when = now_ - 3600;
  row.result = "ok";
  log += FormatLogRow(row);  // older, verified
  row.when = now_ + 3600;
  row.result = "verify failed: the pager holds word 8 differently";
  log += FormatLogRow(row);  // newer, failed
  std::ofstream(dir_ / "log.csv") << log;
  Ran imported = Shell({"import", "--log", "log.csv"});
  // A row telling of a failed write is well formed, so it does not count against the import.
  ASSERT_EQ(imported.status, kExitOk) << imported.err;
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "12345678", p).ok());
  EXPECT_EQ(p.capcodes[0], 1000001u);
  EXPECT_EQ(p.state, PagerState::kVerified);
}

// A read and the write after it in one second of the log: the later row
// is where the pager stands.
TEST_F(RegisterSubcommand, OfTwoLogRowsInOneSecondTheLaterIsWhereThePagerStands) {
  LogRow row;
  row.serial_before = row.serial_after = "12345679";
  row.when = now_;
  row.result = "ok";
  std::string log = kLogHeader;
  // Both rows carry the same `when`, so their order in the log is all that tells them apart. The
  // read has 1000001 and the write 1000002, which makes the winner visible in the capcode and in
  // the state.
  for (const char* subcommand : {"read", "write"}) {
    row.subcommand = subcommand;
    row.capcodes[0] = subcommand[0] == 'r' ? "1000001" : "1000002";
    for (int k = 1; k < 6; ++k) row.capcodes[k] = "0";
    log += FormatLogRow(row);
  }
  std::ofstream(dir_ / "log.csv") << log;
  // No register has been opened in this directory yet, so the import makes it.
  Ran imported = Shell({"import", "--log", "log.csv"});
  ASSERT_EQ(imported.status, kExitOk) << imported.err;
  Register reg = Open();
  PagerRecord p;
  ASSERT_TRUE(FindPager(reg, "12345679", p).ok());
  EXPECT_EQ(p.capcodes[0], 1000002u);
  EXPECT_EQ(p.state, PagerState::kVerified);
}

TEST_F(RegisterSubcommand, UsageAndARegisterThatIsNotThereAreToldApart) {
  // Has to come first: the config call below makes a register, after which list would have
  // something to open.
  EXPECT_EQ(Shell({"list"}).status, kExitCouldNot);
  EXPECT_TRUE(dir_.empty()) << "a question makes no register";
  EXPECT_EQ(Shell({"config", "individual=7"}).status, kExitUsage);
  // Setting a value makes the register and prints what was set. The bare config after it is a
  // separate run, so it shows that the value was stored.
  EXPECT_EQ(Shell({"config", "individual=1,4"}).out, "individual=1,4\n");
  EXPECT_EQ(Shell({"config"}).out, "individual=1,4\n");
  EXPECT_EQ(Shell({"frob"}).status, kExitUsage);
  EXPECT_EQ(Shell({"who"}).status, kExitUsage);
}

// Pagers 10000000 + n for n < count, each holding capcode1 1000000 + n and
// the group capcode 2000000 in capcode4, loaded in one go.
void LoadPagers(Register& reg, int count) {
  std::vector<std::vector<SqlValue>> pagers, caps;
  for (int n = 0; n < count; ++n) {
    const std::string serial = std::to_string(10'000'000 + n);
    pagers.push_back({serial, int64_t(1798797600), int64_t(1798797600), "bench1", "155.9750", "verified"});
    // Just slots 1 and 4 get a row; list prints 0 for the others.
    caps.push_back({serial, int64_t(1), int64_t(1'000'000 + n)});
    caps.push_back({serial, int64_t(4), int64_t(2'000'000)});
  }
  // One transaction around both loads, so pagers and capcodes appear together.
  ASSERT_FALSE(reg.db->begin_write(1000, {}));
  // The column names must stand in the order in which the values were pushed above.
  ASSERT_FALSE(reg.db->load("pagers", {"serial", "first_seen", "last_seen", "station", "frequency", "state"}, pagers));
  ASSERT_FALSE(reg.db->load("capcodes", {"serial", "slot", "capcode"}, caps));
  ASSERT_FALSE(reg.db->commit());
}

// The serials of a listing, one from each line. The text must end in a line end, since npos + 1
// would wrap round to 0 and start over, and each line needs a space, or its word would run on into
// the next line.
std::vector<std::string> FirstWords(const std::string& out) {
  std::vector<std::string> words;
  for (size_t at = 0, end; at < out.size(); at = end + 1) {
    end = out.find('\n', at);
    words.push_back(out.substr(at, out.find(' ', at) - at));
  }
  return words;
}

TEST_P(RegisterQueries, ListAndWhoComeInPagesThatJoinUpWithNothingLostOrTwice) {
  {
    // Closed at the end of the block, before the verbs open the register for themselves.
    Register reg = Open();
    LoadPagers(reg, 7);
  }
  Ran all = Shell({"list"});
  ASSERT_EQ(all.status, kExitOk) << all.err;
  ASSERT_EQ(Lines(all.out), 7u) << all.out;
  EXPECT_NE(all.out.find("10000003  verified       capcodes 1000003,0,0,2000000,0,0  155.9750 MHz"), std::string::npos)
      << all.out;
  // Pages of three, each starting after the last serial of the one before.
  std::string joined, after;
  // Seven pagers in threes come as 3, 3 and 1. A fourth run, after the last serial, comes back
  // empty and ends the loop; the bound keeps a paging mistake from looping for ever.
  for (int pages = 0; pages < 4; ++pages) {
    std::vector<std::string> args = {"list", "--limit", "3"};
    if (!after.empty()) args.insert(args.end(), {"--after", after});
    Ran page = Shell(args);
    ASSERT_EQ(page.status, kExitOk) << page.err;
    EXPECT_LE(Lines(page.out), 3u);
    // The note of a next page comes while one follows, and names it.
    const std::vector<std::string> serials = FirstWords(page.out);
    const bool follows = pages < 2;
    // Compares two truths: the note is there exactly when a page follows. The "?" stands in on the
    // empty page, where there is no last serial to name.
    EXPECT_EQ(page.err.find("--after " + (serials.empty() ? std::string("?") : serials.back())) != std::string::npos,
              follows)
        << page.err;
    joined += page.out;
    if (serials.empty()) break;
    after = serials.back();
  }
  EXPECT_EQ(joined, all.out);
  // The serial given to --after is itself left out, otherwise joined pages would repeat it.
  Ran json = Shell({"list", "--json", "--limit", "2", "--after", "10000004"});
  EXPECT_EQ(json.out.find("10000004"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"serial\": \"10000005\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"serial\": \"10000006\""), std::string::npos) << json.out;

  // A group capcode: how many hold it, then a page of them.
  Ran group = Shell({"who", "2000000", "--limit", "4"});
  ASSERT_EQ(group.status, kExitOk) << group.err;
  // The heading counts the seven holders, not the four on this page.
  EXPECT_EQ(group.out,
            "2000000: held by 7 pagers\n"
            "2000000: pager 10000000 holds it in capcode4 (verified, last seen 2027-01-01 10:00:00 at bench1)\n"
            "2000000: pager 10000001 holds it in capcode4 (verified, last seen 2027-01-01 10:00:00 at bench1)\n"
            "2000000: pager 10000002 holds it in capcode4 (verified, last seen 2027-01-01 10:00:00 at bench1)\n"
            "2000000: pager 10000003 holds it in capcode4 (verified, last seen 2027-01-01 10:00:00 at bench1)\n"
            "2000000: more pagers hold it; the next page: --after 10000003\n");
  Ran rest = Shell({"who", "2000000", "--limit", "4", "--after", "10000003"});
  // The three holders that remain and the heading, which is printed on a later page too.
  EXPECT_EQ(Lines(rest.out), 4u) << rest.out;
  EXPECT_EQ(rest.out.find("more pagers"), std::string::npos) << rest.out;
  EXPECT_NE(rest.out.find("pager 10000006 holds it"), std::string::npos) << rest.out;
  Ran counted = Shell({"who", "2000000", "--json", "--limit", "1"});
  EXPECT_NE(counted.out.find("\"count\": 7, \"pagers\": [{\"serial\": \"10000000\""), std::string::npos)
      << counted.out;
  EXPECT_NE(counted.out.find("\"next_after\": \"10000000\""), std::string::npos) << counted.out;
  // history does not take --limit, and says so instead of ignoring it.
  EXPECT_EQ(Shell({"history", "10000000", "--limit", "2"}).status, kExitUsage);
}

TEST_F(RegisterSubcommand, AListGoesOutAsItIsReadAndStopsWhenOutputIsGone) {
  {
    Register reg = Open();
    LoadPagers(reg, 3000);
  }
  // Goes round Shell, which has no way to pass the callback that takes the output piece by piece.
  ProgramOptions o = ParseOptions({"register", "list", "--dir", dir_.path()}, dir_.path());
  DiskFiles files(dir_.path());
  std::string out, err;
  size_t pieces = 0, biggest = 0, bytes = 0;
  // Returning true asks for more. The sizes are added up here because the pieces are not kept.
  const int status = RunRegisterSubcommand(o, files, out, err, [&](const std::string& piece) {
    ++pieces;
    biggest = std::max(biggest, piece.size());
    bytes += piece.size();
    return true;
  });
  EXPECT_EQ(status, kExitOk) << err;
  // The three bounds work together: more than 250 KiB in all, with no piece reaching 80 KiB,
  // cannot be a listing built up first and sent in one go.
  EXPECT_GT(pieces, 3u) << "the listing was gathered whole";
  EXPECT_LT(biggest, 80u * 1024);
  EXPECT_GT(bytes, 250u * 1024);
  // A reader that went away (a closed pipe) ends the listing at once.
  pieces = 0;
  out.clear();
  // Refuses the first piece. The count staying at 1 shows that the listing did not go on trying,
  // and the status tells the caller it is incomplete.
  const int gone = RunRegisterSubcommand(o, files, out, err, [&](const std::string&) {
    ++pieces;
    return false;
  });
  EXPECT_EQ(gone, kExitCouldNot);
  EXPECT_EQ(pieces, 1u);
}

// Damage the database finds in its pages, and rows that break the
// register's own rules: each named, status 1.
TEST_F(RegisterSubcommand, CheckFindsADamagedFileAndNamesWhatIsWrong) {
  {
    Register reg = Open();
    // The register is closed before its file is damaged, so no open handle can write good pages
    // back.
    ASSERT_TRUE(WritePager(reg, "11111111", 500).ok());
  }
  EXPECT_EQ(Shell({"check"}).out, "register.db: ok\n");
  const std::string file = dir_ / "register.db";
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Pages are counted from 0 here, so page 5 takes up bytes 20480 to 24575. The file must be
  // longer than 6 * 4096 = 24576, or the write would make it grow instead of damaging it.
  ASSERT_GT(st.st_size, 6 * 4096) << "the register has no page 5 to damage";
  const std::string zeros(4096, '\0');
  // Page 0 comes last because it holds SQLite's file header: with that gone the file no longer
  // passes for a database at all. Page 5 is still zeroed by then.
  for (int page : {5, 0}) {
    {
      // Opened for reading as well, since out alone would empty the file first.
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(page * 4096);
      f.write(zeros.data(), std::streamsize(zeros.size()));
    }
    Ran check = Shell({"check"});
    SCOPED_TRACE("page " + std::to_string(page) + "\n" + check.out + check.err);
    EXPECT_EQ(check.status, kExitDiffers);
    EXPECT_EQ(check.out.rfind("register.db: damaged", 0), 0u);
    // A damaged file must not be called ok further down in the same answer.
    EXPECT_EQ(check.out.find(": ok"), std::string::npos);
    Ran json = Shell({"check", "--json"});
    EXPECT_NE(json.out.find("\"ok\": false, \"problems\": [\"damaged"), std::string::npos) << json.out;
  }
}

TEST_P(RegisterQueries, CheckNamesEveryRowThatBreaksTheRegistersRules) {
  {
    Register reg = Open();
    ASSERT_TRUE(WritePager(reg, "11111111", 500).ok());
    // Plain SQL puts in what the register's own calls would not write. Pager 22222222 breaks two
    // rules at once, while capcode 9 of 33333333 is a good number whose pager is missing.
    for (const char* sql :
         {"INSERT INTO pagers (serial, first_seen, last_seen, station, state, last_event) VALUES ('1234567x', 0, 0, "
          "'b', 'verified', NULL), ('22222222', 0, 0, 'b', 'lost at sea', 99999)",
          "UPDATE capcodes SET capcode = 3000000 WHERE serial = '11111111' AND slot = 2",
          "INSERT INTO capcodes (serial, slot, capcode) VALUES ('11111111', 7, 5), ('33333333', 1, 9)"}) {
      // The error is kept so that a failing statement shows the database's own words.
      SqlError e = reg.db->run(sql);
      ASSERT_FALSE(e) << e.text;
    }
  }
  Ran check = Shell({"check"});
  EXPECT_EQ(check.status, kExitDiffers);
  for (const char* problem : {"pager 1234567x: its serial is not eight digits\n",
                              "pager 22222222: its state lost at sea is none the register has\n",
                              "pager 22222222: its last event 99999 is missing\n",
                              "pager 11111111: slot 7 capcode 5 is no pager's capcode\n",
                              "pager 11111111: slot 2 capcode 3000000 is no pager's capcode\n",
                              "capcode1 of pager 33333333: no such pager\n"})
    EXPECT_NE(check.out.find(problem), std::string::npos) << problem << "\n" << check.out;
  // Six problems and no more, so the good rows of 11111111 raise no false alarm and no bad row is
  // told twice.
  EXPECT_EQ(Lines(check.out), 6u) << check.out;
}

// Runs each of the RegisterQueries tests once on either database, with BackendName ending the
// test's name in Sqlite or Postgres.
INSTANTIATE_TEST_SUITE_P(Both, RegisterQueries, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
