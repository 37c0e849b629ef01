// A register that cannot be used says why, in its library's own words, and
// is left as it was: nothing is half-recorded.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "register/database.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

RegisterOutcome OpenAt(const std::string& location, bool create = true) {
  RegisterOptions o;
  o.location = location;
  o.create = create;
  o.station = "bench1";
  Register reg;
  return OpenRegister(o, reg);
}

TEST(RegisterFaults, AFileThatCannotBeOpenedOrIsDamagedIsNamedWithSqlitesWords) {
  TempDir dir;
  {
    std::ofstream(dir / "damaged.db") << std::string(4096, 'x');
  }
  struct Case {
    std::string location;
    const char* words;
    const char* says = ": cannot open (";
  } cases[] = {
      {dir / "no-such-dir/register.db", "unable to open database file"},
      {dir.path(), "unable to open database file"},
      {dir / "damaged.db", "file is not a database", ": damaged ("},
  };
  for (const Case& c : cases) {
    RegisterOutcome out = OpenAt(c.location);
    EXPECT_EQ(out.result, RegisterResult::kUnavailable) << c.location;
    const std::string text = RegisterOutcomeText(out);
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    EXPECT_EQ(text.rfind(c.location + c.says, 0), 0u) << text;
  }
  // The damaged file is left as it was.
  std::ifstream in(dir / "damaged.db");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, std::string(4096, 'x'));
}

TEST(RegisterFaults, TheDefaultRegisterIsMadeOnlyByCommandsThatWrite) {
  TempDir dir;
  RegisterOptions o;
  o.dir = dir.path();
  Register reg;
  ASSERT_TRUE(OpenRegister(o, reg).ok());
  EXPECT_FALSE(reg.open());
  EXPECT_TRUE(dir.empty());
  o.create = true;
  ASSERT_TRUE(OpenRegister(o, reg).ok());
  EXPECT_TRUE(reg.open());
  EXPECT_EQ(reg.location, "register.db");
  o.disabled = true;
  ASSERT_TRUE(OpenRegister(o, reg).ok());
  EXPECT_FALSE(reg.open());
}

TEST(RegisterFaults, AReadOnlyRegisterIsRefusedForWritingAndReadForQueries) {
  TempDir dir;
  const std::string file = dir / "register.db";
  ASSERT_TRUE(OpenAt(file).ok());
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && nobody == nullptr) GTEST_SKIP() << "running as root with no \"nobody\" to drop to";
  // Root writes whatever the mode says: the check runs as nobody.
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    if (geteuid() == 0 && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) _exit(10);
    RegisterOutcome out = OpenAt(file);
    if (out.result != RegisterResult::kUnavailable) _exit(11);
    if (RegisterOutcomeText(out).find("attempt to write a readonly database") == std::string::npos) _exit(12);
    RegisterOptions o;
    o.location = file;
    o.queries_only = true;
    Register reg;
    RegisterOutcome q = OpenRegister(o, reg);
    if (!q.ok() || !reg.open()) {
      std::fprintf(stderr, "%s\n", RegisterOutcomeText(q).c_str());
      _exit(13);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 cannot drop root, 11 not refused, 12 not SQLite's words, 13 queries";
}

TEST(RegisterFaults, AFullRegisterRefusesTheWriteAndKeepsWhatItHad) {
  TempDir dir;
  RegisterOptions o;
  o.location = dir / "register.db";
  o.create = true;
  Register reg;
  ASSERT_TRUE(OpenRegister(o, reg).ok());
  ASSERT_TRUE(WritePager(reg, "11111111", 100).ok());
  std::vector<SqlRow> rows;
  ASSERT_FALSE(reg.db->run("PRAGMA page_count", {}, &rows));
  // No room for one page more: as a full disk would leave it.
  ASSERT_FALSE(reg.db->run("PRAGMA max_page_count = " + *rows[0][0], {}, &rows));
  RegisterOutcome out;
  for (int i = 0; i < 50 && out.ok(); ++i) out = WritePager(reg, std::to_string(20000000 + i), uint32_t(200 + i));
  EXPECT_EQ(out.result, RegisterResult::kUnavailable);
  EXPECT_NE(RegisterOutcomeText(out).find("database or disk is full"), std::string::npos) << RegisterOutcomeText(out);
  PagerRecord p;
  EXPECT_TRUE(FindPager(reg, "11111111", p).ok());
  EXPECT_EQ(p.capcodes[0], 100u);
}

