#include "screens/save_load_screen.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

#include "core/save/save_data.h"
#include "core/save/save_screen_owner.h"
#include "foundation/game_settings.h"
#include "foundation/kt_critical_section.h"
#include "foundation/kt_dialog.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "graphics/alpha_surface.h"
#include "graphics/blits.h"
#include "platform/files/file_time.h"
#include "platform/fonts/text_out.h"
#include "platform/gdi/shapes.h"
#include "platform/msgbox/message_box.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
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

// The screen's frame, colours and places.
constexpr int32_t kScreenWidth = 476;
constexpr int32_t kScreenHeight = 444;
constexpr uint32_t kBackground = 0x00FF8E33;
constexpr uint32_t kTitleBand = 0x00CC5300;
constexpr int32_t kButtonX = 30;
constexpr int32_t kButtonY = 44;
// A saved slot stays in sight this long before the screen closes.
constexpr uint32_t kShowSavedMs = 500;

// セーブ, ロード, 閉じる.
constexpr char kSaveTitle[] = "\x83\x5a\x81\x5b\x83\x75";
constexpr char kLoadTitle[] = "\x83\x8d\x81\x5b\x83\x68";
constexpr char kCloseText[] = "\x95\xc2\x82\xb6\x82\xe9";
// セーブするデータを選択してください。 and ロードするデータを選択してください。
constexpr char kSavePrompt[] =
    "\x83\x5a\x81\x5b\x83\x75\x82\xb7\x82\xe9\x83\x66\x81\x5b\x83\x5e\x82\xf0\x91\x49\x91\xf0\x82\xb5\x82\xc4"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";
constexpr char kLoadPrompt[] =
    "\x83\x8d\x81\x5b\x83\x68\x82\xb7\x82\xe9\x83\x66\x81\x5b\x83\x5e\x82\xf0\x91\x49\x91\xf0\x82\xb5\x82\xc4"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";
// データを上書きしますが、よろしいでしょうか？ with the caption 確認してください.
constexpr char kOverwriteQuestion[] =
    "\x83\x66\x81\x5b\x83\x5e\x82\xf0\x8f\xe3\x8f\x91\x82\xab\x82\xb5\x82\xdc\x82\xb7\x82\xaa\x81\x41\x82\xe6"
    "\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb5\x82\xe5\x82\xa4\x82\xa9\x81\x48";
constexpr char kOverwriteCaption[] = "\x8a\x6d\x94\x46\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";

// The running screen and the running comment dialog, each with its dialog record, from their
// WM_INITDIALOG until they end; one of each at a time.
std::atomic<KTDialog*> gScreenRecord{nullptr};
std::atomic<SaveLoadDialog*> gScreen{nullptr};
std::atomic<KTDialog*> gCommentRecord{nullptr};
std::atomic<KTString*> gComment{nullptr};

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
SaveSlotButton::~SaveSlotButton() { destroy(); }

bool SaveSlotButton::create(int32_t newSlot, int32_t id, platform::WindowHandle parent, int32_t x, int32_t y,
                            int32_t mode) {
  destroy();
  slot = newSlot;
  controlId = id;
  platform::CreateWindowParams params;
  params.className = "BUTTON";
  params.title = "";
  params.style = platform::WS_CHILD | platform::WS_TABSTOP | platform::BS_OWNERDRAW;
  params.x = x;
  params.y = y;
  params.width = kWidth;
  params.height = kHeight;
  params.parent = parent;
  params.id = id;
  handle = platform::createWindow(params);
  thumbnail.create(kThumbnailWidth, kThumbnailHeight, 24);
  if (!handle) return false;
  refresh(slot, mode);
  show(platform::SW_SHOW);
  return true;
}

void SaveSlotButton::refresh(int32_t newSlot, int32_t mode) {
  if (readSlot(newSlot, mode)) {
    enable();
  } else {
    disable();
  }
  platform::invalidateRect(handle, nullptr, false);
  platform::updateWindow(handle);
}

