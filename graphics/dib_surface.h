// DibSurface: a picture whose pixels belong to a bitmap section selected into a memory device
// context of its own, so the window layer can present it. Used for the windows' back pictures.
#pragma once

#include <memory>

#include "graphics/dib_image.h"
#include "platform/gdi/device_context.h"

class DibSurface : public DibImage {
 public:
  DibSurface();
  ~DibSurface() override;

  // Releases, then makes a section of this size in a new memory context. False when the
  // section cannot be made (the picture then reports a size of 0 and draws nothing).
  bool create(int32_t width, int32_t height, int32_t bitsPerPixel) override;
  // Releases, takes header, makes the context and section for it and copies bits (when given)
  // into the section.
  bool attach(PictureMemory header, PictureMemory bits) override;
  void release() override;

  // The context the window layer presents; null for a memory picture.
  platform::DeviceContext* deviceContext() const { return dc_.get(); }

 protected:
  // The section and context for the header held; false when the section cannot be made.
  bool createSection();

 private:
  std::unique_ptr<platform::DeviceContext> dc_;
  std::unique_ptr<platform::DibSection> section_;
  platform::DibSection* previous_ = nullptr;
};
