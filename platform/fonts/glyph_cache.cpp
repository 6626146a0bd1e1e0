#include "platform/fonts/glyph_cache.h"

#include <list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

struct KeyHash {
  size_t operator()(const GlyphKey& k) const {
    uint64_t h = k.face;
    h = h * 0x9E3779B97F4A7C15ull + (uint64_t{k.pixelWidth} << 16 | k.pixelHeight);
    h = h * 0x9E3779B97F4A7C15ull + (uint64_t{k.style} << 8 | static_cast<uint8_t>(k.mode));
    h = h * 0x9E3779B97F4A7C15ull + k.character;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

}  // namespace

struct GlyphCache::Impl {
  using Entry = std::pair<GlyphKey, std::shared_ptr<const Glyph>>;

  explicit Impl(size_t capacity) : capacity(capacity == 0 ? 1 : capacity) {}

  size_t capacity;
  mutable std::mutex mutex;
  std::list<Entry> order;  // most recently used first
  std::unordered_map<GlyphKey, std::list<Entry>::iterator, KeyHash> index;
  uint64_t hits = 0;
  uint64_t misses = 0;
};

GlyphCache::GlyphCache(size_t capacity) : impl_(std::make_unique<Impl>(capacity)) {}

GlyphCache::~GlyphCache() = default;

std::shared_ptr<const Glyph> GlyphCache::find(const GlyphKey& key) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->index.find(key);
  if (it == impl_->index.end()) {
    ++impl_->misses;
    return nullptr;
  }
  ++impl_->hits;
  impl_->order.splice(impl_->order.begin(), impl_->order, it->second);
  return it->second->second;
}

std::shared_ptr<const Glyph> GlyphCache::insert(const GlyphKey& key,
                                                std::shared_ptr<const Glyph> glyph) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->index.find(key);
  if (it != impl_->index.end()) return it->second->second;
  impl_->order.emplace_front(key, std::move(glyph));
  impl_->index.emplace(key, impl_->order.begin());
  while (impl_->order.size() > impl_->capacity) {
    impl_->index.erase(impl_->order.back().first);
    impl_->order.pop_back();
  }
  return impl_->order.front().second;
}

void GlyphCache::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->index.clear();
  impl_->order.clear();
  impl_->hits = 0;
  impl_->misses = 0;
}

size_t GlyphCache::size() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->order.size();
}

uint64_t GlyphCache::hits() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hits;
}

uint64_t GlyphCache::misses() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->misses;
}

GlyphCache& glyphCache() {
  static GlyphCache cache;
  return cache;
}

uint32_t faceIdFor(const std::string& file, int index) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, int>, uint32_t> ids;
  std::lock_guard lock(mutex);
  auto [it, added] = ids.try_emplace({file, index}, static_cast<uint32_t>(ids.size() + 1));
  return it->second;
}

}  // namespace platform
