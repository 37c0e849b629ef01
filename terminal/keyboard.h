// Keys in the DOS form: one byte per ordinary key; function and cursor keys
// as a 0 followed by their extended code.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>

namespace t726 {

namespace key {
// Extended codes, sent after a 0 byte.
constexpr int kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66,
              kF9 = 67, kF10 = 68;
constexpr int kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
              kPgDn = 81, kIns = 82, kDel = 83;
// F1-F10 with Shift, Ctrl and Alt, then F11 and F12 plain and with each.
// The editor takes none of them; they reach the key loop all the same.
constexpr int kShiftF1 = 84, kCtrlF1 = 94, kAltF1 = 104;
constexpr int kF11 = 133, kShiftF11 = 135, kCtrlF11 = 137, kAltF11 = 139;
constexpr int kNul = 3;  // Ctrl-@ and Ctrl-Space
constexpr int kEsc = 27;
}  // namespace key

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Blocks until a byte is available and returns it (0-255), or kQuit when
  // the program has been asked to end (a signal, or a script that ran dry).
  virtual int getch() = 0;
  // The exit status that goes with kQuit.
  virtual int exit_status() const { return 0; }
  static constexpr int kQuit = -1;
};

// A keyboard fed from a script, for tests. When the script runs out it
// answers kQuit with exit status 0.
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  void type(std::string_view text);          // ordinary keys
  void press(int extended_code);             // 0 + code
  void bytes(std::initializer_list<int> raw);
  int getch() override;
  bool ran_dry() const { return ran_dry_; }
  bool empty() const { return pending_.empty(); }

 private:
  std::deque<int> pending_;
  bool ran_dry_ = false;
};

}  // namespace t726
