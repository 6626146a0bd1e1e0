/*
 * Maps an effect's name to its plan by comparing it without case, under cp932 rules, against a
 * fixed table. A non-empty name not in the table gets a rule-picture wipe, and an empty name gets
 * the default plan with no picture and no loops.
 */
#include "graphics/transition_plan.h"

#include <array>

#include "graphics/screen_compositor.h"
#include "platform/text/cp932.h"

namespace {

// Sixteen steps of 16 from 0, then the closing amount.
constexpr TransitionLoop sixteenSteps(int32_t type, int32_t closing) { return {type, 0, 16, 16, closing, false}; }

struct NamedPlan {
  std::string_view name;
  TransitionPlan plan;
};

constexpr TransitionLoop kNone{};
// Amounts 0 to 240 in sixteen steps of 16, then 255 for rule wipes or 256 for fades.
constexpr TransitionLoop kRuleIn = sixteenSteps(ScreenCompositor::kRuleWipe, 255);
constexpr TransitionLoop kCrossFadeIn = sixteenSteps(ScreenCompositor::kCrossFade, 256);
constexpr TransitionLoop kToPlane = sixteenSteps(ScreenCompositor::kPictureFade, 256);

// The last six entries hold default plans, so both loops are absent and the new scene shows at
// once.
const std::array<NamedPlan, 12> kPlans{{
    // A rule of one black plane mixes every pixel at once.
    {"fade", {TransitionPicture::blackPlane, kNone, kRuleIn}},
    {"whiteout", {TransitionPicture::whitePlane, kToPlane, kCrossFadeIn}},
    {"blackout", {TransitionPicture::blackPlane, kToPlane, kCrossFadeIn}},
    {"noize", {TransitionPicture::rule, kNone, kRuleIn}},
    {"blind", {TransitionPicture::none, kNone, sixteenSteps(ScreenCompositor::kStripes, 255)}},
    {"transform",
     {TransitionPicture::none, {ScreenCompositor::kTransform, 0, 2, 23, 46, false},
      {ScreenCompositor::kTransform, 46, -1, 46, 0, true}}},
    {"over", {}},
    {"under", {}},
    {"slash", {}},
    {"slash2", {}},
    {"tiny", {}},
    {"normal", {}},
}};

}  // namespace

TransitionPlan planTransition(std::string_view effect) {
  if (effect.empty()) return {};
  for (const NamedPlan& named : kPlans) {
    if (platform::cp932::compareNoCase(effect, named.name) == 0) return named.plan;
  }
  // Any other name, such as circle, wipes with the rule picture named after it, as noize does.
  return {TransitionPicture::rule, kNone, kRuleIn};
}
