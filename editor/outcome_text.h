// The editor's words for a command's outcome on the message row: one
// switch over every result per command, so a new result is one case here.
#pragma once

#include <string>
#include <vector>

#include "commands/outcome.h"
#include "register/pager_swap.h"

namespace t726 {

// F2's message; `missed`: why the register missed the read, or empty.
std::string ReadOutcomeText(const CommandOutcome& out, const std::string& missed);
// F1's message; `missed` as for F2.
std::string WriteOutcomeText(const CommandOutcome& out, const std::string& missed);
// What the editor started with swap=OLD_SERIAL says first, and F1's
// message once the swap verified and the register handed the place over.
std::string SwapStartMessage(const SwapSource& source);
std::string SwapDoneMessage(const HandedOver& h);
// F2's or F4's message (`done`: "Read from EEPROM... OK") when the form no
// longer holds the old pager's image: the swap is off.
std::string SwapEndedMessage(const std::string& done);
// F3's and F4's messages for a failed save or load.
std::string SaveOutcomeText(const CommandOutcome& out);
std::string LoadOutcomeText(const CommandOutcome& out);

// A pager command's message, or, when the command went well and the
// cable's notice is not `shown` yet (then it is), the notice with the
// result in `brief`: "CH347 board: the chip does not read sequentially, so
// every word is... - read OK".
std::string WithCableNotice(const CommandOutcome& out, const std::string& message, const std::string& brief,
                            std::string& shown);

// What start-up and F2 say about writes that never finished, given their
// records' descriptions, oldest first (none: empty). Of several, the row
// names the last and how many there are.
std::string InterruptedWriteMessage(const std::vector<std::string>& records);

}  // namespace t726