void SaveSlotButton::destroy() {
  handle = nullptr;
  KTScopedLock guard(thumbnail.lock);
  thumbnail.release();
}

bool SaveSlotButton::readSlot(int32_t newSlot, int32_t mode) {
  slot = newSlot;
  if (thumbnail.width() == 0) thumbnail.create(kThumbnailWidth, kThumbnailHeight, 24);
  {
    // A smaller picture leaves no part of the slot shown before.
    KTScopedLock guard(thumbnail.lock);
    thumbnail.fill(nullptr, kBlack);
  }
  const KTString path = SaveData::thumbnailPath(slot);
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
  readStart(SaveData::commentPath(slot), kShownBytes + 1, comment);
  if (comment.length() > kShownBytes) {
    KTString cut(comment.text(), 32);
    cut.append("...");
    comment = std::move(cut);
  }

  dateText.clear();
  const KTString state = SaveData::slotPath(slot);
  KTFile file;
  if (fileExists(state) && file.open(state, 0)) SaveData::readSlotVariable(file, "date", dateText);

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
  if (lastUserSlot < 0 || lastUserSlot == SaveData::kAutoSlot) return 0;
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

namespace {

// The background the screen paints under its controls: the blue field, the title band with its
// sunken edge and the prompt.
void paintBackground(const SaveLoadDialog& screen, platform::WindowHandle dialog, platform::DeviceContext& dc) {
  const platform::PixelRect client = platform::clientRect(dialog);
  platform::fillRect(dc, {0, 0, client.width(), client.height()}, kBackground);
  platform::fillRect(dc, {30, 10, 446, 38}, kTitleBand);
  const platform::PixelPoint shadowEdge[] = {{444, 10}, {30, 10}, {30, 36}};
  const platform::PixelPoint lightEdge[] = {{30, 36}, {444, 36}, {444, 10}};
  platform::polyline(dc, shadowEdge, 2, platform::getSysColor(platform::COLOR_BTNSHADOW));
  platform::polyline(dc, lightEdge, 2, kWhite);
  platform::LogFont record = dialogFont();
  record.height = -12;
  record.pitchAndFamily = kPitchAndFamily;
  record.setFace(kDialogFace);
  KTFont font;
  font.setup(record);
  if (font.handle()) {
    platform::textOut(dc, *font.handle(), 140, 17, screen.mode == 1 ? kSavePrompt : kLoadPrompt, kWhite);
  }
}

// Moves the scroll bar and the five buttons to the first visible slot.
void showFrom(SaveLoadDialog& screen, int32_t first) {
  platform::sendMessage(screen.scrollBar, platform::SBM_SETPOS, static_cast<uintptr_t>(first), 1);
  for (int32_t i = 0; i < SaveLoadDialog::kVisibleSlots; ++i) screen.buttons[i].refresh(first + i, screen.mode);
}

int32_t scrollPosition(const SaveLoadDialog& screen) {
  return static_cast<int32_t>(platform::sendMessage(screen.scrollBar, platform::SBM_GETPOS, 0, 0));
}

bool isUserInput(uint32_t message) {
  return (message >= platform::WM_KEYDOWN && message <= platform::WM_SYSCHAR) ||
         (message >= platform::WM_MOUSEMOVE && message <= platform::WM_MOUSEWHEEL) ||
         message == platform::WM_SYSCOMMAND || message == platform::WM_CLOSE;
}

// Keeps the screen drawn for ms without taking the user's input, so that what was saved is seen.
void showForAWhile(platform::WindowHandle dialog, uint32_t ms) {
  std::atomic<bool> over{false};
  platform::Event stop(true, false);
  const std::shared_ptr<platform::Thread> waker = platform::Thread::start(
      [&] {
        platform::waitForSingleObject(stop, ms);
        over = true;
        platform::postMessage(dialog, platform::WM_NULL, 0, 0);
        return 0u;
      },
      true);
  if (!waker) return;
  platform::runModalLoop([&] { return over.load(); }, [](const platform::Message& m) { return isUserInput(m.message); });
  stop.set();
  waker->join();
}

void setUp(platform::WindowHandle dialog, KTDialog& record) {
  SaveLoadDialog& screen = *reinterpret_cast<SaveLoadDialog*>(record.param);
  record.window = dialog;
  double scaleX = 1, scaleY = 1;
  computeDpiScale(scaleX, scaleY);
  gScreenRecord = &record;
  gScreen = &screen;

  for (int32_t i = 0; i < SaveLoadDialog::kVisibleSlots; ++i) {
    screen.buttons[i].create(i, SaveLoadDialog::kFirstButtonId + i, dialog, kButtonX,
                             kButtonY + SaveSlotButton::kHeight * i, screen.mode);
  }
  platform::setWindowText(dialog, screen.mode == 1 ? kSaveTitle : kLoadTitle);
  platform::moveWindow(dialog, 0, 0, kScreenWidth, kScreenHeight, false);
  record.centre();

  platform::CreateWindowParams bar;
  bar.className = "SCROLLBAR";
  bar.title = "";
  bar.style = platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_TABSTOP | platform::SBS_VERT;
  bar.x = 430;
  bar.y = 44;
  bar.width = 16;
  bar.height = 330;
  bar.parent = dialog;
  bar.id = SaveLoadDialog::kScrollBarId;
  screen.scrollBar = platform::createWindow(bar);
  platform::sendMessage(screen.scrollBar, platform::SBM_SETRANGE, 0, SaveLoadDialog::kLastFirstSlot);
  platform::sendMessage(screen.scrollBar, platform::SBM_SETPOS, 0, 0);
  showFrom(screen, SaveLoadDialog::firstVisibleSlot(screen.owner ? screen.owner->lastUserSlot() : -1));

  platform::CreateWindowParams close;
  close.className = "BUTTON";
  close.title = kCloseText;
  close.style = platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_TABSTOP;
  close.parent = dialog;
  close.id = SaveLoadDialog::kCloseButtonId;
  screen.closeButton = platform::createWindow(close);
  const auto width = static_cast<int32_t>(100 * scaleX);
  const auto height = static_cast<int32_t>(20 * scaleY);
  platform::moveWindow(screen.closeButton, 446 - width, 384, width, height, true);

  platform::showWindow(screen.scrollBar, platform::SW_SHOW);
}

// A slot button was chosen: load mode ends with its slot; save mode writes it, after the
// overwrite question and the comment dialog, shows it a moment and ends.
void choose(SaveLoadDialog& screen, platform::WindowHandle dialog, SaveSlotButton& button) {
  if (screen.mode == 0) {
    platform::endDialog(dialog, button.slot);
    return;
  }
  if (button.hasData && showMessage(platform::MB_YESNO, dialog, kOverwriteQuestion, kOverwriteCaption) != platform::IDYES) {
    return;
  }
  KTString comment;
  if (screen.owner) screen.owner->buildSaveComment(comment);
  if (GameSettings::EditComment && CommentDialog::run(dialog, comment) != 0) return;
  const bool saved = screen.owner && screen.owner->saveSlot(button.slot, &comment);
  button.refresh(button.slot, screen.mode);
  if (!saved) {
    // The screen stays open: nothing was saved.
    showMessage(platform::MB_OK | platform::MB_ICONEXCLAMATION, dialog, kWriteFailedText, "");
    return;
  }
  showForAWhile(dialog, kShowSavedMs);
  platform::endDialog(dialog, -1);
}

}  // namespace

intptr_t SaveLoadDialog::dialogProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
  if (message == platform::WM_INITDIALOG) {
    setUp(dialog, *reinterpret_cast<KTDialog*>(lParam));
    return 1;
  }
  SaveLoadDialog* screen = gScreen.load();
  if (!screen) return 0;
  switch (message) {
    case platform::WM_ERASEBKGND:
      paintBackground(*screen, dialog, *reinterpret_cast<platform::DeviceContext*>(wParam));
      platform::setWindowLong(dialog, platform::DWLP_MSGRESULT, 1);
      return 1;
    case platform::WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const platform::DrawItem*>(lParam);
      const intptr_t index = item->controlId - kFirstButtonId;
      if (index >= 0 && index < kVisibleSlots && item->dc) {
        screen->buttons[index].paint(*item->dc, item->itemAction, item->itemState);
      }
      return 1;
    }
    case platform::WM_COMMAND: {
      const auto id = static_cast<int32_t>(platform::loWord(wParam));
      if (id >= kFirstButtonId && id < kFirstButtonId + kVisibleSlots) {
        choose(*screen, dialog, screen->buttons[id - kFirstButtonId]);
      } else if (id == kCloseButtonId || id == platform::IDC_CANCEL) {
        platform::endDialog(dialog, -1);
      }
      return 1;
    }
    case platform::WM_VSCROLL: {
      const auto track = static_cast<int16_t>(platform::hiWord(wParam));
      showFrom(*screen, scrolled(platform::loWord(wParam), scrollPosition(*screen), track));
      return 0;
    }
    case platform::WM_MOUSEWHEEL: {
      platform::setFocus(screen->scrollBar);
      const auto delta = static_cast<int16_t>(platform::hiWord(wParam));
      showFrom(*screen, wheeled(delta, scrollPosition(*screen)));
      return 0;
    }
    default:
      return 0;
  }
}

