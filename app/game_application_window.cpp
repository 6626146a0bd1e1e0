/*
 * Runs the player's main window: a file-wide pointer lets the registered procedure route every
 * message to the one live instance, which reads name, title, place and full-screen choice from
 * game.ini and the registry, creates the window and hands it to game_.initialize. Input messages
 * become calls on game_ (clicks, keys, wheel, skip and auto cancels), while menu picks and
 * accelerators are filtered by the engine's menuDisableMask through the bits from app_resources.
 * Engine requests arrive as user messages and are served on the window thread. WM_DESTROY tears
 * down in a fixed order ending in the quit message that stops the loop.
 */
#include "app/game_application_window.h"

#include <cstdio>

#include "app/app_resources.h"
#include "core/open_url.h"
#include "core/registry_settings.h"
#include "foundation/ini_reader.h"
#include "foundation/kt_critical_section.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/kt_reg_key.h"
#include "media/movie_player.h"
#include "platform/dialog/resources.h"
#include "platform/error/last_error.h"
#include "platform/files/file_info.h"
#include "platform/msgbox/message_box.h"
#include "platform/registry/registry.h"

namespace {

// The instance windowProcedure forwards to; set by the constructor and registerWindowClass, and
// cleared only by that same instance's destructor, so with none set messages fall back to the
// default procedure.
KTGameApplicationWindow* gWindow = nullptr;

// "設定", "GAME", "タイトル".
const char kSettingsSection[] = "\x90\xdd\x92\xe8";
// Fallback for the registry key when neither game.ini nor the profile supplies a name.
const char kDefaultName[] = "GAME";
const char kDefaultTitle[] = "\x83\x5e\x83\x43\x83\x67\x83\x8b";
// "終了します。よろしいですか？"
const char kQuitQuestion[] =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";
// "現在の画面サイズが800×600以下です。\nフルスクリーンモードに切り替えますか？\n（キャンセルで終了）"
const char kSmallScreenQuestion[] =
    "\x8c\xbb\x8d\xdd\x82\xcc\x89\xe6\x96\xca\x83\x54\x83\x43\x83\x59\x82\xaa\x38\x30\x30\x81\x7e\x36\x30\x30\x88\xc8"
    "\x89\xba\x82\xc5\x82\xb7\x81\x42\x0a\x83\x74\x83\x8b\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\x83\x82\x81\x5b\x83"
    "\x68\x82\xc9\x90\xd8\x82\xe8\x91\xd6\x82\xa6\x82\xdc\x82\xb7\x82\xa9\x81\x48\x0a\x81\x69\x83\x4c\x83\x83\x83\x93"
    "\x83\x5a\x83\x8b\x82\xc5\x8f\x49\x97\xb9\x81\x6a";
// "ご確認ください"
const char kSmallScreenCaption[] = "\x82\xb2\x8a\x6d\x94\x46\x82\xad\x82\xbe\x82\xb3\x82\xa2";
// "オーディオデバイスが変更されました。正常動作が保証されませんので終了します。\nよろしいですか？"
const char kDeviceChangeQuestion[] =
    "\x83\x49\x81\x5b\x83\x66\x83\x42\x83\x49\x83\x66\x83\x6f\x83\x43\x83\x58\x82\xaa\x95\xcf\x8d\x58\x82\xb3\x82\xea"
    "\x82\xdc\x82\xb5\x82\xbd\x81\x42\x90\xb3\x8f\xed\x93\xae\x8d\xec\x82\xaa\x95\xdb\x8f\xd8\x82\xb3\x82\xea\x82\xdc"
    "\x82\xb9\x82\xf1\x82\xcc\x82\xc5\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x0a\x82\xe6\x82\xeb\x82\xb5\x82"
    "\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";
// "オーディオデバイスが変更されました"
const char kDeviceChangeCaption[] =
    "\x83\x49\x81\x5b\x83\x66\x83\x42\x83\x49\x83\x66\x83\x6f\x83\x43\x83\x58\x82\xaa\x95\xcf\x8d\x58\x82\xb3\x82\xea"
    "\x82\xdc\x82\xb5\x82\xbd";
// "Windowが作成できませんでした。"
const char kWindowNotCreated[] =
    "Window\x82\xaa\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";

// Frame parts taken off on entering full screen and put back on leaving; toggleFullScreen masks
// them out of or into the current style, keeping every other style bit.
constexpr uint32_t kFullScreenStyles = platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_MINIMIZEBOX;

// A REG_DWORD value of the key as a signed number; false when it is missing or of another size.
bool readDword(KTRegKey& key, const char* name, int32_t& out) {
  uint32_t value = 0;
  uint32_t size = sizeof value;
  uint32_t type = 0;
  // The query sets size to the stored length, so a value of another size is refused even when the
  // call succeeds; out is untouched on failure, so callers preset their defaults.
  if (key.handle().queryValue(name, &type, &value, &size) != 0 || size != sizeof value) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// The position and signed coordinates of a mouse message's lParam.
int32_t unsignedX(intptr_t lParam) { return static_cast<int32_t>(platform::loWord(static_cast<uint64_t>(lParam))); }
int32_t unsignedY(intptr_t lParam) { return static_cast<int32_t>(platform::hiWord(static_cast<uint64_t>(lParam))); }

}  // namespace

// makeLinks runs while game_ is being constructed and reads parts_, startup_, screens_, soundLink_
// and debug_, so those members have to be constructed before game_.
KTGameApplicationWindow::KTGameApplicationWindow(int32_t showCommand)
    : showCommand_(showCommand), parts_(screen_), startup_(screen_, backPicture, debug_), game_(makeLinks()) {
  title.assign(kDefaultTitle);
  // Binding needs a built game_, which is constructed after parts_.
  parts_.bind(game_);
  gWindow = this;
}

KTGameApplicationWindow::~KTGameApplicationWindow() {
  // The engine thread uses every part; it ends before they go.
  game_.stop();
  // Destroying the window sends WM_DESTROY through windowProcedure; gWindow is cleared only
  // afterwards so those teardown messages still reach this object.
  if (handle && platform::isWindow(handle)) platform::destroyWindow(handle);
  // Cleared only when it still points here, so a later instance that took over keeps receiving
  // messages.
  if (gWindow == this) gWindow = nullptr;
}

// Bundles the parts' links with this window's sound link, debug library, startup and screens for
// game_'s constructor.
GameLinks KTGameApplicationWindow::makeLinks() {
  GameLinks links = parts_.links(&soundLink_, &debug_);
  links.startup = &startup_;
  links.screens = &screens_;
  return links;
}

// Outer size for a client of kClientWidth by kClientHeight: one dialog frame on each side, and the
// height adds the caption; a frame of 3 pixels gives kClientWidth + 6.
int32_t KTGameApplicationWindow::windowWidth() const {
  return kClientWidth + 2 * platform::getSystemMetrics(platform::SM_CXDLGFRAME);
}

int32_t KTGameApplicationWindow::windowHeight() const {
  return kClientHeight + platform::getSystemMetrics(platform::SM_CYCAPTION) +
         2 * platform::getSystemMetrics(platform::SM_CYDLGFRAME);
}

// Set before registering so the messages sent during createWindow, WM_NCCREATE first, already find
// this instance.
bool KTGameApplicationWindow::registerWindowClass() {
  gWindow = this;
  platform::WindowClass c;
  c.name = className();
  c.style = kClassStyle;
  c.procedure = &windowProcedure;
  c.icon = platform::loadIcon(kIconResource);
  return platform::registerClass(c);
}

// Unregisters both className() and kClassName and clears handle without destroying the window;
// once handle is null a second call does nothing.
void KTGameApplicationWindow::destroy() {
  if (!handle) return;
  platform::unregisterClass(className());
  platform::unregisterClass(kClassName);
  handle = nullptr;
}

// Uses the profile's name, which game_ only has after initialize; createWindow therefore builds
// its key from the game.ini name instead.
KTString KTGameApplicationWindow::registryKey() const {
  KTString key(kSettingsKeyPrefix, -1);
  key.append(game_.profile().name.isEmpty() ? kDefaultName : game_.profile().name.text());
  return key;
}

int32_t KTGameApplicationWindow::createWindow() {
  KTString name(kDefaultName, -1);
  KTString title(kDefaultTitle, -1);
  // Both start at the defaults and are then read from game.ini's settings section.
  readIniString(kSettingsSection, "name", name, "game.ini");
  readIniString(kSettingsSection, "title", title, "game.ini");
  this->title.assign(title);

  const platform::PixelRect area = platform::workArea();
  const int32_t width = windowWidth();
  const int32_t height = windowHeight();
  // Centred in the work area by default; a 1024-wide area and an 806-wide window give x = 109.
  int32_t x = (area.width() - width) / 2;
  int32_t y = (area.height() - height) / 2;
  int32_t fullScreenChoice = 0;
  {
    KTString key(kSettingsKeyPrefix, -1);
    key.append(name.text());
    KTRegKey reg;
    // Opened without creating; stored XPos, YPos and FullScreen override the centred defaults,
    // missing ones leave them.
    if (reg.open(platform::RegistryRoot::CurrentUser, key.text(), false)) {
      readDword(reg, "XPos", x);
      readDword(reg, "YPos", y);
      readDword(reg, "FullScreen", fullScreenChoice);
    }
  }
  const int32_t frameX = platform::getSystemMetrics(platform::SM_CXDLGFRAME);
  const int32_t frameY = platform::getSystemMetrics(platform::SM_CYDLGFRAME);
  const int32_t caption = platform::getSystemMetrics(platform::SM_CYCAPTION);
  // The question comes only when full screen was not already chosen and the work area cannot hold
  // client, frames and caption; Yes chooses full screen, No keeps the place unclamped, and Cancel
  // or any other answer returns 0 with no window created.
  if (fullScreenChoice == 0 &&
      (area.width() < kClientWidth + 2 * frameX || area.height() < kClientHeight + 2 * frameY + caption)) {
    switch (platform::messageBox(nullptr, kSmallScreenQuestion, kSmallScreenCaption,
                                 platform::MB_YESNOCANCEL | platform::MB_TOPMOST)) {
      case platform::IDYES:
        fullScreenChoice = 1;
        // Puts the client's top-left at the area's edge: an 800-wide area, an 806-wide window and
        // a 3-pixel frame give x = -3, so x + frameX = 0.
        x = area.width() - width + frameX;
        y = area.height() - height + frameY;
        break;
      case platform::IDNO:
        break;
      default:
        return 0;
    }
  } else {
    // Left and top are clamped before right and bottom, so a window wider than the area ends at a
    // negative x: a 700-wide area and 806-wide window give x = -106.
    if (x < 0) x = 0;
    if (x + width > area.width()) x = area.width() - width;
    if (y < 0) y = 0;
    if (y + height > area.height()) y = area.height() - height;
  }

  // Both happen before the window exists; translateAccelerator checks accelerators_ for null and
  // windowProc checks deviceChange_ for 0, so a failed load or registration only turns that
  // feature off.
  accelerators_ = platform::loadAccelerators(kAcceleratorResource);
  deviceChange_ = platform::registerWindowMessage(platform::kAudioDeviceChangeMessage);

  platform::CreateWindowParams params;
  params.className = className();
  params.title = this->title.view();
  params.style = kWindowStyle;
  params.x = x;
  params.y = y;
  params.width = width;
  params.height = height;
  // Carries this, though windowProcedure finds the instance through gWindow.
  params.param = reinterpret_cast<intptr_t>(this);
  handle = platform::createWindow(params);
  // lastError is read straight after the failed create so no later call replaces it.
  if (!handle) throw KTErrorException(static_cast<int32_t>(platform::lastError()), kWindowNotCreated);

  // The back buffer exists before the engine starts drawing; paint skips while its device context
  // is missing.
  backPicture.create(kClientWidth, kClientHeight, 24);
  game_.initialize(this, name, title);
  // Both flags are reset before the stored choice is applied, because toggleFullScreen picks its
  // direction from fullScreen_.
  fullScreen_ = 0;
  popupOpen_ = 0;
  // Entering full screen first stores the created window's place under the profile's key, which
  // game_.initialize has just supplied.
  if (fullScreenChoice == 1) toggleFullScreen();
  windowDC_ = platform::getDC(handle);
  return 1;
}

// getMessage returns 0 for the quit that onDestroy posts, ending the loop, and -1 on failure,
// which throws; accelerator keystrokes are consumed and never translated or dispatched.
void KTGameApplicationWindow::runMessageLoop() {
  platform::Message message;
  for (;;) {
    const int32_t r = platform::getMessage(message);
    if (r == 0) return;
    if (r == -1) throw KTErrorException(-1, "WindowsMessage Error");
    if (translateAccelerator(message)) continue;
    platform::translateMessage(message);
    platform::dispatchMessage(message);
  }
}

bool KTGameApplicationWindow::translateAccelerator(const platform::Message& message) {
  // A matched keystroke comes back as WM_COMMAND with a high word of 1, which windowProc hands to
  // onAcceleratorCommand.
  return accelerators_ && handle && platform::translateAccelerator(handle, *accelerators_, message) != 0;
}

// Writes the outer rectangle's top-left under registryKey(), opening with create; nothing is
// written if the key cannot open or the window is gone.
void KTGameApplicationWindow::storeWindowPosition() {
  KTRegKey reg;
  reg.open(platform::RegistryRoot::CurrentUser, registryKey().text(), true);
  if (!reg.isOpen() || !platform::isWindow(handle)) return;
  const platform::PixelRect rect = platform::windowRect(handle);
  reg.handle().setDword("XPos", static_cast<uint32_t>(rect.left));
  reg.handle().setDword("YPos", static_cast<uint32_t>(rect.top));
}

void KTGameApplicationWindow::toggleFullScreen() {
  if (!handle) return;
  const auto style = static_cast<uint32_t>(platform::getWindowLong(handle, platform::GWL_STYLE));
  if (fullScreen_ == 0) {
    // Stored while the window still has its windowed place, so leaving full screen returns it
    // there.
    storeWindowPosition();
    // A display without the mode leaves the window as it was.
    if (game_.displayDevice().setFullScreenMode(kClientWidth, kClientHeight) == 0) return;
    platform::setWindowLong(handle, platform::GWL_STYLE, static_cast<intptr_t>(style & ~kFullScreenStyles));
    // Topmost at 0,0 sized to the bare client; SWP_FRAMECHANGED makes the style change take
    // effect.
    platform::setWindowPos(handle, platform::ZOrder::kTopmost, nullptr, 0, 0, kClientWidth, kClientHeight,
                           platform::SWP_FRAMECHANGED);
    platform::setWindowFullScreen(handle, true);
  } else {
    // Leaving puts styles and display mode back, then reads the stored place; missing values put
    // the window at 0,0.
    platform::setWindowLong(handle, platform::GWL_STYLE, static_cast<intptr_t>(style | kFullScreenStyles));
    game_.displayDevice().restoreDisplayMode();
    int32_t x = 0;
    int32_t y = 0;
    KTRegKey reg;
    if (reg.open(platform::RegistryRoot::CurrentUser, registryKey().text(), false)) {
      readDword(reg, "XPos", x);
      readDword(reg, "YPos", y);
    }
    platform::setWindowFullScreen(handle, false);
    platform::setWindowPos(handle, platform::ZOrder::kNotTopmost, nullptr, x, y, windowWidth(), windowHeight(),
                           platform::SWP_FRAMECHANGED);
  }
  // Reached only after a successful switch; the early return above leaves fullScreen_ as it was.
  fullScreen_ = fullScreen_ ? 0 : 1;
  // Repaints the whole client without erasing, so the back buffer redraws it.
  platform::invalidateRect(handle, nullptr, false);
  platform::updateWindow(handle);
}

void KTGameApplicationWindow::paint(platform::DeviceContext& dc, int32_t left, int32_t top, int32_t right,
                                    int32_t bottom) {
  // Nothing is drawn while the engine suppresses painting, the back buffer is missing or the
  // rectangle is empty; otherwise the same rectangle is copied from the back buffer to the same
  // place.
  if (game_.paintSuppressed() || !backPicture.deviceContext() || right <= left || bottom <= top) return;
  // The engine and the timer draw into the back buffer under the compositor's lock.
  KTScopedLock guard(screen_.lock);
  platform::bitBlt(dc, left, top, right - left, bottom - top, *backPicture.deviceContext(), left, top, 0x00CC0020);
}

intptr_t KTGameApplicationWindow::windowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                             intptr_t lParam) {
  using namespace platform;
  switch (message) {
    case WM_CREATE:
      return 0;
    // Reports the background as erased, since paint covers it from the back buffer.
    case WM_ERASEBKGND:
      return 1;
    case WM_CLOSE:
      // Asks only while the engine has an owner and is not closing; otherwise closes at once; No
      // keeps the window.
      if (game_.owner.load() != nullptr && game_.closing == 0) {
        if (platform::messageBox(handle, kQuitQuestion, game_.profile().name.text(), MB_YESNO) == IDYES) {
          destroyWindow(handle);
        }
      } else {
        destroyWindow(handle);
      }
      return 0;
    case WM_DESTROY:
      return onDestroy(wParam, lParam);
    case WM_ENDSESSION:
      // The process is told to end: it ends as the close question's Yes ends it, writing what
      // outlives the game, and asks nothing.
      if (wParam != 0) postMessage(WM_DESTROY, 0, 0);
      return 0;
    case WM_MOUSEWHEEL:
      return onMouseWheel(wParam, lParam);
    case WM_RBUTTONUP:
      return onRButtonUp(wParam, lParam);
    case WM_LBUTTONUP:
      return onLButtonUp(wParam, lParam);
    case WM_COMMAND:
      // High word 0 marks a menu pick, 1 an accelerator; any other notification is ignored.
      switch (hiWord(wParam)) {
        case 0:
          onMenuCommand(wParam);
          break;
        case 1:
          onAcceleratorCommand(wParam);
          break;
        default:
          break;
      }
      return 0;
    case WM_DROPFILES: {
      const std::vector<std::string> files = dropFiles(wParam);
      // Only the first dropped path, at most 512 characters, existing and not a directory, becomes
      // a script jump; dragFinish ends every drop whether or not it was accepted.
      if (!files.empty() && files.front().size() <= 512) {
        const std::string& path = files.front();
        const uint32_t attributes = fileAttributes(path);
        if (attributes != kInvalidAttributes && (attributes & kAttributeDirectory) == 0) {
          game_.requestScriptJump(KTString(path.data(), static_cast<int32_t>(path.size())));
        }
      }
      dragFinish(wParam);
      return 0;
    }
    case kMessageMovieEvent:
      game_.pollMovie();
      return 0;
    case kMessageEngineRequest:
      return onUserMessage(wParam, lParam);
    case kMessageSetVariable: {
      // Only callers in this process reach a window of the layer: the texts are theirs.
      const char* variableName = reinterpret_cast<const char*>(wParam);
      const char* value = reinterpret_cast<const char*>(lParam);
      // A null name or value is ignored.
      if (!variableName || !value) return 0;
      game_.variables().requestVariable(KTString(variableName, -1), KTString(value, -1));
      return 0;
    }
    default:
      break;
  }
  // The registered id is only known at run time so it cannot be a case label; Yes posts WM_DESTROY
  // rather than destroying, so the window still exists for onDestroy's steps.
  if (deviceChange_ != 0 && message == deviceChange_) {
    if (platform::messageBox(handle, kDeviceChangeQuestion, kDeviceChangeCaption,
                             MB_YESNO | MB_ICONINFORMATION | MB_TOPMOST) == IDYES) {
      postMessage(WM_DESTROY, 0, 0);
    }
    return 0;
  }
  // Paint, keys, mouse moves, button presses and double clicks (which do nothing) go to the
  // handlers; the rest to the default procedure.
  return KTWindow::windowProc(window, message, wParam, lParam);
}

