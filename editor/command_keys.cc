#include "editor/command_keys.h"

#include <ctime>
#include <string>
#include <string_view>

#include "commands/image_commands.h"
#include "commands/outcome.h"
#include "commands/outcome_class.h"
#include "commands/pager_commands.h"
#include "commands/pager_register.h"
#include "editor/message_row.h"
#include "editor/outcome_text.h"
#include "image/image_file.h"

namespace t726 {
namespace {

// Each phase's start, before the wait it begins.
constexpr std::string_view kReadStart = "           Read from EEPROM.....";
constexpr std::string_view kWriteStart = "               Write to EEPROM.....";
constexpr std::string_view kVerifyStart = "               Verifying...        ";

// PlaceCursor returns to this position after the redraw. Without it, a savex of 0, as a page
// change leaves it, would send the cursor to the page's first item.
void SaveCursor(Session& s) {
  s.ed.savex = s.ed.cux;
  s.ed.savey = s.ed.cuy;
}

// A message without the padding of the fixed ones.
std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The register's event of a key: "ok", or what the message row says of
// the failure, without its padding; the status the shell's command would
// give the same outcome.
RegisterWording EditorWording(std::string (*message)(const CommandOutcome&, const std::string&),
                              ExitStatus (*status)(const CommandOutcome&)) {
  return [message, status](const CommandOutcome& out) {
    if (out.ok()) return RegisterWords{"ok", kExitOk};
    return RegisterWords{Trimmed(message(out, {})), status(out)};
  };
}

CommandContext Context(Session& s, const char* key, RegisterWording wording, Progress progress) {
  CommandContext ctx{s.link, s.files, s.clock, std::move(progress), {}};
  ctx.fleet = &s.fleet;
  ctx.command = key;
  ctx.wording = std::move(wording);
  return ctx;
}

// The register for F1: made now when it was not there at start. The
// problem for the message row, or empty.
std::string FleetForWrite(Session& s) {
  if (!s.fleet_wanted || s.fleet.open()) return {};
  RegisterOptions create = s.fleet_options;
  create.create = true;
  const RegisterOutcome opened = OpenRegister(create, s.fleet);
  if (!opened.ok()) return RegisterOutcomeText(opened);
  // Made beside backups of writes it never saw, it hands out no next:
  // until they are imported: F1's refusal then says so.
  NoteWritesBeside(s.files, s.fleet, 0, s.fresh_register);
  return {};
}

// What the register adds to F1's or F2's message: why it missed the
// command, or empty.
std::string RegisterMiss(const RegisterOutcome& recorded) {
  return recorded.ok() ? std::string() : "; register misses it: " + RegisterOutcomeText(recorded);
}

// F2 or F4 put another image on the form: the swap is off. True when it was on.
bool EndSwap(Session& s, bool replaced) {
  if (!replaced || s.swap.old_serial.empty()) return false;
  s.swap = {};
  return true;
}

}  // namespace

void ReadCommand(Session& s) {
  SaveCursor(s);
  CommandOutcome out = ReadPager(Context(s, "F2", EditorWording(ReadOutcomeText, ReadStatus),
                                         [&s](Phase phase, int words) {
                                           if (phase == Phase::kWaiting && words == 0) PrintMessage(s, kReadStart);
                                         }),
                                 s.image);
  if (out.readvalue >= 0) s.ed.readvalue = out.readvalue;
  const std::string missed = RegisterMiss(out.recorded);
  // The pager's image replaces whatever the working file held.
  if (out.ok()) s.image_damage.clear();
  // What the row must say of cut-off writes or the register comes first:
  // the notice waits for the next command.
  const bool plain = out.interrupted_writes.empty() && out.register_note.empty() && missed.empty() &&
                     out.recorded.rings_elsewhere.empty();
  if (EndSwap(s, out.ok()) && plain) return PrintMessage(s, SwapEndedMessage("Read from EEPROM... OK"));
  const std::string message = ReadOutcomeText(out, missed);
  PrintMessage(s, plain ? WithCableNotice(out, message, "read OK", s.cable_notice_shown) : message);
}

void WriteCommand(Session& s) {
  SaveCursor(s);
  bool started = false;
  const bool confirmed = s.confirm_damaged_write;
  s.confirm_damaged_write = false;
  const IdentityRule identity = s.confirm_other_pager ? IdentityRule::kImages : IdentityRule::kAskFirst;
  s.confirm_other_pager = false;
  if (std::string problem = FleetForWrite(s); !problem.empty()) {
    PrintMessage(s, problem + " - " + std::string(kNothingWritten));
    return;
  }
  // A swap keeps the pager's own identity and writes the form, which began
  // as the old pager's image.
  const WriteRequest request = !s.swap.old_serial.empty() ? SwapRequest(s.swap, s.image, s.fields)
                                                          : WriteRequest{.image = s.image,
                                                                         .fields = s.fields,
                                                                         .damage = s.image_damage,
                                                                         .damage_confirmed = confirmed,
                                                                         .identity = identity,
                                                                         .ranges = s.next_capcodes,
                                                                         .reassign = s.reassign,
                                                                         .found = s.found,
                                                                         .given = s.given_identity};
  CommandOutcome out = WriteAndVerify(Context(s, "F1", EditorWording(WriteOutcomeText, WriteStatus),
                                              [&s, &started](Phase phase, int words) {
                                                // Each phase's start only, not its words.
                                                if (words != 0) return;
                                                if (phase == Phase::kWriting) {
                                                  started = true;
                                                  PrintMessage(s, kWriteStart);
                                                } else if (phase == Phase::kVerifying) {
                                                  PrintMessage(s, kVerifyStart);
                                                }
                                              }),
                                      request);
  // A register that could not take the write has said so in its outcome.
  const std::string missed = out.result == Result::kRegisterUnusable ? std::string() : RegisterMiss(out.recorded);
  if (out.result != Result::kImageDamaged && out.result != Result::kCapcodesDuplicated)
    s.ed.fldcount = int16_t(out.fldcount);
  if (out.readvalue >= 0) s.ed.readvalue = out.readvalue;
  if (out.verify_value >= 0) s.ed.VerifyValue = out.verify_value;
  // Confirmed once and on its way to the pager: the image is the
  // technician's choice now.
  if (started) s.image_damage.clear();
  // Only F1 pressed again at once confirms a damaged image, or writes the
  // image's identity over another pager's.
  if (out.result == Result::kImageDamaged) s.confirm_damaged_write = true;
  if (out.result == Result::kOtherPager || out.result == Result::kIdentityDamaged) s.confirm_other_pager = true;
  if (out.ok() && missed.empty() && out.recorded.handed_over) {
    s.swap = {};  // done: the next F1 is a write like any other
    PrintMessage(s, SwapDoneMessage(*out.recorded.handed_over));
    return;
  }
  // Capcodes handed out stay on the row whole: the notice waits for the
  // next command.
  const std::string message = WriteOutcomeText(out, missed);
  PrintMessage(s, out.ticket.reserved.empty() && missed.empty()
                      ? WithCableNotice(out, message, "written and verified", s.cable_notice_shown)
                      : message);
}

void SaveCommand(Session& s) {
  SaveCursor(s);
  CommandOutcome out = SaveImage(s.files, s.image, s.fields);
  if (!out.ok()) PrintMessage(s, SaveOutcomeText(out));
}

void LoadCommand(Session& s) {
  SaveCursor(s);
  CommandOutcome out = LoadImage(s.files, s.image);
  if (out.ok()) {
    s.image_damage.clear();
    if (EndSwap(s, true)) PrintMessage(s, SwapEndedMessage("Loaded"));
  } else {
    PrintMessage(s, LoadOutcomeText(out));
  }
}

}  // namespace t726
