// The process-wide cache of rendered glyphs, so that text drawn again (each page of a message
// box, every font made anew for the same face and size) costs no rendering. Entries are kept
// in least-recently-used order up to a fixed count; any thread may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fonts/font.h"

namespace platform {

struct GlyphKey {
  uint32_t face = 0;  // faceIdFor's number of the face file
  uint16_t pixelWidth = 0;
  uint16_t pixelHeight = 0;
  uint8_t style = 0;  // kSyntheticBold | kSyntheticItalic
  GlyphMode mode = GlyphMode::gray;
  uint32_t character = 0;

  static constexpr uint8_t kSyntheticBold = 1;
  static constexpr uint8_t kSyntheticItalic = 2;

  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

class GlyphCache {
 public:
  static constexpr size_t kDefaultCapacity = 8192;

  explicit GlyphCache(size_t capacity = kDefaultCapacity);
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // Null when the key is not held.
  std::shared_ptr<const Glyph> find(const GlyphKey& key);
  // Keeps the glyph, dropping the least recently used one when full; an entry already held
  // for the key stays and is returned instead.
  std::shared_ptr<const Glyph> insert(const GlyphKey& key, std::shared_ptr<const Glyph> glyph);
  void clear();
  size_t size() const;
  // Lookups that found and did not find their key, since the start or the last clear.
  uint64_t hits() const;
  uint64_t misses() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The one cache the fonts use.
GlyphCache& glyphCache();

// A small number standing for a face file (its path and face index), the same for every font
// opened from it.
uint32_t faceIdFor(const std::string& file, int index);

}  // namespace platform
