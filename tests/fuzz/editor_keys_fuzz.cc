// The editor fed with arbitrary key streams on both pages, commands
// included, against an in-memory pager. After every key: every image entry
// is a byte, the cursor lies inside its item, an edited capcode is in range
// and the port is idle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "editor/capcode.h"
#include "editor/editor.h"
#include "editor/items.h"
#include "image/default_image.h"
#include "image/image_file.h"
#include "platform/virtual_pager.h"

using namespace t726;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Screen screen;
  ScriptedKeyboard keys;
  MemoryFiles files;
  VirtualClock clock(20000);  // coarse, so the ready polls of F1 stay few
  VirtualPager pager(clock);
  Link link(pager, clock);
  Session s(screen, keys, files, clock, link);

  // The first byte chooses the working image: the default one, or the
  // default one with a few bytes replaced by the next input bytes.
  Image start = DefaultImage();
  size_t pos = 0;
  if (size > 0 && (bytes[0] & 1)) {
    for (pos = 1; pos + 1 < size && pos < 17; pos += 2) start.data[bytes[pos]] = bytes[pos + 1];
  } else if (size > 0) {
    pos = 1;
  }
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
  }
  return 0;
}
