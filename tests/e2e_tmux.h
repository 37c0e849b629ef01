// Helpers for end-to-end tests: the real binary in a detached tmux session
// of a fixed size, driven with send-keys and read back with capture-pane.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/child_process.h"
#include "tests/pseudo_terminal.h"
#include "tests/temp_dir.h"

namespace t726::e2e {

// Output and exit status of a program run without a shell.
struct RunResult {
  int status = -1;
  std::string output;        // standard output
  std::string error_output;  // standard error
};

// The exit status from waitpid's report; -1 when the program did not exit.
inline int ExitStatus(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }
inline int ExitStatus(const std::optional<int>& wstatus) { return wstatus ? ExitStatus(*wstatus) : -1; }

// Everything readable from `fd` until its end (or, for a pseudo-terminal,
// until the other side has closed), appended to `out`; false when
// `deadline` came first.
inline bool ReadAll(int fd, std::string& out,
                    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return true;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    out.append(buf, size_t(n));
  }
}

// What the child wrote into the temporary file `f`; closes it.
inline std::string ReadBack(FILE* f) {
  std::string out;
  std::rewind(f);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// The environment of the programs the tests run: a UTF-8 locale for tmux
// and the program; no outer tmux to confuse it.
inline ChildEnvironment ProgramEnvironment() {
  ChildEnvironment env;
  env.Set("LC_ALL", "C.UTF-8").Unset("TMUX");
  return env;
}

// The longest a program run by RunCommand may take before it is killed:
// far beyond any run's time, well within ctest's.
inline constexpr std::chrono::seconds kRunLimit{150};

// Runs argv with `input` as its standard input (a path; /dev/null when empty).
inline RunResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "") {
  RunResult r;
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return r;
  FILE* err = std::tmpfile();
  if (err == nullptr) return r;
  const int in = input.empty() ? -1 : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  Child child(argv, ProgramEnvironment(), {in, pipefd[1], fileno(err)});
  if (in >= 0) close(in);
  close(pipefd[1]);
  const bool ended = ReadAll(pipefd[0], r.output, std::chrono::steady_clock::now() + kRunLimit);
  close(pipefd[0]);
  r.status = ExitStatus(child.Wait(ended ? kRunLimit : std::chrono::seconds(0)));
  r.error_output = ReadBack(err);
  if (!ended) r.error_output += "\n(the test killed " + argv[0] + ": it ran over its time)\n";
  return r;
}

inline bool TmuxAvailable() { return RunCommand({"tmux", "-V"}).status == 0; }

// Empty when the program can be run in tmux here, else why not: tmux
// gives each pane a pseudo-terminal.
inline std::string NoTmux() {
  if (!TmuxAvailable()) return "tmux is not installed";
  return NoPseudoTerminal();
}

}  // namespace t726::e2e

// In a test body or SetUp: skip, saying why, when tmux cannot be had.
#define T726_SKIP_WITHOUT_TMUX()                                                                  \
  do {                                                                                            \
    if (const std::string why = ::t726::e2e::NoTmux(); !why.empty()) GTEST_SKIP() << why;        \
  } while (0)

