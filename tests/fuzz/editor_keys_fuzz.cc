// The editor fed with arbitrary key streams on both pages, commands
// included, against an in-memory pager that may be faulty and files that
// may refuse, so F1's and F2's failure paths run too. After every key: every
// image entry is a byte, the cursor lies inside its item, an edited capcode
// is in range, the port is idle and (unless the chip never finishes a
// cycle, when its EWDS cannot be taken) the chip is not left write-enabled.
//
// Input: byte 0 is the set-up (bit 0: patch the working image, bits 1-3:
// the pager fault, bits 4-7: files that fail); a weak or flaky bit takes the
// next byte for its word and the one after for its bit; then, with bit 0,
// up to eight (byte, value) pairs patch the image; the rest are keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "editor/capcode.h"
#include "editor/editor.h"
#include "editor/items.h"
#include "image/default_image.h"
#include "image/image_file.h"
#include "cable/virtual_pager.h"

using namespace t726;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Screen screen;
  ScriptedKeyboard keys;
  MemoryFiles files;
  VirtualClock clock(20000);  // coarse, so the ready polls of F1 stay few
  VirtualPager pager(clock);
  Link link(pager, clock);
  Session s(screen, keys, files, clock, link);

  const uint8_t setup = size > 0 ? bytes[0] : 0;
  size_t pos = size > 0 ? 1 : 0;
  PagerFault fault;
  constexpr PagerFault::Kind kFaults[8] = {
      PagerFault::Kind::kNone,    PagerFault::Kind::kNoPager,  PagerFault::Kind::kStuckLow,
      PagerFault::Kind::kNeverReady, PagerFault::Kind::kWeakBit, PagerFault::Kind::kFlakyBit,
      PagerFault::Kind::kNone,    PagerFault::Kind::kNone};
  fault.kind = kFaults[(setup >> 1) & 7];
  if (fault.kind == PagerFault::Kind::kWeakBit || fault.kind == PagerFault::Kind::kFlakyBit) {
    fault.word = pos < size ? bytes[pos++] & 0x7F : 0;
    fault.bit = pos < size ? bytes[pos++] & 0x0F : 0;
  }
  pager.set_fault(fault);
  // Each flag makes one group of files refuse, as a full disk or a
  // directory without rights would.
  const char* const kFailing[4][2] = {{"medialp.c", nullptr},
                                      {"eedata1.c", "eedata.c"},
                                      {"backups", "write-in-progress"},
                                      {"medialp1.c", nullptr}};
  for (int flag = 0; flag < 4; ++flag) {
    if (!(setup & (0x10 << flag))) continue;
    for (const char* name : kFailing[flag])
      if (name) files.unwritable[name] = "No space left on device";
  }
  // The word file and the save file may also fail to read back.
  if (setup & 0x20) files.unreadable["eedata1.c"] = "Input/output error";
  if (setup & 0x80) files.unreadable["medialp1.c"] = "Permission denied";

  // The working image: the default one, or the default one with a few
  // bytes replaced by the next input bytes.
  Image start = DefaultImage();
  if (setup & 1)
    for (size_t pairs = 0; pos + 1 < size && pairs < 8; pos += 2, ++pairs) start.data[bytes[pos]] = bytes[pos + 1];
  files.files["medialp.c"] = FormatImage(start, HexCase::kUpper);
  EnterEditor(s, 5);

  for (; pos < size; ++pos) {
    int b = bytes[pos];
    if (b == key::kEsc) continue;  // the run would end
    if (b == 0) {
      if (++pos >= size) break;
      if (bytes[pos] == key::kEsc) continue;  // Esc ends the run in either form
      keys.bytes({0, bytes[pos]});
    } else {
      keys.bytes({b});
    }
    const int16_t item_before = s.ed.item;
    const int group = CapcodeGroup(item_before);
    if (EditorKey(s) != KeyOutcome::kContinue) std::abort();

    for (int16_t v : s.image.data)
      if (v < 0 || v > 0xFF) std::abort();
    EditorState bounds = s.ed;
    SetItemBounds(bounds);
    if (s.ed.cux < bounds.cux0 || s.ed.cux > bounds.cux0 + bounds.cux1) std::abort();
    if (FindItem(s.ed.Pagenum, s.ed.item).kind == ItemKind::kNone) std::abort();
    if (s.ed.Pagenum == 1 && group >= 0 && s.ed.item == item_before) {
      uint32_t v = CapcodeOf(s.ed, group);
      if ((b >= '0' && b <= '9') && (v < 8 || v > 2097151)) std::abort();
    }
    if (link.DataPortData != 0x0C) std::abort();
    if (fault.kind != PagerFault::Kind::kNeverReady && pager.write_enabled()) std::abort();
  }
  return 0;
}
