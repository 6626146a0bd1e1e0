// The stage tags: BACKGROUND, BUSTUP, GLASS and LAYER stage the layers, WIPE commits them with
// a transition, ANIM plays a frame animation at once.
#include <optional>

#include "core/game.h"
#include "scenario/tag_table.h"
#include "foundation/kt_timer.h"
#include "foundation/on_exit.h"
#include "graphics/alpha_surface.h"
#include "scenario/paced_wait.h"

namespace {

int32_t number(const KTString& tagText, const char* name, const char* def = nullptr) {
  return tagAttribute(tagText, name, def).toInt();
}

// A place plus a named place's offset wraps at 32 bits, as the system's arithmetic does.
int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

}  // namespace

void Game::setBackgroundParams(const KTString& name, int32_t x, int32_t y, int32_t zoom, int32_t zoomType,
                               int32_t shade) {
  BackgroundLayer& background = stage_.background();
  background.fileName = name;
  background.x = x;
  background.y = y;
  background.zoom = zoom;
  background.zoomType = zoomType;
  background.shade = shade;
  background.dirty = 1;
}

void Game::setBustup(const KTString& name, const KTString& body, const KTString& face, const KTString& front,
                     const KTString& mode, const KTString& align, int32_t x, int32_t y, int32_t zoom,
                     int32_t zoomType, int32_t shade) {
  BustupLayer* slot = findBustupSlot(stage_.bustups(), name);
  if (!slot) return;  // a sixth character
  slot->setup(name, body, face, front, mode, align, x, y);
  slot->zoom = zoom;
  slot->zoomType = zoomType;
  slot->shade = shade;
}

void Game::setBustupFace(const KTString& name, const KTString& face, const KTString& mode, const KTString& align,
                         int32_t x, int32_t y) {
  BustupLayer* slot = findBustupSlot(stage_.bustups(), name);
  if (!slot) return;
  slot->change(name, face, mode, x, y);
  slot->align = align;
}

void Game::onBackgroundTag(const KTString& tagText) {
  setBackgroundParams(tagAttribute(tagText, "src"), number(tagText, "x"), number(tagText, "y"),
                      number(tagText, "zoom", "100"), number(tagText, "zoomtype"), number(tagText, "shade"));
}

void Game::onBustupTag(const KTString& tagText) {
  const KTString name = tagAttribute(tagText, "name");
  const KTString body = tagAttribute(tagText, "body");
  const KTString face = tagAttribute(tagText, "face");
  const KTString front = tagAttribute(tagText, "front");
  const KTString mode = tagAttribute(tagText, "mode", "ON");
  const int32_t zoom = number(tagText, "zoom", "100");
  const int32_t zoomType = number(tagText, "zoomtype");
  const KTString align = tagAttribute(tagText, "align", "default");
  const int32_t x = number(tagText, "x");
  const int32_t y = number(tagText, "y");
  const int32_t shade = number(tagText, "shade");

  AlignOffset offset;
  if (!align.isEmpty() && !sameNoCase(align, "default")) offset = stage_.alignment(align);  // unknown names give 0, 0

  const int32_t px = wrapAdd(x, offset.x);
  const int32_t py = wrapAdd(y, offset.y);
  if (!body.isEmpty() || align.isEmpty()) {
    setBustup(name, body, face, front, mode, align, px, py, zoom, zoomType, shade);
  } else {
    setBustupFace(name, face, mode, align, px, py);
  }
}

void Game::onLayerTag(const KTString& tagText) {
  const int32_t num = number(tagText, "num", "1");
  std::array<PictureLayer, 5>& layers = stage_.pictureLayers();
  if (num < 0 || num >= static_cast<int32_t>(layers.size())) return;  // names no layer
  PictureLayer& layer = layers[static_cast<size_t>(num)];
  const KTString mode = tagAttribute(tagText, "mode", "ON");
  if (!sameNoCase(mode, "ON") && !sameNoCase(mode, "TRUE")) {
    // The commit removes the picture.
    layer.fileName.clear();
    layer.dirty = 1;
    return;
  }
  layer.fileName = tagAttribute(tagText, "src");
  layer.x = number(tagText, "x");
  layer.y = number(tagText, "y");
  layer.alpha = number(tagText, "transparent", "100");
  layer.zoom = number(tagText, "zoom", "100");
  layer.zoomType = number(tagText, "zoomtype");
  layer.shade = number(tagText, "shade");
  layer.number = num;
  layer.dirty = 1;
}

void Game::onWipeTag(const KTString& tagText) {
  const KTString effect = tagAttribute(tagText, "effect");
  const KTString time = tagAttribute(tagText, "time");
  const KTString option = tagAttribute(tagText, "option");
  // An empty time is the default length, not an instant.
  const bool instant = sameNoCase(effect, "normal") && !time.isEmpty() && time.toInt() == 0;
  if (!instant) {
    if (MessageWindowControl* window = links_.mainWindow) {
      if (window->isPageEmpty()) window->hide(true);
    } else {
      reportNotSupported("the message window");
    }
  }
  commitScene(effect, time, option);
}

void Game::onAnimTag(const KTString& tagText) {
  CompositorControl* compositor = links_.compositor;
  if (!compositor) {
    reportNotSupported("the ANIM tag without a screen");
    return;
  }
  const int32_t num = number(tagText, "num", "10");
  const KTString src = tagAttribute(tagText, "src");
  const int32_t start = number(tagText, "start");
  const int32_t end = number(tagText, "end");
  const int32_t x = number(tagText, "x");
  const int32_t y = number(tagText, "y");

  // No timed hook may draw between the frames. Every way out, a load or an exit included,
  // gives the paint, the timer resolution and the compositor's timer back.
  compositor->pauseTimer();
  std::optional<KTTimer> resolution(std::in_place);
  OnExit restore([&] {
    paintSuppressed_ = false;
    resolution.reset();
    compositor->resumeTimer();
  });
  clearInput();
  paintSuppressed_ = true;

  PacedWait pace(*this);
  for (int64_t frame = start; frame <= end; ++frame) {
    // A late animation drops frames instead of slowing down.
    if (!pace.late()) {
      KTString path;
      path.format("CG\\%s%03d.*", src.text(), static_cast<int32_t>(frame));
      auto picture = std::make_unique<AlphaSurface>();
      picture->load(path.text());
      compositor->addSprite(num, picture.get(), -2, 0, false);
      stage_.keepAnimFrame(std::move(picture));  // the sprite of the frame before is gone now
      compositor->moveSpriteTo(num, x, y);
      compositor->showSprite(num, true);
    }
    if (pace.waitUntil(100) == 1) frame = end;  // a click shows the last frame
  }
  paintSuppressed_ = false;

  // The last frame stays on the stage as picture layer 3.
  PictureLayer& layer = stage_.pictureLayers()[3];
  KTString name;
  name.format("%s%03d", src.text(), end);
  layer.setup(100, name, 100, 3, x, y);
  buildPictureLayer(layer, num);
  compositor->showSprite(num, true);
}

void Game::notePictureSeen(const KTString& path) { markGraphicSeen(path); }

bool Game::skippingNow() const { return skipping; }
