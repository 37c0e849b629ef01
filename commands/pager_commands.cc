#include "commands/pager_commands.h"

#include <array>
#include <cstdint>

#include "cable/port.h"
#include "commands/access_window.h"
#include "commands/backup.h"
#include "commands/pager_register.h"
#include "commands/read_back.h"
#include "commands/word_file.h"
#include "commands/write_record.h"
#include "eeprom/answer_probe.h"
#include "eeprom/read_write.h"
#include "image/checksum.h"
#include "image/country.h"
#include "image/decode.h"
#include "image/identity.h"
#include "image/image_file.h"
#include "image/layout.h"
#include "image/settings.h"
#include "image/settings_rows.h"

namespace t726 {
namespace {

// True (with the reason in `out`) when the port still cannot be had.
bool PortMissing(const CommandContext& ctx, CommandOutcome& out) {
  out.reason = PortProblem(*ctx.link.cable);
  if (out.reason.empty()) return false;
  out.result = Result::kPortUnavailable;
  return true;
}

// The capcodes of the four shown groups, as the image holds them now.
bool CapcodesDuplicated(const Image& image) {
  uint32_t ad[kShownSlots.size()];
  for (size_t i = 0; i < kShownSlots.size(); ++i) ad[i] = ReadAddress(image.data, kShownSlots[i].base);
  for (size_t i = 0; i < kShownSlots.size(); ++i)
    for (size_t j = i + 1; j < kShownSlots.size(); ++j)
      if (ad[i] == ad[j]) return true;
  return false;
}

int EnabledFolders(const Fields& f) {
  int count = 0;
  for (const Folder& fd : kFolders)
    if (f.*fd.state == fd.state_bit) ++count;
  return count;
}

// The per-word count of a phase, for a face that shows progress; empty
// (no call per word) when nobody listens.
std::function<void(int)> Counting(const CommandContext& ctx, Phase phase) {
  if (!ctx.progress) return {};
  return [&ctx, phase](int done) { ctx.report(phase, done); };
}

int UniformWord(const Words& words) {
  for (uint16_t w : words)
    if (w != words[0]) return -1;
  return words[0];
}

// What a read says about the pager, for the outcome: its serial number and
// words when they can be trusted.
void NoteHeld(const ReadBack& back, CommandOutcome& out) {
  const bool trusted = back.differing_word < 0 && back.checksums_ok;
  out.serial_after = PagerSerial(back.eedata, trusted);
  if (trusted) out.pager_words = back.words;
  else out.pager_words.reset();
}

// The serial bytes as they stand, whatever the checksums say: the name of
// a pager's record, and what a read looks records up by.
std::string HeldSerial(const ReadBack& back) {
  return back.differing_word < 0 ? PagerSerial(back.eedata, true) : std::string();
}

CommandOutcome Fail(CommandOutcome out, Result result, std::string file = {}, std::string reason = {}) {
  out.result = result;
  out.file = std::move(file);
  out.reason = std::move(reason);
  return out;
}

// Why a confirmed read is no pager's image, or empty when it may be one:
// every word 0x0000 (data-out held low), or every word 0xFFFF with no chip
// giving the dummy 0 of a READ. Probes the chip in the window already open.
std::string NoPagerReason(Link& link, int uniform_word) {
  if (uniform_word == 0x0000)
    return "every word reads 0x0000: " + LineOnCable(*link.cable, CableLine::kDataOut) + " is held low - check the cable";
  if (uniform_word == 0xFFFF && !ChipAnswers(link))
    return "every word reads 0xFFFF and no chip answers: no pager on the cable - check that the pager is "
           "connected and switched on";
  return {};
}

// The two passes and the record checksums in the window already open; with
// `keep_read_back_file` it also writes "eedata.c" and notes in *note what
// went wrong with it. Returns the read's flag.
int ReadInto(const CommandContext& ctx, Phase phase, bool keep_read_back_file, ReadBack& back, std::string* note) {
  if (!keep_read_back_file) return ReadChecked(ctx.link, back, Counting(ctx, phase));
  const int readvalue = Read(ctx.link, ctx.files, back, Counting(ctx, phase));
  if (ctx.link.lost.empty()) ReadBackFile(ctx.files, back, note);
  return readvalue;
}

// One access window, the two passes and the record checksums: the read that
// every face of the program trusts. `keep_read_back_file` also writes
// "eedata.c", as the editor's F2 does; the shell's read (without it) ends
// at a word boundary when ctx asks it to stop.
CommandOutcome ReadInWindow(const CommandContext& ctx, ReadBack& back, bool keep_read_back_file) {
  CommandOutcome out;
  if (PortMissing(ctx, out)) return out;
  ctx.report(Phase::kWaiting);
  AccessWindow window(ctx.link);

  ctx.report(Phase::kReading);
  if (keep_read_back_file) {
    out.readvalue = ReadInto(ctx, Phase::kReading, true, back, &out.read_back_note);
  } else {
    out.readvalue = ReadChecked(ctx.link, back, Counting(ctx, Phase::kReading), [&ctx] { return ctx.stop_asked(); });
  }
  // What the lines showed after the cable went is no reading of the pager.
  if (!ctx.link.lost.empty()) return Fail(out, Result::kPortLost, {}, ctx.link.lost);
  if (back.stopped) return Fail(out, Result::kStopped);
  NoteHeld(back, out);
  out.serial_before = out.serial_after;
  out.interrupted_writes = FindWriteRecords(ctx.files, HeldSerial(back));
  out.register_note = UnfinishedWriteNote(ctx, HeldSerial(back));
  out.uniform_word = UniformWord(back.words);
  if (back.differing_word >= 0) {
    out.word = back.differing_word;
    return Fail(out, Result::kReadsDisagree);
  }
  if (std::string reason = NoPagerReason(ctx.link, out.uniform_word); !reason.empty())
    return Fail(out, Result::kNoPager, {}, reason);
  if (!back.checksums_ok) {
    out.record = back.bad_record;
    return Fail(out, Result::kChecksum);
  }
  return out;
}

// Gives `image` the identity `rule` chooses against the pager's image as
// read, then what was given by setting over it; kOtherPager when the rule
// holds or refuses the write, kIdentityDamaged for a chip whose identity is
// no pager's and nothing that replaces it.
CommandOutcome ChooseIdentity(IdentityRule rule, const Image& pager, Image& image, CommandOutcome out,
                              const GivenIdentity& given = {}) {
  out.pager_serial = SerialNumber(pager);
  out.image_serial = SerialNumber(image);
  const std::vector<std::string> damage = IdentityDamage(pager);
  if (IdentityErased(pager)) {
    out.new_chip = true;
  } else if (!damage.empty()) {
    std::string what;
    for (const std::string& d : damage) what += (what.empty() ? "" : "; ") + d;
    out.reason = what;
    // Never kept: a damaged identity is replaced by the image's (--clone,
    // F1 again) or by one given by setting, or the write is refused. A
    // chip whose serial is sound keeps it when only its receiver is given.
    const bool serial_sound = IsPagerSerial(out.pager_serial);
    const bool given_enough = !given.serial.empty() || given.serial_range || (serial_sound && !given.frequency.empty());
    if (rule != IdentityRule::kImages && !given_enough) return Fail(out, Result::kIdentityDamaged, {}, what);
    out.damaged_identity = true;
    if (rule != IdentityRule::kImages && serial_sound && given.serial.empty() && !given.serial_range)
      StoreSerialNumber(out.pager_serial, image);
  } else {
    const bool same_serial = out.pager_serial == out.image_serial;
    switch (rule) {
      case IdentityRule::kImages: break;
      case IdentityRule::kSameSerial:
        if (!same_serial) return Fail(out, Result::kOtherPager);
        break;
      case IdentityRule::kAskFirst:
        if (!same_serial) return Fail(out, Result::kOtherPager);
        [[fallthrough]];
      case IdentityRule::kPagers:
        if (!SameIdentity(pager, image)) {
          TakeIdentity(pager, image);
          out.kept_identity = true;
        }
        break;
    }
  }
  if (!given.frequency.empty()) StoreFrequency(given.frequency, image);
  if (!given.serial.empty()) StoreSerialNumber(given.serial, image);
  const std::string written = SerialNumber(image);
  if (!given.serial.empty()) out.image_serial = written;
  out.new_identity = out.new_chip || out.damaged_identity || written != out.pager_serial;
  return out;
}

// "medialp.c" and the word file of F1, and the word file read back: the
// record of what is about to be programmed.
CommandOutcome SaveEditorFiles(const CommandContext& ctx, const Image& image, const Words& words,
                               CommandOutcome out) {
  FileResult saved = ctx.files.write(kWorkingImageFile, FormatImage(image, HexCase::kUpper));
  if (!saved.ok) return Fail(out, Result::kCannotWrite, kWorkingImageFile, saved.error);
  saved = ctx.files.write(kWordFile, FormatWords(image));
  if (!saved.ok) return Fail(out, Result::kCannotWrite, kWordFile, saved.error);
  std::string problem;
  if (!CheckWordFile(ctx.files, words, &problem)) return Fail(out, Result::kBadFile, kWordFile, problem);
  return out;
}

Words WordsOf(const Image& image) {
  Words words;
  for (int k = 0; k < Image::kWords; ++k) words[size_t(k)] = image.word(k);
  return words;
}


// The register's name for the command: the face's, or the command's own.
std::string CommandName(const CommandContext& ctx, const char* own) {
  return ctx.command.empty() ? std::string(own) : ctx.command;
}

// Every pager command returns through here, whatever way it ended: its
// event (for a write, its reservation's end) is in the register before the
// face sees the outcome.
CommandOutcome Recorded(const CommandContext& ctx, const char* own_name, const Image* programmed,
                        CommandOutcome out) {
  RecordInRegister(ctx, CommandName(ctx, own_name), programmed, out);
  if (ctx.link.cable) out.cable_notice = ctx.link.cable->notice();
  return out;
}

CommandOutcome CompareWithPager(const CommandContext& ctx, WriteRequest& request, Image& pager);

// What a write carries from one phase to the next. Each phase returns false
// when the write ends there, with the outcome saying why.
struct WriteRun {
  const CommandContext& ctx;
  WriteRequest& request;
  CommandOutcome out = {};
  Words words = {};      // what is programmed
  ReadBack before = {};  // the pager as read first: the backup
  std::vector<std::string> record_serials = {};  // every serial the record names

