// Where the picture readers take their bytes from: a file of the file layer (a loose file or
// an archive entry) or bytes in memory (the fuzz target, and pictures built by the tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/kt_file.h"

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // Copies up to len bytes from the current position; the bytes delivered.
  virtual size_t read(void* dst, size_t len) = 0;
  // Moves to offset bytes from the start; false when that is not possible.
  virtual bool seek(uint64_t offset) = 0;
  // Bytes in the whole source.
  virtual uint64_t size() = 0;
};

class MemoryPictureSource : public PictureSource {
 public:
  explicit MemoryPictureSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t read(void* dst, size_t len) override;
  bool seek(uint64_t offset) override;
  uint64_t size() override { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

// An open file of the file layer, read from its start (an archive entry's first byte).
class FilePictureSource : public PictureSource {
 public:
  explicit FilePictureSource(KTFile& file) : file_(file) {}
  size_t read(void* dst, size_t len) override;
  bool seek(uint64_t offset) override;
  uint64_t size() override { return file_.size(); }

 private:
  KTFile& file_;
};

// Where the PNG writer puts its bytes.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Writes all len bytes or raises KTErrorException.
  virtual void write(const void* src, size_t len) = 0;
};

class MemoryPictureSink : public PictureSink {
 public:
  void write(const void* src, size_t len) override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A file of the file layer opened for writing.
class FilePictureSink : public PictureSink {
 public:
  explicit FilePictureSink(KTFile& file) : file_(file) {}
  void write(const void* src, size_t len) override;

 private:
  KTFile& file_;
};
