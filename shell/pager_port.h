// What a subcommand that reaches the pager holds while it runs: the working
// directory (entered, and locked when the subcommand writes into it), the
// port opened as the editor opens it, and a link at the driver's floor.
// Subcommands do not calibrate: every wait of the driver keeps its 1 us
// floor on the monotonic clock, which is what the chip needs.
#pragma once

#include <memory>
#include <string>

#include "eeprom/link.h"
#include "platform/clock.h"
#include "platform/exclusive_lock.h"
#include "platform/files.h"
#include "cable/cable.h"
#include "shell/options.h"

namespace t726 {

// mkdir -p DIR (unless !create), then make it the current directory; false
// with the reason.
bool EnterDirectory(const std::string& dir, std::string* error, bool create = true);
// The current directory's full name, or "." when it cannot be had.
std::string CurrentDirectory();
// Keeps a second t726prog away from the current directory for the run;
// null with "DIR is in use by another t726prog" when one holds it.
std::unique_ptr<ExclusiveLock> LockWorkingDirectory(std::string* error);
// Removes what runs killed mid-write left of the files the program writes
// in the current directory: temporary files of the image files, the
// records of writes and the backups. Only while the directory is locked.
void RemoveStaleTemporaries();
// Puts the back-end's files (trace, pager dump) on disk; what could not be
// written, or empty.
std::string SyncBackEnd(Cable& cable);

// True when --virtual names a file that is not there and this run may make
// it (write, the editor); otherwise false, with *error set when the run must
// not go on without it (read, verify, show, check).
bool NewVirtualPager(const ProgramOptions& options, std::string* error);

class PagerPort {
 public:
  // Enters --dir (made only when `writes_dir`), locks it when `writes_dir`, opens the port (a ppdev port
  // is claimed from here to the end) and leaves the cable idle. Null with a
  // message for "t726prog: ..." when the run cannot start: the directory
  // cannot be entered or is in use, or the port options are misused. A port
  // that cannot be had is no error here: the commands report its reason.
  // `directory_problem` (may be null) tells the working directory's refusal
  // from the port's, for a face that reports the port apart.
  static std::unique_ptr<PagerPort> Open(const ProgramOptions& options, bool writes_dir, std::string* error,
                                         bool* directory_problem = nullptr);
  // Idle lines, the back-end synced, the port released.
  ~PagerPort();

  PagerPort(const PagerPort&) = delete;
  PagerPort& operator=(const PagerPort&) = delete;

  Link& link() { return link_; }
  Clock& clock() { return clock_; }
  Files& files() { return files_; }

  // Leaves the cable idle and puts the back-end's files (trace, pager dump)
  // on disk; what could not be written, or empty.
  std::string Finish();

 private:
  PagerPort(std::unique_ptr<ExclusiveLock> lock, const PortOptions& options, std::string* fatal);

  std::unique_ptr<ExclusiveLock> lock_;
  MonotonicClock clock_;
  DiskFiles files_{"."};
  std::unique_ptr<Cable> cable_;
  Link link_;
};

}  // namespace t726