namespace t726::e2e {

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

using t726::TempDir;

// How long a wait may take before the test gives up: long, because a
// loaded machine running the sanitizer build is many times slower, and
// only a failing test ever waits it out.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

// Polls `done` every 50 ms until it holds or `timeout` has passed.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = kPatience) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// One tmux server on its own socket with one session running `command`
// through /bin/sh in `dir`. The status line is off, so the pane is the
// whole cols x rows window. The socket and the configuration live in a
// directory of their own, so `dir` holds only what the program makes.
class TmuxSession {
 public:
  TmuxSession(const std::string& dir, const std::string& command, int cols = 80, int rows = 25) {
    std::ofstream conf(control_ / "tmux.conf");
    conf << "set -g status off\n"
            "set -g default-shell /bin/sh\n"
            "set -g default-terminal tmux-256color\n"
            "set -g escape-time 0\n";
    conf.close();
    // The server stays in the foreground as this process's child (not a
    // daemon), so it dies with the test process, and its panes' programs
    // with it, when ctest kills a test that ran over.
    server_ = Child({"tmux", "-D", "-S", control_ / "socket", "-f", control_ / "tmux.conf"}, ProgramEnvironment());
    started_ = WaitUntil([&] { return ServerListens() || server_.Poll(); }, std::chrono::seconds(10)) &&
               !server_.Poll() &&
               tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(cols), "-y", std::to_string(rows), "-c",
                     dir, command})
                       .status == 0;
  }
  ~TmuxSession() {
    tmux({"kill-server"});
    server_.Wait(std::chrono::seconds(10));
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // The pane's rows as text, trailing blanks kept off by tmux.
  std::vector<std::string> Capture() {
    RunResult r = tmux({"capture-pane", "-p", "-t", "t"});
    std::vector<std::string> lines;
    if (r.status != 0) return lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    last_ = lines;
    return lines;
  }
  // Row 1-based, "" when beyond the captured rows.
  std::string Row(int row) {
    if (row < 1 || row > int(last_.size())) return "";
    return last_[size_t(row - 1)];
  }
  bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& done,
                     std::chrono::milliseconds timeout = kPatience) {
    return WaitUntil([&] { return done(Capture()); }, timeout);
  }
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = kPatience) {
    return WaitForScreen(
        [&](const std::vector<std::string>& lines) {
          for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
          return false;
        },
        timeout);
  }
  // Until every (row, text) pair holds; rows 1-based, texts without the
  // trailing blanks that capture-pane leaves off.
  bool WaitForRows(const std::vector<std::pair<int, std::string>>& rows,
                   std::chrono::milliseconds timeout = kPatience) {
    return WaitForScreen(
        [&](const std::vector<std::string>& lines) {
          for (const auto& [row, text] : rows)
            if (row < 1 || row > int(lines.size()) || lines[size_t(row - 1)] != text) return false;
          return true;
        },
        timeout);
  }
  // The last capture, for failure messages.
  std::string Screen() const {
    std::string s;
    for (const std::string& l : last_) s += l + "\n";
    return s;
  }

  // Key names as tmux knows them: "Escape", "F1", "PageDown", "Space", "Up".
  void SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
  }
  void SendText(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }
  void Resize(int cols, int rows) {
    tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  }

  RunResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", control_ / "socket"});
    return RunCommand(args);
  }

 private:
  // The server takes clients: a client that came too early would start a
  // server of its own, a daemon that outlives the test.
  bool ServerListens() const {
    const std::string path = control_ / "socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  TempDir control_;
  Child server_;
  bool started_ = false;
  std::vector<std::string> last_;
};