intptr_t KTGameApplicationWindow::onMouseWheel(uintptr_t wParam, intptr_t) {
  // The high word read as signed 16 bits: 0xFF88 gives -120.
  const auto delta = static_cast<int16_t>(platform::hiWord(wParam));
  game_.wheel(delta);
  return 0;
}

intptr_t KTGameApplicationWindow::onKeyDown(uintptr_t wParam, intptr_t) {
  const auto key = static_cast<int32_t>(wParam);
  game_.key(key);
  // Every key goes to game_.key first; Return and Space also click, Shift leaves skipping alone,
  // Escape cancels skip and auto, any other key cancels skip.
  switch (key) {
    case platform::VK_RETURN:
      game_.click();
      game_.cancelSkip();
      break;
    case platform::VK_SHIFT:
      break;
    case platform::VK_ESCAPE:
      game_.cancelSkip();
      game_.cancelAuto();
      break;
    case platform::VK_SPACE:
      game_.click();
      game_.cancelSkip();
      game_.cancelAuto();
      break;
    default:
      game_.cancelSkip();
      break;
  }
  return 0;
}

intptr_t KTGameApplicationWindow::onKeyUp(uintptr_t wParam, intptr_t) {
  game_.release();
  // Fast-forward lasts while Shift is held.
  if (wParam == platform::VK_SHIFT) game_.cancelSkip();
  return 0;
}

