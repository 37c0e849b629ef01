// A station run of the real program against the virtual pager's cradle: the
// test puts pagers in (a dump renamed into the cradle's path) and takes them
// out again (renamed away), reads the station's lines as they come, and
// ends the run with a signal. The program is killed, and waited for, when
// the test ends however it ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/checksum.h"
#include "image/country.h"
#include "image/default_image.h"
#include "image/image_source.h"
#include "image/settings.h"
#include "image/settings_rows.h"
#include "image/settings_table.h"
#include "tests/child_process.h"
#include "tests/e2e_tmux.h"

namespace t726 {

// A pager of its own serial number holding the default image, as a dump.
inline std::string PagerDump(const std::string& serial) {
  ImageSource source;
  source.image = DefaultImage();
  // Read-only to a technician: a test makes pagers of its own, digit by
  // digit where the setting keeps them.
  const Setting& s = SettingNamed("serial_number");
  for (int k = 0; k < s.digits && k < int(serial.size()); ++k) {
    const DigitPlace at = DigitAt(s, k);
    int16_t& byte = source.image.data[size_t(at.byte)];
    byte = int16_t((byte & ~(0x0F << at.shift)) | ((serial[size_t(k)] - '0') << at.shift));
  }
  if (source.image.form == TextForm::kScreen) ScreenToPager(source.image);
  RefreshChecksums(source.image);
  source.form = FileForm::kDump;
  return FormatImageSource(source);
}

class StationRun {
 public:
  // Starts the program with `args` (after the binary), standard output on
  // a pipe the test reads, standard error in a file.
  explicit StationRun(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {T726_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    err_ = std::tmpfile();
    child_ = Child(argv, ChildEnvironment(), {-1, fds[1], err_ ? fileno(err_) : -1});
    close(fds[1]);
    out_fd_ = fds[0];
  }
  ~StationRun() {
    child_.Kill();
    if (out_fd_ >= 0) close(out_fd_);
    if (err_) std::fclose(err_);
  }
  StationRun(const StationRun&) = delete;
  StationRun& operator=(const StationRun&) = delete;

  pid_t pid() const { return child_.pid(); }

  // Waits (at most `timeout`) until the station has printed `count` lines;
  // false when it did not.
  bool WaitForLines(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Lines().size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_fd_, POLLIN, 0};
      if (poll(&p, 1, int(std::min<long long>(left.count(), 200))) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(out_fd_, buf, sizeof buf);
      if (n <= 0) return Lines().size() >= count;
      out_.append(buf, size_t(n));
    }
    return true;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = out_.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(out_.substr(start, end - start));
    return lines;
  }
  const std::string& output() const { return out_; }

  // The exit status once it ended (within `timeout`), -1 when it did not
  // (it is then killed), 128 + N when a signal N killed it.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    if (status_ >= 0) return status_;
    const std::optional<int> ended = child_.Wait(timeout);
    if (!ended) return -1;
    const int wstatus = *ended;
    // What was left on the pipe.
    for (char buf[4096]; ;) {
      const ssize_t n = read(out_fd_, buf, sizeof buf);
      if (n <= 0) break;
      out_.append(buf, size_t(n));
    }
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return status_;
  }
  std::string ErrorOutput() const {
    std::string text;
    if (!err_) return text;
    std::fflush(err_);
    std::ifstream in("/proc/self/fd/" + std::to_string(fileno(err_)));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  Child child_;
  int out_fd_ = -1;
  FILE* err_ = nullptr;
  std::string out_;
  int status_ = -1;
};

// The cradle at `path`: pagers go in and come out by rename, as a
// technician puts them in and takes them off.
struct Cradle {
  std::string path;

  void Put(const std::string& dump) const {
    const std::string staged = path + ".staged";
    std::ofstream(staged, std::ios::binary) << dump;
    std::filesystem::rename(staged, path);
  }
  // Takes the pager out, kept as `to`, and waits (at most 10 s) until the
  // station `pid` has let it go: it has seen the cradle empty.
  bool TakeOff(const std::string& to, pid_t pid) const {
    std::filesystem::rename(path, to);
    return e2e::WaitUntil([&] { return !Holds(pid, to); }, std::chrono::seconds(10));
  }
  static bool Holds(pid_t pid, const std::string& file) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
      if (std::filesystem::read_symlink(e.path(), ec) == file) return true;
    return false;
  }
};

}  // namespace t726
