#include "core/display_device.h"

#include "platform/media/com.h"

DisplayDevice::DisplayDevice() { comInitialized_ = platform::succeeded(platform::coInitialize()); }

DisplayDevice::~DisplayDevice() {
  release();
  if (comInitialized_) platform::coUninitialize();
}

bool DisplayDevice::create() {
  if (!display_) display_ = platform::openDisplay();
  return display_ != nullptr;
}

void DisplayDevice::release() {
  if (!display_) return;
  if (display_->switchedMode()) display_->restoreMode();
  display_.reset();
}

void DisplayDevice::enumModeCallback(int32_t depth) {
  if (depthCount_ < kMaxDepths) depths_[static_cast<size_t>(depthCount_++)] = depth;
}

int32_t DisplayDevice::setFullScreenMode(int32_t width, int32_t height) {
  if (!display_) return 0;
  const int32_t desktop = display_->desktopDepth();
  depthCount_ = 0;
  if (!display_->enumerateModes(width, height, [this](int32_t depth) { enumModeCallback(depth); })) {
    depthCount_ = 0;
    enumModeCallback(16);
  }
  // From the last entry to the first: the desktop's depth wins at once, then 24, then 32.
  chosenDepth_ = 16;
  for (int32_t i = depthCount_ - 1; i >= 0; --i) {
    const int32_t depth = depths_[static_cast<size_t>(i)];
    if (depth == desktop) {
      chosenDepth_ = depth;
      break;
    }
    if (depth == 24) chosenDepth_ = 24;
    if (depth == 32 && chosenDepth_ != 24) chosenDepth_ = 32;
  }
  return display_->setMode(width, height, chosenDepth_) ? 1 : 0;
}

void DisplayDevice::restoreDisplayMode() {
  if (display_) display_->restoreMode();
}
