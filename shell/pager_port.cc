#include "shell/pager_port.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands/backup.h"
#include "commands/image_commands.h"
#include "commands/write_record.h"
#include "eeprom/driver.h"
#include "image/image_file.h"
#include "cable/cable_kinds.h"
#include "cable/port_factory.h"
#include "platform/quoted_input.h"

namespace t726 {

bool EnterDirectory(const std::string& dir, std::string* error, bool create) {
  std::error_code ec;
  if (create) std::filesystem::create_directories(dir, ec);
  if (ec) {
    *error = ec.message();
    return false;
  }
  if (::chdir(dir.c_str()) != 0) {
    *error = std::error_code(errno, std::generic_category()).message();
    return false;
  }
  return true;
}

std::string CurrentDirectory() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

std::unique_ptr<ExclusiveLock> LockWorkingDirectory(std::string* error) {
  std::unique_ptr<ExclusiveLock> lock = ExclusiveLock::ForDirectory(".");
  if (!lock) *error = CurrentDirectory() + " is in use by another t726prog";
  return lock;
}

void RemoveStaleTemporaries() {
  DiskFiles(".").remove_stale_temporaries([](const std::string& name) {
    for (const char* image : {kWorkingImageFile, kSaveFile, kReadBackFile, kWordFile})
      if (name == image) return true;
    return IsWriteRecordFile(name);
  });
  DiskFiles(kBackupDirectory).remove_stale_temporaries([](const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0;
  });
}

std::string SyncBackEnd(Cable& cable) {
  cable.sync();
  return cable.write_problem();
}

bool NewVirtualPager(const ProgramOptions& options, std::string* error) {
  if (!IsVirtualPager(options.port) || options.port.device.empty()) return false;
  // A station's cradle is empty until a pager is put in.
  if (options.port.virtual_cradle) return false;
  struct stat st;
  // Anything there, or a path that cannot be looked at, is the back-end's to judge.
  if (::lstat(options.port.device.c_str(), &st) == 0 || errno != ENOENT) return false;
  // Only a write makes a pager to work on: a read of a mistyped name would
  // otherwise meet a fresh erased chip and say the pager is blank.
  if (options.command != "write" && !options.command.empty()) {
    *error = options.port.device + ": no such virtual pager (write, or the editor, makes a new one)";
    return false;
  }
  return true;
}

std::unique_ptr<PagerPort> PagerPort::Open(const ProgramOptions& options, bool writes_dir, std::string* error,
                                           bool* directory_problem) {
  std::string why;
  if (directory_problem) *directory_problem = false;
  // Refused before --dir is made: nothing is left behind.
  const bool new_pager = NewVirtualPager(options, error);
  if (!error->empty()) return nullptr;
  // A subcommand that writes nothing there does not make it either.
  if (!options.dir.empty() && !EnterDirectory(options.dir, &why, writes_dir)) {
    *error = "cannot work in " + options.dir + ": " + why;
    if (directory_problem) *directory_problem = true;
    return nullptr;
  }
  std::unique_ptr<ExclusiveLock> lock;
  if (writes_dir) {
    lock = LockWorkingDirectory(error);
    if (!lock) {
      if (directory_problem) *directory_problem = true;
      return nullptr;
    }
    RemoveStaleTemporaries();
  }
  std::unique_ptr<PagerPort> p(new PagerPort(std::move(lock), options.port, &why));
  if (!why.empty()) {
    *error = why;
    return nullptr;
  }
  IdleCable(p->link_);
  if (new_pager && !options.quiet)
    WriteMessages(stderr, "t726prog: " + options.port.device + ": a new virtual pager, erased\n");
  return p;
}

// The members come in their order: the port waits on the clock, the link
// drives the port.
PagerPort::PagerPort(std::unique_ptr<ExclusiveLock> lock, const PortOptions& options, std::string* fatal)
    : lock_(std::move(lock)), cable_(OpenCable(options, clock_, fatal)), link_(*cable_, clock_) {}

std::string PagerPort::Finish() {
  IdleCable(link_);
  return SyncBackEnd(*cable_);
}

PagerPort::~PagerPort() { IdleCable(link_); }

}  // namespace t726
