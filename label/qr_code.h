// A QR code as a square of modules, made by libqrencode.
#pragma once

#include <string>
#include <vector>

namespace t726 {

struct QrCode {
  int width = 0;            // modules a side, without the quiet zone
  std::vector<bool> dark;   // row by row
  bool at(int x, int y) const { return dark[size_t(y) * size_t(width) + size_t(x)]; }
};

// The text as bytes, error correction level M (15 % of it may be damaged
// or dirty and still read). False with *error when it cannot be encoded.
bool MakeQrCode(const std::string& text, QrCode& out, std::string* error);

}  // namespace t726
