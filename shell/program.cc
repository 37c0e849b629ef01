#include "shell/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "commands/given_identity.h"
#include "commands/pager_register.h"
#include "editor/session.h"
#include "eeprom/driver.h"
#include "eeprom/link.h"
#include "image/default_image.h"
#include "image/image_file.h"
#include "platform/clock.h"
#include "platform/quoted_input.h"
#include "platform/exclusive_lock.h"
#include "platform/files.h"
#include "cable/port_factory.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "shell/calibration.h"
#include "shell/check_command.h"
#include "commands/exit_status.h"
#include "shell/options.h"
#include "shell/pager_port.h"
#include "shell/pager_subcommands.h"
#include "shell/label_command.h"
#include "shell/register_subcommand.h"
#include "shell/subcommands.h"

namespace t726 {

namespace {


// The default image goes in only where there is no working image file at
// all: one that exists, whatever it holds or whoever may read it, is kept.
void EnsureWorkingImage(Session& s) {
  if (s.files.read(kWorkingImageFile)) return;
  if (s.files.exists(kWorkingImageFile)) return;
  FileResult r = s.files.write(kWorkingImageFile, DefaultImageFileText());
  if (!r.ok && s.pending_message.empty())
    s.pending_message = std::string("Cannot create ") + kWorkingImageFile + ": " + r.error;
}

// show, diff and set: files only, no port, no calibration, no terminal.
int RunSubcommand(const ProgramOptions& options) {
  DiskFiles files(".");
  std::string out, err;
  const int status = RunFileSubcommand(options, files, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  WriteMessages(stderr, err);
  return status;
}

// The register's questions: no port, no terminal.
int RunRegisterProcess(const ProgramOptions& options) {
  DiskFiles files(".");
  std::string out, err;
  // A listing goes out as it is read, not gathered whole.
  const int status = RunRegisterSubcommand(options, files, out, err, [](const std::string& piece) {
    return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size() && std::fflush(stdout) == 0;
  });
  std::fwrite(out.data(), 1, out.size(), stdout);
  WriteMessages(stderr, err);
  return status;
}

// A label from the register: no port, no terminal.
int RunLabelProcess(const ProgramOptions& options) {
  DiskFiles files(".");
  std::string out, err;
  const int status = RunLabelSubcommand(options, files, out, err);
  ReleaseLabelFonts();
  std::fwrite(out.data(), 1, out.size(), stdout);
  WriteMessages(stderr, err);
  return status;
}

}  // namespace

int StartUp(Session& s) {
  IdleCable(s.link);
  EnsureWorkingImage(s);
  s.link.Dly20 = CalibrateDly20(s.screen, s.clock, s.display).Dly20;
  s.ed.Pagenum = 1;
  return DataInputC(s, kFullMode);
}

namespace {

// A standard stream the program was started without gets /dev/null, so
// no file the program opens (a backup, the virtual pager) can land on its
// number and take what is printed. True when standard output was missing.
bool FillMissingStandardStreams() {
  bool stdout_missing = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdout_missing = true;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return stdout_missing;
}

int RunCommandLine(const ProgramOptions& options) {
  switch (options.action) {
    case ProgramOptions::Action::kHelp:
      std::fputs(Usage().c_str(), stdout);
      return kExitOk;
    case ProgramOptions::Action::kVersion:
      std::printf("t726prog %s\n", T726_VERSION);
      return kExitOk;
    case ProgramOptions::Action::kUsageError:
      WriteMessages(stderr, "t726prog: " + options.error + "\n");
      std::fprintf(stderr, "\n%s", ShortUsage().c_str());
      return kExitUsage;
    case ProgramOptions::Action::kRun: break;
  }
  if (options.command == "register") return RunRegisterProcess(options);
  if (options.command == "label") return RunLabelProcess(options);
  if (IsPagerSubcommand(options)) return RunPagerProcess(options);
  if (IsFileSubcommand(options.command)) return RunSubcommand(options);
  return RunCheckProcess(options);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  // A reader gone from a pipe (t726prog write ... | head) must not end the
  // program mid-run: a write is finished, logged and said, and EPIPE is
  // reported as output that could not be written. A file-size limit
  // (ulimit -f) is the same: SIGXFSZ would kill the program silently after
  // the pager was written; ignored, it is EFBIG on the write that met it,
  // and the run says which file could not be written and where the pager
  // stands (status 4 after a verified write, 3 before).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const bool stdout_missing = FillMissingStandardStreams();
  // Character classes only: numbers in the image files stay in the C format.
  std::setlocale(LC_CTYPE, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  ProgramOptions options = ParseOptions(args, CurrentDirectory());
  if (options.action != ProgramOptions::Action::kRun || !options.command.empty()) {
    int status = RunCommandLine(options);
    // What a script reads must have arrived: output lost to a closed or full
    // standard output is no success.
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) || stdout_missing;
    if (lost && status == kExitOk) {
      std::fprintf(stderr, "t726prog: cannot write the output: %s\n",
                   stdout_missing ? "standard output is closed" : std::strerror(errno));
      status = kExitCouldNot;
    }
    return status;
  }

  // Before anything is made on disk: without a terminal the editor cannot run.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "t726prog: needs a terminal on its standard input and output\n");
    return kExitCouldNotStart;
  }
  std::string error;
  const bool new_pager = NewVirtualPager(options, &error);
  if (!options.dir.empty() && !EnterDirectory(options.dir, &error)) {
    WriteMessages(stderr, "t726prog: cannot work in " + options.dir + ": " + error + "\n");
    return kExitCouldNotStart;
  }
  std::unique_ptr<ExclusiveLock> directory_lock = LockWorkingDirectory(&error);
  if (!directory_lock) {
    WriteMessages(stderr, "t726prog: " + error + "\n");
    return kExitCouldNotStart;
  }
  RemoveStaleTemporaries();
  DiskFiles files(".");

