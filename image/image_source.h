// An image as a file holds it, for the shell's subcommands: an image text
// file in the form the editor writes (pager form for the working image and
// read-back files, the word form for the word file, screen form for any
// other name, as F4 takes the save file), or a raw dump of 256 or 512 bytes
// (word k little-endian at bytes 2k and 2k+1, the form of a virtual pager
// file and of EEPROM programmers' dumps; a 512-byte dump is a 93C66, whose
// first 256 bytes are the image).
#pragma once

#include <string>
#include <string_view>

#include "image/image.h"
#include "platform/files.h"

namespace t726 {

enum class FileForm : uint8_t {
  kText,   // "%02X  " x 256
  kWords,  // "%04x  " x 128 (the word file)
  kDump,   // raw bytes
};

struct ImageSource {
  Image image;        // as the file holds it; image.form tells its text form
  FileForm form = FileForm::kText;
  std::string tail;   // a 512-byte dump's bytes 256-511, written back as they were
  int numbers = 0;    // the numbers a text file holds, read or not (0 for a dump)
};

// The text form a file of this name holds: pager form for "medialp.c",
// "eedata.c" and "eedata1.c" (by base name), screen form for any other.
TextForm TextFormOfName(std::string_view name);

// The form a file of this name is written in, so that it reads back as the
// same image: a raw dump for ".bin", the word form for the word file, an
// image text file for any other.
FileForm FileFormOfName(std::string_view name);

// Takes `content` read from the file `name`. False with *why saying what
// the file is not, when it is neither a complete image text file nor a dump.
bool ParseImageSource(std::string_view name, std::string_view content, ImageSource& out, std::string* why);
// Reads and parses `name`; *why also covers a file that cannot be read.
bool LoadImageSource(Files& files, const std::string& name, ImageSource& out, std::string* why);

// The numbers a text file of this form holds: 256 bytes, or 128 words.
int NumbersOfForm(FileForm form);

// The one rule of write, verify and set for a text file: more numbers than
// its form holds are refused (one inserted by hand shifts every later
// byte), and so is a record whose checksum fails, unless `repair`, which
// recomputes them all (*repaired: the first record that did not match, else
// -1). Empty, or the refusal to put after "FILE: ". Dumps are not judged
// here: they go back byte for byte.
std::string RefuseDamagedText(ImageSource& source, bool repair, int* repaired);

// The file's new content in the file's own form.
std::string FormatImageSource(const ImageSource& source);

}  // namespace t726
