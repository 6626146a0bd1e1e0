#include "core/save_load_screen.h"

#include <time.h>

#include <algorithm>
#include <string_view>

#include "core/game.h"
#include "foundation/game_settings.h"
#include "foundation/kt_critical_section.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "graphics/alpha_surface.h"
#include "graphics/blits.h"
#include "platform/files/file_time.h"
#include "platform/fonts/text_out.h"
#include "platform/gdi/shapes.h"
#include "platform/window/window_messages.h"

namespace {

constexpr char kEmptyTime[] = "----/--/-- --:--:--";
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kButtonFace = 0x00663000;
// ＭＳ Ｐゴシック, the dialog's own font, and ＭＳ ゴシック.
constexpr char kDialogFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
constexpr char kGothicFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
// Fixed pitch, modern family.
constexpr uint8_t kPitchAndFamily = 0x31;

// The font a button's context holds: the dialog's 9-point "ＭＳ Ｐゴシック".
platform::LogFont dialogFont() {
  platform::LogFont font;
  font.height = -12;
  font.weight = platform::FW_NORMAL;
  font.charSet = platform::SHIFTJIS_CHARSET;
  font.setFace(kDialogFace);
  return font;
}

// The local date and time of a file time, as the screen shows it: 2002/12/03 06:46:53.
void formatLocalTime(platform::FileTime local, KTString& out) {
  const timespec t = platform::unixFromFileTime(local);
  tm parts{};
  if (!gmtime_r(&t.tv_sec, &parts)) {
    out.assign(kEmptyTime);
    return;
  }
  out.format("%02d/%02d/%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
             parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// At most limit bytes of a file of the save folder; empty when it cannot be opened.
void readStart(const KTString& path, uint32_t limit, KTString& out) {
  out.clear();
  KTFile file;
  if (!fileExists(path) || !file.open(path, 0)) return;
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(file.bytesLeft(), limit));
  std::string bytes(n, '\0');
  bytes.resize(file.read(n, bytes.data()));
  out.assign(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

SaveSlotButton::SaveSlotButton() = default;
SaveSlotButton::~SaveSlotButton() = default;

bool SaveSlotButton::readSlot(int32_t newSlot, int32_t mode) {
  slot = newSlot;
  if (thumbnail.width() == 0) thumbnail.create(kThumbnailWidth, kThumbnailHeight, 24);
  {
    // A smaller picture leaves no part of the slot shown before.
    KTScopedLock guard(thumbnail.lock);
    thumbnail.fill(nullptr, kBlack);
  }
  const KTString path = Game::thumbnailPath(slot);
  if (!fileExists(path)) {
    dateText.clear();
    comment.clear();
    timeText.assign(kEmptyTime);
    hasData = 0;
    return mode == 1;
  }
  thumbnailPath = path;

  AlphaSurface picture;
  try {
    picture.load(path.text());
  } catch (const KTErrorException&) {
    picture.release();  // a damaged picture shows black
  }
  if (picture.width() > 0) {
    KTScopedLock guard(thumbnail.lock);
    const int32_t w = std::min(kThumbnailWidth, picture.width());
    const int32_t h = std::min(kThumbnailHeight, picture.height());
    if (GameSettings::MMXUsed) {
      blitMmx(picture, thumbnail, 0, 0, 0, 0, w, h, kNoColourKey, 100);
    } else {
      blitPlain(picture, thumbnail, 0, 0, 0, 0, w, h, kNoColourKey, 100);
    }
  }

  // Only what can be shown is read of the comment.
  readStart(Game::commentPath(slot), kShownBytes + 1, comment);
  if (comment.length() > kShownBytes) {
    KTString cut(comment.text(), 32);
    cut.append("...");
    comment = std::move(cut);
  }

  dateText.clear();
  const KTString state = Game::slotPath(slot);
  KTFile file;
  if (fileExists(state) && file.open(state, 0)) Game::readSlotVariable(file, "date", dateText);

  timeText.assign(kEmptyTime);
  KTFile picturesFile;
  platform::FileTime written = 0;
  if (picturesFile.open(path, 0) && picturesFile.getFileTimes(nullptr, nullptr, &written)) {
    formatLocalTime(written, timeText);
  }
  hasData = 1;
  return true;
}

void SaveSlotButton::paint(platform::DeviceContext& dc, uint32_t itemAction, uint32_t itemState) {
  const bool pressed = (itemAction & platform::ODA_SELECT) && (itemState & platform::ODS_SELECTED);
  const bool focused = !pressed && (itemState & platform::ODS_FOCUS);
  uint32_t topLeft = kWhite, bottomRight = platform::getSysColor(platform::COLOR_BTNSHADOW);
  int32_t offset = 0;
  if (pressed) {
    topLeft = platform::getSysColor(platform::COLOR_BTNSHADOW);
    bottomRight = kWhite;
    offset = 1;
  } else if (focused) {
    topLeft = platform::getSysColor(platform::COLOR_GRAYTEXT);
    bottomRight = kBlack;
  }
  const platform::PixelPoint upper[] = {{kWidth - 1, 0}, {0, 0}, {0, kHeight - 1}};
  const platform::PixelPoint lower[] = {{0, kHeight - 1}, {kWidth - 1, kHeight - 1}, {kWidth - 1, 0}};
  platform::polyline(dc, upper, 2, topLeft);
  platform::polyline(dc, lower, 2, bottomRight);
  platform::fillRect(dc, {2, 2, kWidth - 2, kHeight - 2}, kButtonFace);

  const int32_t x = 94 + offset, y = 8 + offset;
  auto text = [&](int32_t atX, int32_t atY, std::string_view shown, int32_t width, int32_t height, const char* face) {
    platform::LogFont record = dialogFont();
    record.width = width;
    record.height = height;
    record.pitchAndFamily = kPitchAndFamily;
    record.setFace(face);
    font.setup(record);
    if (font.handle()) platform::textOut(dc, *font.handle(), atX, atY, shown, kWhite);
  };
  KTString number;
  number.format("No.%02d ", slot + 1);
  text(x, y, number.view(), 6, -24, "System");
  text(x + 48, y, timeText.view(), 0, -12, kGothicFace);
  if (!dateText.isEmpty()) text(x + 48, y + 14, dateText.view().substr(0, kShownBytes), 0, -12, kGothicFace);
  if (!comment.isEmpty()) text(x + 2, y + 32, comment.view().substr(0, kShownBytes), 0, -16, kGothicFace);

  KTScopedLock guard(thumbnail.lock);
  if (platform::DeviceContext* source = thumbnail.deviceContext()) {
    platform::bitBlt(dc, 2 + offset, 2 + offset, kThumbnailWidth, kThumbnailHeight, *source, 0, 0,
                     platform::SRCCOPY);
  }
}

void computeDpiScale(double& horizontal, double& vertical) {
  const auto desktop = platform::createCompatibleDC(nullptr);
  horizontal = platform::getDeviceCaps(desktop.get(), platform::LOGPIXELSX) / 96.0;
  vertical = platform::getDeviceCaps(desktop.get(), platform::LOGPIXELSY) / 96.0;
}

int32_t SaveLoadDialog::firstVisibleSlot(int32_t lastUserSlot) {
  if (lastUserSlot < 0 || lastUserSlot == Game::kAutoSlot) return 0;
  return std::min(lastUserSlot, kLastFirstSlot);
}

int32_t SaveLoadDialog::scrolled(uint32_t request, int32_t position, int32_t track) {
  switch (request) {
    case platform::SB_LINEUP:
      return std::max(position - 1, 0);
    case platform::SB_LINEDOWN:
      return std::min(position + 1, kLastFirstSlot);
    case platform::SB_PAGEUP:
      return std::max(position - kVisibleSlots, 0);
    case platform::SB_PAGEDOWN:
      return std::min(position + kVisibleSlots, kLastFirstSlot);
    case platform::SB_THUMBTRACK:
    case platform::SB_THUMBPOSITION:
      return std::clamp(track, 0, kLastFirstSlot);
    default:
      return position;
  }
}

int32_t SaveLoadDialog::wheeled(int32_t delta, int32_t position) {
  return delta < 0 ? std::min(position + 1, kLastFirstSlot) : std::max(position - 1, 0);
}
