// The commands that reach the pager: read it into an image, write an image
// into it and verify it, compare it with an image. Each runs once, inside
// one access window, says what happened in its outcome, and leaves its
// event in the register (ctx.fleet) as it returns, whatever way it ends.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "commands/given_identity.h"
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

// Whose identity (image/identity.h) a write gives the pager. A pager whose
// identity bytes are erased (a new chip) takes the image's under every rule.
enum class IdentityRule {
  kPagers,      // the pager keeps its own (the shell's write of a text image)
  kSameSerial,  // the image's, refused onto a pager of another serial (a
                // dump, a backup restored byte for byte)
  kAskFirst,    // another serial holds the write once (F1); the same serial
                // keeps the pager's own receiver and synthesiser settings
  kImages,      // the image's: a clone (write --clone, F1 pressed again)
};

struct WriteRequest {
  Image& image;    // left in pager form with fresh checksums, as programmed
  Fields& fields;  // the folders byte 61 follows
  // What the reader found wrong with the file the image came from; empty
  // when it is sound. Such an image is refused unless confirmed.
  std::string damage = {};
  bool damage_confirmed = false;
  // False: "medialp.c", the word file and "eedata.c" are not written (the
  // shell works on the file it was given).
  bool editor_files = true;
  // True: the image's folder total and record checksums are programmed as
  // they stand (a dump, a backup, goes back byte for byte).
  bool as_is = false;
  IdentityRule identity = IdentityRule::kAskFirst;
  // Capcode slots the register fills before EWEN, each with the lowest free
  // capcode of its range (next:FIRST-LAST).
  std::vector<CapcodeRange> ranges = {};
  // An individual capcode another pager holds is taken over, not refused.
  bool reassign = false;
  // A pager the register has marked lost is written (it is found), not
  // refused.
  bool found = false;
  GivenIdentity given = {};
  // write --clone: the technician says this chip is the image's pager's (a
  // new chip in its case), so the image's serial is not refused as another
  // pager's. F1 pressed again says less: its serial is checked.
  bool clone_asserted = false;
  // The campaign whose target this write brings the pager to: the pager
  // is claimed for this station before EWEN and given back as it ends.
  CampaignRef campaign = {};
  // The --log file (absolute), whose rows tell, without a register, which
  // serials this directory has given chips already; empty for none.
  std::string log = {};
  // A swap: the pager takes the place of pager `swap_from` (the image is
  // what that one last held), which becomes `swap_old_state` once this
  // write verifies (register/pager_swap.h).
  std::string swap_from = {};
  ServiceState swap_old_state = ServiceState::kNone;
};

// A file's image as write and verify take it, on F1's path: a text image
// through a decode pass (fixed values, the fields byte 61 follows), as F1
// finds the working image; a dump as it is, to go back byte for byte.
struct FileImage {
  Image image;
  Fields fields;
  bool dump = false;
};
FileImage ImageForWrite(const Image& image, bool dump);

// The refusals and the image as it would be programmed (pager form, byte
// 61 and fresh checksums unless `as_is`), without the port: what a write
// starts with, and what a verify compares against.
CommandOutcome PrepareWrite(WriteRequest& request);

// Refuses what must not reach a pager (a damaged image, duplicate capcodes,
// too little folder memory) before the port is looked at; then saves
// "medialp.c" and the word file, reads the pager, reserves its capcodes in
// the register (ctx.fleet), keeps the backup, programs the 128 words and
// reads them back. A first read that is no pager's image, an identity the
// rule refuses, or a register that refuses or cannot take the write stops
// before EWEN. The register's part ends with the command, whatever way it
// ends (commands/pager_register.h).
CommandOutcome WriteAndVerify(const CommandContext& ctx, WriteRequest request);

// Reads the pager and compares it with what WriteAndVerify would program
// (the same refusals, the same identity rule against the pager read):
// kVerifyFailed with the bytes that differ, kOk when none does. `pager`
// gets the pager's image, `request.image` what a write would program. A read
// that could not be had (no pager, reads that disagree, no port) is its
// failure, with no bytes compared.
CommandOutcome VerifyPager(const CommandContext& ctx, WriteRequest request, Image& pager);

// Bytes 0-254 of `programmed` that `read` holds otherwise: the one compare
// of F1's verify and of verify. Byte 255 is the pager's own.
std::vector<int> DifferingBytes(const Image& programmed, const ImageBytes& read);

}  // namespace t726
