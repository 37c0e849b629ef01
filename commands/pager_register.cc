#include "commands/pager_register.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "commands/backup.h"
#include "commands/outcome_class.h"
#include "image/identity.h"
#include "image/layout.h"
#include "image/settings.h"
#include "platform/local_time.h"
#include "platform/quoted_input.h"

namespace t726 {
namespace {


std::optional<Image> ImageOf(const std::optional<Words>& words) {
  if (!words) return std::nullopt;
  return ImageFromWords(*words);
}

}  // namespace

void RecordInRegister(const CommandContext& ctx, const std::string& command, const Image* programmed,
                      CommandOutcome& out) {
  if (!ctx.fleet || !ctx.fleet->open()) return;
  // A register that could not take the write has said why: no second wait.
  if (out.result == Result::kRegisterUnusable) return;
  // Who carries it, for the faces to name beside its serial.
  if (const std::string serial = Known(out.serial_after) ? out.serial_after : out.serial_before; Known(serial)) {
    PagerRecord pager;
    if (FindPager(*ctx.fleet, serial, pager).ok()) {
      out.holder = pager.holder;
      out.unit = pager.unit;
    }
  }
  const RegisterWords words =
      ctx.wording ? ctx.wording(out)
                  : RegisterWords{out.ok() ? "ok" : "failed", programmed ? WriteStatus(out) : ReadStatus(out)};
  if (out.ticket.event_id == 0) {
    EventRecord event;
    event.command = command;
    event.result = words.result;
    event.exit_status = words.exit_status;
    event.serial_before = Known(out.serial_before) ? out.serial_before : "unknown";
    event.serial_after = Known(out.serial_after) ? out.serial_after : event.serial_before;
    event.image = ImageOf(out.pager_words);
    out.recorded = RecordEvent(*ctx.fleet, event);
    return;
  }
  WriteFinish finish;
  switch (WhereWriteLeft(out)) {
    case PagerLeft::kNewImage: finish.ending = WriteEnding::kVerified; break;
    case PagerLeft::kAsItWas: finish.ending = WriteEnding::kRefused; break;
    case PagerLeft::kMixed:
    case PagerLeft::kMixedMaybeWriteEnabled: finish.ending = WriteEnding::kCutOff; break;
  }
  finish.result = words.result;
  finish.exit_status = words.exit_status;
  finish.serial_after = Known(out.serial_after) ? out.serial_after : "unknown";
  finish.before = ImageOf(out.backup_words);
  if (out.programming_started && programmed) finish.written = *programmed;
  out.recorded = FinishWrite(*ctx.fleet, out.ticket, finish);
  // Swapped, the pager carries the old one's holder from now on.
  if (const std::optional<HandedOver>& h = out.recorded.handed_over; h && !h->holder.empty()) {
    out.holder = h->holder;
    out.unit = h->unit;
  }
}

std::string NoteWritesBeside(Files& files, Register& reg, int log_writes, bool fresh) {
  if (!reg.open()) return {};
  if (fresh) {
    if (reg.earlier_writes == 0) return {};
    const RegisterOutcome cleared = NoteEarlierWrites(reg, 0);
    return cleared.ok() ? std::string() : RegisterOutcomeText(cleared);
  }
  if (!reg.created) return {};
  int backups = 0;
  for (const std::string& name : files.names(kBackupDirectory))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) ++backups;
  // A log row and a backup tell of the same write: the larger count holds.
  const int earlier = std::max(backups, log_writes);
  if (earlier == 0) return {};
  const RegisterOutcome noted = NoteEarlierWrites(reg, earlier);
  if (!noted.ok()) return RegisterOutcomeText(noted);
  return EarlierWritesText(reg.location, earlier) +
         ": run `t726prog register import` (until then next: hands out nothing; --fresh-register starts it "
         "afresh)";
}

std::string UnfinishedWriteNote(const CommandContext& ctx, const std::string& serial) {
  if (!ctx.fleet || !ctx.fleet->open() || !Known(serial)) return {};
  PagerRecord pager;
  if (!FindPager(*ctx.fleet, serial, pager).ok()) return {};
  if (pager.state != PagerState::kBeingWritten && pager.state != PagerState::kWriteCutOff) return {};
  const std::string ending = pager.state == PagerState::kBeingWritten ? "never ended" : "was cut off";
  return "the register has a write of this pager that began " + LocalTime(pager.state_at) +
         (pager.state_station.empty() ? std::string() : " at " + pager.state_station) + " and " + ending +
         " (" + PagerStateText(pager.state) + ")";
}

NextCapcode ParseNextCapcode(std::string_view text, CapcodeRange& range, std::string* error) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return NextCapcode::kNotNext;
  const std::string_view value = text.substr(eq + 1);
  constexpr std::string_view kNext = "next:";
  std::string name(text.substr(0, eq));
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto bad = [&](const std::string& why) {
    *error = std::string(text.substr(0, eq)) + "=next: " + why;
    return NextCapcode::kBad;
  };
  const Setting* setting = FindSetting(name);
  const bool capcode_slot = setting && setting->kind == SettingKind::kCapcode && name.size() == 8;
  // "capcode1=next" alone is a range forgotten, not a value to read.
  if (value == "next" && capcode_slot) return bad("needs its range: next:FIRST-LAST or next:FIRST-LAST/STEP");
  if (value.substr(0, kNext.size()) != kNext) return NextCapcode::kNotNext;
  if (!capcode_slot) return bad("is for a capcode slot (capcode1, capcode4, capcode5 or capcode6)");
  if (setting->read_only) return bad("is for a writable capcode slot; " + name + " is read-only");
  NumberRange parsed;
  if (std::string why = ParseRange(value.substr(kNext.size()), kCapcodeBounds, parsed); !why.empty()) return bad(why);
  range = {name[7] - '0', parsed.first, parsed.last, parsed.step};
  return NextCapcode::kNext;
}

}  // namespace t726
