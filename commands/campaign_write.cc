#include "commands/campaign_write.h"

#include "commands/pager_commands.h"
#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings.h"

namespace t726 {

std::string TargetChangeText(const TargetChange& change) {
  return change.setting + " " + change.before + " -> " + change.after;
}

bool ApplyCampaignTarget(const std::string& target, Image& image, std::vector<TargetChange>& changes,
                         std::string* error) {
  changes.clear();
  std::vector<SettingChange> lines;
  for (size_t at = 0, end; at < target.size(); at = end + 1) {
    end = target.find('\n', at);
    if (end == std::string::npos) end = target.size();
    const std::string line = target.substr(at, end - at);
    if (line.empty()) continue;
    SettingChange c;
    if (!ParseSettingChange(line, c, error)) return false;
    lines.push_back(c);
  }
  ImageSource source;
  source.image = image;
  source.form = FileForm::kDump;
  if (!ApplySettingChanges(source, lines, error)) return false;
  // Each setting as show reads it, so a value given as "0155.975" and
  // held as "155.9750" is no change.
  const Image was = ScreenView(image), now = ScreenView(source.image);
  for (const SettingChange& c : lines) {
    const std::string before = SettingText(*c.setting, was), after = SettingText(*c.setting, now);
    if (before != after) changes.push_back({c.setting->name, before, after});
  }
  image = source.image;
  return true;
}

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
  CommandContext read_ctx = ctx;
  read_ctx.wording = options.read_wording;
  Words words{};
  step.outcome = ReadPagerWords(read_ctx, words);
  if (!step.outcome.ok()) return step;
  step.serial = step.outcome.serial_after;
  if (RegisterOutcome found = FindCampaignPager(*ctx.fleet, campaign, step.serial, step.pager); !found.ok()) {
    step.outcome.recorded = found;
    return step;
  }
  if (!step.pager.concerned) {
    step.result = CampaignStepResult::kNotConcerned;
    return step;
  }
  if (!step.pager.counts) {
    step.result = CampaignStepResult::kApart;
    return step;
  }
  Image image = ImageFromWords(words);
  if (!ApplyCampaignTarget(step.pager.target, image, step.changes, &step.reason)) {
    step.result = CampaignStepResult::kBadTarget;
    RecordUnwritten(ctx, campaign, step, false, "its target cannot be written: " + step.reason);
    return step;
  }
  if (step.changes.empty()) {
    step.result = CampaignStepResult::kAtTarget;
    RecordUnwritten(ctx, campaign, step, true, options.at_target_result);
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
