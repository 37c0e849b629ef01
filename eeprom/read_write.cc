#include "eeprom/read_write.h"

#include <string>

#include "eeprom/driver.h"
#include "image/image.h"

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

WriteStatus Write(Link& link, const Words& words, std::string* problem, int* word,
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
