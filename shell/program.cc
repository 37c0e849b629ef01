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
#include "commands/pager_swap.h"
#include "register/fleet.h"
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

// A reader gone from a pipe (t726prog write ... | head) must not end the
// program mid-run: a write is finished, logged and said, and EPIPE is
// reported as output that could not be written. A file-size limit
// (ulimit -f) is the same: SIGXFSZ would kill the program silently after
// the pager was written; ignored, it is EFBIG on the write that met it,
// and the run says which file could not be written and where the pager
// stands (status 4 after a verified write, 3 before). True when standard
// output was missing.
bool ReadyTheProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const bool stdout_missing = FillMissingStandardStreams();
  // Character classes only: numbers in the image files stay in the C format.
  std::setlocale(LC_CTYPE, "");
  return stdout_missing;
}

// What a script reads must have arrived: output lost to a closed or full
// standard output is no success.
int RunCommandLineToTheEnd(const ProgramOptions& options, bool stdout_missing) {
  int status = RunCommandLine(options);
  const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) || stdout_missing;
  if (lost && status == kExitOk) {
    std::fprintf(stderr, "t726prog: cannot write the output: %s\n",
                 stdout_missing ? "standard output is closed" : std::strerror(errno));
    status = kExitCouldNot;
  }
  return status;
}

int CouldNotStart(const std::string& message) {
  WriteMessages(stderr, "t726prog: " + message + "\n");
  return kExitCouldNotStart;
}

// The editor's working directory, entered and held against a second
// t726prog, its stale temporaries gone; null with `error` said as a message.
std::unique_ptr<ExclusiveLock> TakeWorkingDirectory(const ProgramOptions& options, std::string& error) {
  if (!options.dir.empty() && !EnterDirectory(options.dir, &error)) {
    error = "cannot work in " + options.dir + ": " + error;
    return nullptr;
  }
  std::unique_ptr<ExclusiveLock> lock = LockWorkingDirectory(&error);
  if (lock) RemoveStaleTemporaries();
  return lock;
}

// The register F1 and F2 record into: one that is there is opened now, a
// missing one is made by the first F1.
RegisterOptions EditorRegisterOptions(const ProgramOptions& options) {
  RegisterOptions fleet_options;
  fleet_options.location = options.register_at;
  fleet_options.station = options.station;
  fleet_options.disabled = options.no_register;
  return fleet_options;
}

// What the command line gives the editor's session: the register, the
// write's choices and the next: and given-identity operands.
void GiveTheSession(const ProgramOptions& options, const RegisterOptions& fleet_options, Register fleet,
                    Session& session) {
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
}

// A new virtual pager, and a trace or pager dump that could not be
// written, are said again after the editor, where they stay readable.
void SayAfterTheEditor(const ProgramOptions& options, bool new_pager, Cable& cable) {
  if (new_pager) WriteMessages(stderr, "t726prog: " + options.port.device + ": a new virtual pager, erased\n");
  if (std::string problem = SyncBackEnd(cable); !problem.empty())
    WriteMessages(stderr, "t726prog: " + problem + "\n");
}

int RunEditor(const ProgramOptions& options) {
  // Before anything is made on disk: without a terminal the editor cannot run.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "t726prog: needs a terminal on its standard input and output\n");
    return kExitCouldNotStart;
  }
  std::string error;
  const bool new_pager = NewVirtualPager(options, &error);
  std::unique_ptr<ExclusiveLock> directory_lock = TakeWorkingDirectory(options, error);
  if (!directory_lock) return CouldNotStart(error);
  DiskFiles files(".");
  MonotonicClock clock;
  std::unique_ptr<Cable> cable = OpenCable(options.port, clock, &error);
  if (!error.empty()) return CouldNotStart(error);
  const RegisterOptions fleet_options = EditorRegisterOptions(options);
  Register fleet;
  if (const RegisterOutcome opened = OpenRegister(fleet_options, fleet); !opened.ok())
    return CouldNotStart(RegisterOutcomeText(opened) + " (--no-register leaves the register out)");
  // swap=OLD_SERIAL: the old pager's image, or the reason there is none,
  // before the terminal is taken.
  SwapSource swap_source;
  if (!options.swap_from.empty())
    if (CommandOutcome found = FindSwap(&fleet, options.swap_from, swap_source); !found.ok())
      return CouldNotStart("swap=" + options.swap_from + ": " + found.reason);
  TerminalOptions terminal_options;
  terminal_options.handle_signals = true;
  std::unique_ptr<Terminal> terminal = Terminal::Open(stdout, stdin, terminal_options, &error);
  if (!terminal) return CouldNotStart(error);

  Screen screen;
  Link link(*cable, clock);
  Session session(screen, *terminal, files, clock, link, terminal.get());
  GiveTheSession(options, fleet_options, std::move(fleet), session);
  if (!options.swap_from.empty()) {
    session.swap = {options.swap_from, ServiceState::kNone, options.found};
    ParseServiceState(options.old_state, session.swap.old_state);
    session.swap_source = swap_source;
  }
  const int status = StartUp(session);
  terminal->present(screen);  // the cleared screen the editor leaves
  terminal->restore();
  SayAfterTheEditor(options, new_pager, *cable);
  return status;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  const bool stdout_missing = ReadyTheProcess();
  std::vector<std::string> args(argv + 1, argv + argc);
  const ProgramOptions options = ParseOptions(args, CurrentDirectory());
  if (options.action != ProgramOptions::Action::kRun || !options.command.empty())
    return RunCommandLineToTheEnd(options, stdout_missing);
  return RunEditor(options);
}

}  // namespace t726
