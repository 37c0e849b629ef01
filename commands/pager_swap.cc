#include "commands/pager_swap.h"

#include "commands/pager_register.h"
#include "platform/quoted_input.h"
#include "register/fleet.h"

namespace t726 {

CommandOutcome FindSwap(Register* fleet, const std::string& old_serial, SwapSource& source) {
  CommandOutcome out;
  if (!fleet || !fleet->open()) {
    out.result = Result::kSwapRefused;
    out.reason = "a swap takes pager " + old_serial + "'s image and place from the register, and there is none";
    return out;
  }
  const RegisterOutcome found = FindSwapSource(*fleet, old_serial, source);
  switch (found.result) {
    case RegisterResult::kOk: return out;
    case RegisterResult::kUnknownPager:
    case RegisterResult::kSwapRefused: out.result = Result::kSwapRefused; break;
    default:
      out.result = Result::kRegisterUnusable;
      out.recorded = found;
      break;
  }
  out.file = found.location;
  out.reason = RegisterOutcomeText(found);
  return out;
}

WriteRequest SwapRequest(const SwapAsked& asked, Image& image, Fields& fields) {
  // The editor's files stay the editor's; the pager keeps its identity.
  return WriteRequest{.image = image,
                      .fields = fields,
                      .editor_files = false,
                      .identity = IdentityRule::kPagers,
                      .found = asked.found,
                      .swap_from = asked.old_serial,
                      .swap_old_state = asked.old_state};
}

CommandOutcome SwapPager(const CommandContext& ctx, const SwapAsked& asked, SwapSource& source, Image& written) {
  CommandOutcome out = FindSwap(ctx.fleet, asked.old_serial, source);
  if (!out.ok()) {
    RecordInRegister(ctx, ctx.command.empty() ? "swap" : ctx.command, nullptr, out);
    return out;
  }
  // As a text image is written: a decode pass, fresh checksums once the
  // pager's own identity is in.
  FileImage file = ImageForWrite(source.image, false);
  out = WriteAndVerify(ctx, SwapRequest(asked, file.image, file.fields));
  written = file.image;
  return out;
}

std::string HandedOverText(const HandedOver& h) {
  std::string moved;
  if (!h.holder.empty()) moved = "holder " + QuotedText(h.holder) + (h.unit.empty() ? "" : ", unit " + QuotedText(h.unit));
  for (const auto& [slot, capcode] : h.capcodes)
    moved += (moved.empty() ? "" : ", ") + std::string("capcode") + std::to_string(slot) + " " + std::to_string(capcode);
  return "pager " + h.new_serial + " takes pager " + h.old_serial + "'s place" +
         (moved.empty() ? " (it had no holder nor individual capcode)" : ": " + moved) + "; pager " + h.old_serial +
         " is now " + ServiceStateText(h.old_state);
}

}  // namespace t726
