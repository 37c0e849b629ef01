// A PostgreSQL server of the test run's own: initdb and pg_ctl from
// Debian's postgresql package in a temporary directory, listening on a Unix
// socket there and nowhere else, run as the unprivileged "postgres" user
// when the tests run as root. One per test process, started on first use.
// The server runs in the foreground as the test process's child: it is shut
// down when the process ends, and told to shut down (SIGQUIT, PostgreSQL's
// immediate shutdown) by the kernel if the process is killed, so no server
// outlives its test.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"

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
  // The port the server's socket is named by. Every client is given it
  // with the host: a client left to its defaults (Debian's psql wrapper
  // takes the machine's default cluster's port) would look elsewhere.
  static constexpr int kPort = 5432;
  // A libpq URI for database `db` (made on first use) as the test user.
  std::string Uri(const std::string& db = "postgres") const {
    return "postgresql://t726@/" + db + "?host=" + dir_ + "&port=" + std::to_string(kPort);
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

  // A fast shutdown (its sessions ended, as an administrator's restart
  // ends them), waited for; Start() brings it back on the same data and
  // socket. The tests of a register that goes away and comes back.
  bool Stop() {
    if (!server_.started() || server_.Poll()) return true;
    ::kill(server_.pid(), SIGINT);
    return server_.Wait(std::chrono::seconds(30)).has_value();
  }
  bool Start(std::string* why) { return Launch(why); }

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
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
    if (AsServerUser(bin_ + "/initdb -D " + dir_ + "/data -U t726 -A trust --no-sync --no-locale -E UTF8") != 0) {
      why_ = "initdb failed in " + dir_;
      return;
    }
    ready_ = Launch(&why_);
  }
  ~PostgresServer() {
    // An immediate shutdown: the server ends its sessions and removes its
    // shared memory; then its directory goes.
    if (server_.started() && !server_.Poll()) {
      ::kill(server_.pid(), SIGQUIT);
      server_.Wait(std::chrono::seconds(30));
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Starts the server on its data directory and waits until it answers.
  bool Launch(std::string* why) {
    const std::string data = dir_ + "/data";
    // setpriv sets the death signal just before it starts the server,
    // after a change of user (which would clear it).
    std::vector<std::string> argv = {"setpriv", "--pdeathsig", "QUIT"};
    if (geteuid() == 0)
      argv.insert(argv.end(),
                  {"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_), "--clear-groups"});
    for (const std::string& a : {bin_ + "/postgres", std::string("-D"), data, std::string("-k"), dir_,
                                 std::string("-p"), std::to_string(kPort), std::string("-c"),
                                 std::string("listen_addresses="), std::string("-F"),
                                 std::string("-c"), std::string("max_connections=40")})
      argv.push_back(a);
    const int log = ::open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    server_ = Child(argv, ChildEnvironment(), {-1, log, log});
    if (log >= 0) ::close(log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string ready = bin_ + "/pg_isready -q -t 1 -h " + dir_ + " -p " + std::to_string(kPort);
    while (!server_.Poll() && std::system(ready.c_str()) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (server_.Poll() || std::system(ready.c_str()) != 0) {
      *why = "the PostgreSQL server did not start (see " + dir_ + "/log)";
      return false;
    }
    return true;
  }

  Child server_;
  unsigned uid_ = 0, gid_ = 0;
  std::string bin_, dir_, prefix_, why_;
  bool ready_ = false;
};

}  // namespace t726
