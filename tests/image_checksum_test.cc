/*
 * Checks the checksums of the image's first five 16-byte records, each kept at offset 14 of its
 * record. The tests change bytes and then use ChecksumsMatch, which only compares, and
 * RefreshChecksums, which rewrites. Decode can alter record bytes without refreshing, so a refresh
 * has to follow it before the image matches again.
 */
#include <gtest/gtest.h>

#include "image/checksum.h"
#include "image/decode.h"
#include "image/default_image.h"

namespace t726 {
namespace {

const ImageBytes& Bytes(const Image& image) { return image.data; }

TEST(ImageChecksum, DefaultImageCarriesItsChecksums) {
  Image image = DefaultImage();
  EXPECT_TRUE(ChecksumsMatch(Bytes(image)));
  const Image before = image;
  RefreshChecksums(image);
  EXPECT_EQ(image.data, before.data);
  const int expected[] = {0xA7, 0x5A, 0x61, 0x28, 0x6C};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(image.data[16 * r + 14], expected[r]) << "record " << r;
}

TEST(ImageChecksum, FirstDecodeMovesRecordZeroChecksumToAA) {
  Image image = DefaultImage();
  Fields fields;
  Decode(image, fields);
  EXPECT_EQ(image.data[14], 0xA7);  // a decode pass leaves the checksums alone
  EXPECT_FALSE(ChecksumsMatch(Bytes(image)));
  RefreshChecksums(image);
  // Decode raised byte 3 from 0x1D to 0x1F and byte 7 from 0x10 to 0x11, so the sum grows by 3 and
  // 0xA7 becomes 0xAA.
  EXPECT_EQ(image.data[14], 0xAA);
  EXPECT_TRUE(ChecksumsMatch(Bytes(image)));
}

TEST(ImageChecksum, ErasedAndZeroChipsFailEveryRecord) {
  ImageBytes erased;
  erased.fill(0xFF);
  EXPECT_FALSE(ChecksumsMatch(erased));
  ImageBytes zero{};
  EXPECT_FALSE(ChecksumsMatch(zero));

  // Fifteen 0xFF bytes need 0xF2; each record is tested, not only the first.
  for (int r = 0; r < 5; ++r) erased[16 * r + 14] = 0xF2;
  EXPECT_TRUE(ChecksumsMatch(erased));
  // Byte 78 is 16 * 4 + 14, the checksum of the last record, so the first four still match.
  erased[78] = 0xF1;
  EXPECT_FALSE(ChecksumsMatch(erased));
}

TEST(ImageChecksum, TextAreaDoesNotTouchChecksumsAndTotalDoes) {
  Image image = DefaultImage();
  RefreshChecksums(image);
  const Image before = image;
  for (int i = 80; i < 256; ++i) image.data[i] = 0x00;
  RefreshChecksums(image);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(image.data[16 * r + 14], before.data[16 * r + 14]);
  image.data[61] = 84;  // folder total lies in record 3
  RefreshChecksums(image);
  // Byte 62 is record 3's checksum; the total goes from 60 to 84, so it rises by 24, modulo 256.
  EXPECT_EQ(image.data[62], (before.data[62] + 84 - 60) & 0xFF);
}

}  // namespace
}  // namespace t726