intptr_t runSaveLoadDialog(platform::WindowHandle parent, SaveLoadDialog& screen, int32_t mode, int32_t templateId) {
  screen.mode = mode;
  KTDialog record(templateId, parent, &SaveLoadDialog::dialogProc, reinterpret_cast<intptr_t>(&screen));
  const intptr_t result = record.doModal();
  gScreenRecord = nullptr;
  gScreen = nullptr;
  screen.scrollBar = nullptr;
  screen.closeButton = nullptr;
  return result;
}

int32_t runSaveLoadScreen(SaveScreenOwner& owner, int32_t mode) {
  const platform::WindowHandle parent = owner.screenParent();
  // The record is shared with the window's thread: a request the engine's exit releases leaves
  // the screen running there until it closes.
  auto screen = std::make_shared<SaveLoadDialog>();
  screen->owner = &owner;
  auto chosen = std::make_shared<std::atomic<intptr_t>>(-1);
  const auto run = [screen, chosen, parent, mode] {
    chosen->store(runSaveLoadDialog(parent, *screen, mode, SaveLoadDialog::kTemplate));
    for (SaveSlotButton& button : screen->buttons) button.destroy();
    return intptr_t{1};
  };
  if (!parent) {
    run();
  } else if (platform::callOnWindowThread(parent, run) == 0) {
    return -1;
  }
  return static_cast<int32_t>(chosen->load());
}

