// A register as the desk's tests serve it, made by real station runs: three
// stations (two named to break out of HTML) programming five pagers, one of
// them twice with a setting changed; holders, a group and two campaigns. Made once per build under a lock (the
// tests run in parallel processes) and copied into each test's directory.
#pragma once

#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/default_image.h"
#include "tests/child_process.h"
#include "tests/station_rig.h"
#include "tests/temp_dir.h"

namespace t726 {

inline constexpr char kScriptCase[] = "<script>alert(1)</script>";
inline constexpr char kAttributeCase[] = "\"><img src=x onerror=alert(1)>";

// Runs one station over `serials`, recording into `reg`; false with *why.
inline bool StationOver(const std::string& dir, const std::string& reg, const std::string& station,
                        const std::string& base, const std::vector<std::string>& serials, std::string* why) {
  std::filesystem::create_directories(dir);
  Cradle cradle{dir + "/cradle.bin"};
  StationRun run({"station", base, "capcode1=next:1000000-1000999", "--virtual", cradle.path, "--dir",
                  dir + "/work", "--register", reg, "--station", station});
  for (size_t n = 0; n < serials.size(); ++n) {
    cradle.Put(PagerDump(serials[n]));
    if (!run.WaitForLines(n + 1) || !cradle.TakeOff(dir + "/done" + std::to_string(n) + ".bin", run.pid())) {
      *why = "station " + station + " did not program pager " + serials[n] + ": " + run.ErrorOutput();
      return false;
    }
  }
  ::kill(run.pid(), SIGINT);
  if (run.Wait() != 0) {
    *why = "station " + station + " did not end cleanly: " + run.ErrorOutput();
    return false;
  }
  return true;
}

// The register file, made on first use; empty with *why when it cannot be.
inline std::string DeskFleetRegister(std::string* why) {
  const std::string dir = std::string(T726_BINARY).substr(0, std::string(T726_BINARY).rfind('/')) + "/desk-fleet";
  const std::string reg = dir + "/register.db";
  std::filesystem::create_directories(dir);
  const int lock = ::open((dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    *why = "cannot lock " + dir + ".lock";
    return {};
  }
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};
  // Made by this very program, or made again.
  std::error_code ec;
  const auto made = std::filesystem::last_write_time(dir + "/made", ec);
  if (!ec && made >= std::filesystem::last_write_time(T726_BINARY, ec) && !ec) return reg;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  const std::string base = dir + "/base.c", changed = dir + "/changed.c";
  std::ofstream(base) << DefaultImageFileText();
  std::ofstream(changed) << DefaultImageFileText();
  if (std::system(("timeout 30 " + std::string(T726_BINARY) + " set " + changed +
                   " 'fd1_title=<script>' >/dev/null 2>&1").c_str()) != 0) {
    *why = "cannot change the base image";
    return {};
  }
  // The three stations at once, as benches share a register.
  std::string whys[3];
  bool ok[3] = {};
  std::thread a([&] { ok[0] = StationOver(dir + "/a", reg, "bench1", base, {"10000001", "10000002"}, &whys[0]); });
  std::thread b([&] { ok[1] = StationOver(dir + "/b", reg, kScriptCase, changed, {"10000003"}, &whys[1]); });
  std::thread c([&] { ok[2] = StationOver(dir + "/c", reg, kAttributeCase, base, {"10000004"}, &whys[2]); });
  a.join();
  b.join();
  c.join();
  for (int i = 0; i < 3; ++i)
    if (!ok[i]) {
      *why = whys[i];
      return {};
    }
  // Pager 10000001 again, with the changed image: its history shows the change.
  if (!StationOver(dir + "/d", reg, kScriptCase, changed, {"10000001"}, why)) return {};
  // A holder, a unit, a note, a group and two campaigns named to break out
  // of HTML: one open, moving a group capcode on every pager; one closed,
  // giving a folder the title two pagers already hold.
  const std::vector<std::vector<std::string>> fleet = {
      {"register", "holder", "10000002", kScriptCase, "--unit", kAttributeCase},
      {"register", "holder", "10000003", "Registrar on call", "--unit", "Cardiology"},
      {"register", "state", "10000004", "spare", "--note", kAttributeCase},
      {"register", "group", kScriptCase, "1234567"},
      {"register", "campaign", "new", kScriptCase, "--replace", "1234568=1234580"},
      {"register", "campaign", "new", kAttributeCase, "--set", "fd1_title=<script>"},
      {"register", "campaign", "close", kAttributeCase},
  };
  for (std::vector<std::string> args : fleet) {
    args.insert(args.begin(), T726_BINARY);
    args.insert(args.end(), {"--register", reg, "--station", "desk-test"});
    Child child(args);
    std::optional<int> st = child.Wait(std::chrono::seconds(20));
    if (!st || !WIFEXITED(*st) || WEXITSTATUS(*st) != 0) {
      *why = "cannot give the fleet its holders and campaigns: " + args[2];
      return {};
    }
  }
  std::ofstream(dir + "/made") << "made\n";
  return reg;
}

// A copy of the register in `into`, for a test to serve (and change) alone.
inline std::string CopyOfDeskFleet(const TempDir& into, std::string* why) {
  const std::string reg = DeskFleetRegister(why);
  if (reg.empty()) return {};
  const std::string copy = into / "register.db";
  std::filesystem::copy_file(reg, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

}  // namespace t726