intptr_t KTGameApplicationWindow::onMouseMove(uintptr_t, intptr_t lParam) {
  game_.move(unsignedX(lParam), unsignedY(lParam));
  return 0;
}

intptr_t KTGameApplicationWindow::onLButtonDown(uintptr_t, intptr_t lParam) {
  game_.press(1, unsignedX(lParam), unsignedY(lParam));
  game_.click();
  game_.cancelSkip();
  // A left press also marks any popup as closed.
  popupOpen_ = 0;
  return 0;
}

intptr_t KTGameApplicationWindow::onRButtonDown(uintptr_t, intptr_t lParam) {
  game_.press(2, unsignedX(lParam), unsignedY(lParam));
  if (game_.movieRunning()) game_.click();
  game_.cancelSkip();
  // Auto mode survives a right press only while a popup is marked open.
  if (popupOpen_ == 0) game_.cancelAuto();
  return 0;
}

intptr_t KTGameApplicationWindow::onButtonUp(uintptr_t, intptr_t) {
  game_.release();
  return 0;
}

void KTGameApplicationWindow::onMenuCommand(uintptr_t wParam) {
  const auto id = static_cast<int32_t>(platform::loWord(wParam));
  // Recorded before the dialog or toggle runs, and every id, handled here or not, is passed on
  // through menuReply.
  game_.pendingMenuCommand = id;
  switch (id) {
    case command::kMenuSave:
      game_.showSaveDialog(-1);
      break;
    case command::kMenuLoad:
      game_.showLoadDialog(-1);
      break;
    case command::kMenuSettings:
      game_.showSettingsDialog();
      break;
    case command::kMenuFullScreen:
      toggleFullScreen();
      break;
    default:
      break;
  }
  game_.menuReply(id);
  popupOpen_ = 0;
}

