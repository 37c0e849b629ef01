// The images' names: SHA-256 as published (FIPS 180-2's test vectors), and
// an image named by its 256 bytes.
#include <gtest/gtest.h>

#include "register/content_hash.h"

namespace t726 {
namespace {

TEST(ContentHash, GivesThePublishedSha256AndNamesAnImageByItsBytes) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Bytes 0x00 .. 0xFF: the byte of each cell, whatever else the cell holds.
  Image image;
  for (int i = 0; i < Image::kSize; ++i) image.data[size_t(i)] = int16_t(i | (i % 3 == 0 ? 0x100 : 0));
  EXPECT_EQ(ContentHash(image), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
  Image back;
  ASSERT_TRUE(ImageFromHex(ImageHex(image), back));
  EXPECT_EQ(ContentHash(back), ContentHash(image));
}

}  // namespace
}  // namespace t726