// Runs argv with a pseudo-terminal as its standard input and output, for
// the checks that come after the terminal check; standard error is kept.
// A program still running after `timeout` gets the terminal's hang-up.
inline RunResult RunOnTerminal(const std::vector<std::string>& argv,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  RunResult r;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    r.error_output = "(not run: " + NoPseudoTerminal() + ")";
    return r;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  FILE* err = std::tmpfile();
  if (err == nullptr) return r;
  Child child(argv, ProgramEnvironment().Set("TERM", "xterm-256color"), {slave, slave, fileno(err)});
  close(slave);
  auto give_up = std::chrono::steady_clock::now() + timeout;
  fcntl(master, F_SETFL, O_NONBLOCK);
  while (!child.Poll()) {
    // Whatever the program shows is drained so it never blocks on output.
    char buf[4096];
    while (master >= 0 && read(master, buf, sizeof buf) > 0) {
    }
    if (master >= 0 && std::chrono::steady_clock::now() > give_up) {
      close(master);
      master = -1;
      // A program the hang-up does not end is killed.
      child.Wait(std::chrono::seconds(10));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (master >= 0) close(master);
  r.status = ExitStatus(child.Poll());
  r.error_output = ReadBack(err);
  return r;
}

// Runs argv with a pseudo-terminal as its standard error and standard
// output to /dev/null; what it wrote on the terminal comes back as
// error_output. The environment is the test's own.
inline RunResult RunWithTerminalStderr(const std::vector<std::string>& argv) {
  RunResult r;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    r.error_output = "(not run: " + NoPseudoTerminal() + ")";
    return r;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  Child child(argv, ChildEnvironment(), {-1, -1, slave});
  close(slave);
  ReadAll(master, r.error_output, std::chrono::steady_clock::now() + kRunLimit);
  close(master);
  r.status = ExitStatus(child.Wait(kRunLimit));
  return r;
}

// Where a run leaves what the test reads.
struct RunFiles {
  std::string status;     // exit status, written last
  std::string pid;        // process id, written before the program starts
  std::string error;      // standard error; empty keeps it on the pane
  std::string tty_modes;  // `stty -a` of the pane once the program has ended; empty for none
};

// The command for a session: the program with its arguments, its process
// id written to `pid_file` first (exec keeps it), and its exit status to
// `status_file` at the end (through a rename, so a reader never sees half).
inline std::string ProgramCommand(const std::string& binary, const std::vector<std::string>& args,
                                  const RunFiles& files) {
  std::string program = ShellQuote(binary);
  for (const std::string& a : args) program += " " + ShellQuote(a);
  if (!files.error.empty()) program += " 2> " + ShellQuote(files.error);
  std::string inner = "echo $$ > " + ShellQuote(files.pid) + "; exec " + program;
  std::string after = "s=$?; ";
  if (!files.tty_modes.empty()) after += "stty -a > " + ShellQuote(files.tty_modes) + "; ";
  std::string tmp = ShellQuote(files.status + ".tmp");
  return "sh -c " + ShellQuote(inner) + "; " + after + "echo $s > " + tmp + " && mv " + tmp + " " +
         ShellQuote(files.status);
}

inline std::string ProgramCommand(const std::string& binary, const std::vector<std::string>& args,
                                  const std::string& status_file, const std::string& pid_file) {
  return ProgramCommand(binary, args, RunFiles{status_file, pid_file, "", ""});
}

// The status the program ended with, once the file is there.
inline std::optional<int> WaitForStatus(const std::string& status_file,
                                        std::chrono::milliseconds timeout = kPatience) {
  std::optional<int> status;
  WaitUntil(
      [&] {
        if (auto text = ReadFile(status_file)) status = std::atoi(text->c_str());
        return status.has_value();
      },
      timeout);
  return status;
}

// One run of the program in a tmux server of its own, working in `dir`.
// Its control files (status, pid, standard error, tty modes) live beside
// the tmux socket, so `dir` holds only what the program makes.
class ProgramRun {
 public:
  ProgramRun(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
             int cols = 80, int rows = 25)
      : files_{control_ / "status", control_ / "pid", control_ / "stderr", control_ / "stty"},
        tmux_(dir, ProgramCommand(binary, args, files_), cols, rows) {}
  // The server goes, and with it the pane's hang-up ends the program; wait
  // for that so the next run does not meet it.
  ~ProgramRun() {
    std::optional<pid_t> p = ProcessId(std::chrono::milliseconds(0));
    tmux_.tmux({"kill-server"});
    if (p) WaitUntil([&] { return !Alive(*p); }, std::chrono::seconds(10));
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  TmuxSession& tmux() { return tmux_; }
  bool started() const { return tmux_.started(); }

  std::optional<pid_t> ProcessId(std::chrono::milliseconds timeout = kPatience) {
    std::optional<pid_t> pid;
    WaitUntil(
        [&] {
          std::optional<std::string> text = ReadFile(files_.pid);
          if (text && !text->empty() && text->back() == '\n') pid = pid_t(std::atoi(text->c_str()));
          return pid.has_value();
        },
        timeout);
    return pid;
  }
  bool Signal(int sig) {
    std::optional<pid_t> pid = ProcessId();
    return pid && ::kill(*pid, sig) == 0;
  }
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = kPatience) {
    return WaitForStatus(files_.status, timeout);
  }
  bool exited() const { return ReadFile(files_.status).has_value(); }
  std::string error_output() const { return ReadFile(files_.error).value_or(""); }
  std::string tty_modes() const { return ReadFile(files_.tty_modes).value_or(""); }

  // Running, not yet reaped: a zombie (state Z in /proc) has ended.
  static bool Alive(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    std::optional<std::string> stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    size_t paren = stat->rfind(')');
    return paren == std::string::npos || paren + 2 >= stat->size() || (*stat)[paren + 2] != 'Z';
  }

 private:
  TempDir control_;
  RunFiles files_;
  TmuxSession tmux_;
};

// The hexadecimal numbers of an image text file, in order.
inline std::vector<int> HexNumbers(const std::string& text) {
  std::vector<int> numbers;
  const char* p = text.c_str();
  for (;;) {
    char* end = nullptr;
    long v = std::strtol(p, &end, 16);
    if (end == p) break;
    numbers.push_back(int(v));
    p = end;
  }
  return numbers;
}

// A screen text as capture-pane shows it: trailing blanks left off.
inline std::string Shown(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The first and last rows of each page, which tell that a page is drawn.
inline constexpr const char* kPageOneTitle =
    "Page 1 of 2                  KVO  T726C  PROGRAMMER                   VER. 2.01";
inline constexpr const char* kPageTwoTitle =
    "Page 2 of 2                  KVO  T726C  PROGRAMMER                   VER. 2.01";
inline constexpr const char* kHelpLine1 =
    "F1:Write EEPROM  F2:Read EEPROM  F3:Save File  F4:Load File  PgUp/Dn:Change Page";
inline constexpr const char* kHelpLine2 =
    "F6:Address -1    F7:Address +1   SPACEBAR :change selection  Esc:QUIT";

// Tests of the whole program: an empty work directory per test and runs of
// the binary in it, each with its own tmux server, all ended with the test.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    T726_SKIP_WITHOUT_TMUX();
    ASSERT_FALSE(dir_.path().empty());
  }
  std::unique_ptr<ProgramRun> Start(const std::vector<std::string>& args, int cols = 80,
                                    int rows = 25) {
    return std::make_unique<ProgramRun>(T726_BINARY, dir_.path(), args, cols, rows);
  }
  static bool WaitForPage(TmuxSession& tmux, int page) {
    return tmux.WaitForRows({{1, page == 1 ? kPageOneTitle : kPageTwoTitle},
                             {24, kHelpLine1},
                             {25, kHelpLine2}});
  }

  TempDir dir_;
};

}  // namespace t726::e2e
