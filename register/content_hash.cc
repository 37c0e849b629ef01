#include "register/content_hash.h"

#include <openssl/evp.h>

#include <cstdint>

namespace t726 {
namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Fails only when the library cannot make a digest at all (out of memory):
  // no name then, and no image is stored under a wrong one.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  std::string out;
  out.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string ContentHash(const Image& image) {
  std::string bytes(Image::kSize, '\0');
  for (int i = 0; i < Image::kSize; ++i) bytes[size_t(i)] = char(image.data[size_t(i)] & 0xFF);
  return Sha256Hex(bytes);
}

std::string ImageHex(const Image& image) {
  std::string out;
  out.reserve(2 * Image::kSize);
  for (int16_t b : image.data) {
    out += kHex[(b >> 4) & 0xF];
    out += kHex[b & 0xF];
  }
  return out;
}

bool ImageFromHex(const std::string& hex, Image& image) {
  if (hex.size() != 2 * Image::kSize) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Image out;
  for (int i = 0; i < Image::kSize; ++i) {
    const int hi = digit(hex[size_t(2 * i)]), lo = digit(hex[size_t(2 * i + 1)]);
    if (hi < 0 || lo < 0) return false;
    out.data[size_t(i)] = int16_t(hi << 4 | lo);
  }
  image = out;
  return true;
}

}  // namespace t726
