// The z keys of the screen: every user of the compositor owns fixed keys, one sprite per key,
// drawn in ascending order. A later sprite on a key replaces the earlier one.
#pragma once

#include <cstdint>

namespace zkey {

constexpr int32_t kBackground = 0;
// Picture layers 0 to 3 (layer 4 is never shown).
constexpr int32_t kPictureLayers[4] = {1, 8, 9, 10};
// Bust-ups keep their key; a new one takes the first of these that holds no sprite.
constexpr int32_t kFirstBustup = 2;
constexpr int32_t kLastBustup = 6;
// The ANIM tag's "num" when it gives none.
constexpr int32_t kDefaultAnimation = 10;
// SYSTEM tag pictures.
constexpr int32_t kSystemPictures[3] = {41, 42, 43};
constexpr int32_t kMessageFrame = 59;
constexpr int32_t kMessageText = 60;
// The second message window, the skip indicator.
constexpr int32_t kSkipIndicatorFrame = 72;
constexpr int32_t kSkipIndicatorText = 73;
constexpr int32_t kBacklogFrame = 80;
constexpr int32_t kBacklogText = 81;
constexpr int32_t kBacklogPanel = 82;
// Ending roll pictures 0 to 4.
constexpr int32_t kFirstEndingRoll = 200;
constexpr int32_t kLastEndingRoll = 204;

// Choice n: its frame and its text.
constexpr int32_t choiceFrame(int32_t n) { return 2 * n + 60; }
constexpr int32_t choiceText(int32_t n) { return 2 * n + 61; }
// Widget n: image, text, link, thumbnail and static image widgets.
constexpr int32_t widget(int32_t n) { return 2 * n + 160; }

}  // namespace zkey
