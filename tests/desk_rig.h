// The desk for the tests: the real program serving a register on a free
// loopback port, a small HTTP client of its own (one request a connection,
// so a test sees exactly what was sent back), and headless Chromium to load
// a page as a person's browser does.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/temp_dir.h"

namespace t726 {

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// A connected socket to 127.0.0.1:port, or -1.
inline int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the peer sends until it closes, or `limit` passes.
inline std::string ReadAll(int fd, std::chrono::milliseconds limit) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (char buf[16384];;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(left)) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

inline HttpAnswer ParseHttpAnswer(const std::string& raw, bool head = false) {
  HttpAnswer a;
  const size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return a;
  a.status = std::atoi(raw.c_str() + 9);
  for (size_t at = raw.find("\r\n") + 2; at < end;) {
    const size_t eol = raw.find("\r\n", at);
    const std::string line = raw.substr(at, eol - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      a.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = eol + 2;
  }
  if (!head) a.body = raw.substr(end + 4);
  return a;
}

// One request: `target` with `headers` (each "Name: value\r\n"), the
// connection closed after it.
inline HttpAnswer HttpRequest(int port, const std::string& method, const std::string& target,
                              const std::string& headers = "") {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return {};
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                              headers + "\r\n";
  if (::write(fd, request.data(), request.size()) != ssize_t(request.size())) {
    ::close(fd);
    return {};
  }
  const std::string raw = ReadAll(fd, std::chrono::seconds(20));
  ::close(fd);
  return ParseHttpAnswer(raw, method == "HEAD");
}
inline HttpAnswer HttpGet(int port, const std::string& target, const std::string& headers = "") {
  return HttpRequest(port, "GET", target, headers);
}

// `register serve` on a free port, started with `args` after "register
// serve --listen 127.0.0.1:0"; killed, if still running, when it goes.
class DeskRun {
 public:
  explicit DeskRun(const std::vector<std::string>& args, const ChildEnvironment& env = ChildEnvironment()) {
    std::vector<std::string> argv = {T726_BINARY, "register", "serve", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    err_ = std::tmpfile();
    child_ = Child(argv, env, {-1, fds[1], err_ ? fileno(err_) : -1});
    ::close(fds[1]);
    // The first line is the address; nothing comes when it cannot start.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, size_t(n));
    }
    ::close(fds[0]);
    url_ = line.substr(0, line.find('\n'));
    const size_t colon = url_.rfind(':');
    if (url_.rfind("http://127.0.0.1:", 0) == 0 && colon != std::string::npos) port_ = std::atoi(url_.c_str() + colon + 1);
  }
  ~DeskRun() {
    child_.Kill();
    if (err_) std::fclose(err_);
  }
  DeskRun(const DeskRun&) = delete;
  DeskRun& operator=(const DeskRun&) = delete;

  int port() const { return port_; }            // 0: it did not start
  const std::string& url() const { return url_; }  // as printed, with ?token= when one is asked
  pid_t pid() const { return child_.pid(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Sends `signal` and waits: the exit status, or -1 when it did not end.
  int Stop(int signal = SIGTERM) {
    ::kill(child_.pid(), signal);
    std::optional<int> st = child_.Wait(std::chrono::seconds(20));
    if (!st) return -1;
    return WIFEXITED(*st) ? WEXITSTATUS(*st) : 128 + WTERMSIG(*st);
  }
  std::string ErrorOutput() const {
    std::string out;
    if (!err_) return out;
    std::fflush(err_);
    const int fd = fileno(err_);
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buf, sizeof buf, at);
      if (n <= 0) break;
      out.append(buf, size_t(n));
      at += n;
    }
    return out;
  }

 private:
  Child child_;
  std::FILE* err_ = nullptr;
  std::string url_;
  int port_ = 0;
};

// Headless Chromium: the one the environment names (T726_CHROMIUM), else
// chromium-headless-shell or chromium on the PATH. Empty with *why when
// there is none.
inline std::string FindChromium(std::string* why) {
  ChildEnvironment env;
  if (std::string named = env.Get("T726_CHROMIUM"); !named.empty()) {
    if (::access(named.c_str(), X_OK) == 0) return named;
    *why = "T726_CHROMIUM names " + named + ", which cannot be run";
    return {};
  }
  for (const char* name : {"chromium-headless-shell", "chromium"}) {
    if (std::string found = FindProgram(name, env); !found.empty()) return found;
  }
  *why = "no headless Chromium (chromium-headless-shell or chromium; make test-deps installs it)";
  return {};
}

// What Chromium shows of `url` (its DOM after loading, serialised), or with
// `screenshot` a PNG of the page in that file (a name ending in .pdf: the
// page as the browser prints it). Empty when it did not load.
inline std::string LoadInBrowser(const std::string& chromium, const std::string& url,
                                 const std::string& screenshot = "", const std::string& window = "1100,900") {
  TempDir profile;
  std::vector<std::string> argv = {chromium};
  if (chromium.find("headless-shell") == std::string::npos) argv.push_back("--headless");
  // The sandbox cannot start as root; anyone else keeps it.
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  for (const char* a : {"--disable-gpu", "--disable-background-networking", "--disable-component-update",
                        "--disable-default-apps", "--disable-extensions", "--disable-sync", "--no-first-run",
                        "--metrics-recording-only", "--mute-audio", "--hide-scrollbars", "--no-default-browser-check"})
    argv.push_back(a);
  argv.push_back("--user-data-dir=" + profile.path());
  argv.push_back("--window-size=" + window);
  const bool print = screenshot.size() > 4 && screenshot.substr(screenshot.size() - 4) == ".pdf";
  if (print) argv.push_back("--no-pdf-header-footer");
  argv.push_back(screenshot.empty() ? "--dump-dom"
                 : print            ? "--print-to-pdf=" + screenshot
                                    : "--screenshot=" + screenshot);
  argv.push_back(url);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  ChildEnvironment env;
  env.Set("HOME", profile.path());
  Child browser(argv, env, {-1, fds[1], -1});
  ::close(fds[1]);
  std::string dom = ReadAll(fds[0], std::chrono::seconds(40));
  ::close(fds[0]);
  browser.Wait(std::chrono::seconds(10));
  return screenshot.empty() ? dom : std::string("screenshot");
}

// The links of a page: every href="..." with its entities decoded, only
// those within the desk (starting with one '/').
inline std::vector<std::string> PageLinks(const std::string& html) {
  std::vector<std::string> out;
  for (size_t at = html.find("href=\""); at != std::string::npos; at = html.find("href=\"", at + 1)) {
    const size_t start = at + 6, end = html.find('"', start);
    if (end == std::string::npos) break;
    std::string link = html.substr(start, end - start);
    for (size_t amp; (amp = link.find("&amp;")) != std::string::npos;) link.replace(amp, 5, "&");
    if (link.size() >= 1 && link[0] == '/' && (link.size() == 1 || link[1] != '/')) out.push_back(link);
  }
  return out;
}

}  // namespace t726
