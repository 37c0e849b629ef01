// What a user typed, echoed in a message: in double quotes, control
// characters, quotes and backslashes escaped so the message stays one line
// a terminal shows as it is, and a long value cut so it stays readable.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace t726 {

inline constexpr size_t kQuotedInputMax = 60;  // bytes of the input shown before "..."

// "\"text\"", with \t, \n, \r, \" and \\ and \xNN for the other control
// characters (C1 ones, U+0080-U+009F, included: \xC2\x9B); input longer than kQuotedInputMax bytes ends in "...", never
// in the middle of a UTF-8 character or an escape.
std::string QuoteInput(std::string_view text);

// A name or note kept in the register as output shows it: whole, in double
// quotes, escaped as QuoteInput escapes.
std::string QuotedText(std::string_view text);

// Message lines as they go out, each "t726prog: ...\n": every control
// character but the line ends escaped as above, so a file name with a
// newline or an escape sequence in it cannot break a line or drive the
// terminal; names stay whole.
std::string SafeMessageLines(std::string_view text);
// A name or text from the command line or a file as standard output shows
// it: every control character escaped as SafeMessageLines does, line ends
// included, so it cannot break a line of output or drive the terminal.
std::string ShownName(std::string_view text);
// `text` through SafeMessageLines onto `to` (standard error).
void WriteMessages(std::FILE* to, std::string_view text);

}  // namespace t726
