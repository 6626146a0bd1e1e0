#include "core/display_device.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A display offering the given depths for every size, recording the mode asked for.
class FakeDisplay : public platform::Display {
 public:
  FakeDisplay(int32_t desktop, std::vector<int32_t> offered, bool listable = true)
      : desktop_(desktop), offered_(std::move(offered)), listable_(listable) {}
  int32_t desktopDepth() override { return desktop_; }
  bool enumerateModes(int32_t, int32_t, const std::function<void(int32_t)>& mode) override {
    if (!listable_) return false;
    for (int32_t d : offered_) mode(d);
    return true;
  }
  bool setMode(int32_t width, int32_t height, int32_t depth) override {
    requested = depth;
    for (int32_t d : offered_) {
      if (d == depth) {
        switched_ = platform::DisplayMode{width, height, depth, 0};
        return true;
      }
    }
    return false;
  }
  void restoreMode() override { switched_.reset(); }
  std::optional<platform::DisplayMode> switchedMode() const override { return switched_; }

  static inline int32_t requested = 0;

 private:
  int32_t desktop_;
  std::vector<int32_t> offered_;
  bool listable_;
  std::optional<platform::DisplayMode> switched_;
};

class ScopedDisplay {
 public:
  explicit ScopedDisplay(platform::DisplayFactory f) : previous_(platform::installDisplayFactory(std::move(f))) {}
  ~ScopedDisplay() { platform::installDisplayFactory(previous_); }

 private:
  platform::DisplayFactory previous_;
};

TEST(DisplayDeviceTest, ChoosesTheDesktopDepthThen24Then32Then16) {
  struct Case {
    int32_t desktop;
    std::vector<int32_t> offered;
    bool listable;
    int32_t chosen;
    int32_t switched;
  };
  std::vector<int32_t> many(256, 8);
  many.push_back(24);  // beyond the 256 depths kept
  const Case cases[] = {
      {32, {16, 24, 32}, true, 32, 1},
      {16, {24, 32}, true, 24, 1},
      {16, {32, 24}, true, 24, 1},
      {16, {32}, true, 32, 1},
      {32, {8}, true, 16, 0},      // nothing at a depth it takes: 16 is asked for and refused
      {32, {24, 32}, false, 16, 0},  // the modes cannot be listed
      {32, many, true, 16, 0},
  };
  for (const Case& c : cases) {
    ScopedDisplay display([&] { return std::make_unique<FakeDisplay>(c.desktop, c.offered, c.listable); });
    DisplayDevice device;
    ASSERT_TRUE(device.create());
    FakeDisplay::requested = 0;
    EXPECT_EQ(device.setFullScreenMode(800, 600), c.switched) << c.desktop << " " << c.offered.size();
    EXPECT_EQ(device.chosenDepth(), c.chosen) << c.desktop << " " << c.offered.size();
    EXPECT_EQ(FakeDisplay::requested, c.chosen);
    EXPECT_LE(device.depthCount(), DisplayDevice::kMaxDepths);
  }
}

TEST(DisplayDeviceTest, TheScalingDisplaySwitchesAtTheDesktopDepthAndRestores) {
  DisplayDevice device;
  EXPECT_EQ(device.setFullScreenMode(800, 600), 0);  // no display taken yet
  ASSERT_TRUE(device.create());
  EXPECT_EQ(device.setFullScreenMode(800, 600), 1);
  ASSERT_TRUE(device.display()->switchedMode());
  EXPECT_EQ(device.display()->switchedMode()->width, 800);
  EXPECT_EQ(device.display()->switchedMode()->bitsPerPixel, device.chosenDepth());
  device.restoreDisplayMode();
  EXPECT_FALSE(device.display()->switchedMode());
  device.release();
  EXPECT_FALSE(device.created());
}

}  // namespace
