// Input echoed in messages: escaped so it stays one line, cut so it stays
// readable, never cut inside a character.
#include "platform/quoted_input.h"

#include <gtest/gtest.h>

#include <string>

namespace t726 {
namespace {

TEST(QuoteInput, EscapesControlsQuotesAndBackslashesAndCutsLongInput) {
  const std::string e_acute = "\xc3\xa9";
  struct Case {
    std::string input, quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
      {"\x1b[2J\x7f\x01", "\"\\x1B[2J\\x7F\\x01\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"caf" + e_acute, "\"caf" + e_acute + "\""},
      {std::string(61, 'x'), "\"" + std::string(60, 'x') + "\"..."},
      // The 60th byte starts a two-byte character: it goes whole or not at all.
      {std::string(59, 'x') + e_acute + "tail", "\"" + std::string(59, 'x') + "\"..."},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteInput(c.input), c.quoted) << c.input;
}

TEST(SafeMessageLines, KeepsTheProgramsLineEndsAndEscapesTheRest) {
  EXPECT_EQ(SafeMessageLines("t726prog: a\nt726prog: b\n"), "t726prog: a\nt726prog: b\n");
  EXPECT_EQ(SafeMessageLines("t726prog: show: /tmp/x\ny\x1b.c: cannot read\n"),
            "t726prog: show: /tmp/x\\ny\\x1B.c: cannot read\n");
  // Already quoted values are left as they are.
  EXPECT_EQ(SafeMessageLines("t726prog: \"a\\\\b\"\n"), "t726prog: \"a\\\\b\"\n");
}

}  // namespace
}  // namespace t726
