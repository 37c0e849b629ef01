#include "commands/campaign_write.h"

#include "commands/pager_commands.h"
#include "commands/pager_register.h"
#include "register/campaigns.h"

namespace t726 {

namespace {

// The pager's row of the campaign for a pager that was not written; a
// register that misses it fails the step as a missed event does.
void RecordUnwritten(const CommandContext& ctx, const CampaignRef& campaign, CampaignStep& step, bool done,
                     const std::string& result) {
  const RegisterOutcome recorded = RecordCampaignPager(*ctx.fleet, campaign, step.serial, done, result);
  if (!recorded.ok() && step.outcome.recorded.ok()) step.outcome.recorded = recorded;
}

}  // namespace

CampaignStep BringToCampaign(const CommandContext& ctx, const CampaignRef& campaign,
                             const CampaignWriteOptions& options) {
  CampaignStep step;
  // The read's event is the pager's only one when it is not written; a
  // write's event (with the bytes read before it) stands for it otherwise,
  // so a pager written costs the register no more than a station's write.
  CommandContext read_ctx = ctx;
  read_ctx.wording = options.read_wording;
  read_ctx.fleet = nullptr;
  Words words{};
  step.outcome = ReadPagerWords(read_ctx, words);
  read_ctx.fleet = ctx.fleet;
  auto record_read = [&] {
    if (Known(step.outcome.serial_after))
      step.outcome.register_note = UnfinishedWriteNote(read_ctx, step.outcome.serial_after);
    RecordInRegister(read_ctx, ctx.command.empty() ? std::string("read") : ctx.command, nullptr, step.outcome);
  };
  if (!step.outcome.ok()) {
    record_read();
    return step;
  }
  step.serial = step.outcome.serial_after;
  if (RegisterOutcome found = FindCampaignPager(*ctx.fleet, campaign, step.serial, step.pager); !found.ok()) {
    record_read();
    if (step.outcome.recorded.ok()) step.outcome.recorded = found;
    return step;
  }
  if (!step.pager.concerned || !step.pager.counts) {
    step.result = step.pager.concerned ? CampaignStepResult::kApart : CampaignStepResult::kNotConcerned;
    record_read();
    return step;
  }
  Image image = ImageFromWords(words);
  step.changes = TargetChanges(image, step.pager.target);
  if (step.changes.empty() && ImageAtTarget(image, step.pager.target)) {
    step.result = CampaignStepResult::kAtTarget;
    record_read();
    RecordUnwritten(ctx, campaign, step, true, options.at_target_result);
    return step;
  }
  if (!ApplyCampaignTarget(image, step.pager.target, &step.reason)) {
    step.result = CampaignStepResult::kBadTarget;
    record_read();
    RecordUnwritten(ctx, campaign, step, false, "its target cannot be written: " + step.reason);
    return step;
  }
  // The pager's own image goes back byte for byte but for the target's
  // settings, and only onto the pager it was read from.
  FileImage file = ImageForWrite(image, true);
  step.outcome = WriteAndVerify(ctx, WriteRequest{.image = file.image,
                                                  .fields = file.fields,
                                                  .editor_files = false,
                                                  .as_is = true,
                                                  .identity = IdentityRule::kSameSerial,
                                                  .reassign = options.reassign,
                                                  .found = options.found,
                                                  .campaign = campaign,
                                                  .log = options.log});
  step.result = step.outcome.ok() ? CampaignStepResult::kWritten : CampaignStepResult::kWriteFailed;
  // A write that took its claim said done or failed as it ended; one
  // refused before says failed here. Another station's claim is its own.
  const bool said = !step.outcome.ticket.claimed.empty() || step.outcome.result == Result::kClaimedElsewhere ||
                    step.outcome.result == Result::kRegisterUnusable;
  if (!said)
    RecordUnwritten(ctx, campaign, step, false, ctx.wording ? ctx.wording(step.outcome).result : "failed");
  return step;
}

}  // namespace t726
