#include "commands/read_back.h"

#include <optional>
#include <string>

#include "eeprom/read_write.h"
#include "image/checksum.h"
#include "image/image_file.h"

namespace t726 {

int ReadChecked(Link& link, ReadBack& back, const std::function<void(int)>& words_read,
                const std::function<bool()>& stop) {
  back.differing_word = ConfirmedRead(link, back.words, words_read, stop);
  back.stopped = back.differing_word == kReadStopped;
  if (back.stopped) {
    back.differing_word = -1;
    return 1;
  }
  for (int k = 0; k < Image::kWords; ++k) {
    back.eedata[2 * k] = int16_t(back.words[size_t(k)] & 0xFF);
    back.eedata[2 * k + 1] = int16_t(back.words[size_t(k)] >> 8);
  }
  back.bad_record = FirstBadRecord(back.eedata);
  back.checksums_ok = back.bad_record < 0;
  return back.checksums_ok && back.differing_word < 0 ? 0 : 1;
}

int Read(Link& link, Files& files, ReadBack& back, const std::function<void(int)>& words_read) {
  const int readvalue = ReadChecked(link, back, words_read);
  // A cable that went away read nothing: the file keeps the last true read.
  if (!link.lost.empty()) return 1;
  const Image read_image = ImageFromWords(back.words);

  // Written on every read, also after a mismatch: it is the technician's
  // record of what the chip held.
  back.saved = files.write(kReadBackFile, FormatImage(read_image, HexCase::kLower));
  return readvalue;
}

void ReadBackFile(Files& files, const ReadBack& back, std::string* note) {
  note->clear();
  if (!back.saved.ok) {
    *note = "cannot write (" + back.saved.error + ")";
    return;
  }
  std::string error;
  std::optional<std::string> text = files.read(kReadBackFile, &error);
  if (!text) {
    *note = "cannot read (" + error + ")";
    return;
  }
  // Byte 255 is neither loaded nor compared: only 255 entries are taken.
  int entries[255];
  ParseReport report = ParseImageTwoDigit(*text, entries, 255);
  if (!report.ok()) {
    *note = report.problem;
    return;
  }
  for (int i = 0; i < 255; ++i) {
    if (entries[i] != back.eedata[i]) {
      *note = "changed on disk";
      return;
    }
  }
}

}  // namespace t726
