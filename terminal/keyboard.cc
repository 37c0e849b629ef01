#include "terminal/keyboard.h"

namespace t726 {

void ScriptedKeyboard::type(std::string_view text) {
  for (char c : text) pending_.push_back(static_cast<uint8_t>(c));
}

void ScriptedKeyboard::press(int extended_code) {
  pending_.push_back(0);
  pending_.push_back(extended_code);
}

void ScriptedKeyboard::bytes(std::initializer_list<int> raw) {
  for (int b : raw) pending_.push_back(b & 0xFF);
}

int ScriptedKeyboard::getch() {
  if (pending_.empty()) {
    ran_dry_ = true;
    return kQuit;
  }
  int b = pending_.front();
  pending_.pop_front();
  return b;
}

}  // namespace t726
