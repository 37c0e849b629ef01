#include "label/qr_code.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace t726 {

bool MakeQrCode(const std::string& text, QrCode& out, std::string* error) {
  // 8-bit mode: the text goes in as it is, never read as Kanji.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M),
                                                       &QRcode_free);
  if (!code) {
    if (error) *error = std::string("cannot make the QR code: ") + std::strerror(errno);
    return false;
  }
  out.width = code->width;
  out.dark.assign(size_t(code->width) * size_t(code->width), false);
  for (size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = (code->data[i] & 1) != 0;
  return true;
}

}  // namespace t726
