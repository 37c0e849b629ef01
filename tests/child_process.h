// A program a test starts. Everything the child needs (its environment, the
// program's path, /dev/null) is made before fork(): the test process has
// threads (umockdev's, the sanitizers'), and between fork and exec the child
// may only make system calls, or it can deadlock on a lock another thread
// held. The child dies with the test process (a ctest time-out kills that
// one alone), and the test that started it ends and reaps it whichever way
// the test ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace t726 {

// The environment a child gets: the test's own as it is now, with names
// set or taken out.
class ChildEnvironment {
 public:
  ChildEnvironment() {
    for (char** e = environ; e && *e; ++e) entries_.emplace_back(*e);
  }
  ChildEnvironment& Set(const std::string& name, const std::string& value) {
    Unset(name);
    entries_.push_back(name + "=" + value);
    return *this;
  }
  ChildEnvironment& Unset(const std::string& name) {
    std::erase_if(entries_, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    return *this;
  }
  // The value of `name`, or empty.
  std::string Get(const std::string& name) const {
    for (const std::string& e : entries_)
      if (e.compare(0, name.size() + 1, name + "=") == 0) return e.substr(name.size() + 1);
    return {};
  }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// The program's path as execve takes it: `name` itself when it holds a
// slash, else the first executable of that name on the environment's PATH;
// empty when there is none.
inline std::string FindProgram(const std::string& name, const ChildEnvironment& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = env.Get("PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  for (size_t from = 0; from <= path.size();) {
    size_t colon = path.find(':', from);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(from, colon - from);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = colon + 1;
  }
  return {};
}

// A child's standard descriptors; -1 is /dev/null. Each is duplicated onto
// 0, 1 or 2; every other descriptor of the test is closed in the child, so a
// pipe's end never outlives its reader's wait.
struct ChildIo {
  int in = -1;
  int out = -1;
  int err = -1;
};

class Child {
 public:
  using Io = ChildIo;

  Child() = default;
  // Starts argv (argv[0] looked up on PATH) with `env`; a program that
  // cannot be started ends with 127, as a shell's would.
  Child(const std::vector<std::string>& argv, const ChildEnvironment& env = ChildEnvironment(), ChildIo io = ChildIo()) {
    const std::string program = argv.empty() ? std::string() : FindProgram(argv[0], env);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env.entries()) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int fds[3] = {io.in >= 0 ? io.in : null, io.out >= 0 ? io.out : null, io.err >= 0 ? io.err : null};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Killed when the test process goes, however it goes; if it went
      // before this line, now.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      // Moved above 2 first, so no dup2 below overwrites a source.
      int moved[3];
      for (int k = 0; k < 3; ++k) moved[k] = fds[k] < 0 ? -1 : ::fcntl(fds[k], F_DUPFD, 3);
      for (int k = 0; k < 3; ++k)
        if (moved[k] >= 0) ::dup2(moved[k], k);
      ::close_range(3, ~0U, 0);
      if (!program.empty()) ::execve(program.c_str(), args.data(), envp.data());
      ::_exit(127);
    }
    if (null >= 0) ::close(null);
  }
  ~Child() { Kill(); }
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}
  Child& operator=(Child&& other) noexcept {
    if (this != &other) {
      Kill();
      pid_ = std::exchange(other.pid_, -1);
      status_ = other.status_;
    }
    return *this;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The wait status once it has ended, without waiting.
  std::optional<int> Poll() {
    if (status_ || pid_ <= 0) return status_;
    int wstatus = 0;
    if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) status_ = wstatus;
    return status_;
  }
  // The wait status once it has ended; a child still running after
  // `timeout` is killed, and the answer is empty.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Poll() && pid_ > 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        Kill();
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }
  // Killed and reaped, if it is still there.
  void Kill() {
    if (pid_ <= 0 || Poll()) return;
    ::kill(pid_, SIGKILL);
    int wstatus = 0;
    while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    status_ = wstatus;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace t726
