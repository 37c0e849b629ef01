// The two commands that reach the pager: read it into an image, and write an
// image into it and verify it. Each runs once, inside one access window, and
// says what happened in its outcome.
#pragma once

#include <string>

#include "commands/outcome.h"
#include "image/fields.h"
#include "image/image.h"

namespace t726 {

// Reads the pager (two passes that must agree), keeps the read in
// "eedata.c" and, when the passes agreed and every record checksum matched,
// loads bytes 0-254 into `image` in pager form (byte 255 is the pager's own).
// A failed read leaves `image` as it was. A write that never finished is
// reported in interrupted_write.
CommandOutcome ReadPager(const CommandContext& ctx, Image& image);

struct WriteRequest {
  Image& image;    // left in pager form with fresh checksums, as programmed
  Fields& fields;  // the folders byte 61 follows
  // What the reader found wrong with the file the image came from; empty
  // when it is sound. Such an image is refused unless confirmed.
  std::string damage;
  bool damage_confirmed = false;
};

// Refuses what must not reach a pager (a damaged image, duplicate capcodes,
// too little folder memory) before the port is looked at; then saves
// "medialp.c" and the word file, reads the pager and keeps that as a backup,
// programs the 128 words and reads them back.
CommandOutcome WriteAndVerify(const CommandContext& ctx, WriteRequest request);

}  // namespace t726
