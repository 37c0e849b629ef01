#include "image/layout.h"

namespace t726 {

uint32_t AddressInput1(uint16_t addl, uint16_t addh, uint16_t addm) {
  // Bits 5-7 of the high byte are not part of the 21-bit address.
  return (uint32_t(addh & 0x1F) << 16) | (uint32_t(addm & 0xFF) << 8) | uint32_t(addl & 0xFF);
}

int16_t FolderTotal(const Fields& f) {
  int16_t total = 0;
  for (const Folder& fd : kFolders)
    if (f.*fd.state == fd.state_bit) total = int16_t(total + f.*fd.length);
  return total;
}

}  // namespace t726
