#include "editor/message_row.h"

namespace t726 {
namespace {

constexpr std::string_view kEllipsis = "...";

// `text` with whole words dropped from its end and "..." put in their
// place, at most `room` long; empty when not even one word fits.
std::string DropWords(std::string_view text, size_t room) {
  if (text.size() <= room) return std::string(text);
  if (room <= kEllipsis.size()) return {};
  for (size_t cut = text.rfind(' ', room - kEllipsis.size()); cut != std::string_view::npos && cut > 0;
       cut = text.rfind(' ', cut - 1)) {
    std::string_view kept = text.substr(0, cut);
    while (!kept.empty() && (kept.back() == ',' || kept.back() == ';' || kept.back() == ':' ||
                             kept.back() == ' ' || kept.back() == '-'))
      kept.remove_suffix(1);
    if (!kept.empty()) return std::string(kept) + std::string(kEllipsis);
    if (cut == 0) break;
  }
  return {};
}

}  // namespace

std::string FitMessage(std::string_view text) {
  if (text.size() <= kMessageWidth) return std::string(text);
  std::string fitted = DropWords(text, kMessageWidth);
  // One word wider than the row: nothing better than the cut is left.
  return fitted.empty() ? std::string(text.substr(0, kMessageWidth)) : fitted;
}

std::string FileMessage(std::string_view file, std::string_view problem, std::string_view outcome) {
  auto join = [&](std::string_view p) {
    std::string text = std::string(file) + ": " + std::string(p);
    if (!outcome.empty()) text += " - " + std::string(outcome);
    return text;
  };
  std::string full = join(problem);
  if (full.size() <= kMessageWidth) return full;
  const size_t room = kMessageWidth - (full.size() - problem.size());

  // "cannot write (REASON)": the reason goes first, then the parentheses.
  size_t open = problem.rfind(" (");
  if (!problem.empty() && problem.back() == ')' && open != std::string_view::npos) {
    std::string_view head = problem.substr(0, open);
    std::string_view reason = problem.substr(open + 2, problem.size() - open - 3);
    if (room > head.size() + 3) {
      std::string shorter = DropWords(reason, room - head.size() - 3);
      if (!shorter.empty()) return join(std::string(head) + " (" + shorter + ")");
    }
    if (head.size() <= room) return join(head);
  }
  std::string shorter = DropWords(problem, room);
  if (!shorter.empty()) return join(shorter);
  return FitMessage(full);
}

void PrintMessage(Session& s, std::string_view text) {
  s.screen.gotoxy(1, 19);
  s.screen.stream("\r\n");
  // The row holds 80 cells; a longer text would wrap and scroll the screen.
  s.screen.stream(FitMessage(text));
  s.present();
}

}  // namespace t726
