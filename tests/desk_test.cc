// register serve, the real program, over a register made by real station
// runs: every page and endpoint reached by following links, what it sends
// back for misuse, its token, its stop, a register that goes away, and a
// register file left byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "desk/desk_routes.h"
#include "desk/desk_server.h"
#include "commands/exit_status.h"
#include "tests/desk_fleet.h"
#include "tests/desk_rig.h"
#include "register/database.h"
#include "tests/register_rig.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

// Reads in binary mode so that no byte is translated. A file that is absent or cannot be opened
// gives an empty string, the same as an empty file, so a caller that compares two results must
// first make sure that one of them holds something.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a temporary directory and a copy of the register of its own, so a test may
// rename, remove or update the file without touching what another test sees. When no copy can be
// made, SetUp skips the test with the reason, and no test body runs with an empty path.
struct DeskTest : ::testing::Test {
  TempDir dir;
  std::string reg;
  void SetUp() override {
    std::string why;
    reg = CopyOfDeskFleet(dir, &why);
    if (reg.empty()) GTEST_SKIP() << why;
  }
};

// From the fleet, every link of every page once: each answers 200, and
// together they reach every route the desk has.
TEST_F(DeskTest, FollowingEveryLinkReachesEveryPageAndEndpointWithoutAnError) {
  DeskRun desk({"--register", reg, "--ranges", "1000000-1000999"});
  // A port of 0 stands for a desk that did not come up. The ASSERT ends the test there and shows
  // the program's standard error, instead of letting every later request fail with no explanation.
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  std::vector<std::string> queue = {"/", "/free?range=1000000-1000009", "/api/", "/metrics"};
  // The seeds count as seen from the start, so a page that links back to "/" does not queue it
  // again. As insert lets each link in once, the walk ends when no page offers a new one.
  std::set<std::string> seen(queue.begin(), queue.end());
  // Breadth first, over a vector that grows while it is walked. The index has to stay an index:
  // push_back may move the storage, which would leave an iterator or a held reference to queue[i]
  // dangling.
  for (size_t i = 0; i < queue.size(); ++i) {
    const HttpAnswer a = HttpGet(desk.port(), queue[i]);
    ASSERT_EQ(a.status, 200) << queue[i] << "\n" << a.body;
    // HTML and JSON answers are the ones searched for links; a CSV, an image or the metrics are
    // fetched and checked but lead nowhere further. The type is compared by its beginning, as a
    // charset may follow it.
    if (a.header("content-type").rfind("text/html", 0) == 0 || a.header("content-type").rfind("application/json", 0) == 0) {
      for (const std::string& link : PageLinks(a.body))
        if (seen.insert(link).second) queue.push_back(link);
    }
    if (!a.header("content-disposition").empty()) {
      EXPECT_TRUE(std::regex_match(a.header("content-disposition"),
                                   std::regex("attachment; filename=\"[0-9A-Za-z-]+\\.(bin|c|csv)\"")))
          << a.header("content-disposition");
      // The test for more than 4 characters comes first because size() - 4 is unsigned and would
      // wrap around on a shorter target, making substr throw.
      if (queue[i].size() > 4 && queue[i].substr(queue[i].size() - 4) == ".bin") {
        EXPECT_EQ(a.body.size(), 256u);
      }
    }
  }
  // The metrics count what was asked, by route.
  const std::string metrics = HttpGet(desk.port(), "/metrics").body;
  // The list of routes comes from the desk's own table, so a route added there without a link that
  // leads to it fails here. The metrics page was itself one of the seeds, so its own count does
  // not hang on the request just made to read it.
  for (const DeskRoute& route : DeskRoutes())
    EXPECT_NE(metrics.find("t726_desk_requests_total{page=\"" + std::string(route.name) + "\",status=\"200\"}"),
              std::string::npos)
        << "no link reached " << route.name;
  EXPECT_GT(seen.size(), 30u);
}

