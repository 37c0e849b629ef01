// Everything one run of the editor works on, passed by reference so that
// each test starts from a fresh state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/given_identity.h"
#include "commands/pager_swap.h"
#include "eeprom/link.h"
#include "image/fields.h"
#include "image/image.h"
#include "platform/clock.h"
#include "terminal/display.h"
#include "platform/files.h"
#include "register/register.h"
#include "terminal/keyboard.h"
#include "terminal/screen.h"

namespace t726 {

// The editor's mode with every command (F3, F4 and F7 too): the one the
// program starts it in.
inline constexpr int16_t kFullMode = 5;

// Item and cursor state, in editor-window coordinates (column, window row).
struct EditorState {
  int16_t item = 1;
  int16_t cux = 10, cuy = 2;
  int16_t cux0 = 10, cux1 = 0;
  int16_t savex = 0, savey = 0;
  uint16_t Pagenum = 1;
  // Capcodes of groups [1], [4], [5], [6], composed by each drawing of page 1.
  uint32_t ad1 = 0, ad4 = 0, ad5 = 0, ad6 = 0;
  int16_t fang = kFullMode;
  char ch = 0;
  int inputflag = 0;
  // Results of the last read and verify.
  int readvalue = 0;
  int VerifyValue = 0;
  int16_t fldcount = 0;
  // The port's write problem last shown on the message row.
  std::string shown_write_problem;
};

struct Session {
  Session(Screen& s, Keyboard& k, Files& f, Clock& c, Link& l, Display* d = nullptr)
      : screen(s), keyboard(k), files(f), clock(c), link(l), display(d) {}

  Screen& screen;
  Keyboard& keyboard;
  Files& files;
  Clock& clock;
  Link& link;
  Display* display;  // may be null (tests)

  Image image;
  Fields fields;
  EditorState ed;
  // A message waiting for the message row (set before the first page is
  // drawn, e.g. a malformed working image file); shown after the next draw.
  std::string pending_message;
  // What the reader found wrong with the working file the image came from;
  // F1 refuses such an image until F2 or F4 replaces it or it is confirmed.
  std::string image_damage;
  // F1 was refused for damage by the key just before: F1 now confirms.
  bool confirm_damaged_write = false;
  // F1 was held by the key just before because the pager is another serial
  // than the image: F1 now writes the image as it stands, identity and all.
  bool confirm_other_pager = false;
  // The fleet register F1 and F2 record into: opened at start when it is
  // there, made by the first F1 when it is not (F2 makes nothing); wanted
  // false with --no-register.
  bool fleet_wanted = false;
  RegisterOptions fleet_options;
  Register fleet;
  // Capcode slots every F1 fills from the register (the editor started
  // with capcodeN=next:FIRST-LAST), and --reassign.
  std::vector<CapcodeRange> next_capcodes;
  bool reassign = false;
  bool found = false;  // --found: a pager marked lost may be written
  // The identity every F1 gives a chip (serial_number=, frequency_mhz= on
  // the command line).
  GivenIdentity given_identity;
  // --fresh-register: a register made beside backups of earlier writes
  // hands out next: without an import first.
  bool fresh_register = false;
  // swap=OLD_SERIAL: the form starts as the old pager's last image (from
  // `swap_source`), and F1 hands its place to the pager in the cradle
  // until one such write verifies; F2 or F4 replacing the form ends it.
  SwapAsked swap;  // old_serial empty: no swap
  SwapSource swap_source;
  // The cable's notice the message row has shown (how the cable plays this
  // chip): said once, with the command that brought it.
  std::string cable_notice_shown;

  void present() {
    if (display) display->present(screen);
  }
};

}  // namespace t726
