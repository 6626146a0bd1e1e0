#include "platform/media/picture_pool.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kAlignment = 64;
// Four 1080p pictures of 4:2:0 beyond a dozen of 800x600: more than a movie holds at once.
constexpr size_t kSharedKeptBytes = size_t(64) << 20;

}  // namespace

// In front of each block, a whole alignment's worth so that the block stays aligned.
struct PicturePool::Header {
  size_t size;
};

PicturePool::PicturePool(size_t keptBytes) : keptBytes_(keptBytes) {}

PicturePool::~PicturePool() { freeKept(); }

std::shared_ptr<PicturePool> PicturePool::shared() {
  static const std::shared_ptr<PicturePool> pool = std::make_shared<PicturePool>(kSharedKeptBytes);
  return pool;
}

uint8_t* PicturePool::take(size_t size) {
  static_assert(sizeof(Header) <= kAlignment);
  if (size == 0 || size > SIZE_MAX - 2 * kAlignment) return nullptr;
  {
    std::lock_guard l(lock_);
    if (size != size_) {
      freeKept();
      size_ = size;
    } else if (!kept_.empty()) {
      uint8_t* block = kept_.back();
      kept_.pop_back();
      return block;
    }
    ++made_;
  }
  const size_t whole = (kAlignment + size + kAlignment - 1) / kAlignment * kAlignment;
  auto* raw = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, whole));
  if (!raw) return nullptr;
  const Header header{size};
  std::memcpy(raw, &header, sizeof header);
  return raw + kAlignment;
}

void PicturePool::give(uint8_t* block) {
  if (!block) return;
  uint8_t* raw = block - kAlignment;
  Header header;
  std::memcpy(&header, raw, sizeof header);
  {
    std::lock_guard l(lock_);
    if (header.size == size_ && (kept_.size() + 1) * header.size <= keptBytes_) {
      kept_.push_back(block);
      return;
    }
  }
  std::free(raw);
}

size_t PicturePool::blocksMade() const {
  std::lock_guard l(lock_);
  return made_;
}

size_t PicturePool::blocksKept() const {
  std::lock_guard l(lock_);
  return kept_.size();
}

void PicturePool::freeKept() {
  for (uint8_t* block : kept_) std::free(block - kAlignment);
  kept_.clear();
}

}  // namespace platform
