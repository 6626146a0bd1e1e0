// What the stage asks of the engine that owns it while its layers build.
#pragma once

class KTString;

class StageOwner {
 public:
  // Records a picture file as seen under the name it is loaded by.
  virtual void notePictureSeen(const KTString& path) = 0;
  // Skipping leaves the blur out of the builds.
  virtual bool skippingNow() const = 0;

 protected:
  ~StageOwner() = default;
};
