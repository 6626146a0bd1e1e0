/*
 * Checks the picture helpers the stage uses: stage-sized colour and transition planes, zoomed
 * layer and bust-up pictures, bust-up composition, rule pictures made from files or other depths,
 * and the plans behind named transitions. Expected pixels are built independently, either sampled
 * straight from the painted source or mixed with blend_model's arithmetic, or they are compared
 * through golden::matches. Colours read back as blue, green, red triples, so a value 0xRRGGBB
 * appears reversed.
 */
#include "graphics/stage_pictures.h"

#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <functional>
#include <vector>

#include "graphics/alpha_surface.h"
#include "graphics/picture_source.h"
#include "graphics/screen_compositor.h"
#include "graphics/testing/blend_model.h"
#include "graphics/testing/golden_picture.h"
#include "graphics/testing/painted_picture.h"
#include "graphics/testing/png_fixture.h"
#include "graphics/transition_plan.h"

namespace {

// The value lands in memory as blue, green, red bytes: 0x123456 gives blue 0x56, green 0x34, red
// 0x12. Every plane comes out 800 by 600 at 24 bits with no alpha, whatever the colour.
TEST(ColourPlaneTest, TheHexValueIsRedGreenBlue) {
  struct Case {
    uint32_t rgb;
    Colour bytes;
  };
  // "#FF8000" is orange; fewer digits give the value of those digits, so "#FF" is blue.
  for (const Case& c : {Case{0xFF8000, {0x00, 0x80, 0xFF}}, Case{0xFF, {0xFF, 0, 0}}, Case{0x123456, {0x56, 0x34, 0x12}}}) {
    AlphaSurface plane;
    makeColourPlane(plane, c.rgb);
    ASSERT_EQ(plane.width(), 800);
    ASSERT_EQ(plane.height(), 600);
    EXPECT_EQ(plane.bitsPerPixel(), 24);
    EXPECT_FALSE(plane.hasAlpha());
    // Two opposite corners and the centre are checked; the value is streamed in hex so a failure
    // names its case.
    for (auto [x, y] : {std::pair{0, 0}, {799, 599}, {400, 300}}) EXPECT_EQ(at(plane, x, y), c.bytes) << std::hex << c.rgb;
  }
}

// A 40 by 20 source at zoom 50 gives a 20 by 10 picture, and each kept destination pixel (x, y)
// comes from source column 2x - 10 and row 2y, so column 5 is the first to read source column 0.
TEST(ZoomLayerPictureTest, HalfSizeSamplesFromTheStartOffset) {
  AlphaSurface source;
  paint(source, 40, 20, [](int x, int y) { return Colour{x * 6, y * 12, 200}; });
  AlphaSurface out;
  // A background at zoom 50 with x = 10: sampled from source column -10 on, so the first five
  // columns stay black.
  ASSERT_TRUE(zoomLayerPicture(source, out, -10, 0, 50, 0, false));
  // Columns 0 to 4 of the expected picture are left as create made them, to match the black the
  // zoom leaves there.
  DibImage expected;
  ASSERT_TRUE(expected.create(20, 10, 24));
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 5; x < 20; ++x) blend_model::copy(expected.pixelAddress(x, y), source.pixelAddress(2 * x - 10, 2 * y));
  }
  EXPECT_TRUE(golden::matches("zoom50_offset", out, expected));
}

// At zoom 200 the 600 by 400 source would be 1200 by 800, so it is cut to the 800 by 600 stage;
// its last pixel (799, 599) reads source (399, 299), each coordinate halved and rounded down. The
// last argument decides whether the alpha plane is kept.
TEST(ZoomLayerPictureTest, SizeIsCutToTheStageAndAlphaKeptOnRequest) {
  AlphaSurface source;
  paint(source, 600, 400, [](int x, int y) { return Colour{x & 255, y & 255, 0}; }, [](int, int) { return 255; });
  AlphaSurface out;
  ASSERT_TRUE(zoomLayerPicture(source, out, 0, 0, 200, -1, true));
  EXPECT_EQ(out.width(), 800);
  EXPECT_EQ(out.height(), 600);
  EXPECT_TRUE(out.hasAlpha());
  EXPECT_EQ(at(out, 799, 599), at(source, 399, 299));
  // At zoom 25 the source shrinks to 150 by 100, inside the stage, and with false the result has
  // no alpha.
  ASSERT_TRUE(zoomLayerPicture(source, out, 0, 0, 25, -1, false));
  EXPECT_EQ(out.width(), 150);
  EXPECT_EQ(out.height(), 100);
  EXPECT_FALSE(out.hasAlpha());
  // No zoom below 1 reaches the filters: nothing to show.
  for (int zoom : {0, -50}) {
    EXPECT_FALSE(zoomLayerPicture(source, out, 0, 0, zoom, 0, true));
    EXPECT_EQ(out.bits(), nullptr);
  }
  // A source with no pixels fails too, even at zoom 100.
  AlphaSurface empty;
  EXPECT_FALSE(zoomLayerPicture(empty, out, 0, 0, 100, 0, true));
}

