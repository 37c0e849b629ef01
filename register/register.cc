#include "register/register.h"

#include "register/database.h"

namespace t726 {

Register::Register() = default;
Register::Register(Register&&) noexcept = default;
Register& Register::operator=(Register&&) noexcept = default;
Register::~Register() = default;

std::string RegisterOutcomeText(const RegisterOutcome& outcome) { return outcome.location + ": " + outcome.reason; }
std::string RegisterBusyText(int waited_ms, int limit_ms) {
  return "register busy, waiting (" + std::to_string(waited_ms / 1000) + " of " + std::to_string(limit_ms / 1000) +
         " s)";
}

RegisterOutcome OpenRegister(const RegisterOptions&, Register&) { return {}; }
Capcodes ImageCapcodes(const Image&) { return {}; }
std::string ImageFrequency(const Image&) { return {}; }
RegisterOutcome BeginWrite(Register&, const WriteStart&, WriteTicket&) { return {}; }
RegisterOutcome FinishWrite(Register&, const WriteTicket&, const WriteFinish&) { return {}; }
RegisterOutcome RecordEvent(Register&, const EventRecord&) { return {}; }
const char* PagerStateText(PagerState state) {
  switch (state) {
    case PagerState::kSeen: return "seen";
    case PagerState::kVerified: return "verified";
    case PagerState::kWriteCutOff: return "write cut off";
    case PagerState::kBeingWritten: return "being written";
  }
  return "";
}
RegisterOutcome FindPager(Register&, const std::string&, PagerRecord&) {
  RegisterOutcome out;
  out.result = RegisterResult::kUnknownPager;
  return out;
}

}  // namespace t726
