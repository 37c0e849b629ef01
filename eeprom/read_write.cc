#include "eeprom/read_write.h"

#include <optional>
#include <string>

#include "eeprom/driver.h"
#include "image/checksum.h"
#include "image/image.h"
#include "image/image_file.h"

namespace t726 {

int ConfirmedRead(Link& link, Words& words, const std::function<void(int)>& words_read,
                  const std::function<bool()>& stop) {
  Words again{};
  int done = 0;
  for (Words* pass : {&words, &again}) {
    for (uint8_t k = 0; k < Image::kWords; ++k) {
      if (stop && stop()) return kReadStopped;
      (*pass)[k] = Read_One_Word_From_EEPRom(link, k);
      if (words_read) words_read(++done);
    }
  }
  for (int k = 0; k < Image::kWords; ++k)
    if (words[size_t(k)] != again[size_t(k)]) return k;
  return -1;
}

int ReadChecked(Link& link, ReadBack& back, const std::function<void(int)>& words_read,
                const std::function<bool()>& stop) {
  back.differing_word = ConfirmedRead(link, back.words, words_read, stop);
  back.stopped = back.differing_word == kReadStopped;
  if (back.stopped) {
    back.differing_word = -1;
    return 1;
  }
  for (int k = 0; k < Image::kWords; ++k) {
    back.eedata[2 * k] = back.words[size_t(k)] & 0xFF;
    back.eedata[2 * k + 1] = back.words[size_t(k)] >> 8;
  }
  back.bad_record = FirstBadRecord(back.eedata);
  back.checksums_ok = back.bad_record < 0;
  return back.checksums_ok && back.differing_word < 0 ? 0 : 1;
}

int Read(Link& link, Files& files, ReadBack& back, const std::function<void(int)>& words_read) {
  const int readvalue = ReadChecked(link, back, words_read);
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

bool CheckWordFile(Files& files, const std::array<uint16_t, 128>& words, std::string* problem) {
  problem->clear();
  // If the word file does not read back as exactly these words, programming
  // would leave no true record of what the pager holds.
  std::string error;
  std::optional<std::string> text = files.read(kWordFile, &error);
  if (!text) {
    *problem = "cannot read (" + error + ")";
    return false;
  }
  uint16_t read_words[Image::kWords] = {};
  ParseReport report = ParseWords(*text, read_words, Image::kWords);
  if (!report.ok()) {
    *problem = report.problem;
    return false;
  }
  for (int k = 0; k < Image::kWords; ++k) {
    if (read_words[k] != words[k]) {
      *problem = "word " + std::to_string(k) + " differs from the image";
      return false;
    }
  }
  return true;
}

WriteStatus Write(Link& link, const std::array<uint16_t, 128>& words, std::string* problem, int* word,
                  const std::function<void(int)>& programmed) {
  problem->clear();
  EEPROM_write_enable(link);
  for (uint16_t Rom_Add = 0; Rom_Add < Image::kWords; ++Rom_Add) {
    uint16_t Data = words[Rom_Add];
    if (write_one_word_to_EEPROM(link, Rom_Add, Data) == WriteResult::kTimeout) {
      // Close the write window at once so nothing later can change the chip.
      EEPROM_write_disable(link);
      *problem = "word " + std::to_string(Rom_Add) + " never came ready";
      if (word) *word = Rom_Add;
      return WriteStatus::kTimeout;
    }
    if (programmed) programmed(Rom_Add + 1);
  }
  EEPROM_write_disable(link);
  return WriteStatus::kWritten;
}

}  // namespace t726