void KTGameApplicationWindow::onAcceleratorCommand(uintptr_t wParam) {
  const uint32_t id = platform::loWord(wParam);
  const uint32_t bit = acceleratorMaskBit(id);
  // Ids with no bit are ignored; a disabled accelerator sends -1 instead of its id, for example
  // kSkip with 0x20 set in the mask.
  if (bit == 0) return;
  const bool disabled = (static_cast<uint32_t>(game_.menuDisableMask()) & bit) != 0;
  game_.command(disabled ? -1 : static_cast<int32_t>(id));
  if (id == command::kFullScreen && !disabled) {
    toggleFullScreen();
    // Full screen is handled here, so -1 follows its id once the toggle is done.
    game_.command(-1);
  }
}

void KTGameApplicationWindow::onForwardedCommand(uint32_t id) {
  // The bits tested match the save, load and settings entries of kAcceleratorBits; unlike
  // accelerators, nothing is sent to game_.command.
  const auto mask = static_cast<uint32_t>(game_.menuDisableMask());
  switch (id) {
    case command::kSaveScreen:
      if ((mask & 0x2) == 0) game_.showSaveDialog(-1);
      break;
    case command::kLoadScreen:
      if ((mask & 0x4) == 0) game_.showLoadDialog(-1);
      break;
    case command::kSettings:
      if ((mask & 0x8) == 0) game_.showSettingsDialog();
      break;
    default:
      break;
  }
}

