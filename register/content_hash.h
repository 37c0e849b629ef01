// An image's name in the register: the SHA-256 of its 256 bytes, so the
// same bytes are stored once however many events name them.
#pragma once

#include <string>
#include <string_view>

#include "image/image.h"

namespace t726 {

// 64 lower-case hex digits, by OpenSSL's libcrypto.
std::string ContentHash(const Image& image);
// The SHA-256 of any bytes, the same way.
std::string Sha256Hex(std::string_view bytes);
// The 256 bytes as 512 hex digits, and back (false when the text is not
// exactly that).
std::string ImageHex(const Image& image);
bool ImageFromHex(const std::string& hex, Image& image);

}  // namespace t726