TEST_F(DeskTest, EveryEscapingCaseComesOutAsText) {
  DeskRun desk({"--register", reg});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  // What the two names of the fleet must look like once escaped for HTML: the first would open an
  // element in running text, the second begins with a quote and a bracket, so it would also break
  // out of a quoted attribute.
  const std::string script = "&lt;script&gt;alert(1)&lt;/script&gt;";
  const std::string attribute = "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;";
  struct Page {
    std::string target, shown;
  } pages[] = {
      {"/stations", script},
      {"/stations", attribute},
      {"/station/%3Cscript%3Ealert%281%29%3C%2Fscript%3E", script},
      {"/station/%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E", attribute},
      {"/pager/10000003", script},
      {"/pager/10000003", "&lt;script&gt;"},  // its folder title, a setting
      {"/pager/10000004", attribute},         // its note
      {"/pager/10000002", script},            // its holder
      {"/pager/10000002", attribute},         // its unit
      {"/?q=%3Cscript%3E", "&lt;script&gt;"},
      {"/?q=cardio", "Registrar on call"},    // found by unit
      {"/groups", script},
      {"/capcode/1234567", script},
      {"/campaigns", script},
      {"/campaigns", attribute},
      {"/campaign/%3Cscript%3Ealert%281%29%3C%2Fscript%3E", script},
      {"/campaign/%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E", attribute},
      {"/pager/10000001", "href=\"/campaign/%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E\">" + attribute},
  };
  // Both directions are needed. A page that left the value out would pass the two searches for raw
  // tags, and a page that printed it once escaped and once raw would pass the search for the
  // escaped text. The tags are searched without their closing bracket, so one with attributes is
  // found too.
  for (const Page& p : pages) {
    const HttpAnswer a = HttpGet(desk.port(), p.target);
    EXPECT_EQ(a.status, 200) << p.target;
    EXPECT_NE(a.body.find(p.shown), std::string::npos) << p.target;
    EXPECT_EQ(a.body.find("<script"), std::string::npos) << p.target;
    EXPECT_EQ(a.body.find("<img"), std::string::npos) << p.target;
  }
  // A station's link is the name percent-encoded, inside a quoted attribute.
  EXPECT_NE(HttpGet(desk.port(), "/stations").body.find("href=\"/station/%22%3E%3Cimg%20src%3Dx"), std::string::npos);
  // The CSV quotes what a spreadsheet would read as markup or a formula; the
  // metrics' labels keep to one line.
  const std::string csv = HttpGet(desk.port(), "/fleet.csv").body;
  // The first name holds neither comma nor quote and stands bare. The second begins with a quote,
  // so its field is enclosed in quotes and that quote is doubled, which gives three in a row: one
  // opens the field and two stand for the one in the name.
  EXPECT_NE(csv.find(",<script>alert(1)</script>,\"\"\"><img src=x onerror=alert(1)>\","), std::string::npos) << csv;
  const std::string metrics = HttpGet(desk.port(), "/metrics").body;
  // In a label the quote is escaped with a backslash, while the angle brackets stay as they are:
  // this answer is plain text, so the HTML escaping of the pages would be wrong here.
  EXPECT_NE(metrics.find("station=\"\\\"><img src=x onerror=alert(1)>\""), std::string::npos) << metrics;
  // Every answer carries the policy that allows nothing but its own stylesheet.
  EXPECT_EQ(HttpGet(desk.port(), "/").header("content-security-policy"),
            "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; base-uri 'none'; "
            "frame-ancestors 'none'");
}

TEST_F(DeskTest, AnswersOnlyGetAndHeadAndBoundsWhatARequestCarries) {
  DeskRun desk({"--register", reg});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    // The request states a body of length 0, so the desk has no body to wait for and the answer
    // depends on the method alone.
    const HttpAnswer a = HttpRequest(desk.port(), method, "/", "Content-Length: 0\r\n");
    EXPECT_EQ(a.status, 405) << method;
    EXPECT_EQ(a.header("allow"), "GET, HEAD") << method;
  }
  // HEAD must announce the length that GET sends, yet carry no body. The two can be compared
  // because nothing writes to the register between them.
  const HttpAnswer get = HttpGet(desk.port(), "/pager/10000001");
  const HttpAnswer head = HttpRequest(desk.port(), "HEAD", "/pager/10000001");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
  EXPECT_TRUE(head.body.empty());
  // Each row is one request and the status it must get. Not every row is a refusal: the query of
  // 80 letters that names no known parameter is answered with 200, which shows that the 414 above
  // it is about length and not about unknown text.
  struct Bad {
    std::string target, headers;
    int status;
  } bad[] = {
      {"/no/such/page", "", 404},
      {"/pager/99999999", "", 404},
      {"/capcode/9999999", "", 404},
      {"/pager/10000001/event/999999/after.bin", "", 404},
      {"/pager/10000001/../../../etc/passwd", "", 404},
      {"/?after=1&before=2", "", 400},
      {"/?sort=last_seen&key=soon&after=1", "", 400},
      {"/?sort=drop", "", 400},
      {"/free?range=5-1", "", 400},
      {"/" + std::string(3000, 'a'), "", 414},
      {"/?" + std::string(20 * 4, 'x'), "", 200},
      {"/", [] {
         // A hundred headers with different names, so that they cannot be merged into one, built
         // on the spot because the row needs a value. Sixty extra lines are accepted in a later
         // test, so the bound on lines lies between the two.
         std::string h;
         for (int i = 0; i < 100; ++i) h += "X-Many-" + std::to_string(i) + ": 1\r\n";
         return h;
       }(),
       431},
  };
  // A failure names the target by its first 60 characters, since one of them is 3001 long.
  for (const Bad& b : bad) EXPECT_EQ(HttpGet(desk.port(), b.target, b.headers).status, b.status) << b.target.substr(0, 60);
  // Each request was one line: time, client, method, path, status, milliseconds.
  EXPECT_TRUE(std::regex_search(desk.ErrorOutput(), std::regex("\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 127\\.0\\.0\\.1 "
                                                               "POST / 405 \\d+\\.\\d ms\n")))
      << desk.ErrorOutput();
}

