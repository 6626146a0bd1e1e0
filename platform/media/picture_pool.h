// Memory for decoded pictures, kept from one movie to the next. A decoder takes a block for each
// picture it makes and gives it back once nothing holds the picture; the blocks of the size
// taken last stay with the pool, so a movie of the same size as the one before decodes into
// memory already touched instead of fresh pages (some 9 MB, two thousand page faults, for
// 800x600). A block of another size than the last is freed when it comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class PicturePool {
 public:
  // keptBytes bounds the blocks kept unused.
  explicit PicturePool(size_t keptBytes);
  ~PicturePool();
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  // The pool the movie decoders share; it lives while anything holds it.
  static std::shared_ptr<PicturePool> shared();

  // A block of size bytes aligned to 64, one kept when there is one of that size; a size other
  // than the last frees those kept. Null when size is 0 or there is no memory.
  uint8_t* take(size_t size);
  // Gives a block of take back, from any thread.
  void give(uint8_t* block);

  // Blocks allocated since the pool was made, and those kept unused now.
  size_t blocksMade() const;
  size_t blocksKept() const;

 private:
  struct Header;
  void freeKept();

  const size_t keptBytes_;
  mutable std::mutex lock_;
  size_t size_ = 0;  // of the blocks taken last
  std::vector<uint8_t*> kept_;
  size_t made_ = 0;
};

}  // namespace platform
