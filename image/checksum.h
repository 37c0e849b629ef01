// Record checksums of image records 0-4 (bytes 16k..16k+15, checksum at 16k+14).
#pragma once

#include "image/image.h"

namespace t726 {

// Recomputes all five record checksums, records 0 to 4 in order.
void RefreshChecksums(Image& image);

// True when every record of the 256 bytes carries the checksum the rule gives.
bool ChecksumsMatch(const ImageBytes& bytes);
// The first record whose checksum is wrong, or -1 when all five are right.
int FirstBadRecord(const ImageBytes& bytes);

// True when record `record` (0-4) of the image carries its checksum.
bool RecordChecksumMatches(const Image& image, int record);

}  // namespace t726
