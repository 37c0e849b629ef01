// The virtual pager's dump-file loader on arbitrary file contents (and the
// fault parser on arbitrary text): a file of the wrong size is refused with a
// message, a good one reads back through the cable exactly as it was stored.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "eeprom/driver.h"
#include "platform/virtual_pager.h"

using namespace t726;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string error;
  ParsePagerFault(std::string_view(reinterpret_cast<const char*>(bytes), size < 40 ? size : 40), &error);

  static const std::string path = [] {
    char tmpl[] = "/tmp/t726-pager-fuzz-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(bytes, 1, size, f);
  std::fclose(f);

  VirtualClock clock(100);
  std::unique_ptr<VirtualPager> pager = VirtualPager::OpenFile(path, clock, &error);
  bool good_size = size == 256 || size == 512;
  if (!pager) {
    if (good_size || error.empty()) std::abort();
    return 0;
  }
  if (!good_size) std::abort();
  Link link(*pager, clock);
  link.DataPortData = 0x00;
  for (int k = 0; k < 128; k += 37) {
    uint16_t expect = uint16_t(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    if (Read_One_Word_From_EEPRom(link, uint8_t(k)) != expect) std::abort();
  }
  return 0;
}
