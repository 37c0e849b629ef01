#include "shell/pager_subcommands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "commands/pager_commands.h"
#include "commands/pager_register.h"
#include "commands/pager_swap.h"
#include "platform/local_time.h"
#include "register/fleet.h"
#include "image/checksum.h"
#include "image/country.h"
#include "image/decode.h"
#include "image/identity.h"
#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings.h"
#include "image/settings_rows.h"
#include "platform/quit_signals.h"
#include "platform/quoted_input.h"
#include "commands/exit_status.h"
#include "shell/outcome_text.h"
#include "shell/pager_port.h"
#include "shell/programming_log.h"
#include "shell/station.h"
#include "shell/fleet_verbs.h"
#include "shell/subcommands.h"

namespace t726 {
namespace {

std::string Value(const Image& screen_view, NamedSetting s) { return SettingText(s.row, screen_view); }
std::string Value(const Image& screen_view, const Setting& s) {
  return SettingText(s, screen_view);
}

// "pager 12345678  RX 155.9750 MHz  capcodes 0000001 0000004 0000005 0000006"
// "pager 87654321 (Registrar on call, Cardiology)  RX ..." when the register
// knows who carries it.
std::string Summary(const Image& image, const CommandOutcome& outcome) {
  const Image view = ScreenView(image);
  return ShownPager(Value(view, "serial_number"), outcome.holder, outcome.unit) + "  RX " + Value(view, "frequency_mhz") + " MHz  capcodes " +
         Value(view, "capcode1") + " " + Value(view, "capcode4") + " " + Value(view, "capcode5") + " " +
         Value(view, "capcode6") + "\n";
}

bool Writes(const ProgramOptions& o) { return o.command == "write" || o.command == "station" || o.command == "swap"; }

// Where a backup is for the technician who started the program.
std::string BackupPath(const ProgramOptions& o, const std::string& backup) {
  return o.dir.empty() ? backup : o.dir + (o.dir.back() == '/' ? "" : "/") + backup;
}

// Where the command left the pager, for the line after a signal or a lost
// log row.
std::string PagerStateOf(const ProgramOptions& o, const CommandOutcome& out) {
  if (Writes(o)) return PagerStateAfterWrite(out);
  std::string state = "the pager was only read and is as it was";
  if (o.command == "read" && out.result == Result::kStopped) state += " - " + o.operands[0] + " not written";
  return state;
}

// What a subcommand says of its command's outcome: the failure line
// (empty when it succeeded) and the status. One function, so the run's own
// lines, its log row and the register's event cannot differ.
struct Verdict {
  std::string line;
  int status = kExitOk;
  bool said_now = true;  // false: a stop asked for, said at the end
};
// A campaign's write has no FILE: the refusals that name one say it of the
// pager's own image.
std::string CampaignWriteFailure(const CommandOutcome& out) {
  const std::string nothing = std::string(" - ") + kNothingWritten;
  if (out.result == Result::kOtherPager)
    return "the pager on the cradle changed between the read and the write (pager " + out.image_serial + ", now " +
           out.pager_serial + ")" + nothing;
  if (out.result == Result::kIdentityDamaged)
    return "the pager's identity is damaged: " + out.reason +
           " - give it its own with write FILE serial_number=NNNNNNNN frequency_mhz=NNN.NNNN first" + nothing;
  return WriteFailure(out, {});
}

Verdict CommandVerdict(const ProgramOptions& o, const CommandOutcome& out) {
  if (out.ok()) return {};
  const std::string file = o.operands.empty() ? std::string() : o.operands[0];
  if (Writes(o)) {
    std::string line = o.campaign.empty() ? WriteFailure(out, file) : CampaignWriteFailure(out);
    if (!out.backup_file.empty()) line += " (the pager's earlier contents: " + BackupPath(o, out.backup_file) + ")";
    // Once words went out the pager may hold a mix: that is not "nothing written".
    return {line, WriteStatus(out)};
  }
  if (o.command == "verify") {
    if (out.result == Result::kVerifyFailed) return {"the pager differs from " + file, ReadStatus(out)};
    // The image's own refusals: no read to compare.
    if (out.result == Result::kCapcodesDuplicated || out.result == Result::kTotalTooSmall ||
        out.result == Result::kImageDamaged)
      return {WriteFailure(out, file), ReadStatus(out)};
  }
  const std::string tail = o.command == "read" ? " - " + file + " not written" : "";
  return {ReadFailure(out) + tail, ReadStatus(out), out.result != Result::kStopped};
}

// What the run says once its command is done, before the files and the
// log: a pager with a cut-off or unfinished write is no success whatever
// the read found (not "could not" either: it is a write whose verify never
// came, hence "differs"), and a signal held back ends the run.
void Conclude(const CommandOutcome& out, int signal_number, const std::string& pager_state, std::string& result,
              int& status) {
  if (status == kExitOk && !out.interrupted_writes.empty()) {
    status = kExitDiffers;
    result = "a write of this pager was cut off (" + out.interrupted_writes.back() + ")";
  }
  if (status == kExitOk && !out.register_note.empty()) {
    status = kExitDiffers;
    result = out.register_note;
  }
  if (signal_number != 0) {
    result = std::string("stopped by ") + QuitSignalName(signal_number) + ": " + pager_state;
    status = ExitForSignal(signal_number);
  }
}

// The register's event words the command's end as the run will.
RegisterWording ShellWording(const ProgramOptions& o, const CommandContext& ctx) {
  return [&o, &ctx](const CommandOutcome& out) {
    const Verdict v = CommandVerdict(o, out);
    RegisterWords words{v.line.empty() ? "ok" : v.line, v.status};
    Conclude(out, ctx.stop ? ctx.stop() : 0, PagerStateOf(o, out), words.result, words.exit_status);
    return words;
  };
}

struct Run {
  const ProgramOptions& o;
  const CommandContext& ctx;
  std::string& out;
  std::string& err;
  LogRow row = {};
  // Where the pager stands, should a signal end the run or its record be lost.
  std::string pager_state = "the pager was only read and is as it was";
  // EWEN went out: whatever follows, the run cannot say "nothing written".
  bool pager_written = false;
  // The last outcome of the command, for a station's line and the register.
  CommandOutcome last = {};
  // A write's capcode slots that the register fills (next:).
  std::vector<CapcodeRange> ranges = {};
  GivenIdentity given = {};
  // A campaign's pager that was only read: whatever the register misses,
  // the pager was not written.
  bool only_read = false;
  CampaignStep campaign = {};

