// What a named screen transition draws: the picture it needs and its two loops, the outgoing
// one over the old scene and the incoming one that reveals the new scene. A loop draws its
// steps one frame each, then its closing step.
#pragma once

#include <cstdint>
#include <string_view>

struct TransitionLoop {
  // One of ScreenCompositor's transition types; -1 for no loop.
  int32_t type = -1;
  int32_t firstAmount = 0;
  int32_t amountStep = 0;
  int32_t steps = 0;
  int32_t closingAmount = 0;
  // Paced at time / 23 per step instead of time / 16.
  bool fineSteps = false;

  bool present() const { return type >= 0; }
  int32_t amount(int32_t step) const { return firstAmount + step * amountStep; }
};

enum class TransitionPicture {
  none,
  blackPlane,
  whitePlane,
  // The rule picture named after the effect, under "Data\".
  rule,
};

struct TransitionPlan {
  TransitionPicture picture = TransitionPicture::none;
  TransitionLoop outgoing;
  TransitionLoop incoming;
};

// The plan of the effect, named without regard to case. "over", "under", "slash", "slash2",
// "tiny" and "normal" show the new scene at once; a name outside the list is a rule picture.
// An empty name has no plan.
TransitionPlan planTransition(std::string_view effect);