// Unlike a layer picture, a bust-up keeps its full zoomed width: 500 columns at zoom 200 give
// 1000, while the height is still cut to 600.
TEST(ZoomBustupPictureTest, WidthIsNotCutAndARaisedTopIsLeftOut) {
  AlphaSurface composition;
  paint(composition, 500, 400, [](int x, int y) { return Colour{x & 255, y & 255, 7}; }, [](int, int) { return 255; });
  AlphaSurface out;
  ASSERT_TRUE(zoomBustupPicture(composition, out, -50, 200, -1));
  EXPECT_EQ(out.width(), 1000);
  EXPECT_EQ(out.height(), 600);
  EXPECT_TRUE(out.hasAlpha());
  // y = -50 at zoom 200 starts 100 destination rows down: row 0 shows source row 50.
  EXPECT_EQ(at(out, 0, 0), at(composition, 0, 50));
  // Row 599 lies 100 rows below the raised start, so it reads source row (599 + 100) / 2 = 349;
  // column 999 reads column 499.
  EXPECT_EQ(at(out, 999, 599), at(composition, 499, 349));
  // With x = 30, destination column 10 still reads source column 10 / 2 = 5, so this x value does
  // not shift the sampling.
  ASSERT_TRUE(zoomBustupPicture(composition, out, 30, 200, -1));
  EXPECT_EQ(at(out, 10, 0), at(composition, 5, 0));
  EXPECT_FALSE(zoomBustupPicture(composition, out, 0, 0, -1));
}

TEST(ComposeBustupTest, FaceUnderBodyUnderFront) {
  // The body is opaque on its left half and clear on its right, where the face shows; the front
  // part covers the top rows.
  AlphaSurface body, face, front;
  paint(body, 8, 4, [](int, int) { return Colour{10, 20, 30}; }, [](int x, int) { return x < 4 ? 255 : 0; });
  paint(face, 8, 4, [](int, int) { return Colour{200, 100, 50}; }, [](int, int) { return 255; });
  paint(front, 8, 1, [](int, int) { return Colour{1, 2, 3}; }, [](int, int) { return 255; });
  AlphaSurface out;
  // Each checked pixel sees a different stack: (1, 2) face then body, (6, 2) the face alone
  // through the clear body, (6, 0) face then front, (1, 0) all three.
  ASSERT_TRUE(composeBustup(out, body, &face, &front));
  ASSERT_EQ(out.width(), 8);
  ASSERT_EQ(out.height(), 4);
  ASSERT_TRUE(out.hasAlpha());
  // Each opaque part mixes in at weight 254 over what lies below, black at first.
  const auto layered = [](std::initializer_list<Colour> parts) {
    uint8_t d[3] = {0, 0, 0};
    for (const Colour& c : parts) {
      const uint8_t s[3] = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])};
      blend_model::mix(d, s, 254, true);
    }
    return Colour{d[0], d[1], d[2]};
  };
  const Colour bodyColour{10, 20, 30}, faceColour{200, 100, 50}, frontColour{1, 2, 3};
  EXPECT_EQ(at(out, 1, 2), layered({faceColour, bodyColour}));
  EXPECT_EQ(at(out, 6, 2), layered({faceColour}));
  EXPECT_EQ(at(out, 6, 0), layered({faceColour, frontColour}));
  EXPECT_EQ(at(out, 1, 0), layered({faceColour, bodyColour, frontColour}));
  EXPECT_EQ(*out.alphaAddress(6, 2), 255);  // alpha adds up to at most 255
  // Without face and front the right half stays clear.
  ASSERT_TRUE(composeBustup(out, body, nullptr, nullptr));
  EXPECT_EQ(*out.alphaAddress(6, 2), 0);
  EXPECT_EQ(*out.alphaAddress(1, 2), 255);
  // A body with no pixels fails even when a face is given, and out is left with no pixel memory.
  AlphaSurface none;
  EXPECT_FALSE(composeBustup(out, none, &face, nullptr));
  EXPECT_EQ(out.bits(), nullptr);
}

