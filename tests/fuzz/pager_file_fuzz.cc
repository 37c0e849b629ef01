// The virtual pager's dump-file loader on arbitrary file contents (and the
// fault parser on arbitrary text): a file of the wrong size is refused with a
// message, a good one reads back through the cable exactly as it was stored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "eeprom/driver.h"
#include "cable/virtual_pager.h"

using namespace t726;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string error;
  ParsePagerFault(std::string_view(reinterpret_cast<const char*>(bytes), size < 40 ? size : 40), &error);

  // A fresh file for each input, gone again before the input is checked (the
  // pager keeps its descriptor), so no run leaves anything in /tmp.
  char path[] = "/tmp/t726-pager-fuzz-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = size == 0 || write(fd, bytes, size) == ssize_t(size);
  close(fd);
  VirtualClock clock(100);
  std::unique_ptr<VirtualPager> pager =
      written ? VirtualPager::OpenFile(path, clock, &error) : nullptr;
  unlink(path);
  if (!written) return 0;
  bool good_size = size == 256 || size == 512;
  if (!pager) {
    if (good_size || error.empty()) std::abort();
    return 0;
  }
  if (!good_size) std::abort();
  Link link(*pager, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  for (int k = 0; k < 128; k += 37) {
    uint16_t expect = uint16_t(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    if (Read_One_Word_From_EEPRom(link, uint8_t(k)) != expect) std::abort();
  }
  return 0;
}
