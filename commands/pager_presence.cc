#include "commands/pager_presence.h"

#include "commands/access_window.h"
#include "commands/read_back.h"
#include "eeprom/answer_probe.h"

namespace t726 {

Presence LookForPager(const CommandContext& ctx, bool read_words) {
  Presence p;
  p.port_problem = PortProblem(*ctx.link.cable);
  if (!p.port_problem.empty()) return p;
  {
    AccessWindow window(ctx.link);
    p.answers = ChipAnswers(ctx.link);
    if (p.answers && read_words) {
      ReadBack back;
      ReadChecked(ctx.link, back);
      if (back.differing_word < 0) p.words = back.words;
    }
    // A pager pulled out with the cable is no answer either.
    if (!ctx.link.lost.empty()) {
      p.port_problem = ctx.link.lost;
      p.answers = false;
    }
  }
  return p;
}

}  // namespace t726
