// The pictures the stage shows, made from loaded picture files: colour planes, zoomed copies,
// bust-ups composed from their parts, and the planes and rule pictures of the screen
// transitions. The stage layers load the files; everything here only draws.
#pragma once

#include <cstdint>

class AlphaSurface;
class DibImage;

constexpr int32_t kStageWidth = 800;
constexpr int32_t kStageHeight = 600;

// A "#RRGGBB" value (red in bits 16 to 23) as the colour a fill takes (0x00BBGGRR).
constexpr uint32_t fillColourOf(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// picture becomes an opaque 24-bit stage-sized plane of the colour rgb (0x00RRGGBB).
void makeColourPlane(AlphaSurface& picture, uint32_t rgb);

// A picture scaled by zoom percent into out, cut to the stage: min(zoom x width / 100, 800) by
// min(zoom x height / 100, 600), filled by zoomBlit from (startX, startY) in source pixels. out
// gets an alpha plane when keepAlpha is set and the source has one. False, with out empty, when
// there is nothing to show (no source pixels, a zoom below 1).
bool zoomLayerPicture(const AlphaSurface& source, AlphaSurface& out, int32_t startX, int32_t startY,
                      int32_t zoom, int32_t zoomType, bool keepAlpha);

// A bust-up composition scaled by zoom percent into out: its width x zoom / 100 by
// min(height x zoom / 100, 600), with an alpha plane when the composition has one, filled by
// zoomBlitAlpha; a negative y cuts the top that lies above the stage. False, with out empty, when
// there is nothing to show.
bool zoomBustupPicture(const AlphaSurface& composition, AlphaSurface& out, int32_t y, int32_t zoom,
                       int32_t zoomType);

// The parts of a bust-up drawn into out, which takes the body's size (and an alpha plane when the
// body has one): the face (may be null), then the body over it, then the front part (may be
// null), each at (0, 0) at full opacity. False, with out empty, when the body has no pixels.
bool composeBustup(AlphaSurface& out, const AlphaSurface& body, const AlphaSurface* face,
                   const AlphaSurface* front);

// plane becomes a stage-sized 8-bit plane of one index (0 black, 255 white).
void makeTransitionPlane(DibImage& plane, uint8_t index);

// Turns a loaded picture into the 8-bit rule a rule wipe reads: an 8-bit picture stays as it is
// (its indices are the rule values); any other depth becomes 8 bits of its grey level,
// (77 red + 150 green + 29 blue) / 256, so a grey picture keeps its values. A picture without
// pixels stays as it is.
void makeRulePicture(DibImage& picture);