TEST_F(DeskTest, BeyondLoopbackEveryRequestNeedsTheToken) {
  // Without a token no other address is served.
  {
    // The program has to end by itself with the usage status. Had it begun to serve, it would not
    // exit within the 20 seconds, and the ASSERT on a normal exit would fail.
    Child c({T726_BINARY, "register", "serve", "--register", reg, "--listen", "0.0.0.0:0"});
    std::optional<int> st = c.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(st && WIFEXITED(*st));
    EXPECT_EQ(WEXITSTATUS(*st), kExitUsage);
  }
  const std::string token_file = dir / "token";
  const std::string token = "c2VjcmV0LXRva2VuLWZvci10ZXN0cw";
  // The stream is a temporary, closed at the end of this statement, so the token is in the file
  // before its mode is changed and before a desk reads it.
  std::ofstream(token_file) << token << "\n";
  ::chmod(token_file.c_str(), 0644);
  {
    // The same arguments start a desk below once the mode is 0600, so the permissions of the file
    // are the one thing this refusal can be about.
    Child c({T726_BINARY, "register", "serve", "--register", reg, "--token-file", token_file});
    std::optional<int> st = c.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(st && WIFEXITED(*st));
    EXPECT_EQ(WEXITSTATUS(*st), kExitUsage) << "a token others may read is refused";
  }
  ::chmod(token_file.c_str(), 0600);
  DeskRun desk({"--register", reg, "--token-file", token_file});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  EXPECT_EQ(desk.url(), desk.base() + "/?token=" + token);
  EXPECT_EQ(HttpGet(desk.port(), "/").status, 401);
  EXPECT_EQ(HttpGet(desk.port(), "/desk.css").status, 401);
  // The two wrong tokens are built from the right one: this has five letters put before it, the
  // next has an x after it. A comparison that looked only at the end or only at the beginning
  // would let one of them in.
  EXPECT_EQ(HttpGet(desk.port(), "/?token=wrong" + token).status, 401);
  EXPECT_EQ(HttpGet(desk.port(), "/", "Authorization: Bearer " + token + "x\r\n").status, 401);
  EXPECT_EQ(HttpGet(desk.port(), "/api/", "Authorization: Bearer " + token + "\r\n").status, 200);
  // The printed link sets a cookie the browser sends with the pages it links.
  const HttpAnswer linked = HttpGet(desk.port(), "/?token=" + token);
  EXPECT_EQ(linked.status, 200);
  const std::string cookie = linked.header("set-cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  // A Set-Cookie header is name=value followed by attributes after semicolons. A browser sends
  // back the part before the first semicolon, so the request here does the same.
  EXPECT_EQ(HttpGet(desk.port(), "/pager/10000001", "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n").status,
            200);
  const std::string log = desk.ErrorOutput();
  EXPECT_NE(log.find(" GET / 401 "), std::string::npos) << log;
  EXPECT_NE(log.find("GET /?token=... 200"), std::string::npos) << "the log keeps the token out: " << log;
  // The search begins at the end of the first line: the token may stand in that line, but in none
  // of the lines after it. The check before this one shows that the request with the token was
  // logged, with dots in its place.
  EXPECT_EQ(log.find(token, log.find('\n')), std::string::npos) << log;
}

TEST_F(DeskTest, CtrlCAndSigtermStopItCleanly) {
  for (int signal : {SIGINT, SIGTERM}) {
    DeskRun desk({"--register", reg});
    ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
    EXPECT_EQ(HttpGet(desk.port(), "/").status, 200);
    // An exit status of kExitOk means the program caught the signal and returned from its work; a
    // process killed by the signal would have no such status. Each signal gets a desk of its own,
    // as the first has ended by then.
    EXPECT_EQ(desk.Stop(signal), kExitOk) << desk.ErrorOutput();
    EXPECT_NE(desk.ErrorOutput().find(signal == SIGINT ? "stopped (SIGINT)" : "stopped (SIGTERM)"), std::string::npos);
  }
}

TEST_F(DeskTest, ARegisterThatGoesAwayIs503UntilItComesBack) {
  DeskRun desk({"--register", reg});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  EXPECT_EQ(HttpGet(desk.port(), "/pager/10000001").status, 200);
  // On POSIX systems a file already open stays readable after a rename. A desk that went on
  // reading through such a handle would still answer 200, so the 503 shows that it goes by the
  // path on each request.
  std::filesystem::rename(reg, dir / "away.db");
  const HttpAnswer gone = HttpGet(desk.port(), "/pager/10000001");
  EXPECT_EQ(gone.status, 503);
  EXPECT_NE(gone.body.find("cannot open"), std::string::npos) << gone.body;
  EXPECT_EQ(HttpGet(desk.port(), "/metrics").status, 503);
  std::filesystem::rename(dir / "away.db", reg);
  EXPECT_EQ(HttpGet(desk.port(), "/pager/10000001").status, 200);
  // A register restored under the same name is the one served.
  std::filesystem::copy_file(reg, dir / "old.db");
  std::string why;
  // Unlike the rename above, this puts a new file with the same content under the old name, so the
  // desk must serve whatever the path leads to now.
  std::filesystem::remove(reg);
  std::filesystem::copy_file(dir / "old.db", reg);
  EXPECT_EQ(HttpGet(desk.port(), "/pager/10000001").status, 200);
}

TEST_F(DeskTest, TheRegisterFileIsByteForByteTheSameAfterTenThousandRequests) {
  const std::string before = FileBytes(reg);
  // Without this, two failed reads would both give an empty string and the comparison at the end
  // would pass with nothing compared.
  ASSERT_FALSE(before.empty());
  {
    DeskRun desk({"--register", reg, "--ranges", "1000000-1000999"});
    ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
    const std::vector<std::string> targets = {
        "/", "/pager/10000001", "/capcode/1000000", "/stations", "/free?range=1000000-1000999", "/metrics",
        "/api/", "/duplicates", "/fleet.csv", "/pager/10000001/image.bin", "/?sort=last_seen&desc=1"};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    // Eight clients of 1250 requests make the ten thousand. Each starts at another place in the
    // eleven targets, as 1250 leaves 7 when divided by 11: client 0 begins with "/", client 1 with
    // "/duplicates" (index 7) and client 2 with "/stations" (14, so index 3). Different pages are
    // therefore asked at the same moment.
    for (int t = 0; t < 8; ++t)
      clients.emplace_back([&, t] {
        for (int i = 0; i < 1250; ++i)
          if (HttpGet(desk.port(), targets[size_t(t * 1250 + i) % targets.size()]).status != 200) ++failed;
      });
    for (std::thread& c : clients) c.join();
    EXPECT_EQ(failed.load(), 0);
    // The desk is stopped before the file is read again, so anything it might write while closing
    // would also show in the comparison.
    EXPECT_EQ(desk.Stop(SIGTERM), kExitOk);
  }
  // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both binary files in full on
  // a failure.
  EXPECT_TRUE(FileBytes(reg) == before) << "the register file changed";
}

// The desk in this process, with its time-outs as a test sets them.
class DeskInProcess {
 public:
  // Starts RunDesk on a thread and waits until its ready callback has stored the port, for at most
  // 500 times 10 ms, which is 5 seconds. If the desk never becomes ready the port stays 0, so each
  // test must check port() before it connects.
  DeskInProcess(const std::string& reg, int threads, int read_timeout_ms) {
    o_.reg.location = reg;
    o_.listen = "127.0.0.1:0";
    o_.threads = threads;
    o_.read_timeout_ms = read_timeout_ms;
    // Runs on the server's thread while the constructor polls, hence the atomic. The port is the
    // number after the last colon, and atoi stops at the first character that is no digit: a URL
    // ending in ":8080/" gives 8080.
    o_.ready = [this](const std::string& url) { port_ = std::atoi(url.c_str() + url.rfind(':') + 1); };
    o_.stop = [this] { return stop_.load(); };
    server_ = std::thread([this] { RunDesk(o_); });
    for (int i = 0; i < 500 && port_ == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~DeskInProcess() {
    // The flag has to be set before the join, since RunDesk returns once its stop callback says so
    // and the join would otherwise wait without end. The join in turn must come before the members
    // go, because the thread uses the options and both atomics.
    stop_ = true;
    server_.join();
  }
  int port() const { return port_; }

 private:
  DeskOptions o_;
  std::atomic<int> port_{0};
  std::atomic<bool> stop_{false};
  std::thread server_;
};

// A client that connects and sends nothing, or half a request, is dropped
// after the read time-out: the desk answers others meanwhile and after.
TEST_F(DeskTest, StalledClientsCannotHoldIt) {
  // Four threads, a time-out of one second and twelve stalled clients: if they hold every thread
  // they are dropped in three rounds, about 3 seconds in all, which leaves room under the limit of
  // 5 below.
  DeskInProcess desk(reg, 4, 1000);
  const int port = desk.port();
  ASSERT_NE(port, 0);
  std::vector<int> stalled;
  for (int i = 0; i < 12; ++i) {
    const int fd = ConnectLoopback(port);
    // Every second client sends the first 8 bytes of a request line and the others send nothing,
    // so both kinds of waiting are met. The negation is there because GCC still warns about an
    // unused result of write after a plain cast to void.
    if (i % 2) (void)!::write(fd, "GET / HT", 8);
    stalled.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpGet(port, "/").status, 200);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(5)) << "three rounds of time-outs at most";
  // Closed only after the answer has been timed. Closing them earlier would free the desk's
  // threads by a hang-up, and the time-out would go untested.
  for (int fd : stalled) ::close(fd);
}

// Too much head is refused while it is still coming, not once it has all
// been read: each client below never ends its headers, and the read
// time-out is far longer than the test waits, so only a refusal made as
// the bytes arrive answers it. One that sends its headers too slowly is
// refused when the time for the whole head is up, though each line comes
// well within the time-out.
TEST_F(DeskTest, TooMuchHeadIsRefusedBeforeItHasAllBeenRead) {
  auto lines = [](int n, const std::string& line) {
    std::string h;
    for (int i = 0; i < n; ++i) h += line;
    return h;
  };
  // Each row goes past a different bound. The 200 lines of 11 bytes are just 2200 bytes, so it is
  // their number that counts; the long header is a single line but 20008 bytes; the bare newlines
  // are neither long nor headers, and must be counted all the same.
  struct Case {
    const char* what;
    std::string sent;  // after the request line, with no blank line to end it
    int status;
  } cases[] = {
      {"200 header lines", lines(200, "X-Many: 1\r\n"), 431},
      {"one header of 20 KiB", "X-Long: " + std::string(20000, 'a'), 431},
      {"lines the library would skip", lines(100, "\n"), 431},
  };
  DeskInProcess desk(reg, 4, 60000);
  ASSERT_NE(desk.port(), 0);
  for (const Case& c : cases) {
    const int fd = ConnectLoopback(desk.port());
    ASSERT_GE(fd, 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.sent;
    (void)!::write(fd, request.data(), request.size());
    const auto start = std::chrono::steady_clock::now();
    const HttpAnswer a = ParseHttpAnswer(ReadAll(fd, std::chrono::seconds(20)));
    ::close(fd);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.header("connection"), "close") << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what << ": closed at once";
  }
  // Within the bounds the same server answers.
  EXPECT_EQ(HttpGet(desk.port(), "/", lines(60, "X-Many: 1\r\n")).status, 200);

  DeskInProcess quick(reg, 4, 1000);
  ASSERT_NE(quick.port(), 0);
  const int fd = ConnectLoopback(quick.port());
  ASSERT_GE(fd, 0);
  std::string trickled = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const auto start = std::chrono::steady_clock::now();
  HttpAnswer a;
  // Each round sends one piece, first the request line and Host, then a single header, and waits
  // up to 300 ms for an answer, so no gap reaches the time-out of 1000 ms. The rounds add up to 12
  // seconds at most. Forty lines also stay below the sixty accepted above, so the refusal cannot
  // be for their number.
  for (int i = 0; i < 40 && a.status == 0; ++i) {
    (void)!::write(fd, trickled.data(), trickled.size());
    trickled = "X-Slow: 1\r\n";
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 300) > 0) a = ParseHttpAnswer(ReadAll(fd, std::chrono::seconds(5)));
  }
  ::close(fd);
  EXPECT_EQ(a.status, 408);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(DeskTest, ARegisterItCannotOpenStopsItFromStarting) {
  // Status and message are both checked, as four of the rows share kExitUsage and the words alone
  // tell which check refused. Only the register that cannot be opened gives kExitCouldNot, since
  // its arguments are well formed.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--register", dir / "missing.db"}, kExitCouldNot, "cannot open"},
      {{"--register", reg, "--listen", "127.0.0.1:99999"}, kExitUsage, "port from 0 to 65535"},
      {{"--register", reg, "--listen", "nowhere"}, kExitUsage, "ADDR:PORT"},
      {{"--register", reg, "--ranges", "5-1"}, kExitUsage, "--ranges"},
      {{"--register", reg, "extra"}, kExitUsage, "operands"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {T726_BINARY, "register", "serve"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    TempDir out;
    // Standard error goes to a file, so it can be read after the child has ended and no pipe has
    // to be drained meanwhile. A new directory for each case keeps the words of one run from being
    // found in the next.
    const int err = ::open((out / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    Child child(argv, ChildEnvironment(), {-1, -1, err});
    ::close(err);
    std::optional<int> st = child.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(st && WIFEXITED(*st)) << c.says;
    EXPECT_EQ(WEXITSTATUS(*st), c.status) << c.says;
    EXPECT_NE(FileBytes(out / "err").find(c.says), std::string::npos) << FileBytes(out / "err");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db")) << "serve makes no register";
}

}  // namespace
}  // namespace t726

namespace t726 {
namespace {

// The shell's output of `args` (after the binary) on standard output.
std::string ShellOutput(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {T726_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  int fds[2];
  // An empty result stands for a failure here as well, which the callers notice because they
  // compare it with an answer that has a body.
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  // Both ends are close-on-exec, so the child holds the write end only as its standard output. The
  // parent closes its own copy right after the start; while that stayed open, the reader would
  // never see the end of the output.
  Child child(argv, ChildEnvironment(), {-1, fds[1], -1});
  ::close(fds[1]);
  // Read before the wait: a child with more output than the pipe can hold blocks until someone
  // reads it, and waiting first would stall both.
  std::string out = ReadAll(fds[0], std::chrono::seconds(20));
  ::close(fds[0]);
  child.Wait(std::chrono::seconds(10));
  return out;
}

TEST_F(DeskTest, TheApiIsTheShellsJsonByteForByte) {
  DeskRun desk({"--register", reg});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  // Each row pairs an address with the command whose output it must equal, the query's limit,
  // after and count becoming the options of the same name. The row with q=cardio compares a search
  // with a filter on the unit, so it holds as long as both pick the same pagers of this fleet.
  struct Pair {
    std::string api;
    std::vector<std::string> shell;
  } pairs[] = {
      {"/api/pagers?limit=1000", {"register", "list", "--json"}},
      {"/api/pagers?limit=2&after=10000001", {"register", "list", "--json", "--limit", "2", "--after", "10000001"}},
      {"/api/capcode/1000000", {"register", "who", "1000000", "--json"}},
      {"/api/capcode/1234567?limit=1", {"register", "who", "1234567", "--json", "--limit", "1"}},
      {"/api/capcode/1234567?limit=2&after=10000002",
       {"register", "who", "1234567", "--json", "--limit", "2", "--after", "10000002"}},
      {"/api/pager/10000001/history", {"register", "history", "10000001", "--json"}},
      {"/api/free?range=1000000-1000099&count=5", {"register", "free", "1000000-1000099", "--count", "5", "--json"}},
      {"/api/free?range=1000000-1000099/3", {"register", "free", "1000000-1000099/3", "--json"}},
      {"/api/duplicates", {"register", "duplicates", "--json"}},
      {"/api/pagers?limit=1000&q=cardio", {"register", "list", "--json", "--unit", "Cardiology"}},
      {"/api/campaigns", {"register", "campaigns", "--json"}},
      {"/api/campaign/%3Cscript%3Ealert%281%29%3C%2Fscript%3E",
       {"register", "campaign", "status", kScriptCase, "--json"}},
      {"/api/campaign/%3Cscript%3Ealert%281%29%3C%2Fscript%3E?limit=1&after=10000002",
       {"register", "campaign", "status", kScriptCase, "--json", "--limit", "1", "--after", "10000002"}},
      {"/api/campaign/%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E",
       {"register", "campaign", "status", kAttributeCase, "--json"}},
  };
  for (Pair& p : pairs) {
    p.shell.push_back("--register");
    p.shell.push_back(reg);
    const HttpAnswer a = HttpGet(desk.port(), p.api);
    EXPECT_EQ(a.status, 200) << p.api;
    EXPECT_EQ(a.header("content-type"), "application/json") << p.api;
    const std::string shell = ShellOutput(p.shell);
    // A command that failed without output would give a confusing difference below; this says so
    // directly.
    EXPECT_FALSE(shell.empty()) << p.api;
    EXPECT_EQ(a.body, shell) << p.api;
  }
  // A question the desk cannot answer is JSON too.
  const HttpAnswer unknown = HttpGet(desk.port(), "/api/pager/99999999/history");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body.rfind("{\"error\": ", 0), 0u) << unknown.body;
  EXPECT_EQ(HttpGet(desk.port(), "/api/no/such").status, 404);
  EXPECT_EQ(HttpGet(desk.port(), "/api/campaign/none").status, 404);
  EXPECT_EQ(HttpGet(desk.port(), "/campaign/none").status, 404);
  // The campaign does not exist either, yet the answer is 400 and not the 404 of the line before:
  // a limit out of range is refused ahead of the unknown name.
  EXPECT_EQ(HttpGet(desk.port(), "/api/campaign/none?limit=0").status, 400);
}

// The text format as a scraper reads it: every line a HELP, a TYPE or a
// sample of a family typed before it, names and labels well formed, each
// series once.
std::string MetricsFormatProblems(const std::string& text) {
  static const std::regex help("# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .+");
  static const std::regex type("# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|summary|histogram|untyped)");
  // The first group is the name, the second the labels with their braces. Inside a value a quote,
  // a backslash or a line end must be escaped, and no other escape is accepted. The number takes a
  // sign, a fraction and an exponent, but neither NaN, Inf nor a timestamp, so a line with one of
  // those is reported.
  static const std::regex sample(
      "([a-zA-Z_:][a-zA-Z0-9_:]*)(\\{([a-zA-Z_][a-zA-Z0-9_]*=\"([^\"\\\\\\n]|\\\\[\\\\\"n])*\""
      "(,[a-zA-Z_][a-zA-Z0-9_]*=\"([^\"\\\\\\n]|\\\\[\\\\\"n])*\")*)\\})? (-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?)");
  std::map<std::string, std::string> types;
  std::set<std::string> series;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": " + line;
    std::smatch m;
    if (std::regex_match(line, m, help)) continue;
    if (std::regex_match(line, m, type)) {
      if (!types.emplace(m[1], m[2]).second) return where + " (typed twice)";
      continue;
    }
    if (!std::regex_match(line, m, sample)) return where + " (not a sample)";
    std::string family = m[1];
    // A summary is typed once under its plain name, while its samples also end in _sum and _count.
    // So t726_x_sum, with no type of its own, is looked up as t726_x and accepted if that is a
    // summary. A histogram gets no such treatment: its suffixed lines would be reported as
    // untyped.
    if (!types.count(family))
      for (const char* suffix : {"_sum", "_count"})
        if (family.size() > std::strlen(suffix) && family.substr(family.size() - std::strlen(suffix)) == suffix &&
            types[family.substr(0, family.size() - std::strlen(suffix))] == "summary")
          family = family.substr(0, family.size() - std::strlen(suffix));
    if (!types.count(family)) return where + " (no TYPE before it)";
    // The key is the name with its labels exactly as written, so the same name with other labels
    // is another series, and so would be the same labels in another order.
    if (!series.insert(m[1].str() + m[2].str()).second) return where + " (the same series twice)";
  }
  return {};
}

TEST_F(DeskTest, MetricsAreWellFormedAndCountTheFleet) {
  DeskRun desk({"--register", reg, "--ranges", "1000000-1000999,1000000-1000099/2"});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  HttpGet(desk.port(), "/");
  const HttpAnswer m = HttpGet(desk.port(), "/metrics");
  EXPECT_EQ(m.status, 200);
  EXPECT_EQ(m.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(MetricsFormatProblems(m.body), "") << m.body;
  // Each expected text ends with the line's newline, so a value matches as a whole and 4 is not
  // found in 40. The range holds 1000 capcodes and 996 are free, so four are taken. The single
  // request for "/" above is the 1 counted for the fleet page.
  for (const char* line : {"t726_pagers{state=\"verified\"} 4\n", "t726_pagers{state=\"write cut off\"} 0\n",
                           "t726_writes_total{station=\"bench1\",result=\"verified\"} 2\n",
                           "t726_writes_total{station=\"<script>alert(1)</script>\",result=\"verified\"} 2\n",
                           "t726_free_capcodes{range=\"1000000-1000999\"} 996\n",
                           "t726_desk_requests_total{page=\"fleet\",status=\"200\"} 1\n",
                           "t726_campaign_pagers{campaign=\"<script>alert(1)</script>\",status=\"to do\"} 4\n",
                           "t726_campaign_pagers{campaign=\"\\\"><img src=x onerror=alert(1)>\",status=\"done\"} 2\n",
                           "t726_campaign_done_ratio{campaign=\"\\\"><img src=x onerror=alert(1)>\"} 0.5000\n",
                           "t726_campaign_open{campaign=\"\\\"><img src=x onerror=alert(1)>\"} 0\n",
                           "t726_campaign_open{campaign=\"<script>alert(1)</script>\"} 1\n"})
    EXPECT_NE(m.body.find(line), std::string::npos) << line << m.body;
  // The parser itself finds what a scraper would refuse.
  EXPECT_NE(MetricsFormatProblems("t726_x 1\n"), "");
  // The raw line end inside the label cuts the sample in two, and the first half is no longer well
  // formed. The case before this one has no TYPE, and the one after it repeats a series.
  EXPECT_NE(MetricsFormatProblems("# TYPE t726_x gauge\nt726_x{a=\"b\nc\"} 1\n"), "");
  EXPECT_NE(MetricsFormatProblems("# TYPE t726_x gauge\nt726_x 1\nt726_x 2\n"), "");
}

// A campaign's page with a pager whose write failed and one apart: both
// listed with what the register says of them, escaped, and the API still
// the shell's status byte for byte. (The rows are set as a station's
// failure and a lost pager at the campaign's making leave them.)
TEST_F(DeskTest, ACampaignsFailedAndApartPagersAreListed) {
  {
    // The inner block closes this handle before the desk starts, so the changes are in the file
    // and the desk is its one user.
    RegisterOptions o;
    o.location = reg;
    Register r;
    ASSERT_TRUE(OpenRegister(o, r).ok());
    ASSERT_FALSE(r.db->run("UPDATE campaign_pagers SET status = 'failed', result = ?, station = ?, at = 1799000000 "
                           "WHERE serial = '10000002' AND campaign = (SELECT id FROM campaigns WHERE name = ?)",
                           {std::string(kAttributeCase), std::string(kScriptCase), std::string(kScriptCase)}));
    // With counts at 0 the pager leaves the campaign's total and is listed apart. This campaign
    // begins with 4 to do; one is now failed and one apart, which leaves 2 to do and a total of 3,
    // as the page's first line must say.
    ASSERT_FALSE(r.db->run("UPDATE campaign_pagers SET counts = 0, pager_state = 'lost' WHERE serial = '10000004' AND "
                           "campaign = (SELECT id FROM campaigns WHERE name = ?)",
                           {std::string(kScriptCase)}));
  }
  DeskRun desk({"--register", reg});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  const HttpAnswer page = HttpGet(desk.port(), "/campaign/%3Cscript%3Ealert%281%29%3C%2Fscript%3E");
  EXPECT_EQ(page.status, 200);
  for (const std::string shown :
       {"0 done, 2 to do, 1 failed, of 3; 1 apart", "<h2>Failed</h2>", "<h2>Apart</h2>",
        "<td class=\"bad\">&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</td>", "<td>lost</td>"})
    EXPECT_NE(page.body.find(shown), std::string::npos) << shown << "\n" << page.body;
  EXPECT_EQ(page.body.find("<img"), std::string::npos);
  EXPECT_EQ(page.body.find("<script"), std::string::npos);
  EXPECT_EQ(HttpGet(desk.port(), "/api/campaign/%3Cscript%3Ealert%281%29%3C%2Fscript%3E").body,
            ShellOutput({"register", "campaign", "status", kScriptCase, "--json", "--register", reg}));
  EXPECT_NE(HttpGet(desk.port(), "/metrics").body.find("t726_campaign_pagers{campaign=\"<script>alert(1)</script>\","
                                                       "status=\"apart\"} 1\n"),
            std::string::npos);
}

// A PostgreSQL server restarted under the desk. One quicker than the desk
// can notice leaves every connection it keeps to the server that went: the
// first request after it is answered all the same, by asking once more on
// a new connection. While it is down every answer is 503, and it is served
// again as soon as it is back.
TEST(DeskPostgres, ARestartIsAnsweredAtOnceAndADownServerIs503UntilItIsBack) {
  std::string why;
  PostgresServer* server = PostgresServer::Get(&why);
  if (server == nullptr) GTEST_SKIP() << why;
  const std::string db = "t726_desk_restart";
  const std::string uri = server->FreshDatabase(db);
  {
    // The block ends this session before the desk's connections are counted; the count takes every
    // session on the database, so one left open here would be added to them.
    RegisterOptions o;
    o.location = uri;
    o.create = true;
    o.station = "bench1";
    Register reg;
    ASSERT_TRUE(OpenRegister(o, reg).ok());
    ASSERT_TRUE(WritePager(reg, "10000001", 1000001).ok());
  }
  DeskRun desk({"--register", uri});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  // The desk's sessions, as the server counts them.
  auto sessions = [&] {
    const std::string line = "timeout 20 " + server->bin() + "/psql -tAX -d '" + server->Uri() +
                             "' -c \"SELECT count(*) FROM pg_stat_activity WHERE datname = '" + db + "'\"";
    std::FILE* p = ::popen(line.c_str(), "r");
    if (p == nullptr) return 0;
    char out[32] = {};
    const size_t n = std::fread(out, 1, sizeof out - 1, p);
    ::pclose(p);
    return n ? std::atoi(out) : 0;
  };
  // Requests at once, until it keeps several connections.
  for (int round = 0; round < 50 && sessions() < 3; ++round) {
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) clients.emplace_back([&] { HttpGet(desk.port(), "/pager/10000001"); });
    for (std::thread& c : clients) c.join();
  }
  ASSERT_GE(sessions(), 3) << "the desk kept fewer connections than the test needs";

  const char* targets[] = {"/pager/10000001", "/api/pager/10000001", "/metrics"};
  // Nothing is asked between the stop and the start, so the desk still holds its old connections
  // when the first target comes. In the second half the requests are made while the server is
  // down.
  ASSERT_TRUE(server->Stop());
  ASSERT_TRUE(server->Start(&why)) << why;
  for (const char* target : targets) {
    const HttpAnswer a = HttpGet(desk.port(), target);
    EXPECT_EQ(a.status, 200) << target << " after a restart\n" << a.body;
  }

  ASSERT_TRUE(server->Stop());
  for (const char* target : targets) EXPECT_EQ(HttpGet(desk.port(), target).status, 503) << target << " while down";
  ASSERT_TRUE(server->Start(&why)) << why;
  for (const char* target : targets) EXPECT_EQ(HttpGet(desk.port(), target).status, 200) << target << " once back";
}

}  // namespace
}  // namespace t726