  void say(const std::string& line) {
    if (!o.quiet) out += line;
  }
  // One failure line; the log row takes it as its result.
  int fail(const std::string& message, int status = kExitCouldNot) {
    err += "t726prog: " + o.command + ": " + message + "\n";
    row.result = message;
    return status;
  }
  // What the pager held before and holds now, as the command read it: the
  // pager's own serial number, never the image's.
  void fill_row_from_pager(const CommandOutcome& outcome) {
    if (!outcome.serial_before.empty()) row.serial_before = outcome.serial_before;
    if (!outcome.serial_after.empty()) row.serial_after = outcome.serial_after;
    for (std::string& c : row.capcodes) c.clear();
    if (outcome.pager_words) {
      const Image view = ScreenView(ImageFromWords(*outcome.pager_words));
      for (int k = 0; k < 6; ++k) row.capcodes[k] = Value(view, *kCapcodeSettings[size_t(k)]);
    }
  }
  // What a read of the pager found: the row's serial and capcodes, and the
  // records of cut-off writes, said on stderr.
  void take_read(const CommandOutcome& outcome) {
    fill_row_from_pager(outcome);
    last = outcome;
    if (!outcome.register_note.empty())
      err += "t726prog: " + o.command + ": " + outcome.register_note + " - write the pager again\n";
    for (const std::string& record : outcome.ended_writes)
      err += "t726prog: " + o.command + ": the pager holds all that the cut-off write (" + record +
             ") was writing: its record is removed\n";
    for (const std::string& record : outcome.interrupted_writes)
      err += "t726prog: " + o.command + ": the last write (" + record + ") was cut off - write the pager again\n";
  }
  // The pager's words, or false with the failure said.
  bool read_pager(Words& words, CommandOutcome& outcome) {
    outcome = ReadPagerWords(ctx, words);
    take_read(outcome);
    return outcome.ok();
  }
  // The failure of the command's outcome, said as CommandVerdict words it.
  int failed(const CommandOutcome& outcome) {
    pager_state = PagerStateOf(o, outcome);
    const Verdict v = CommandVerdict(o, outcome);
    // A stop asked for is said once, at the end.
    if (!v.said_now) return v.status;
    return fail(v.line, v.status);
  }
};

// A register that missed the command's event (for a write, its
// reservation's end) fails the run as a lost log row does (4 once the
// pager was written, 3 otherwise), saying what the pager holds.
int SayRegisterMissed(Run& r, int status) {
  const bool write = Writes(r.o) && !r.only_read;
  const RegisterOutcome& recorded = r.last.recorded;
  // A register that could not take the write has said so already.
  if (recorded.ok() || r.last.result == Result::kRegisterUnusable) return status;
  const std::string text = RegisterOutcomeText(recorded);
  std::string message;
  if (write && r.last.ok())
    message = "the pager holds the new image, verified, but the register misses it: " + text;
  else if (write && r.last.programming_started)
    message = "the register misses this write too: " + text;
  else
    message = "the register misses this " + r.o.command + ": " + text;
  r.err += "t726prog: " + r.o.command + ": " + message + "\n";
  if (status != kExitOk) return status;
  r.row.result = message;
  // As for a lost log row: a verified pager is not "nothing written".
  return r.pager_written ? kExitNotRecorded : kExitCouldNot;
}

int Read(Run& r) {
  const std::string& file = r.o.operands[0];
  Words words;
  CommandOutcome outcome;
  if (!r.read_pager(words, outcome)) return r.failed(outcome);
  ImageSource source;
  source.image = ImageFromWords(words);
  source.form = FileFormOfName(file);
  if (source.form == FileForm::kDump) {
    // A 93C66's dump: the program reads words 0-127, the rest is kept.
    if (std::optional<std::string> held = r.ctx.files.read(file); held && held->size() == 512)
      source.tail = held->substr(256);
  } else if (TextFormOfName(file) == TextForm::kScreen) {
    PagerToScreen(source.image);
  }
  FileResult saved = r.ctx.files.write(file, FormatImageSource(source));
  if (!saved.ok) return r.fail(CannotWriteText(file, saved.error));
  r.say(Summary(source.image, outcome));
  r.row.result = "ok";
  return kExitOk;
}

int ShowPager(Run& r) {
  Words words;
  CommandOutcome outcome;
  if (!r.read_pager(words, outcome)) return r.failed(outcome);
  const Image image = ImageFromWords(words);
  r.out += FormatShow(ScreenView(image), r.o.json);
  r.row.result = "ok";
  return kExitOk;
}

// FILE with the NAME=VALUE changes, as write and verify take it; false
// with the message and *status (kExitUsage for a change, kExitCouldNot for
// the file).
bool LoadWithChanges(const ProgramOptions& o, Files& files, ImageSource& source, std::string* message,
                     int* status, int* repaired = nullptr, std::vector<CapcodeRange>* ranges = nullptr,
                     GivenIdentity* identity = nullptr) {
  const std::string& file = o.operands[0];
  // Only a write has a pager to leave alone.
  const bool writes = o.command == "write" || o.command == "station";
  const std::string nothing = writes ? std::string(" - ") + kNothingWritten : std::string();
  std::vector<SettingChange> changes;
  std::vector<CapcodeRange> from_register;
  GivenIdentity given;
  std::string why;
  *status = kExitUsage;
  for (size_t k = 1; k < o.operands.size(); ++k) {
    // A write's serial number and frequency say what the pager is to be.
    if (writes) {
      const GivenSetting g = ParseGivenIdentity(o.operands[k], given, message);
      if (g == GivenSetting::kBad) return false;
      if (g == GivenSetting::kGiven) {
        if (given.serial_range && o.no_register) {
          *message = o.operands[k] + ": next: hands serials out from the register, which --no-register leaves out";
          return false;
        }
        continue;
      }
    }
    CapcodeRange range;
    switch (ParseNextCapcode(o.operands[k], range, message)) {
      case NextCapcode::kBad: return false;
      case NextCapcode::kNotNext: break;
      case NextCapcode::kNext:
        if (!writes) {
          *message = o.operands[k] + ": next: hands a capcode out to a write; " + o.command + " takes a number";
          return false;
        }
        if (o.no_register) {
          *message = o.operands[k] + ": next: hands capcodes out from the register, which --no-register leaves out";
          return false;
        }
        from_register.push_back(range);
        continue;
    }
    SettingChange c;
    if (!ParseSettingChange(o.operands[k], c, message)) return false;
    changes.push_back(c);
  }
  if (identity) *identity = given;
  // A slot takes one value: a number or next:, once.
  for (size_t a = 0; a < from_register.size(); ++a) {
    const std::string name = "capcode" + std::to_string(from_register[a].slot);
    bool twice = false;
    for (size_t b = a + 1; b < from_register.size(); ++b) twice = twice || from_register[b].slot == from_register[a].slot;
    for (const SettingChange& c : changes) twice = twice || c.setting->name == name;
    if (twice) {
      *message = name + " is given twice";
      return false;
    }
  }
  if (ranges) *ranges = from_register;
  *status = kExitCouldNot;
  if (!LoadImageSource(files, file, source, &why)) {
    *message = file + ": " + why + nothing;
    return false;
  }
  // A dump goes to the pager byte for byte, so its checksums must hold: one
  // that fails is a blank or damaged pager's contents.
  if (int record = FirstBadRecord(source.image.data); source.form == FileForm::kDump && record >= 0) {
    *message = file + ": record " + std::to_string(record + 1) +
               "'s checksum does not match (a blank or damaged pager's dump)" + nothing;
    return false;
  }
  // A text file is judged as set judges it.
  int repaired_record = -1;
  if (std::string refusal = RefuseDamagedText(source, o.repair, &repaired_record); !refusal.empty()) {
    *message = file + ": " + refusal + nothing;
    return false;
  }
  if (repaired) *repaired = repaired_record;
  if (!changes.empty() && !ApplySettingChanges(source, changes, &why)) {
    *message = why + nothing;
    *status = kExitUsage;
    return false;
  }
  return true;
}

bool LoadWithChanges(Run& r, ImageSource& source, int* status, int* repaired = nullptr) {
  std::string message;
  if (LoadWithChanges(r.o, r.ctx.files, source, &message, status, repaired, &r.ranges, &r.given)) return true;
  *status = r.fail(message, *status);
  return false;
}

struct Prepared {
  FileImage file;
};

WriteRequest Request(const Run& r, const ImageSource& source, Prepared& p) {
  p.file = ImageForWrite(source.image, source.form == FileForm::kDump);
  IdentityRule rule = p.file.dump ? IdentityRule::kSameSerial : IdentityRule::kPagers;
  if (r.o.clone) rule = IdentityRule::kImages;
  // Not the editor's files; a dump (a backup among them) keeps its folder
  // total and checksums.
  return WriteRequest{.image = p.file.image,
                      .fields = p.file.fields,
                      .editor_files = false,
                      .as_is = p.file.dump,
                      .identity = rule,
                      .ranges = r.ranges,
                      .reassign = r.o.reassign,
                      .found = r.o.found,
                      .given = r.given,
                      .clone_asserted = r.o.clone,
                      .log = r.o.log};
}

// What became of the pager's identity, when it was not simply the file's.
void SayIdentity(Run& r, const CommandOutcome& outcome, const Image& written) {
  const std::string file = ShownName(r.o.operands[0]);
  const std::string serial = SerialNumber(written);
  const std::string whose = outcome.ticket.serial.empty() && r.given.serial.empty()
                                ? file + "'s serial number " + serial
                                : "serial number " + serial;
  if (outcome.new_chip) {
    r.say("new chip (its identity bytes were erased): it takes " + whose + " and " + file + "'s receiver settings\n");
  } else if (outcome.damaged_identity) {
    r.say("the chip's identity was damaged (" + outcome.reason + "): it takes " + whose + " and " + file +
          "'s receiver settings\n");
  } else if (outcome.new_identity) {
    r.say("the pager was " + outcome.pager_serial + ": it takes " + whose + "\n");
  } else if (outcome.kept_identity) {
    r.say("kept the pager's own serial number " + outcome.pager_serial + " and receiver settings (" + file +
          " has serial " + outcome.image_serial + "; --clone writes " + file + "'s)\n");
  }
}

int Write(Run& r) {
  ImageSource source;
  int status = kExitOk;
  int repaired = -1;
  if (!LoadWithChanges(r, source, &status, &repaired)) return status;
  Prepared p;
  CommandOutcome outcome = WriteAndVerify(r.ctx, Request(r, source, p));
  r.last = outcome;
  const Image& image = p.file.image;
  r.fill_row_from_pager(outcome);
  r.pager_state = PagerStateOf(r.o, outcome);
  r.pager_written = outcome.programming_started;
  const std::string backup = outcome.backup_file.empty() ? "" : BackupPath(r.o, outcome.backup_file);
  r.row.backup = backup;
  if (!outcome.ok()) return r.failed(outcome);
  if (repaired >= 0)
    r.say("recomputed the record checksums of " + ShownName(r.o.operands[0]) + " (record " + std::to_string(repaired + 1) +
          "'s did not match)\n");
  SayIdentity(r, outcome, image);
  r.say("backup " + ShownName(backup) + "\n");
  r.say(Summary(image, outcome));
  r.row.result = "ok";
  return kExitOk;
}

// swap OLD_SERIAL: what the old pager last held onto the pager in the
// cradle, then its place in the register.
int Swap(Run& r) {
  SwapAsked asked{r.o.operands[0], ServiceState::kNone, r.o.found};
  ParseServiceState(r.o.old_state, asked.old_state);
  SwapSource source;
  Image image;
  const CommandOutcome outcome = SwapPager(r.ctx, asked, source, image);
  r.last = outcome;
  r.fill_row_from_pager(outcome);
  r.pager_state = PagerStateOf(r.o, outcome);
  r.pager_written = outcome.programming_started;
  const std::string backup = outcome.backup_file.empty() ? "" : BackupPath(r.o, outcome.backup_file);
  r.row.backup = backup;
  if (!outcome.ok()) {
    // A chip with no sound identity of its own gets one from write first.
    if (outcome.result == Result::kIdentityDamaged)
      return r.fail("the pager in the cradle has a damaged identity (" + outcome.reason +
                    "): give it its own with write first - " + kNothingWritten);
    return r.failed(outcome);
  }
  // What was written, and from when: a write of the old pager that never
  // verified may have left it holding something else since.
  r.say("pager " + asked.old_serial + "'s image as " + ShownName(source.command) + " left it " +
        LocalTime(source.at) + " at " + ShownName(source.station) + ", onto pager " + outcome.serial_after +
        " (its own serial number and receiver settings kept)\n");
  if (source.write_state == PagerState::kWriteCutOff || source.write_state == PagerState::kBeingWritten)
    r.err += "t726prog: swap: pager " + asked.old_serial + "'s last write did not verify (" +
             PagerStateText(source.write_state) + "): the image written is its last verified one\n";
  r.say("backup " + ShownName(backup) + "\n");
  if (outcome.recorded.handed_over) r.say(ShownName(HandedOverText(*outcome.recorded.handed_over)) + "\n");
  r.say(Summary(image, outcome));
  r.row.result = "ok";
  return kExitOk;
}

int Verify(Run& r) {
  ImageSource source;
  int status = kExitOk;
  if (!LoadWithChanges(r, source, &status)) return status;
  Prepared p;
  Image pager;
  const CommandOutcome outcome = VerifyPager(r.ctx, Request(r, source, p), pager);
  r.take_read(outcome);
  if (outcome.ok()) {
    r.say(Summary(pager, outcome));
    r.row.result = "ok";
    return kExitOk;
  }
  if (outcome.result != Result::kVerifyFailed) return r.failed(outcome);
  // The settings by name, FILE's value first; bytes only when no setting
  // shows the difference.
  const Image& expected = p.file.image;
  r.out += FormatDiff(expected, pager, 255);
  return r.failed(outcome);
}

// station --campaign: the pager read, looked up in the campaign, and
// brought to its target (or left as it is); its line is the station's.
int CampaignWrite(Run& r) {
  CampaignRef campaign;
  // Looked up for each pager: a campaign closed meanwhile writes no more.
  if (RegisterOutcome found = FindCampaignToWrite(*r.ctx.fleet, r.o.campaign, campaign); !found.ok())
    return r.fail((found.result == RegisterResult::kUnknownCampaign || found.result == RegisterResult::kCampaignClosed
                       ? found.reason
                       : RegisterOutcomeText(found)) +
                  " - " + kNothingWritten);
  CampaignWriteOptions options;
  options.found = r.o.found;
  options.reassign = r.o.reassign;
  options.log = r.o.log;
  const CommandContext& ctx = r.ctx;
  options.read_wording = [&ctx](const CommandOutcome& out) {
    RegisterWords words{out.ok() ? "ok" : ReadFailure(out), ReadStatus(out)};
    Conclude(out, ctx.stop ? ctx.stop() : 0, "the pager was only read and is as it was", words.result,
             words.exit_status);
    return words;
  };
  r.campaign = BringToCampaign(r.ctx, campaign, options);
  const CampaignStep& step = r.campaign;
  const bool wrote = step.result == CampaignStepResult::kWritten || step.result == CampaignStepResult::kWriteFailed;
  r.only_read = !wrote;
  if (!wrote) {
    r.take_read(step.outcome);
  } else {
    r.last = step.outcome;
    r.fill_row_from_pager(step.outcome);
    r.pager_written = step.outcome.programming_started;
    r.pager_state = PagerStateOf(r.o, step.outcome);
    if (!step.outcome.backup_file.empty()) r.row.backup = BackupPath(r.o, step.outcome.backup_file);
  }
  const std::string name = QuotedText(r.o.campaign);
  switch (step.result) {
    case CampaignStepResult::kNotRead: {
      r.pager_state = "the pager was only read and is as it was";
      const Verdict v{ReadFailure(step.outcome) + " - " + kNothingWritten, ReadStatus(step.outcome),
                      step.outcome.result != Result::kStopped};
      if (!v.said_now) return v.status;
      return r.fail(v.line, v.status);
    }
    case CampaignStepResult::kNotConcerned:
    case CampaignStepResult::kApart:
    case CampaignStepResult::kAtTarget:
      r.row.result = "ok";
      return kExitOk;
    case CampaignStepResult::kBadTarget:
      return r.fail("campaign " + name + "'s target for this pager cannot be written: " + step.reason + " - " +
                    kNothingWritten);
    case CampaignStepResult::kWritten:
      r.row.result = "ok";
      return kExitOk;
    case CampaignStepResult::kWriteFailed: break;
  }
  return r.failed(step.outcome);
}

std::string PhaseText(Phase phase, int words) {
  const char* name = nullptr;
  switch (phase) {
    case Phase::kWriting: return {};
    case Phase::kWaiting: return "waiting for the pager";
    case Phase::kReading: name = "reading"; break;
    case Phase::kBackingUp: name = "backing up"; break;
    case Phase::kProgramming: name = "writing"; break;
    case Phase::kVerifying: name = "verifying"; break;
  }
  // Reads take two passes of 128 words.
  const bool second = phase != Phase::kProgramming && words > 128;
  return std::string(name) + (second ? " again " : " ") + std::to_string(second ? words - 128 : words) + "/128";
}

}  // namespace

std::string WriteRefusal(const ImageSource& source) {
  FileImage file = ImageForWrite(source.image, source.form == FileForm::kDump);
  WriteRequest request{.image = file.image,
                       .fields = file.fields,
                       .editor_files = false,
                       .as_is = file.dump,
                       .identity = IdentityRule::kPagers};
  return RefusalText(PrepareWrite(request));
}

int CheckPagerOperands(const ProgramOptions& options, Files& files, std::string& err) {
  if (options.command != "write" && options.command != "verify" && options.command != "station") return kExitOk;
  if (!options.campaign.empty()) return kExitOk;  // each pager's own image: no FILE
  ImageSource source;
  std::string message;
  int status = kExitOk;
  if (LoadWithChanges(options, files, source, &message, &status)) return kExitOk;
  return FailBeforeThePager(options, options.command + ": " + message, status, err);
}

bool OperandImage(const ProgramOptions& options, Files& files, ImageSource& source, std::vector<CapcodeRange>& ranges) {
  std::string message;
  int status = kExitOk;
  return LoadWithChanges(options, files, source, &message, &status, nullptr, &ranges);
}

int FailBeforeThePager(const ProgramOptions& options, const std::string& message, int status, std::string& err) {
  err += "t726prog: " + message + "\n";
  if (options.log.empty() || status == kExitUsage) return status;
  LogRow row;
  row.when = std::time(nullptr);
  row.subcommand = options.command;
  row.result = message;
  DiskFiles files("/");  // the log's name is absolute
  if (FileResult logged = AppendLogRow(files, options.log, row); !logged.ok)
    err += "t726prog: " + options.command + ": nothing was written to the pager; this run is not logged: " +
           CannotWriteText(options.log, logged.error) + "\n";
  return status;
}

bool IsPagerSubcommand(const ProgramOptions& options) {
  const std::string& c = options.command;
  return c == "read" || c == "write" || c == "verify" || c == "station" || c == "swap" ||
         (c == "show" && options.operands.empty());
}

int RunPagerSubcommand(const ProgramOptions& options, const CommandContext& ctx, std::string& out,
                       std::string& err, const Delivery& delivery, PagerReport* report) {
  // The command's event in the register words its end as this run does.
  CommandContext run_ctx = ctx;
  run_ctx.command = options.command;
  run_ctx.wording = ShellWording(options, ctx);
  Run r{options, run_ctx, out, err};
  r.row.when = ctx.now();
  r.row.subcommand = options.command;
  int status = kExitUsage;
  if (options.command == "read") status = Read(r);
  else if (options.command == "station" && !options.campaign.empty()) status = CampaignWrite(r);
  else if (options.command == "write" || options.command == "station") status = Write(r);
  else if (options.command == "swap") status = Swap(r);
  else if (options.command == "verify") status = Verify(r);
  else if (options.command == "show") status = ShowPager(r);
  else return r.fail("not a pager subcommand", kExitUsage);
  // A signal held back while the pager was busy ends the run now, saying
  // where the pager stands.
  const int signal_number = ctx.stop ? ctx.stop() : 0;
  Conclude(r.last, signal_number, r.pager_state, r.row.result, status);
  if (signal_number != 0) err += "t726prog: " + options.command + ": " + r.row.result + "\n";
  // A pager read that still rings for another pager's capcode: the register
  // kept it with that pager, and the technician must know before this one
  // goes out again.
  if (const std::string rings = RingsElsewhereText(r.last.recorded.rings_elsewhere); !rings.empty())
    err += "t726prog: " + options.command + ": " + rings + "\n";
  // How the cable had to play this chip (every word on its own, say).
  if (!r.last.cable_notice.empty() && !options.quiet) err += "t726prog: " + r.last.cable_notice + "\n";
  // What went wrong after the pager's own result fails a run that went
  // well, with a status that never says "nothing written" of a pager that
  // was written.
  auto lost = [&] {
    if (status == kExitOk) status = r.pager_written ? kExitNotRecorded : kExitCouldNot;
  };
  // A trace or pager dump that did not reach the disk is part of the result.
  if (delivery.finish) {
    if (std::string problem = delivery.finish(); !problem.empty()) {
      err += "t726prog: " + problem + "\n";
      if (status == kExitOk) r.row.result = problem;
      lost();
    }
  }
  if (status != kExitUsage) status = SayRegisterMissed(r, status);
  // The row before standard output: a reader gone from a pipe, or one that
  // stops reading, cannot cost the run its row. A usage error reached no
  // pager: nothing to log.
  if (!options.log.empty() && status != kExitUsage) {
    FileResult logged = AppendLogRow(ctx.files, options.log, r.row);
    if (!logged.ok) {
      err += "t726prog: " + options.command + ": " + r.pager_state + "; this run is not logged: " +
             CannotWriteText(options.log, logged.error) + "\n";
      lost();
    }
  }
  if (delivery.print) {
    if (std::string problem = delivery.print(out); !problem.empty()) {
      err += "t726prog: " + problem + (r.pager_written ? " (" + r.pager_state + ")" : "") + "\n";
      lost();
    }
    out.clear();
  }
  if (report) *report = {r.last, r.row, r.campaign};
  return status;
}

Progress ProgressLine(std::function<void(const std::string&)> write) {
  auto shown = std::make_shared<std::string>();
  return [write = std::move(write), shown](Phase phase, int words) {
    std::string text = PhaseText(phase, words);
    if (text.empty() || text == *shown) return;
    std::string line = "\r" + text;
    if (shown->size() > text.size()) line += std::string(shown->size() - text.size(), ' ');
    *shown = text;
    write(line);
  };
}

std::string ClearProgressLine() { return "\r" + std::string(40, ' ') + "\r"; }

namespace {

// The write and station rows of the --log file: writes a new register beside
// it has not seen.
int LoggedWrites(const std::string& log) {
  if (log.empty()) return 0;
  DiskFiles files("/");
  const std::optional<std::string> text = files.read(log);
  if (!text) return 0;
  int count = 0;
  for (size_t at = 0, end; at < text->size(); at = end + 1) {
    end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    LogRow row;
    std::string why;
    if (ParseLogRow(text->substr(at, end - at), row, &why) && (row.subcommand == "write" || row.subcommand == "station"))
      ++count;
  }
  return count;
}

}  // namespace

std::string OpenFleetRegister(const ProgramOptions& options, Register& fleet, bool* shown, std::string* note) {
  RegisterOptions where;
  where.location = options.register_at;
  where.disabled = options.no_register;
  // Only what writes a pager makes the register; the others record into
  // one that is there.
  where.create = options.command == "write" || options.command == "station" || options.command.empty();
  // A command that only reads the pager still works beside a register it
  // cannot write (a colleague's, a copy): it records nothing and says so.
  // A swap writes the register too, but makes none: it needs the old pager in it.
  where.read_only_ok = !where.create && options.command != "swap";
  where.station = options.station;
  // A register busy with another station's transaction is waited for on
  // the progress line.
  if (shown)
    where.busy_progress = [shown](int waited_ms, int limit_ms) {
      *shown = true;
      std::fputs(("\r" + RegisterBusyText(waited_ms, limit_ms) + "   ").c_str(), stderr);
    };
  const RegisterOutcome opened = OpenRegister(where, fleet);
  if (opened.ok() && fleet.read_only)
    WriteMessages(stderr, "t726prog: " + options.command + ": " + fleet.location +
                              " is read-only: the register is asked, but this " + options.command +
                              " is not recorded in it\n");
  if (opened.ok()) {
    // A register made beside the records of earlier writes says so, and
    // hands out nothing until it has read them.
    if (note && where.create && !fleet.read_only) {
      DiskFiles here(options.dir.empty() ? "." : options.dir);
      *note = NoteWritesBeside(here, fleet, LoggedWrites(options.log), options.fresh_register);
    }
    return {};
  }
  const bool writes = where.create && !options.command.empty();
  return RegisterOutcomeText(opened) + (writes ? std::string(" - ") + kNothingWritten : std::string()) +
         " (--no-register leaves the register out)";
}

namespace {

// A wrong change or an unreadable FILE is said before anything is made
// (--dir, the virtual pager file, the lock).
int CheckOperandsFirst(const ProgramOptions& options) {
  DiskFiles files(".");
  std::string err;
  const int status = CheckPagerOperands(options, files, err);
  if (status != kExitOk) WriteMessages(stderr, err);
  if (status != kExitOk || options.campaign.empty()) return status;
  // A campaign that cannot be worked to stops the station before the cable.
  if (std::string refused = CampaignRefusalBeforeTheCable(options); !refused.empty()) {
    WriteMessages(stderr, "t726prog: station: " + refused + "\n");
    return kExitCouldNot;
  }
  return kExitOk;
}

// The pager's port; null with the failure said. Only a write leaves files
// (its backup, the record of a write in progress) in the working directory.
std::unique_ptr<PagerPort> OpenPort(const ProgramOptions& options, int& status) {
  std::string error;
  std::unique_ptr<PagerPort> port =
      PagerPort::Open(options, Writes(options), &error);
  if (!port) {
    std::string err;
    status = FailBeforeThePager(options, error, kExitCouldNot, err);
    WriteMessages(stderr, err);
  }
  return port;
}

// The register, or false with the failure said; a register made beside
// earlier writes says so.
bool OpenRunRegister(const ProgramOptions& options, Register& fleet, bool* shown) {
  std::string beside;
  if (std::string problem = OpenFleetRegister(options, fleet, shown, &beside); !problem.empty()) {
    WriteMessages(stderr, "t726prog: " + options.command + ": " + problem + "\n");
    return false;
  }
  if (!beside.empty()) WriteMessages(stderr, "t726prog: " + options.command + ": " + beside + "\n");
  return true;
}

// The progress line on stderr, rewritten in place; `shown` while it holds text.
void ClearProgress(bool& shown) {
  if (shown) std::fputs(ClearProgressLine().c_str(), stderr);
  shown = false;
}

CommandContext RunContext(PagerPort& port, Register& fleet, bool progress, bool& shown) {
  CommandContext ctx{port.link(), port.files(), port.clock(), {}, {}, [] { return QuitSignals::pending(); }, &fleet};
  if (progress)
    ctx.progress = ProgressLine([&shown](const std::string& line) {
      shown = true;
      std::fputs(line.c_str(), stderr);
    });
  return ctx;
}

Delivery ProcessDelivery(PagerPort& port, bool& shown) {
  Delivery delivery;
  // A trace or pager dump that could not be written fails the run: the
  // technician asked for it.
  delivery.finish = [&port, &shown] {
    ClearProgress(shown);
    return port.Finish();
  };
  // SIGPIPE is ignored: a reader gone from the pipe is EPIPE here.
  delivery.print = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return std::string();
    const int e = errno;
    std::clearerr(stdout);
    return std::string("cannot write the output: ") + std::strerror(e);
  };
  return delivery;
}

// A station's lines go out as they come, each after the progress line is
// cleared; its status ("put the pager in...") is the progress line.
StationIo StationOutput(bool progress, bool& shown, const Delivery& delivery) {
  StationIo io;
  io.out = [&shown](const std::string& line) {
    ClearProgress(shown);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };
  io.err = [&shown](const std::string& lines) {
    ClearProgress(shown);
    WriteMessages(stderr, lines);
  };
  if (progress)
    io.status = [&shown](const std::string& text) {
      ClearProgress(shown);
      if (text.empty()) return;
      shown = true;
      std::fputs(("\r" + text + "...").c_str(), stderr);
    };
  io.deliver = delivery;
  return io;
}

}  // namespace

int RunPagerProcess(const ProgramOptions& options) {
  // From here a quit signal only asks: the pager is left safe first.
  QuitSignals deferral;
  if (int status = CheckOperandsFirst(options); status != kExitOk) return status;
  int status = kExitOk;
  std::unique_ptr<PagerPort> port = OpenPort(options, status);
  if (!port) return status;
  const bool progress = !options.quiet && isatty(STDERR_FILENO);
  bool shown = false;
  Register fleet;
  if (!OpenRunRegister(options, fleet, progress ? &shown : nullptr)) return kExitCouldNot;
  const CommandContext ctx = RunContext(*port, fleet, progress, shown);
  const Delivery delivery = ProcessDelivery(*port, shown);
  std::string out, err;
  if (options.command == "station")
    status = RunStation(options, ctx, StationOutput(progress, shown, delivery));
  else
    status = RunPagerSubcommand(options, ctx, out, err, delivery);
  ClearProgress(shown);
  std::fwrite(out.data(), 1, out.size(), stdout);  // only what was not delivered
  WriteMessages(stderr, err);
  return status;
}

}  // namespace t726