// An 8-bit stage-sized picture filled with one palette index, here 255, whose palette entry has
// red 255.
TEST(TransitionPlaneTest, StageSizedPlaneOfOneIndex) {
  DibImage plane;
  makeTransitionPlane(plane, 255);
  ASSERT_EQ(plane.bitsPerPixel(), 8);
  ASSERT_EQ(plane.width(), 800);
  ASSERT_EQ(plane.height(), 600);
  EXPECT_EQ(*plane.pixelAddress(0, 0), 255);
  EXPECT_EQ(*plane.pixelAddress(799, 599), 255);
  EXPECT_EQ(plane.palette()[255].red, 255);
}

// A grey PNG (colour type 0), as rule pictures are usually stored.
std::vector<uint8_t> greyPng(int w, int h, const std::function<int(int, int)>& value) {
  PngFixture fixture;
  fixture.width = w;
  fixture.height = h;
  fixture.colourType = PNG_COLOR_TYPE_GRAY;
  for (int y = 0; y < h; ++y) {
    // One byte per pixel, as PngFixture's depth defaults to 8; value is cut to its low byte.
    std::vector<uint8_t>& row = fixture.rows.emplace_back(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(value(x, y));
  }
  return encodePng(fixture);
}

// Loading turns the grey file into 24-bit colour, and makeRulePicture must bring each pixel back
// to its original grey byte; at (32, 6) that is (96 + 300) & 255 = 140.
TEST(RulePictureTest, AGreyFileKeepsItsValuesAsEightBits) {
  const auto value = [](int x, int y) { return (x * 3 + y * 50) & 255; };
  const std::vector<uint8_t> file = greyPng(33, 7, value);
  MemoryPictureSource source(file);
  DibImage rule;
  rule.loadFrom(source);
  ASSERT_EQ(rule.bitsPerPixel(), 24);  // grey decodes to colour
  makeRulePicture(rule);
  ASSERT_EQ(rule.bitsPerPixel(), 8);
  ASSERT_EQ(rule.width(), 33);
  ASSERT_EQ(rule.height(), 7);
  for (int32_t y = 0; y < 7; ++y) {
    for (int32_t x = 0; x < 33; ++x) ASSERT_EQ(*rule.pixelAddress(x, y), value(x, y)) << x << "," << y;
  }
}

TEST(RulePictureTest, OtherDepthsBecomeGreyLevels) {
  // An 8-bit picture keeps its indices whatever its palette says.
  DibImage indexed;
  ASSERT_TRUE(indexed.create(3, 2, 8));
  indexed.palette()[7] = {255, 255, 255, 0};
  *indexed.pixelAddress(1, 1) = 7;
  makeRulePicture(indexed);
  EXPECT_EQ(*indexed.pixelAddress(1, 1), 7);

  // Fewer bits per pixel than the rule reads go through their palette.
  DibImage nibbles;
  // At 4 bits per pixel the first byte 0x12 holds pixels 0 and 1 (indices 1 and 2), the third
  // byte's high nibble holds pixel 4 (index 2), and the untouched second byte leaves pixels 2 and
  // 3 at index 0.
  ASSERT_TRUE(nibbles.create(5, 1, 4));
  nibbles.palette()[1] = {0, 0, 255, 0};  // red
  nibbles.palette()[2] = {255, 0, 0, 0};  // blue
  *nibbles.pixelAddress(0, 0) = 0x12;
  *(nibbles.pixelAddress(0, 0) + 2) = 0x20;
  makeRulePicture(nibbles);
  ASSERT_EQ(nibbles.bitsPerPixel(), 8);
  // The expected levels weigh red more than blue: 76 against 28.
  const std::array<int, 5> want{76, 28, 0, 0, 28};
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(*nibbles.pixelAddress(x, 0), want[static_cast<size_t>(x)]) << x;

  // Four bytes per pixel, so p[4] to p[6] are the colour bytes of pixel 1; an even grey of 40
  // stays 40, and the untouched pixel 0 reads 0.
  DibImage wide;
  ASSERT_TRUE(wide.create(2, 1, 32));
  uint8_t* p = wide.pixelAddress(0, 0);
  p[4] = 40, p[5] = 40, p[6] = 40;
  makeRulePicture(wide);
  ASSERT_EQ(wide.bitsPerPixel(), 8);
  EXPECT_EQ(*wide.pixelAddress(0, 0), 0);
  EXPECT_EQ(*wide.pixelAddress(1, 0), 40);

  // A picture with no pixels stays without pixels.
  DibImage empty;
  makeRulePicture(empty);
  EXPECT_EQ(empty.bits(), nullptr);
}

// Names match in any case; table names with empty plans, such as Normal and slash2, and the empty
// name give no loops, while a name outside the table, such as circle, gets the same rule wipe as
// noize.
TEST(TransitionPlanTest, NamesAreComparedWithoutCase) {
  struct Case {
    const char* name;
    TransitionPicture picture;
    int32_t outType, outSteps, outClosing;
    int32_t inType, inSteps, inClosing;
  };
  // TransitionLoop's type for an absent loop.
  const int none = -1;
  const Case cases[] = {
      {"fade", TransitionPicture::blackPlane, none, 0, 0, ScreenCompositor::kRuleWipe, 16, 255},
      {"FADE", TransitionPicture::blackPlane, none, 0, 0, ScreenCompositor::kRuleWipe, 16, 255},
      {"WhiteOut", TransitionPicture::whitePlane, ScreenCompositor::kPictureFade, 16, 256, ScreenCompositor::kCrossFade, 16, 256},
      {"blackout", TransitionPicture::blackPlane, ScreenCompositor::kPictureFade, 16, 256, ScreenCompositor::kCrossFade, 16, 256},
      {"noize", TransitionPicture::rule, none, 0, 0, ScreenCompositor::kRuleWipe, 16, 255},
      {"blind", TransitionPicture::none, none, 0, 0, ScreenCompositor::kStripes, 16, 255},
      {"transform", TransitionPicture::none, ScreenCompositor::kTransform, 23, 46, ScreenCompositor::kTransform, 46, 0},
      {"circle", TransitionPicture::rule, none, 0, 0, ScreenCompositor::kRuleWipe, 16, 255},
      {"Normal", TransitionPicture::none, none, 0, 0, none, 0, 0},
      {"slash2", TransitionPicture::none, none, 0, 0, none, 0, 0},
      {"", TransitionPicture::none, none, 0, 0, none, 0, 0},
  };
  for (const Case& c : cases) {
    const TransitionPlan plan = planTransition(c.name);
    EXPECT_EQ(plan.picture, c.picture) << c.name;
    EXPECT_EQ(plan.outgoing.type, c.outType) << c.name;
    // Steps and closing amount count only for a present loop; an absent one is taken as 0.
    EXPECT_EQ(plan.outgoing.present() ? plan.outgoing.steps : 0, c.outSteps) << c.name;
    EXPECT_EQ(plan.outgoing.present() ? plan.outgoing.closingAmount : 0, c.outClosing) << c.name;
    EXPECT_EQ(plan.incoming.type, c.inType) << c.name;
    EXPECT_EQ(plan.incoming.present() ? plan.incoming.steps : 0, c.inSteps) << c.name;
    EXPECT_EQ(plan.incoming.present() ? plan.incoming.closingAmount : 0, c.inClosing) << c.name;
  }
  // The amounts of the steps.
  const TransitionPlan fade = planTransition("fade");
  // amount(step) is firstAmount + step * amountStep, so fade's incoming loop runs 0, 16, up to 240
  // before closing at 255.
  EXPECT_EQ(fade.incoming.amount(0), 0);
  EXPECT_EQ(fade.incoming.amount(15), 240);
  const TransitionPlan transform = planTransition("transform");
  // The outgoing loop climbs by 2 from 0, so step 22 is 44; the incoming loop counts down by 1
  // from 46, reaching 1 at step 45 before closing at 0.
  EXPECT_EQ(transform.outgoing.amount(22), 44);
  EXPECT_FALSE(transform.outgoing.fineSteps);
  EXPECT_EQ(transform.incoming.amount(0), 46);
  EXPECT_EQ(transform.incoming.amount(45), 1);
  EXPECT_TRUE(transform.incoming.fineSteps);
}

}  // namespace
