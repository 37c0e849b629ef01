#include "eeprom/read_write.h"

#include <algorithm>
#include <string>

#include "eeprom/driver.h"
#include "image/image.h"

namespace t726 {

namespace {
// Words per sequence: enough for a USB cable to fill its transfers, few
// enough that progress and a stop still come quickly.
constexpr int kWordsPerSequence = 8;
}  // namespace

int ConfirmedRead(Link& link, Words& words, const std::function<void(int)>& words_read,
                  const std::function<bool()>& stop) {
  Words again{};
  int done = 0;
  // A cable that reads a run of words sequentially takes the whole chip.
  const int asked = link.cable ? link.cable->read_run_words() : 0;
  const int run = asked > kWordsPerSequence ? std::min(asked, Image::kWords) : kWordsPerSequence;
  for (Words* pass : {&words, &again}) {
    for (int k = 0; k < Image::kWords; k += run) {
      if (stop && stop()) return kReadStopped;
      ReadWords(link, uint8_t(k), run, pass->data() + k);
      if (!link.lost.empty()) return -1;
      for (int i = 0; i < run; ++i)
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
    const WriteResult result = write_one_word_to_EEPROM(link, Rom_Add, Data);
    if (word) *word = Rom_Add;
    if (!link.lost.empty()) return WriteStatus::kLost;
    if (result == WriteResult::kTimeout) {
      // A chip still in its cycle ignores every clock, the EWDS too: it gets
      // a longer, bounded wait first, then the write window is closed so
      // nothing later can change the chip.
      const bool ready = WaitForReady(link, kStillBusyWaitNs);
      EEPROM_write_disable(link);
      if (!link.lost.empty()) return WriteStatus::kLost;
      *problem = "word " + std::to_string(Rom_Add) + (ready ? " never came ready" : " stayed busy");
      return ready ? WriteStatus::kTimeout : WriteStatus::kStillBusy;
    }
    if (programmed) programmed(Rom_Add + 1);
  }
  EEPROM_write_disable(link);
  if (word) *word = Image::kWords;  // every word written; only the EWDS may be missing
  if (!link.lost.empty()) return WriteStatus::kLost;
  return WriteStatus::kWritten;
}

}  // namespace t726
