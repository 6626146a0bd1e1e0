// The pictures of the sample game's ending that carry text: the staff roll, which rises from
// below the screen to its last 600 rows while the music plays (the pictures of the ending stand
// at its right, so the text keeps to the left), and the end screen.
#include <string>
#include <string_view>

#include "tools/demo_game/demo_drawing.h"
#include "tools/demo_game/demo_game.h"

namespace demo_game {
namespace {

constexpr int32_t kRollHeight = 1500;
constexpr int32_t kColumn = 40;

struct Line {
  int32_t y;
  int32_t size;
  std::string_view text;
  Rgb colour;
};

constexpr Rgb kHeading{150, 170, 220};
constexpr Rgb kName{250, 250, 255};
constexpr Rgb kAside{200, 206, 226};

void starField(DibImage& p, int32_t count, uint32_t seed) {
  Sequence stars(seed);
  for (int i = 0; i < count; ++i) {
    const double x = stars.unit() * p.width();
    const double y = stars.unit() * p.height();
    disc(p, x, y, 0.5 + stars.unit() * 0.9, mix({60, 64, 110}, {220, 224, 255}, stars.unit()));
  }
}

bool drawRoll(const std::string& cg, std::string& error) {
  DibImage roll;
  roll.create(kScreenWidth, kRollHeight, 24);
  verticalGradient(roll, 0, kRollHeight, {8, 10, 30}, {22, 18, 52});
  starField(roll, 260, 4242);
  // The credits end above the last 600 rows, which hold only the thanks: they are what the
  // screen shows when the roll stops.
  const Line lines[] = {
      {60, 40, "見本のゲーム", kName},
      {112, 22, "Sample Game", kAside},
      {220, 18, "物語　Story", kHeading},
      {246, 24, "vnplayer の開発者たち", kName},
      {340, 18, "絵　Pictures", kHeading},
      {366, 24, "図形から描いた絵", kName},
      {398, 20, "Drawn from shapes", kAside},
      {490, 18, "音楽　Music", kHeading},
      {516, 24, "計算から生まれた音", kName},
      {548, 20, "Made from arithmetic", kAside},
      {640, 18, "声　Voice", kHeading},
      {666, 24, "合成の声", kName},
      {698, 20, "A made-up speaker", kAside},
      {790, 18, "プレイヤー　Player", kHeading},
      {816, 24, "vnplayer", kName},
      {1120, 26, "ご覧いただき、", kName},
      {1160, 26, "ありがとうございました。", kName},
      {1214, 22, "Thank you for playing.", kAside},
  };
  for (const Line& line : lines) {
    if (drawText(roll, kColumn, line.y, line.size, line.text, line.colour) < 0) {
      error = "no face for the staff roll's text";
      return false;
    }
  }
  return save(roll, cg, "staff.png", error);
}

// Text centred across the screen.
bool centred(DibImage& p, int32_t y, int32_t size, std::string_view text, Rgb colour) {
  const int32_t width = textWidth(size, text);
  return width >= 0 && drawText(p, (p.width() - width) / 2, y, size, text, colour) >= 0;
}

bool drawEndScreen(const std::string& cg, std::string& error) {
  DibImage end;
  end.create(kScreenWidth, kScreenHeight, 24);
  verticalGradient(end, 0, kScreenHeight, {12, 18, 54}, {70, 46, 106});
  starField(end, 160, 99);
  if (!centred(end, 200, 64, "おしまい", kName) || !centred(end, 296, 28, "The End", kAside) ||
      !centred(end, 520, 20, "見本のゲーム", kHeading)) {
    error = "no face for the end screen's text";
    return false;
  }
  return save(end, cg, "end.png", error);
}

}  // namespace

bool drawEndingPictures(const std::string& outFolder, std::string& error) {
  const std::string cg = outFolder + "/CG";
  return drawRoll(cg, error) && drawEndScreen(cg, error);
}

}  // namespace demo_game
