// A PostgreSQL server of the test run's own: initdb and pg_ctl from
// Debian's postgresql package in a temporary directory, listening on a Unix
// socket there and nowhere else, run as the unprivileged "postgres" user
// when the tests run as root. One per test process, started on first use;
// a watchdog child stops it and removes its directory when the process
// ends, however it ends.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace t726 {

class PostgresServer {
 public:
  // The server, or null with *why saying what is missing.
  static PostgresServer* Get(std::string* why) {
    static PostgresServer server;
    if (!server.ready_) {
      *why = server.why_;
      return nullptr;
    }
    return &server;
  }
  // A libpq URI for database `db` (made on first use) as the test user.
  std::string Uri(const std::string& db = "postgres") const {
    return "postgresql://t726@/" + db + "?host=" + dir_;
  }
  const std::string& socket_dir() const { return dir_; }
  // Runs `command` (a shell line) as the server's user, with a time-out.
  int AsServerUser(const std::string& command) const {
    return std::system((prefix_ + "timeout 60 sh -c '" + command + "' >/dev/null 2>&1").c_str());
  }
  // Makes a fresh database and hands back its URI.
  std::string FreshDatabase(const std::string& name) const {
    std::system(("timeout 30 " + bin_ + "/psql -q -X -d '" + Uri() + "' -c 'DROP DATABASE IF EXISTS " + name +
                 "' -c 'CREATE DATABASE " + name + "' >/dev/null 2>&1")
                    .c_str());
    return Uri(name);
  }
  const std::string& bin() const { return bin_; }

 private:
  PostgresServer() {
    for (const char* c : {"/usr/lib/postgresql"}) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(c, ec)) {
        if (std::filesystem::exists(e.path() / "bin" / "pg_ctl")) bin_ = (e.path() / "bin").string();
      }
    }
    if (bin_.empty()) {
      why_ = "no PostgreSQL server binaries under /usr/lib/postgresql (Debian's postgresql package)";
      return;
    }
    char templ[] = "/tmp/t726-pg-XXXXXX";
    if (mkdtemp(templ) == nullptr) {
      why_ = "cannot make a temporary directory";
      return;
    }
    dir_ = templ;
    if (geteuid() == 0) {
      // initdb refuses root: the server runs as "postgres", which owns its directory.
      const passwd* pw = getpwnam("postgres");
      if (pw == nullptr || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        why_ = "running as root and there is no \"postgres\" user to run the server as";
        return;
      }
      prefix_ = "setpriv --reuid=" + std::to_string(pw->pw_uid) + " --regid=" + std::to_string(pw->pw_gid) +
                " --clear-groups ";
    }
    StartWatchdog();
    const std::string data = dir_ + "/data";
    if (AsServerUser(bin_ + "/initdb -D " + data + " -U t726 -A trust --no-sync -E UTF8") != 0) {
      why_ = "initdb failed in " + dir_;
      return;
    }
    const std::string options = "-k " + dir_ + " -c listen_addresses= -F -c max_connections=40";
    if (AsServerUser(bin_ + "/pg_ctl -D " + data + " -l " + dir_ + "/log -w -t 30 -o \"" + options + "\" start") != 0) {
      why_ = "pg_ctl could not start the server (see " + dir_ + "/log)";
      return;
    }
    ready_ = true;
  }
  ~PostgresServer() {
    // Closing the pipe tells the watchdog: it stops the server and removes
    // the directory, and this process waits for that.
    if (watchdog_ > 0) {
      close(pipe_);
      int status = 0;
      waitpid(watchdog_, &status, 0);
    }
  }

  void StartWatchdog() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string stop = prefix_ + "timeout 30 " + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop";
    const std::string script = stop + " >/dev/null 2>&1; rm -rf " + dir_;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[1]);
      char c;
      while (read(fds[0], &c, 1) != 0) {
      }
      execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    pipe_ = fds[1];
    watchdog_ = pid;
  }

  std::string bin_, dir_, prefix_, why_;
  bool ready_ = false;
  int pipe_ = -1;
  pid_t watchdog_ = -1;
};

}  // namespace t726
