#include "image/checksum.h"

#include "image/layout.h"

namespace t726 {
namespace {

// The pager's rule: the record's other fifteen bytes plus 1, modulo 256.
int RecordChecksum(const ImageBytes& bytes, int record) {
  const int first = 16 * record;
  const int c = layout::checksum_byte(record);
  uint16_t sum = 0;
  for (int i = first; i < first + 16; ++i)
    if (i != c) sum = uint16_t(sum + (bytes[i] & 0xFF));
  return ((sum & 0xFF) + 1) & 0xFF;
}

}  // namespace

void RefreshChecksums(Image& image) {
  for (int r = 0; r < layout::kRecords; ++r) {
    const int c = layout::checksum_byte(r);
    image.data[c] = 0;
    image.data[c] = int16_t(RecordChecksum(image.data, r));
  }
}

bool ChecksumsMatch(const ImageBytes& bytes) { return FirstBadRecord(bytes) < 0; }

int FirstBadRecord(const ImageBytes& bytes) {
  for (int r = 0; r < layout::kRecords; ++r)
    if ((bytes[layout::checksum_byte(r)] & 0xFF) != RecordChecksum(bytes, r)) return r;
  return -1;
}

bool RecordChecksumMatches(const Image& image, int record) {
  return (image.data[layout::checksum_byte(record)] & 0xFF) == RecordChecksum(image.data, record);
}

}  // namespace t726
