// The desk's server bounds each request's head to the byte and the line,
// and each request of a kept-alive connection has the whole bound again.
#include <gtest/gtest.h>

#include <thread>

#include "desk/bounded_server.h"
#include "tests/desk_rig.h"

namespace t726 {
namespace {

// Runs a BoundedServer on a loopback port, bounded to 4 header lines and 120 header bytes, and
// sends it requests at and just past those bounds. SetUp binds before the serving thread starts,
// so a test has its port at once; TearDown stops the server so that the thread can be joined. The
// error handler turns a too-large refusal into the 431 the tests look for.
struct Bounded : ::testing::Test {
  HeadBounds bounds = [] {
    HeadBounds b;
    b.header_lines = 4;
    b.header_bytes = 120;
    return b;
  }();
  BoundedServer server{bounds};
  std::thread serving;
  int port = 0;

  void SetUp() override {
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (BoundedServer::Refusal() == HeadRefusal::kTooLarge) res.status = 431;
    });
    server.set_keep_alive_max_count(100);
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    serving = std::thread([this] { server.listen_after_bind(); });
  }
  void TearDown() override {
    server.stop();
    // There is no thread to join if SetUp failed to get a port: gtest calls TearDown after that
    // too.
    if (serving.joinable()) serving.join();
  }
};

// "X-Pad: aaa...\r\n", `bytes` long with its line end.
std::string Pad(size_t bytes) { return "X-Pad: " + std::string(bytes - 9, 'a') + "\r\n"; }

TEST_F(Bounded, AHeadIsRefusedOneByteOrOneLinePastItsBound) {
  // HttpGet sends "Host: 127.0.0.1\r\n" (17 bytes) and "Connection: close\r\n" (19).
  struct Case {
    const char* what;
    std::string headers;
    int status;
  } cases[] = {
      {"four lines", "A: 1\r\nB: 1\r\n", 200},
      {"five lines", "A: 1\r\nB: 1\r\nC: 1\r\n", 431},
      {"120 bytes", Pad(120 - 36), 200},
      {"121 bytes", Pad(121 - 36), 431},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpGet(port, "/", c.headers).status, c.status) << c.what;
}

TEST_F(Bounded, EachRequestOfAKeptAliveConnectionHasTheWholeBound) {
  const int fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  // Host is 17 bytes, A and B 6 each and the padding 60: 89 bytes in 4 lines. That fits once, but
  // a count carried over would stand at 178 bytes and 8 lines by the second request.
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nA: 1\r\nB: 1\r\n" + Pad(60) + "\r\n";
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(::write(fd, request.data(), request.size()), ssize_t(request.size()));
    std::string raw;
    char buf[4096];
    // The connection stays open, so the answer's end is known by its body; without it, the timeout
    // or a close ends the loop.
    while (raw.find("\r\n\r\nok") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      raw.append(buf, size_t(n));
    }
    EXPECT_EQ(ParseHttpAnswer(raw).status, 200) << "request " << i + 1 << " on one connection";
  }
  ::close(fd);
}

}  // namespace
}  // namespace t726