intptr_t KTGameApplicationWindow::onUserMessage(uintptr_t wParam, intptr_t lParam) {
  // lParam carries a text pointer for movie and address requests, a packed client point for the
  // popup, and a command id in its low word for kRequestCommand.
  switch (platform::loWord(wParam)) {
    case kRequestMovie:
      game_.startMovie(KTString(reinterpret_cast<const char*>(lParam), -1));
      break;
    case kRequestWebAddress:
      if (lParam) openUrl(KTString(reinterpret_cast<const char*>(lParam), -1));
      break;
    case kRequestPopupMenu:
      showPopupMenu(lParam);
      break;
    case kRequestCommand:
      onForwardedCommand(platform::loWord(static_cast<uint64_t>(lParam)));
      break;
    default:
      break;
  }
  return 0;
}

void KTGameApplicationWindow::showPopupMenu(intptr_t lParam) {
  // The packed halves are read as signed 16 bits so client points left of or above the window stay
  // negative before conversion to screen coordinates.
  const platform::PixelPoint at = platform::clientToScreen(
      handle, {static_cast<int16_t>(platform::loWord(static_cast<uint64_t>(lParam))),
                static_cast<int16_t>(platform::hiWord(static_cast<uint64_t>(lParam)))});
  int32_t chosen = -1;
  if (std::optional<platform::Menu> menu = platform::loadMenu(kPopupMenuResource, 0)) {
    const auto mask = static_cast<uint32_t>(game_.menuDisableMask());
    for (const platform::MenuItem& item : menu->items) {
      const uint32_t bit = menuItemMaskBit(item.id);
      // Items whose bit is set in the mask are greyed; items with no bit, such as Quit and Cancel,
      // stay enabled.
      if (bit != 0 && (mask & bit) != 0) menu->enableItem(item.id, platform::MF_GRAYED);
    }
    if (game_.autoMode != 0) menu->checkItem(command::kMenuAutoMode, platform::MF_CHECKED);
    popupOpen_ = 1;
    chosen = platform::trackPopupMenu(*menu, platform::TPM_RIGHTBUTTON | platform::TPM_RETURNCMD, at.x, at.y, handle);
  }
  // The engine reads the reply once this request returns, so it is answered here: a key or
  // button released meanwhile neither stalls it nor takes the place of the pick.
  if (chosen > 0) {
    // onMenuCommand sends the reply and clears popupOpen_.
    onMenuCommand(static_cast<uintptr_t>(chosen));
    return;
  }
  // No pick, a failed menu load or a dismissed menu all answer -1.
  game_.menuReply(-1);
  popupOpen_ = 0;
}