intptr_t CommentDialog::run(platform::WindowHandle parent, KTString& text) {
  KTDialog record(kTemplate, parent, &CommentDialog::dialogProc, reinterpret_cast<intptr_t>(&text));
  const intptr_t result = record.doModal();
  gCommentRecord = nullptr;
  gComment = nullptr;
  return result;
}

intptr_t CommentDialog::dialogProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case platform::WM_INITDIALOG: {
      auto* record = reinterpret_cast<KTDialog*>(lParam);
      record->window = dialog;
      gCommentRecord = record;
      gComment = reinterpret_cast<KTString*>(record->param);
      platform::setDlgItemText(dialog, kEditId, gComment.load()->view());
      platform::sendDlgItemMessage(dialog, kEditId, platform::EM_SETSEL, 0, -1);
      platform::setFocus(platform::getDlgItem(dialog, kEditId));
      return 0;  // the focus is set
    }
    case platform::WM_COMMAND: {
      const auto id = static_cast<int32_t>(platform::loWord(wParam));
      if (id == platform::IDC_OK) {
        if (KTString* text = gComment.load()) KTDialog::getItemText(*text, dialog, kEditId);
        platform::endDialog(dialog, 0);
        return 1;
      }
      if (id == platform::IDC_CANCEL) {
        platform::endDialog(dialog, -1);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}