TEST(RegisterFaults, APostgresServerThatCannotBeReachedOrRefusesTheLoginIsNamedWithLibpqsWords) {
  TempDir dir;
  RegisterOutcome out = OpenAt("postgresql://t726@/register?host=" + dir.path());
  EXPECT_EQ(out.result, RegisterResult::kUnavailable);
  std::string text = RegisterOutcomeText(out);
  EXPECT_NE(text.find("cannot connect (connection to server on socket"), std::string::npos) << text;

  std::string why;
  PostgresServer* server = PostgresServer::Get(&why);
  if (server == nullptr) GTEST_SKIP() << why;
  out = OpenAt("postgresql://stranger:secret@/postgres?host=" + server->socket_dir() + "&port=" +
               std::to_string(PostgresServer::kPort));
  EXPECT_EQ(out.result, RegisterResult::kUnavailable);
  text = RegisterOutcomeText(out);
  EXPECT_NE(text.find("role \"stranger\" does not exist"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << "the password is not shown: " << text;
}

}  // namespace
// A client left to its defaults looks for the machine's default cluster
// (Debian's psql wrapper sets PGPORT from it): every client of the test
// server is told its host and port, so another port in the environment
// changes nothing.
TEST(RegisterFaults, TheTestServersClientsFindItWhateverPortTheEnvironmentNames) {
  std::string why;
  PostgresServer* server = PostgresServer::Get(&why);
  if (server == nullptr) GTEST_SKIP() << why;
  const char* had = std::getenv("PGPORT");
  const std::string kept = had ? had : "";
  ::setenv("PGPORT", "54326", 1);
  const std::string uri = server->FreshDatabase("t726_pinned");
  RegisterOutcome out = OpenAt(uri);
  const int psql = std::system(("timeout 30 " + server->bin() + "/psql -X -q -d '" + uri +
                                "' -c 'SELECT 1' >/dev/null 2>&1")
                                   .c_str());
  if (had) {
    ::setenv("PGPORT", kept.c_str(), 1);
  } else {
    ::unsetenv("PGPORT");
  }
  EXPECT_TRUE(out.ok()) << RegisterOutcomeText(out);
  EXPECT_EQ(psql, 0);
}

// However libpq comes to echo a password (a bad percent escape in it, a
// name that is the password), no message shows it: not from user:pw@, not
// from ?password=, not from PGPASSWORD, not from a service file.
TEST(RegisterFaults, NoMessageShowsAPasswordWhereverItWasGiven) {
  TempDir dir;
  const std::string host = "?host=" + dir.path();
  ::setenv("PGPASSWORD", "env-s3cret", 1);
  struct Case {
    std::string uri;
    std::vector<std::string> secrets;
  } cases[] = {
      {"postgresql://t726:pw-s3%zzcret@/db" + host, {"pw-s3", "zzcret"}},
      {"postgresql://t726@/db" + host + "&password=q-s3%zzcret", {"q-s3", "zzcret"}},
      {"postgresql://t726@/db" + host + "&password=q-s3cret&port=nine", {"q-s3cret"}},
      {"postgresql://t726@/env-s3cret" + host, {"env-s3cret"}},
  };
  for (const Case& c : cases) {
    const std::string text = RegisterOutcomeText(OpenAt(c.uri));
    EXPECT_NE(text.find("cannot connect ("), std::string::npos) << text;
    for (const std::string& secret : c.secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
  ::unsetenv("PGPASSWORD");

  std::string why;
  PostgresServer* server = PostgresServer::Get(&why);
  if (server == nullptr) GTEST_SKIP() << why;
  // The server asks no password; a database named as the service file's
  // password is what brings it into libpq's words.
  const std::string services = dir / "pg_service.conf";
  std::ofstream(services) << "[bench]\nhost=" << server->socket_dir() << "\nport=" << PostgresServer::kPort
                          << "\nuser=t726\npassword=svc-s3cret\ndbname=svc-s3cret\n";
  ::setenv("PGSERVICEFILE", services.c_str(), 1);
  const std::string text = RegisterOutcomeText(OpenAt("postgresql:///?service=bench"));
  ::unsetenv("PGSERVICEFILE");
  EXPECT_NE(text.find("database \"***\" does not exist"), std::string::npos) << text;
  EXPECT_EQ(text.find("svc-s3cret"), std::string::npos) << text;
}

}  // namespace t726