  bool stop(Result result, std::string file = {}, std::string reason = {}) {
    out = Fail(std::move(out), result, std::move(file), std::move(reason));
    return false;
  }
};

// The refusals need no port: they come first, so fixing the port never
// ends in a surprise refusal. A port that cannot be had leaves the image
// unconverted (byte 61 apart), as the editor shows it.
bool RefuseFirst(WriteRun& w) {
  Image& image = w.request.image;
  Image unconverted = image;
  w.out = PrepareWrite(w.request);
  if (!w.out.ok()) return false;
  unconverted.data[layout::kFolderTotalByte] = image.data[layout::kFolderTotalByte];
  if (PortMissing(w.ctx, w.out)) {
    image = unconverted;
    return false;
  }
  w.ctx.report(Phase::kWriting);
  w.words = WordsOf(image);
  return true;
}

// Both editor files are written and the word file read back before the
// port is touched, so a disk problem leaves the pager and the cable alone.
bool SaveFilesBeforeThePort(WriteRun& w) {
  if (!w.request.editor_files) return true;
  w.out = SaveEditorFiles(w.ctx, w.request.image, w.words, w.out);
  return w.out.ok();
}

// What the pager holds now is read before anything is overwritten.
bool ReadBeforeWriting(WriteRun& w) {
  const CommandContext& ctx = w.ctx;
  ctx.report(Phase::kBackingUp);
  ReadChecked(ctx.link, w.before, Counting(ctx, Phase::kBackingUp));
  if (!ctx.link.lost.empty()) return w.stop(Result::kPortLost, {}, ctx.link.lost);
  NoteHeld(w.before, w.out);
  w.out.serial_before = w.out.serial_after;
  if (w.before.differing_word >= 0) {
    w.out.word = w.before.differing_word;
    return w.stop(Result::kBackupReadsDisagree);
  }
  // Zeros from a line held low, or ones with nobody there, are no backup.
  w.out.uniform_word = UniformWord(w.before.words);
  if (std::string reason = NoPagerReason(ctx.link, w.out.uniform_word); !reason.empty())
    return w.stop(Result::kNoPager, {}, reason);
  w.out.uniform_word = -1;
  w.out.backup_words = w.before.words;
  return true;
}

// The identity the rule chooses and what was given by setting; when the
// words changed, the editor files say again what goes. A chip whose
// identity is damaged keeps its backup all the same.
bool GiveIdentity(WriteRun& w) {
  w.out = ChooseIdentity(w.request.identity, ImageFromWords(w.before.words), w.request.image, w.out,
                         w.request.given);
  if (w.out.result == Result::kIdentityDamaged) {
    BackupResult backup = WriteBackup(w.ctx.files, w.before.words, "unknown", w.ctx.now());
    if (backup.saved.ok) w.out.backup_file = backup.file;
    return false;
  }
  if (!w.out.ok()) return false;
  const Words words = WordsOf(w.request.image);
  if (words == w.words) return true;
  w.words = words;
  return SaveFilesBeforeThePort(w);
}

// How the pager comes by its serial, for the register's event: "new
// chip: serial 50000000, handed out from serial_number=next:".
std::string IdentityChange(const WriteRun& w, const std::string& serial) {
  const CommandOutcome& o = w.out;
  const GivenIdentity& given = w.request.given;
  if (!o.new_identity) return {};
  const bool clone = w.request.identity == IdentityRule::kImages;
  const std::string how = !given.serial.empty()      ? "given by serial_number="
                          : !w.out.ticket.serial.empty() ? "handed out from serial_number=next:"
                                                         : "taken from the image";
  if (o.new_chip) return "new chip: serial " + serial + ", " + how;
  if (o.damaged_identity) return "damaged identity replaced: serial " + serial + ", " + how;
  return std::string(clone && given.serial.empty() ? "clone" : "new identity") + ": pager " + o.pager_serial +
         " takes serial " + serial + ", " + how;
}

// Without a register, the directory's own records say which serials it
// has given chips: the backups named after them and the --log rows.
std::string SerialInDirectory(Files& files, const std::string& log, const std::string& serial) {
  for (const std::string& name : files.names(kBackupDirectory))
    if (name.rfind(serial + "-", 0) == 0) return std::string(kBackupDirectory) + "/" + name;
  if (log.empty()) return {};
  const std::optional<std::string> text = files.read(log);
  if (!text) return {};
  size_t number = 0;
  for (size_t at = 0, end; at < text->size(); at = end + 1) {
    end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    ++number;
    // time,subcommand,serial_before,serial_after,...: the first three hold no comma.
    size_t field = at;
    for (int k = 0; k < 3 && field != std::string::npos && field < end; ++k) {
      field = text->find(',', field);
      if (field != std::string::npos) ++field;
    }
    if (field == std::string::npos || field >= end) continue;
    if (text->compare(field, serial.size() + 1, serial + ",") == 0)
      return log + " line " + std::to_string(number);
  }
  return {};
}

// In one register transaction, once the pager's serial is known and before
// anything is kept or programmed: the capcodes of next: reserved (and put
// into the image), the individual ones checked against every other pager,
// the pager marked "being written". Without a register there is nothing to
// reserve from.
bool ReserveInRegister(WriteRun& w) {
  WriteRequest& request = w.request;
  Register* fleet = w.ctx.fleet;
  const CommandOutcome& o = w.out;
  // A serial from a range only for a chip that has none of its own to keep.
  const bool serial_from_range = request.given.serial_range && request.given.serial.empty() &&
                                 (o.new_chip || o.damaged_identity || request.identity == IdentityRule::kImages);
  const bool asserted = request.identity == IdentityRule::kImages && request.clone_asserted;
  if (!fleet || !fleet->open()) {
    if (!request.swap_from.empty())
      return w.stop(Result::kSwapRefused, {}, "a swap hands pager " + request.swap_from +
                                                  "'s place over in the register, and there is none");
    if (serial_from_range)
      return w.stop(Result::kRegisterUnusable, {},
                    "serial_number=next: hands out serials from the register, and there is none");
    if (!request.ranges.empty())
      return w.stop(Result::kRegisterUnusable, {}, "next: hands out capcodes from the register, and there is none");
    if (o.new_identity && !asserted) {
      const std::string serial = SerialNumber(request.image);
      if (std::string where = SerialInDirectory(w.ctx.files, request.log, serial); !where.empty())
        return w.stop(Result::kSerialHeld, {},
                      "serial " + serial + " is another chip's already (" + where +
                          "): give this chip its own with serial_number=NNNNNNNN (--clone if it is that pager's "
                          "chip)");
    }
    return true;
  }
  WriteStart start;
  start.command = CommandName(w.ctx, "write");
  start.serial_before = w.out.serial_before;
  start.serial_written = SerialNumber(request.image);
  start.image = request.image;
  start.ranges = request.ranges;
  start.reassign = request.reassign;
  start.found = request.found;
  if (serial_from_range) start.serial_range = request.given.serial_range;
  start.new_identity = o.new_identity;
  start.identity_asserted = asserted;
  start.campaign = request.campaign;
  start.swap_from = request.swap_from;
  start.swap_old_state = request.swap_old_state;
  const RegisterOutcome reserved = BeginWrite(*fleet, start, w.out.ticket);
  w.out.conflict = reserved.conflict;
  switch (reserved.result) {
    case RegisterResult::kOk: break;
    // Refusals of the register, which keeps their event.
    case RegisterResult::kCapcodeHeld:
    case RegisterResult::kQuarantined:  // conflict.state says which
      return w.stop(Result::kCapcodeHeld, reserved.location, RegisterOutcomeText(reserved));
    case RegisterResult::kPagerLost:
      return w.stop(Result::kPagerLost, reserved.location, RegisterOutcomeText(reserved));
    case RegisterResult::kSerialHeld:
      return w.stop(Result::kSerialHeld, reserved.location, RegisterOutcomeText(reserved));
    case RegisterResult::kClaimedElsewhere:
      return w.stop(Result::kClaimedElsewhere, reserved.location, RegisterOutcomeText(reserved));
    case RegisterResult::kSwapRefused:
      return w.stop(Result::kSwapRefused, reserved.location, RegisterOutcomeText(reserved));
    case RegisterResult::kEarlierWrites:
      w.out.earlier_writes = reserved.earlier_writes;
      return w.stop(Result::kNoFreeCapcode, reserved.location, RegisterOutcomeText(reserved));
    case RegisterResult::kNoFreeCapcode:
    case RegisterResult::kNoFreeSerial:
      return w.stop(Result::kNoFreeCapcode, reserved.location, RegisterOutcomeText(reserved));
    // A register that cannot take the write misses its event too.
    case RegisterResult::kUnavailable:
    case RegisterResult::kNewerSchema:
    case RegisterResult::kBusy:
    case RegisterResult::kFailed:
    case RegisterResult::kUnknownPager:
    case RegisterResult::kNameTaken:
    case RegisterResult::kUnknownGroup:
    case RegisterResult::kNotQuarantined:
    case RegisterResult::kBadInput:
    case RegisterResult::kReplaced:
    case RegisterResult::kUnknownCampaign:
    case RegisterResult::kCampaignClosed:
      w.out.recorded = reserved;
      return w.stop(Result::kRegisterUnusable, reserved.location, RegisterOutcomeText(reserved));
  }
  if (!w.out.ticket.serial.empty()) {
    StoreSerialNumber(w.out.ticket.serial, request.image);
    w.out.image_serial = w.out.ticket.serial;
    w.out.new_identity = true;
  }
  w.out.ticket.identity_change = IdentityChange(w, SerialNumber(request.image));
  if (w.out.ticket.reserved.empty() && w.out.ticket.serial.empty()) return true;
  for (const ReservedCapcode& r : w.out.ticket.reserved)
    StoreAddress(request.image.data, kCapcodeSettings[size_t(r.slot - 1)]->slot, r.capcode);
  // The capcodes changed the records they are in.
  RefreshChecksums(request.image);
  w.words = WordsOf(request.image);
  return SaveFilesBeforeThePort(w);
}

// Both on disk before EWEN: a power cut while programming leaves the
// pager's old contents and the record that says the write never ended.
bool KeepBackupAndRecord(WriteRun& w) {
  Files& files = w.ctx.files;
  const std::time_t now = w.ctx.now();
  // A chip with no serial of its own is kept under the one it is given:
  // the directory's record of which serials it has handed to chips.
  const std::string named = IsSerialNumber(w.out.serial_before) || !w.out.new_identity
                                ? w.out.serial_before
                                : SerialNumber(w.request.image);
  BackupResult backup = WriteBackup(files, w.before.words, named, now);
  if (!backup.saved.ok) return w.stop(Result::kCannotWrite, backup.file, backup.saved.error);
  w.out.backup_file = backup.file;
  // Cut off, the pager may answer with its old serial or the new one: the
  // record names both, so either finds it.
  w.record_serials = RecordSerials(HeldSerial(w.before), PagerSerial(w.request.image.data, true));
  FileResult saved = StartWriteRecord(files, w.record_serials, w.words, now);
  if (!saved.ok) return w.stop(Result::kCannotWrite, WriteRecordFile(w.record_serials), saved.error);
  // From here on the pager may hold a mixture until a verify says otherwise.
  w.out.serial_after = "unknown";
  w.out.pager_words.reset();
  return true;
}

// EWEN, the 128 words, EWDS. The chip stopped answering, or the cable went,
// part-way: no later word, no verify. The record stays: the pager holds a
// mixture of old and new words.
bool Program(WriteRun& w) {
  const CommandContext& ctx = w.ctx;
  ctx.report(Phase::kProgramming, 0);
  w.out.programming_started = true;
  int word = -1;
  std::string problem;
  const WriteStatus status = Write(ctx.link, w.words, &problem, &word, Counting(ctx, Phase::kProgramming));
  if (status != WriteStatus::kWritten) w.out.word = word;
  switch (status) {
    case WriteStatus::kTimeout: return w.stop(Result::kTimeout);
    case WriteStatus::kStillBusy: return w.stop(Result::kStillBusy);
    case WriteStatus::kLost: return w.stop(Result::kPortLost, {}, ctx.link.lost);
    case WriteStatus::kWritten: break;
  }
  return true;
}

// The pager read back (two passes, the record checksums) and compared with
// every byte programmed.
bool VerifyWritten(WriteRun& w) {
  const CommandContext& ctx = w.ctx;
  CommandOutcome& out = w.out;
  ctx.report(Phase::kVerifying);
  ReadBack back;
  out.readvalue = ReadInto(ctx, Phase::kVerifying, w.request.editor_files, back, &out.read_back_note);
  if (!ctx.link.lost.empty()) {
    // Written but not verified: the record stays until a verify says so.
    out.word = Image::kWords;
    return w.stop(Result::kPortLost, {}, ctx.link.lost);
  }
  NoteHeld(back, out);
  out.uniform_word = UniformWord(back.words);
  if (back.differing_word >= 0) {
    out.verify_value = 1;
    out.word = back.differing_word;
    return w.stop(Result::kReadsDisagree);
  }
  if (!back.checksums_ok) {
    out.record = back.bad_record;
    // The first word that did not take, for a face that names it.
    for (int k = 0; k < Image::kWords && out.word < 0; ++k)
      if (back.words[size_t(k)] != w.words[size_t(k)]) out.word = k;
    return w.stop(Result::kChecksum);
  }
  out.differing_bytes = DifferingBytes(w.request.image, back.eedata);
  out.verify_value = out.differing_bytes.empty() ? 0 : 1;
  if (out.verify_value != 0) {
    out.word = out.differing_bytes.front() / 2;
    return w.stop(Result::kVerifyFailed);
  }
  return true;
}

// Written and verified: only now are the records of this pager done with,
// under either serial it was known by (an earlier cut-off clone's too).
// One that cannot be removed only warns again at the next read.
void Finish(WriteRun& w) { EndWriteRecords(w.ctx.files, w.record_serials); }

}  // namespace

CommandOutcome ReadPager(const CommandContext& ctx, Image& image) {
  ReadBack back;
  CommandOutcome out = ReadInWindow(ctx, back, true);
  if (out.ok()) {
    // The bytes are the ones the checksums were tested on, whether or not
    // "eedata.c" could be kept. Byte 255 is not taken.
    for (int i = 0; i < 255; ++i) image.data[size_t(i)] = back.eedata[size_t(i)];
    image.form = TextForm::kPager;
  }
  return Recorded(ctx, "read", nullptr, std::move(out));
}

CommandOutcome ReadPagerWords(const CommandContext& ctx, Words& words) {
  ReadBack back;
  CommandOutcome out = ReadInWindow(ctx, back, false);
  // Words that failed only a checksum are still what the pager holds.
  if (out.ok() || out.result == Result::kChecksum) words = back.words;
  return Recorded(ctx, "read", nullptr, std::move(out));
}

FileImage ImageForWrite(const Image& image, bool dump) {
  FileImage f;
  f.image = image;
  f.dump = dump;
  Image decoded = image;
  Decode(decoded, f.fields);
  if (!dump) f.image = decoded;
  return f;
}

CommandOutcome PrepareWrite(WriteRequest& request) {
  CommandOutcome out;
  Image& image = request.image;
  if (!request.damage.empty() && !request.damage_confirmed)
    return Fail(out, Result::kImageDamaged, kWorkingImageFile, request.damage);
  if (CapcodesDuplicated(image)) return Fail(out, Result::kCapcodesDuplicated);
  // Byte 61 follows the folders as they stand now, also when F1 then refuses.
  request.fields.fldtotallength = FolderTotal(request.fields);
  if (!request.as_is) image.data[layout::kFolderTotalByte] = request.fields.fldtotallength;
  out.fldcount = EnabledFolders(request.fields);
  // With no folder enabled the pager needs no folder memory at all.
  if (out.fldcount > 0 && request.fields.fldtotallength < 5) return Fail(out, Result::kTotalTooSmall);

  // Pager form and fresh checksums: what is saved and programmed is exactly
  // what the pager will check. An image in pager form already is not
  // converted twice.
  if (image.form == TextForm::kScreen) ScreenToPager(image);
  if (!request.as_is) RefreshChecksums(image);
  return out;
}

CommandOutcome WriteAndVerify(const CommandContext& ctx, WriteRequest request) {
  WriteRun w{ctx, request};
  if (RefuseFirst(w) && SaveFilesBeforeThePort(w)) {
    ctx.report(Phase::kWaiting);
    AccessWindow window(ctx.link);
    if (ReadBeforeWriting(w) && GiveIdentity(w) && ReserveInRegister(w) && KeepBackupAndRecord(w) && Program(w) &&
        VerifyWritten(w))
      Finish(w);
  }
  // The access lines are high again before the register is waited for.
  return Recorded(ctx, "write", &request.image, std::move(w.out));
}

CommandOutcome VerifyPager(const CommandContext& ctx, WriteRequest request, Image& pager) {
  return Recorded(ctx, "verify", nullptr, CompareWithPager(ctx, request, pager));
}

namespace {

CommandOutcome CompareWithPager(const CommandContext& ctx, WriteRequest& request, Image& pager) {
  CommandOutcome out = PrepareWrite(request);
  if (!out.ok()) return out;
  ReadBack back;
  out = ReadInWindow(ctx, back, false);
  // A pager that holds what a cut-off write was writing got all its words
  // after all (the cable went during the verify): its record is done with.
  if (out.ok()) {
    out.ended_writes = ClearEndedWriteRecords(ctx.files, HeldSerial(back), back.words);
    if (!out.ended_writes.empty()) out.interrupted_writes = FindWriteRecords(ctx.files, HeldSerial(back));
  }
  // A pager whose checksums fail is still what the pager holds: it differs.
  if (!out.ok() && out.result != Result::kChecksum) return out;
  out.result = Result::kOk;
  pager = ImageFromWords(back.words);
  // Another pager's dump is compared as it is: the serial shows as a difference.
  const CommandOutcome chosen = ChooseIdentity(request.identity, pager, request.image, out, request.given);
  if (chosen.ok()) out = chosen;
  out.differing_bytes = DifferingBytes(request.image, back.eedata);
  if (!out.differing_bytes.empty()) {
    out.word = out.differing_bytes.front() / 2;
    return Fail(out, Result::kVerifyFailed);
  }
  return out;
}

}  // namespace

std::vector<int> DifferingBytes(const Image& programmed, const ImageBytes& read) {
  std::vector<int> bytes;
  // Byte 255 is not compared: the pager may keep its own value there.
  for (int i = 0; i < 255; ++i)
    if (read[size_t(i)] != (programmed.data[size_t(i)] & 0xFF)) bytes.push_back(i);
  return bytes;
}

}  // namespace t726
