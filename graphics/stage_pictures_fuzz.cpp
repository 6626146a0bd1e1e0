// What the stage makes of decoded pictures from outside: a rule picture turned into the 8-bit
// rule and wiped with, a bust-up composed from body, face and front and zoomed or blurred, a
// single bust-up picture with its front part, a zoomed layer picture, and all of them shown on
// the screen. The pictures come as picture files (decoded as the layers load them) or as bare
// pictures of any size, depth and row order a file can give, 1x1 to 65536 wide or high.
//
// Input: flags, zoom, x, y, shade and the wipe's amount, then four pictures (rule, body, face,
// front), each a kind byte (0 none, 1 bare, 2 file) and its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "foundation/game_settings.h"
#include "foundation/kt_exception.h"
#include "graphics/alpha_surface.h"
#include "graphics/blits.h"
#include "graphics/dib_surface.h"
#include "graphics/picture_source.h"
#include "graphics/stage_pictures.h"
#include "graphics/testing/quiet_compositor.h"
#include "graphics/zoom_filters.h"

namespace {

// Pictures larger than this are left out, so every run stays short.
constexpr int64_t kMaxPixels = int64_t{1} << 18;

class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
  uint8_t byte() { return at_ < data_.size() ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() { return u16() | uint32_t{u16()} << 16; }
  std::span<const uint8_t> take(size_t n) {
    n = std::min(n, data_.size() - at_);
    const auto part = data_.subspan(at_, n);
    at_ += n;
    return part;
  }

 private:
  std::span<const uint8_t> data_;
  size_t at_ = 0;
};

void fillFrom(std::span<const uint8_t> bytes, uint8_t* to, size_t size) {
  if (to != nullptr) std::copy_n(bytes.begin(), std::min(bytes.size(), size), to);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A side: mostly up to 64, one time in sixteen up to 1024 and one in sixteen up to 65536, so
// that most runs are short and the large pictures still come.
int32_t side(uint16_t v) {
  switch (v >> 12) {
    case 0xF:
      return ((v & 0xFFF) + 1) * 16;
    case 0xE:
      return (v & 0x3FF) + 1;
    default:
      return (v & 0x3F) + 1;
  }
}

// A bare picture: its size, depth and row order, its colour table and first pixel bytes from the
// input, the rest zero. With an alpha plane it is a 24-bit picture and its plane, as a PNG gives
// them; otherwise it goes through the BMP reader, which keeps any depth and either row order.
void readBare(Bytes& in, DibImage& picture, AlphaSurface* withAlpha) {
  static constexpr int32_t kDepths[] = {1, 4, 8, 16, 24, 32};
  const int32_t w = side(in.u16());
  int32_t h = side(in.u16());
  if (int64_t{w} * h > kMaxPixels) h = static_cast<int32_t>(kMaxPixels / w);
  const uint8_t form = in.byte();
  const std::span<const uint8_t> bytes = in.take(in.u16());
  if (withAlpha != nullptr && form & 0x40) {
    if (!picture.create(w, h, 24) || !withAlpha->alphaPlane().create(w, h, 8)) return;
    fillFrom(bytes, picture.bits(), static_cast<size_t>(picture.stride()) * h);
    fillFrom(bytes.subspan(bytes.size() / 2), withAlpha->alphaBits(),
             static_cast<size_t>(withAlpha->alphaPlane().stride()) * h);
    return;
  }
  const int32_t depth = kDepths[(form & 0x3F) % 6];
  const size_t table = depth <= 8 ? size_t{4} << depth : 0;
  const size_t rows = static_cast<size_t>((int64_t{w} * depth + 31) / 32 * 4) * static_cast<size_t>(h);
  const size_t offset = 14 + 40 + table;
  std::vector<uint8_t> file(offset + rows, 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 2, static_cast<uint32_t>(file.size()));
  put32(file, 10, static_cast<uint32_t>(offset));
  put32(file, 14, 40);
  put32(file, 18, static_cast<uint32_t>(w));
  put32(file, 22, static_cast<uint32_t>(form & 0x80 ? -h : h));  // top-down rows: a negative height
  file[26] = 1;
  file[28] = static_cast<uint8_t>(depth);
  fillFrom(bytes, file.data() + 54, file.size() - 54);
  MemoryPictureSource source(file);
  picture.loadFrom(source);
}

void readPicture(Bytes& in, DibImage& picture, AlphaSurface* withAlpha) {
  switch (in.byte() % 3) {
    case 1:
      readBare(in, picture, withAlpha);
      break;
    case 2: {
      MemoryPictureSource source(in.take(in.u32()));
      try {
        picture.loadFrom(source);
      } catch (const KTErrorException&) {
      }
      if (int64_t{picture.width()} * picture.height() > kMaxPixels) picture.release();
      break;
    }
    default:
      break;
  }
}

bool sameSize(const DibImage& a, int64_t w, int64_t h) { return a.width() == w && a.height() == h; }

void check(bool ok) {
  if (!ok) std::abort();
}

struct Screen {
  Screen() {
    if (!backBuffer.create(kStageWidth, kStageHeight, 24)) std::abort();
    compositor.start(nullptr, &backBuffer);
  }
  DibSurface backBuffer;
  QuietCompositor compositor;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Screen screen;
  ScreenCompositor& compositor = screen.compositor;
  Bytes in(std::span<const uint8_t>(data, size));
  const uint8_t flags = in.byte();
  GameSettings::MMXUsed = flags & 1;
  const int32_t zoomType = static_cast<int32_t>((flags >> 1) % 5) - 1;  // -1 to 3
  const uint16_t zoomBits = in.u16();
  const int32_t zoom = flags & 0x10 ? 100 : zoomBits % 1101 - 100;
  const int32_t x = in.i16();
  const int32_t y = in.i16();
  const int32_t shade = in.byte();
  const int32_t amount = in.byte();

  DibImage rule;
  AlphaSurface body, face, front;
  readPicture(in, rule, nullptr);
  readPicture(in, body, &body);
  readPicture(in, face, &face);
  readPicture(in, front, &front);

  // The rule wipe's picture: 8 bits of the same size, or nothing.
  const int32_t ruleW = rule.width(), ruleH = rule.height();
  makeRulePicture(rule);
  check(!rule.bits() || (rule.bitsPerPixel() == 8 && sameSize(rule, ruleW, ruleH)));

  // A composed bust-up, natural size with its blur, or zoomed.
  AlphaSurface composition, bustup;
  const bool composed = composeBustup(composition, body, flags & 0x20 ? &face : nullptr, flags & 0x40 ? &front : nullptr);
  check(composed == (body.bits() != nullptr && composition.bits() != nullptr));
  if (composed) check(sameSize(composition, body.width(), body.height()) && composition.bitsPerPixel() == 24);
  AlphaSurface* shown = &composition;
  int32_t top = y;
  const int64_t zoomedW = int64_t{composition.width()} * zoom / 100;
  const int64_t zoomedH = std::min<int64_t>(int64_t{composition.height()} * zoom / 100, kStageHeight);
  if (zoom == 100) {
    if (shade > 0 && composed) boxBlur(composition, composition, shade);
  } else if (zoomedW * zoomedH <= kMaxPixels) {
    // The zoomed width is not cut to the stage; larger pictures only take longer.
    if (zoomBustupPicture(composition, bustup, y, zoom, zoomType)) check(sameSize(bustup, zoomedW, zoomedH));
    shown = &bustup;
    top = std::max(y, 0);
  }

  // A single bust-up picture with its front part drawn over it, standing on the bottom edge.
  blitOnto(front, face, 0, 0, 0, 0, front.width(), front.height(), kNoColourKey, 100);

  // A layer picture: zoomed and cut to the stage, or as loaded and blurred.
  AlphaSurface layer;
  AlphaSurface* layerShown = &body;
  if (zoom != 100) {
    if (zoomLayerPicture(body, layer, -x, -y, zoom, zoomType, flags & 0x80)) {
      check(layer.width() <= kStageWidth && layer.height() <= kStageHeight);
    }
    layerShown = &layer;
  } else if (shade > 0 && body.bits() && body.bitsPerPixel() == 24) {
    boxBlur(body, body, shade);
  }

  // On the screen as the layers put them there, then one step of the wipe toward them.
  {
    KTScopedLock hold(compositor.lock);
    if (layerShown->bits()) compositor.addSprite(1, layerShown, kNoColourKey, 0, true);
    compositor.setSpriteOpacity(1, amount % 101);
    compositor.moveSpriteTo(1, x, y);
    if (shown->bits()) compositor.addSprite(2, shown, kNoColourKey, 0, true);
    compositor.moveSpriteTo(2, x - shown->width() / 2, top);
    if (face.bits()) compositor.addSprite(3, &face, kNoColourKey, 0, true);
    compositor.moveSpriteTo(3, x - face.width() / 2, y + kStageHeight - face.height());
    for (int32_t z : {1, 2, 3}) compositor.invalidateSprite(z, false);
    compositor.redraw();
    if (rule.bits()) compositor.transition(ScreenCompositor::kRuleWipe, amount, &rule);
    compositor.removeSprite(-1);
  }
  return 0;
}
