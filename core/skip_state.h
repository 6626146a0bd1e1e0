// What Game keeps of skipping beside the engine input's skipping flag.
#pragma once

struct SkipState {
  // Skipping draws neither text nor transitions (with the skip indicator shown).
  bool withoutDrawing = false;
  // An option ended a skip that drew nothing; the skip starts again once it is chosen.
  bool endedByChoice = false;
};
