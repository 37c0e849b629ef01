// The two commands that reach the pager: read it into an image, and write an
// image into it and verify it. Each runs once, inside one access window, and
// says what happened in its outcome.
#pragma once

#include <string>

#include "commands/outcome.h"
#include "commands/read_back.h"
#include "image/fields.h"
#include "image/image.h"

namespace t726 {

// Reads the pager (two passes that must agree), keeps the read in
// "eedata.c" and, when the passes agreed and every record checksum matched,
// loads bytes 0-254 into `image` in pager form (byte 255 is the pager's own).
// A failed read leaves `image` as it was. A write that never finished is
// reported in interrupted_write.
CommandOutcome ReadPager(const CommandContext& ctx, Image& image);

// The same read for a face that keeps no read-back file: the 128 words as
// read (also when a record checksum failed, for the face to show; not when
// the passes differed).
CommandOutcome ReadPagerWords(const CommandContext& ctx, Words& words);

struct WriteRequest {
  Image& image;    // left in pager form with fresh checksums, as programmed
  Fields& fields;  // the folders byte 61 follows
  // What the reader found wrong with the file the image came from; empty
  // when it is sound. Such an image is refused unless confirmed.
  std::string damage;
  bool damage_confirmed = false;
  // False: "medialp.c", the word file and "eedata.c" are not written (the
  // shell works on the file it was given).
  bool editor_files = true;
  // True: the image's folder total and record checksums are programmed as
  // they stand (a dump, a backup, goes back byte for byte).
  bool as_is = false;
};

// The refusals and the image as it would be programmed (pager form, byte
// 61 and fresh checksums unless `as_is`), without the port: what a write
// starts with, and what a verify compares against.
CommandOutcome PrepareWrite(WriteRequest& request);

// Refuses what must not reach a pager (a damaged image, duplicate capcodes,
// too little folder memory) before the port is looked at; then saves
// "medialp.c" and the word file, reads the pager and keeps that as a backup,
// programs the 128 words and reads them back.
CommandOutcome WriteAndVerify(const CommandContext& ctx, WriteRequest request);

}  // namespace t726
