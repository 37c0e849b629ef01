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
      // C1 controls: CSI as UTF-8 and as a byte of its own; a continuation
      // byte in that range inside a character is no control.
      {"a\xc2\x9b" "2Jb", "\"a\\xC2\\x9B2Jb\""},
      {"a\x9b" "2J", "\"a\\x9B2J\""},
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},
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
  EXPECT_EQ(SafeMessageLines("t726prog: /x\xc2\x85y\n"), "t726prog: /x\\xC2\\x85y\n");
  // Already quoted values are left as they are.
  EXPECT_EQ(SafeMessageLines("t726prog: \"a\\\\b\"\n"), "t726prog: \"a\\\\b\"\n");
}

TEST(ShownName, EscapesEveryLineEndAndControl) {
  EXPECT_EQ(ShownName("/w/a\nt726prog: b\r\x1b\xc2\x9b.c"), "/w/a\\nt726prog: b\\r\\x1B\\xC2\\x9B.c");
  EXPECT_EQ(ShownName("/w/plain \"x\".c"), "/w/plain \"x\".c");
}

}  // namespace
}  // namespace t726
