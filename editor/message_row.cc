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
  constexpr std::string_view kDash = " - ";
  if (const size_t dash = text.rfind(kDash); dash != std::string_view::npos && dash > 0) {
    const std::string_view advice = text.substr(dash);
    if (advice.size() < kMessageWidth)
      if (std::string cause = DropWords(text.substr(0, dash), kMessageWidth - advice.size()); !cause.empty())
        return cause + std::string(advice);
  }
  std::string fitted = DropWords(text, kMessageWidth);
  // One word wider than the row: nothing better than the cut is left.
  return fitted.empty() ? std::string(text.substr(0, kMessageWidth)) : fitted;
}

std::string FileMessage(std::string_view file, std::string_view problem, std::string_view outcome) {
  auto join = [&](std::string_view f, std::string_view p) {
    std::string text = std::string(f) + ": " + std::string(p);
    if (!outcome.empty()) text += " - " + std::string(outcome);
    return text;
  };
  std::string full = join(file, problem);
  if (full.size() <= kMessageWidth) return full;

  // "cannot write (REASON)": head and reason.
  std::string_view head = problem, reason;
  const size_t open = problem.rfind(" (");
  if (!problem.empty() && problem.back() == ')' && open != std::string_view::npos) {
    head = problem.substr(0, open);
    reason = problem.substr(open + 2, problem.size() - open - 3);
  }
  // The problem with words dropped from its reason (or, without one, from
  // itself) so that the message fits; empty when not even a word stays.
  auto shortened = [&](std::string_view f) -> std::string {
    const size_t fixed = join(f, "").size();
    if (fixed >= kMessageWidth) return {};
    const size_t room = kMessageWidth - fixed;
    if (problem.size() <= room) return join(f, problem);
    if (reason.empty()) {
      std::string p = DropWords(problem, room);
      return p.empty() ? std::string() : join(f, p);
    }
    if (room <= head.size() + 3) return {};
    std::string r = DropWords(reason, room - head.size() - 3);
    return r.empty() ? std::string() : join(f, std::string(head) + " (" + r + ")");
  };
  // First the reason loses words; then the file name gives way to its
  // folder ("backups/"); then the reason goes altogether.
  if (std::string text = shortened(file); !text.empty()) return text;
  const size_t slash = file.rfind('/');
  if (slash != std::string_view::npos)
    if (std::string text = shortened(file.substr(0, slash + 1)); !text.empty()) return text;
  if (!reason.empty() && join(file, head).size() <= kMessageWidth) return join(file, head);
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