intptr_t KTGameApplicationWindow::onDestroy(uintptr_t, intptr_t) {
  // The ordered teardown runs only when the engine thread exists: the library window closes first
  // while the engine runs, full screen is left before hiding and storing so the stored place is
  // the windowed one, the movie closes before the store, and shutdown comes last.
  if (game_.thread.handle() != nullptr) {
    debug_.destroyWindow();
    game_.exitEvent.set();
    if (fullScreen_) toggleFullScreen();
    platform::showWindow(handle, platform::SW_HIDE);
    if (MoviePlayer* movie = game_.moviePlayer()) movie->close();
    storeWindowPosition();
    game_.shutdown();
  }
  // These run even when the engine never started, so the loop still ends.
  game_.displayDevice().release();
  windowDC_.reset();
  platform::postQuitMessage(0);
  return 0;
}

void KTGameApplicationWindow::postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  platform::postMessage(handle, message, wParam, lParam);
}

intptr_t KTGameApplicationWindow::sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                              platform::Waitable& cancel) {
  return platform::sendMessage(handle, message, wParam, lParam, &cancel);
}

void KTGameApplicationWindow::hide() { platform::showWindow(handle, platform::SW_HIDE); }

// Client coordinates are turned into screen coordinates before moving the cursor.
void KTGameApplicationWindow::warpCursor(int32_t clientX, int32_t clientY) {
  const platform::PixelPoint at = platform::clientToScreen(handle, {clientX, clientY});
  platform::setCursorPos(at.x, at.y);
}

int32_t KTGameApplicationWindow::messageBox(const KTString& text, const KTString& caption, uint32_t flags) {
  // Owned by this window and always made topmost.
  return platform::messageBox(handle, text.text(), caption.text(), flags | platform::MB_TOPMOST);
}

intptr_t windowProcedure(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Found through gWindow, not the creation parameter; attachHandle on each message sets handle
  // from the first one, before createWindow returns.
  KTGameApplicationWindow* self = gWindow;
  if (!self) return platform::defWindowProc(window, message, wParam, lParam);
  self->attachHandle(window);
  if (message == platform::WM_NCCREATE) return platform::defWindowProc(window, message, wParam, lParam);
  // A KTErrorException from any handler shows the ending error box on the main window and posts
  // WM_DESTROY, returning -1; other exceptions pass through.
  try {
    return self->windowProc(window, message, wParam, lParam);
  } catch (const KTErrorException& e) {
    showEndingErrorBox(mainWindowHandle.load(), errorBoxText(e));
    platform::postMessage(window, platform::WM_DESTROY, 0, 0);
    return -1;
  }
}
