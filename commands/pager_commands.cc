#include "commands/pager_commands.h"

#include <array>
#include <cstdint>

#include "commands/access_window.h"
#include "commands/backup.h"
#include "commands/read_back.h"
#include "commands/word_file.h"
#include "commands/write_record.h"
#include "eeprom/read_write.h"
#include "image/checksum.h"
#include "image/country.h"
#include "image/image_file.h"
#include "image/layout.h"
#include "platform/port.h"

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

CommandOutcome Fail(CommandOutcome out, Result result, std::string file = {}, std::string reason = {}) {
  out.result = result;
  out.file = std::move(file);
  out.reason = std::move(reason);
  return out;
}

// The two passes and the record checksums in the window already open; with
// `keep_read_back_file` it also writes "eedata.c" and notes in *note what
// went wrong with it. Returns the read's flag.
int ReadInto(const CommandContext& ctx, Phase phase, bool keep_read_back_file, ReadBack& back, std::string* note) {
  if (!keep_read_back_file) return ReadChecked(ctx.link, back, Counting(ctx, phase));
  const int readvalue = Read(ctx.link, ctx.files, back, Counting(ctx, phase));
  ReadBackFile(ctx.files, back, note);
  return readvalue;
}

// One access window, the two passes and the record checksums: the read that
// every face of the program trusts. `keep_read_back_file` also writes
// "eedata.c", as the editor's F2 does.
CommandOutcome ReadInWindow(const CommandContext& ctx, ReadBack& back, bool keep_read_back_file) {
  CommandOutcome out;
  if (PortMissing(ctx, out)) return out;
  ctx.report(Phase::kWaiting);
  AccessWindow window(ctx.link, ctx.clock);

  ctx.report(Phase::kReading);
  out.readvalue = ReadInto(ctx, Phase::kReading, keep_read_back_file, back, &out.read_back_note);
  out.interrupted_write = FindWriteRecord(ctx.files);
  out.uniform_word = UniformWord(back.words);
  if (back.differing_word >= 0) {
    out.word = back.differing_word;
    return Fail(out, Result::kReadsDisagree);
  }
  if (!back.checksums_ok) {
    out.record = back.bad_record;
    return Fail(out, Result::kChecksum);
  }
  return out;
}

}  // namespace

CommandOutcome ReadPager(const CommandContext& ctx, Image& image) {
  ReadBack back;
  CommandOutcome out = ReadInWindow(ctx, back, true);
  if (!out.ok()) return out;
  // The bytes are the ones the checksums were tested on, whether or not
  // "eedata.c" could be kept. Byte 255 is not taken.
  for (int i = 0; i < 255; ++i) image.data[size_t(i)] = int16_t(back.eedata[size_t(i)]);
  image.form = TextForm::kPager;
  return out;
}

CommandOutcome ReadPagerWords(const CommandContext& ctx, Words& words) {
  ReadBack back;
  CommandOutcome out = ReadInWindow(ctx, back, false);
  // Words that failed only a checksum are still what the pager holds.
  if (out.ok() || out.result == Result::kChecksum) words = back.words;
  return out;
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
  Image& image = request.image;
  // The refusals need no port: they come first, so fixing the port never
  // ends in a surprise refusal. A port that cannot be had leaves the image
  // unconverted (byte 61 apart), as the editor shows it.
  Image unconverted = image;
  CommandOutcome out = PrepareWrite(request);
  if (!out.ok()) return out;
  unconverted.data[layout::kFolderTotalByte] = image.data[layout::kFolderTotalByte];
  if (PortMissing(ctx, out)) {
    image = unconverted;
    return out;
  }
  ctx.report(Phase::kWriting);

  Words words;
  for (int k = 0; k < Image::kWords; ++k) words[size_t(k)] = image.word(k);
  std::string problem;
  if (request.editor_files) {
    // Both files are written and the word file read back before the port is
    // touched, so a disk problem leaves the pager and the cable alone.
    FileResult saved = ctx.files.write(kWorkingImageFile, FormatImage(image, HexCase::kUpper));
    if (!saved.ok) return Fail(out, Result::kCannotWrite, kWorkingImageFile, saved.error);
    saved = ctx.files.write(kWordFile, FormatWords(image));
    if (!saved.ok) return Fail(out, Result::kCannotWrite, kWordFile, saved.error);
    if (!CheckWordFile(ctx.files, words, &problem)) return Fail(out, Result::kBadFile, kWordFile, problem);
  }

  ctx.report(Phase::kWaiting);
  AccessWindow window(ctx.link, ctx.clock);

  // What the pager holds now is kept before anything is overwritten.
  ctx.report(Phase::kBackingUp);
  ReadBack before;
  ReadChecked(ctx.link, before, Counting(ctx, Phase::kBackingUp));
  if (before.differing_word >= 0) {
    out.word = before.differing_word;
    return Fail(out, Result::kBackupReadsDisagree);
  }
  const std::string serial = PagerSerial(before.eedata, before.checksums_ok);
  const std::time_t now = ctx.now();
  BackupResult backup = WriteBackup(ctx.files, before.words, serial, now);
  if (!backup.saved.ok) return Fail(out, Result::kCannotWrite, backup.file, backup.saved.error);
  out.backup_file = backup.file;
  FileResult saved = StartWriteRecord(ctx.files, serial, now);
  if (!saved.ok) return Fail(out, Result::kCannotWrite, kWriteRecordFile, saved.error);

  ctx.report(Phase::kProgramming, 0);
  int word = -1;
  if (Write(ctx.link, words, &problem, &word, Counting(ctx, Phase::kProgramming)) == WriteStatus::kTimeout) {
    // The chip stopped answering part-way: no later word, no verify. The
    // record stays: the pager holds a mixture of old and new words.
    out.word = word;
    return Fail(out, Result::kTimeout);
  }

  ctx.report(Phase::kVerifying);
  ReadBack back;
  out.readvalue = ReadInto(ctx, Phase::kVerifying, request.editor_files, back, &out.read_back_note);
  EndWriteRecord(ctx.files);
  out.uniform_word = UniformWord(back.words);
  if (back.differing_word >= 0) {
    out.verify_value = 1;
    out.word = back.differing_word;
    return Fail(out, Result::kReadsDisagree);
  }
  if (!back.checksums_ok) {
    out.record = back.bad_record;
    // The first word that did not take, for a face that names it.
    for (int k = 0; k < Image::kWords && out.word < 0; ++k)
      if (back.words[size_t(k)] != words[size_t(k)]) out.word = k;
    return Fail(out, Result::kChecksum);
  }

  // Byte 255 is not compared: the pager may keep its own value there.
  out.verify_value = 0;
  for (int i = 0; i < 255; ++i) {
    if (back.eedata[size_t(i)] != (image.data[size_t(i)] & 0xFF)) {
      out.verify_value = 1;
      out.word = i / 2;
      return Fail(out, Result::kVerifyFailed);
    }
  }
  return out;
}

}  // namespace t726