  MonotonicClock clock;
  std::unique_ptr<Cable> cable = OpenCable(options.port, clock, &error);
  if (!error.empty()) {
    WriteMessages(stderr, "t726prog: " + error + "\n");
    return kExitCouldNotStart;
  }
  // The register F1 and F2 record into: one that is there is opened now,
  // a missing one is made by the first F1.
  RegisterOptions fleet_options;
  fleet_options.location = options.register_at;
  fleet_options.station = options.station;
  fleet_options.disabled = options.no_register;
  Register fleet;
  if (const RegisterOutcome opened = OpenRegister(fleet_options, fleet); !opened.ok()) {
    WriteMessages(stderr, "t726prog: " + RegisterOutcomeText(opened) + " (--no-register leaves the register out)\n");
    return kExitCouldNotStart;
  }
  TerminalOptions terminal_options;
  terminal_options.handle_signals = true;
  std::unique_ptr<Terminal> terminal = Terminal::Open(stdout, stdin, terminal_options, &error);
  if (!terminal) {
    WriteMessages(stderr, "t726prog: " + error + "\n");
    return kExitCouldNotStart;
  }

  Screen screen;
  Link link(*cable, clock);
  Session session(screen, *terminal, files, clock, link, terminal.get());
  session.fleet = std::move(fleet);
  session.fleet_wanted = !options.no_register;
  session.fleet_options = fleet_options;
  session.reassign = options.reassign;
  session.found = options.found;
  session.fresh_register = options.fresh_register;
  if (options.fresh_register && session.fleet.earlier_writes > 0) NoteEarlierWrites(session.fleet, 0);
  for (const std::string& next : options.operands) {
    CapcodeRange range;
    std::string why;
    if (ParseGivenIdentity(next, session.given_identity, &why) == GivenSetting::kGiven) continue;
    if (ParseNextCapcode(next, range, &why) == NextCapcode::kNext) session.next_capcodes.push_back(range);
  }
  int status = StartUp(session);
  terminal->present(screen);  // the cleared screen the editor leaves
  terminal->restore();
  // A trace or pager dump that could not be written is said again where it
  // stays readable.
  if (new_pager)
    WriteMessages(stderr, "t726prog: " + options.port.device + ": a new virtual pager, erased\n");
  if (std::string problem = SyncBackEnd(*cable); !problem.empty())
    WriteMessages(stderr, "t726prog: " + problem + "\n");
  return status;
}

}  // namespace t726
