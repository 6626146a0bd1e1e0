/*
 * Runs a modal, tabbed settings sheet that shows one page window at a time inside it. createPage
 * fills a page from GameSettings, the front end's sound settings and the owner, and pageProc sends
 * button clicks and slider moves to pageCommand and slide, which apply most changes as they
 * happen. On a tab change, and on OK or Cancel, readBackPage copies what is left from the page
 * shown and saves through writeSettings. The static window procedures reach the dialog only
 * through the file-scope globals, so run sets gDialog before the sheet starts and the destructor
 * clears all three.
 */
#include "screens/settings_dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/registry_settings.h"
#include "core/settings_owner.h"
#include "core/sound_control.h"
#include "foundation/file_version.h"
#include "foundation/game_settings.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_file.h"
#include "platform/dialog/dialog.h"
#include "platform/fonts/text_out.h"
#include "platform/gdi/shapes.h"
#include "platform/modules/module.h"
#include "platform/msgbox/message_box.h"
#include "platform/random/random.h"
#include "scenario/engine_owner.h"
#include "ui/cpu_info.h"

using platform::WindowHandle;

namespace {

// The sheet.
constexpr intptr_t kTab = 1005;
// Page 0, the basic settings.
constexpr intptr_t kMmx = 1010;
constexpr intptr_t kFullScreen = 1011;
constexpr intptr_t kSkipEffect = 1012;
constexpr intptr_t kSkipHold = 1013;
constexpr intptr_t kSkipMessage = 1014;
constexpr intptr_t kMoviePlayNone = 1016;  // MovieMode 0: no page has it
constexpr intptr_t kMoviePlay = 1017;
constexpr intptr_t kMovieNoPlay = 1018;
constexpr intptr_t kSkipFileErrors = 1019;
constexpr intptr_t kShading = 1081;
constexpr intptr_t kMovieSkip = 1082;
constexpr intptr_t kEditComment = 1087;
constexpr intptr_t kDebugMode = 1090;
constexpr intptr_t kSkipMode = 1092;
// Page 1, the text settings.
constexpr intptr_t kAntialiasing = 1020;
constexpr intptr_t kBackgroundTrans = 1021;
constexpr intptr_t kAutoHitret = 1022;
constexpr intptr_t kVoiceSync = 1023;
constexpr intptr_t kHitretWait = 1024;
constexpr intptr_t kSpeedSlider = 1025;
constexpr intptr_t kTransSlider = 1026;
// Labels of the delay slider, enabled and disabled together with it.
constexpr intptr_t kTransLabels[] = {1027, 1028, 1029};
constexpr intptr_t kMessageEffect = 1089;
constexpr intptr_t kAutoMode = 1091;
// Page 2, the sound settings.
constexpr intptr_t kBgmOn = 1040;
constexpr intptr_t kSeOn = 1041;
constexpr intptr_t kVoiceOn = 1042;
constexpr intptr_t kBgmVolume = 1043;
constexpr intptr_t kVoiceVolume = 1044;
constexpr intptr_t kVoiceTest = 1045;
// Labels of the voice volume slider, shown only when the owner has voice classes.
constexpr intptr_t kVoiceLabels[] = {1046, 1047, 1048};
constexpr intptr_t kVoiceGroup = 1050;
// The first of kVoiceClassBoxes consecutive check box ids, so the boxes run from 1051 to 1065.
constexpr intptr_t kFirstVoiceClass = 1051;
constexpr int32_t kVoiceClassBoxes = 15;
// Page 3, the version, and page 4.
constexpr intptr_t kSystemText = 1070;
constexpr intptr_t kLink = 1072;
constexpr intptr_t kPage4Button = 1085;
constexpr intptr_t kPage4Text = 1086;
constexpr intptr_t kVersion = 1088;

// Dialog templates indexed by page, so createPage accepts page indexes 0 to 4.
constexpr int32_t kPageTemplates[] = {108, 109, 110, 114, 111};

// "基本設定", "テキスト設定", "サウンド設定", "バージョン情報".
constexpr const char* kTabTexts[SettingsDialog::kPages] = {
    "\x8a\xee\x96\x7b\x90\xdd\x92\xe8", "\x83\x65\x83\x4c\x83\x58\x83\x67\x90\xdd\x92\xe8",
    "\x83\x54\x83\x45\x83\x93\x83\x68\x90\xdd\x92\xe8", "\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93\x8f\xee\x95\xf1"};
// "設定を保存できませんでした。"
constexpr char kNotSaved[] =
    "\x90\xdd\x92\xe8\x82\xf0\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";

// One settings dialog at a time: the running sheet's record, the dialog (which knows its owner),
// the page record and the page shown.
KTDialog* gSheet = nullptr;
SettingsDialog* gDialog = nullptr;
KTDialog* gPage = nullptr;
// Index of the page whose window gPage holds; it is read back under this index before that window
// goes.
int32_t gCurrentPage = 0;

// The argument order differs from the platform call: the control id comes first and the dialog
// last.
void checkDlgButton(intptr_t id, bool flag, WindowHandle dialog) {
  platform::checkDlgButton(dialog, id, flag ? platform::BST_CHECKED : platform::BST_UNCHECKED);
}
bool checked(WindowHandle dialog, intptr_t id) { return platform::isDlgButtonChecked(dialog, id) == platform::BST_CHECKED; }

void show(WindowHandle dialog, intptr_t id) {
  if (WindowHandle control = platform::getDlgItem(dialog, id)) platform::showWindow(control, platform::SW_SHOWNA);
}
void enable(WindowHandle dialog, intptr_t id, bool on) {
  if (WindowHandle control = platform::getDlgItem(dialog, id)) platform::enableWindow(control, on);
}

// Any non-zero value becomes 0 and 0 becomes 1, so a stored 2 flips to 0.
void flip(std::atomic<int32_t>& setting) { setting = setting.load() != 0 ? 0 : 1; }

// A trackbar of range 0 to maximum at position; the keys step it by 1 and 10.
void setUpSlider(WindowHandle dialog, intptr_t id, int32_t maximum, int32_t position) {
  // The packed range has 0 in its low word and the maximum in its high word; passing 1 redraws the
  // control.
  platform::sendDlgItemMessage(dialog, id, platform::TBM_SETRANGE, 1, platform::makeLParam(0, maximum));
  platform::sendDlgItemMessage(dialog, id, platform::TBM_SETLINESIZE, 0, 1);
  platform::sendDlgItemMessage(dialog, id, platform::TBM_SETPAGESIZE, 0, 10);
  platform::sendDlgItemMessage(dialog, id, platform::TBM_SETPOS, 1, position);
}

// The sound settings of the game's front end (the defaults without one).
SoundSettings soundSettings(SettingsOwner* owner) {
  SoundControl* sound = owner ? owner->soundControl() : nullptr;
  // With no owner or no sound control, createPage shows default-constructed settings.
  return sound ? sound->settings() : SoundSettings{};
}

}  // namespace

SettingsDialog::SettingsDialog() = default;

SettingsDialog::~SettingsDialog() {
  // The test voice player was set up in run, so it is shut down before the dialog goes.
  testSound.manager().shutdown();
  // A page still alive when the sheet has ended would otherwise outlive the record that owns it.
  if (pageRecord.created && platform::isWindow(pageRecord.window)) platform::destroyWindow(pageRecord.window);
  pageRecord.created = 0;
  // The globals are cleared only when they belong to this dialog, so a second dialog's globals
  // stay.
  if (gDialog == this) {
    gDialog = nullptr;
    gSheet = nullptr;
    gPage = nullptr;
  }
}

void SettingsDialog::run(SettingsOwner* o) {
  owner = o;
  // Must be set before the sheet exists, because sheetProc and pageProc find the dialog only
  // through gDialog.
  gDialog = this;
  const WindowHandle window = mainWindowHandle.load();
  testSound.init(window);
  // The test voice starts at the front end's current voice volume, or the default without a sound
  // control.
  testSound.setVoiceVolume(soundSettings(owner).voiceVolume);
  KTDialog sheet(kSheetTemplate, window, sheetProc, reinterpret_cast<intptr_t>(this));
  // A sheet that cannot be made is dropped without a word; the display settings apply anyway.
  sheet.doModal();
  // The result of the sheet is not checked, so OK and Cancel both end here.
  if (owner) owner->applyDisplaySettings();
}

intptr_t SettingsDialog::sheetProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case platform::WM_INITDIALOG: {
      // The WM_INITDIALOG parameter is taken as the sheet's record, and its window is filled in
      // here.
      gSheet = reinterpret_cast<KTDialog*>(lParam);
      gSheet->window = dialog;
      gSheet->centre();
      for (int32_t i = 0; i < kPages; ++i) {
        platform::TabItem item{kTabTexts[i]};
        platform::sendDlgItemMessage(dialog, kTab, platform::TCM_INSERTITEM, static_cast<uintptr_t>(i),
                                     reinterpret_cast<intptr_t>(&item));
      }
      // The page record is a member of the running dialog, so the page window belongs to gDialog.
      gPage = &gDialog->pageRecord;
      gPage->parent = dialog;
      gPage->param = reinterpret_cast<intptr_t>(gDialog);
      gPage->procedure = pageProc;
      gCurrentPage = 0;
      // The sheet always opens on page 0, whatever tab was shown the last time.
      gDialog->createPage(dialog, gCurrentPage, *gPage);
      return 1;
    }
    case platform::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const platform::NotifyHeader*>(lParam);
      // Only a change of selection on the tab control is handled; other notifications go to the
      // default handling.
      if (!header || header->id != kTab || header->code != platform::TCN_SELCHANGE) return 0;
      if (gPage->window) {
        platform::showWindow(gPage->window, platform::SW_HIDE);
        // The values are read while the page's controls still exist, so this has to come before
        // the window is destroyed.
        gDialog->readBackPage(gPage->window, gCurrentPage);
        if (gPage->created && platform::isWindow(gPage->window)) platform::destroyWindow(gPage->window);
        // The window is cleared even when it was not destroyed, so later checks treat the page as
        // gone.
        gPage->window = nullptr;
        gPage->created = 0;
      }
      // The new index comes from the tab control, so it always matches the tab that is shown.
      gCurrentPage = static_cast<int32_t>(platform::sendDlgItemMessage(dialog, kTab, platform::TCM_GETCURSEL, 0, 0));
      gDialog->createPage(dialog, gCurrentPage, *gPage);
      return 1;
    }
    case platform::WM_COMMAND: {
      const intptr_t id = platform::loWord(wParam);
      // Other commands, such as those from page controls, go to pageProc on the page window
      // instead.
      if (id != platform::IDC_OK && id != platform::IDC_CANCEL) return 0;
      // The changes stay either way; the page shown is read back once, here.
      if (gPage->window) gDialog->readBackPage(gPage->window, gCurrentPage);
      // The sheet ends with 0 for OK and -1 for Cancel, which run does not read.
      platform::endDialog(dialog, id == platform::IDC_OK ? 0 : -1);
      return 1;
    }
    default:
      return 0;
  }
}

void SettingsDialog::createPage(WindowHandle sheet, int32_t page, KTDialog& record) {
  // An out-of-range page leaves the record untouched, so its old window and flags stay.
  if (page < 0 || page > 4) return;
  record.templateId = kPageTemplates[page];
  record.parent = sheet;
  // The page of the basic settings measures the processor first: MMXUsed follows its MMX.
  if (page == 0) {
    CpuInfo measured;
  }
  // On failure the record is left with no window, so sheetProc skips reading it back.
  if (!record.createModeless()) {
    record.window = nullptr;
    record.created = 0;
    return;
  }
  const WindowHandle w = record.window;
  const SoundSettings sound = soundSettings(owner);
  // Voice controls and voice class boxes appear only when the owner has at least one voice class.
  const bool voices = owner && !owner->voiceClasses().empty();
  switch (page) {
    case 0: {
      checkDlgButton(kFullScreen, GameSettings::FullScreen != 0, w);
      checkDlgButton(kSkipEffect, GameSettings::SkipEffect != 0, w);
      checkDlgButton(kSkipHold, GameSettings::SkipHold != 0, w);
      checkDlgButton(kSkipMessage, GameSettings::SkipMessage != 0, w);
      checkDlgButton(kSkipMode, GameSettings::SkipMode != 0, w);
      checkDlgButton(kShading, GameSettings::shading != 0, w);
      checkDlgButton(kEditComment, GameSettings::EditComment != 0, w);
      const int32_t movieMode = GameSettings::MovieMode;
      // The three movie radio ids are consecutive, so MovieMode 1 checks 1017; a value outside 0
      // to 2 checks none of them.
      if (movieMode >= 0 && movieMode <= 2) checkDlgButton(kMoviePlayNone + movieMode, true, w);
      checkDlgButton(kMovieSkip, GameSettings::MovieSkip != 0, w);
      checkDlgButton(kMmx, GameSettings::MMXUsed != 0, w);
      checkDlgButton(kSkipFileErrors, skipFileOpenErrors != 0, w);
      checkDlgButton(kDebugMode, debugMode != 0, w);
      // Without the debug library these two controls keep whatever state their template gives
      // them.
      if (owner && owner->debugLibraryLoaded()) {
        for (intptr_t id : {kSkipFileErrors, kDebugMode}) {
          enable(w, id, true);
          show(w, id);
        }
      }
      break;
    }
    case 1:
      checkDlgButton(kAntialiasing, GameSettings::Antialiasing != 0, w);
      checkDlgButton(kBackgroundTrans, GameSettings::BackgroundTrans != 0, w);
      checkDlgButton(kMessageEffect, GameSettings::MessageEffect != 0, w);
      // Auto mode is the owner's setting rather than GameSettings, so without an owner it shows
      // unchecked.
      checkDlgButton(kAutoMode, owner && owner->autoMode() != 0, w);
      checkDlgButton(kAutoHitret, GameSettings::AutoHitret != 0, w);
      if (voices) {
        checkDlgButton(kVoiceSync, GameSettings::VoiceSync != 0, w);
        checkDlgButton(kHitretWait, GameSettings::HitretWait != 0, w);
        show(w, kVoiceSync);
        show(w, kHitretWait);
      }
      // The speed slider runs from 0 to 20 and the delay slider from 0 to 200, both starting at
      // the stored values.
      setUpSlider(w, kSpeedSlider, 20, GameSettings::MessageSpeed);
      setUpSlider(w, kTransSlider, 200, GameSettings::TimeOut);
      // The delay slider and its labels are only switched on here, so with AutoHitret off they
      // keep the template's state.
      if (GameSettings::AutoHitret != 0) {
        enable(w, kTransSlider, true);
        for (intptr_t id : kTransLabels) enable(w, id, true);
      }
      break;
    case 2:
      // These boxes show "on", so each one is the inverse of its off flag.
      checkDlgButton(kBgmOn, sound.bgmOff == 0, w);
      checkDlgButton(kSeOn, sound.seOff == 0, w);
      setUpSlider(w, kBgmVolume, 100, sound.bgmVolume);
      if (voices) {
        checkDlgButton(kVoiceOn, sound.voiceOff == 0, w);
        show(w, kVoiceOn);
        show(w, kVoiceGroup);
        const std::vector<VoiceClass>& classes = owner->voiceClasses();
        // Classes past the fifteenth get no box; with 20 classes, indexes 15 to 19 are neither
        // shown nor read back.
        const size_t boxes = std::min<size_t>(classes.size(), kVoiceClassBoxes);
        for (size_t i = 0; i < boxes; ++i) {
          const intptr_t id = kFirstVoiceClass + static_cast<intptr_t>(i);
          platform::setDlgItemText(w, id, classes[i].name.view());
          checkDlgButton(id, classes[i].value != 0, w);
          show(w, id);
        }
        show(w, kVoiceTest);
        for (intptr_t id : kVoiceLabels) show(w, id);
        setUpSlider(w, kVoiceVolume, 100, sound.voiceVolume);
        show(w, kVoiceVolume);
      }
      break;
    case 3: {
      CpuInfo info;
      platform::setDlgItemText(w, kSystemText, composeSystemText(info).view());
      makeHyperlink(w, kLink);
      KTString version;
      readFileVersion(platform::moduleFileName(nullptr).c_str(), version);
      // The version line is written only when the executable's file version could be read.
      if (!version.isEmpty()) {
        KTString line;
        line.format("version %s", version.text());
        platform::setDlgItemText(w, kVersion, line.view());
      }
      break;
    }
    case 4:
      // texts[0] fills the text and texts[2] the button label; texts[1] is the address pageCommand
      // sends for the button.
      platform::setDlgItemText(w, kPage4Text, texts[0].view());
      platform::setDlgItemText(w, kPage4Button, texts[2].view());
      break;
    default:
      break;
  }
  // The page is shown only after all of its controls are set.
  platform::showWindow(w, platform::SW_SHOW);
}

void SettingsDialog::readBackPage(WindowHandle page, int32_t pageIndex) {
  switch (pageIndex) {
    case 0: {
      // checked gives a bool, so each setting is stored as 0 or 1.
      GameSettings::FullScreen = checked(page, kFullScreen);
      GameSettings::SkipEffect = checked(page, kSkipEffect);
      GameSettings::SkipHold = checked(page, kSkipHold);
      GameSettings::SkipMessage = checked(page, kSkipMessage);
      GameSettings::SkipMode = checked(page, kSkipMode);
      GameSettings::shading = checked(page, kShading);
      GameSettings::EditComment = checked(page, kEditComment);
      // With none of the three checked the value stays.
      for (int32_t mode = 0; mode <= 2; ++mode) {
        // Radio buttons leave at most one checked, so the setting takes the mode of the checked
        // one.
        if (checked(page, kMoviePlayNone + mode)) GameSettings::MovieMode = mode;
      }
      GameSettings::MovieSkip = checked(page, kMovieSkip);
      GameSettings::MMXUsed = checked(page, kMmx);
      // The skip-file-errors and debug boxes are missing here because pageCommand flips them as
      // they are clicked.
      writeSettings();
      break;
    }
    case 1:
      // Every page 1 box and slider has already changed its setting as it was used, so only the
      // save remains.
      writeSettings();
      break;
    case 2:
      if (owner) {
        // The sound on and off boxes and the volumes reached the sound control as they changed;
        // only the voice class boxes are copied here.
        std::vector<VoiceClass>& classes = owner->voiceClasses();
        const size_t boxes = std::min<size_t>(classes.size(), kVoiceClassBoxes);
        for (size_t i = 0; i < boxes; ++i) {
          classes[i].value = checked(page, kFirstVoiceClass + static_cast<intptr_t>(i));
        }
      }
      writeSettings();
      break;
    case 3:
    case 4:
      // The link's own procedure, saved by makeHyperlink, is put back and its pointer to this
      // dialog removed before the page is destroyed.
      if (WindowHandle link = platform::getDlgItem(page, pageIndex == 3 ? kLink : kPage4Button); link && linkProcedure) {
        platform::setWindowLong(link, platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(linkProcedure));
        platform::setWindowLong(link, platform::GWLP_USERDATA, 0);
        linkProcedure = nullptr;
      }
      break;
    default:
      break;
  }
}

void SettingsDialog::writeSettings() {
  // Without an owner there is no game name, so nothing is saved and no message is shown.
  if (!owner) return;
  // A failed save shows the message only the first time for each dialog, so switching tabs
  // repeatedly does not repeat it.
  if (saveSettings(KTString(kSettingsKeyPrefix, -1), owner->gameName()) || toldWriteFailure_) return;
  toldWriteFailure_ = true;
  // The message is parented to the sheet while it runs, and to the game's main window otherwise.
  platform::messageBox(gSheet ? gSheet->window : mainWindowHandle.load(), kNotSaved, "",
                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void SettingsDialog::makeHyperlink(WindowHandle page, intptr_t controlId) {
  const WindowHandle control = platform::getDlgItem(page, controlId);
  if (!control) return;
  // A pointer over the link shows the hand; a system without one shows the arrow.
  if (handCursor == 0) handCursor = platform::loadCursor(platform::IDC_HAND);
  const auto* pageFont = reinterpret_cast<const platform::Font*>(platform::sendMessage(page, platform::WM_GETFONT, 0, 0));
  // The link keeps the page's font with an underline, or a default font's record when the page
  // reports none.
  platform::LogFont record = pageFont ? pageFont->logFont() : KTFont().logFont;
  record.underline = 1;
  linkFont.setup(record);
  // hyperlinkWndProc reads this pointer back to find the dialog that owns the font, cursor and
  // saved procedure.
  platform::setWindowLong(control, platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  linkProcedure = reinterpret_cast<platform::WindowProc>(
      platform::setWindowLong(control, platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(hyperlinkWndProc)));
  // Forces a repaint so the new procedure draws the link at once.
  platform::invalidateRect(control, nullptr, true);
}

intptr_t SettingsDialog::hyperlinkWndProc(WindowHandle control, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* self = reinterpret_cast<SettingsDialog*>(platform::getWindowLong(control, platform::GWLP_USERDATA));
  // Once readBackPage has cleared the pointer, messages reaching this procedure are dropped.
  if (!self) return 0;
  switch (message) {
    case platform::WM_PAINT: {
      platform::PaintStruct paint = platform::beginPaint(control);
      if (paint.dc && self->linkFont.handle()) {
        const platform::PixelRect area = platform::clientRect(control);
        const uint32_t face = platform::getSysColor(platform::COLOR_BTNFACE);
        // The erase a static gets in a dialog, then the text in blue, opaque, at the right.
        platform::fillRect(*paint.dc, area, face);
        // The text is read through the parent by this control's id, up to 100 characters.
        const std::string text = platform::getDlgItemText(platform::parentOf(control),
                                                          platform::getWindowLong(control, platform::GWLP_ID), 100);
        const platform::Font& font = *self->linkFont.handle();
        const int32_t width = font.textExtent(text).cx;
        // The text is right-aligned: in a 200-pixel-wide control, text 80 pixels wide starts at x
        // 120.
        platform::textOut(*paint.dc, font, area.width() - width, 0, text, 0xFF0000, &face);
      }
      // EndPaint runs even when nothing was drawn, which ends the paint cycle that beginPaint
      // started.
      platform::endPaint(control, paint);
      return 0;
    }
    case platform::WM_SETCURSOR:
      platform::setCursor(self->handCursor ? self->handCursor : platform::loadCursor(platform::IDC_ARROW));
      return 0;
    default:
      return platform::callWindowProc(self->linkProcedure, control, message, wParam, lParam);
  }
}

intptr_t SettingsDialog::pageProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Messages arriving with no running dialog are ignored.
  if (!gDialog) return 0;
  if (message == platform::WM_COMMAND && platform::hiWord(wParam) == platform::BN_CLICKED) {
    gDialog->pageCommand(dialog, static_cast<intptr_t>(platform::loWord(wParam)));
  } else if (message == platform::WM_HSCROLL && lParam != 0) {
    // Only scrolls with a control handle, which come from a trackbar, are passed on; the position
    // is the high word read as signed.
    gDialog->slide(WindowHandle::fromParam(lParam), platform::loWord(wParam),
                   static_cast<int16_t>(platform::hiWord(wParam)));
  }
  // Returning 0 lets the dialog's default handling go on for every message.
  return 0;
}

void SettingsDialog::pageCommand(WindowHandle page, intptr_t id) {
  SoundControl* sound = owner ? owner->soundControl() : nullptr;
  switch (id) {
    case kSkipFileErrors:
      flip(skipFileOpenErrors);
      break;
    case kAntialiasing:
      flip(GameSettings::Antialiasing);
      break;
    case kBackgroundTrans:
      flip(GameSettings::BackgroundTrans);
      break;
    case kHitretWait:
      flip(GameSettings::HitretWait);
      break;
    case kMessageEffect:
      flip(GameSettings::MessageEffect);
      break;
    case kDebugMode:
      flip(debugMode);
      break;
    case kBgmOn:
      // The off flag is set to the inverse of its current value, so each click flips BGM.
      if (sound) sound->setBgmOff(sound->settings().bgmOff == 0);
      break;
    case kSeOn:
      if (sound) sound->setSeOff(sound->settings().seOff == 0);
      break;
    case kVoiceOn:
      if (sound) sound->setVoiceOff(sound->settings().voiceOff == 0);
      break;
    case kAutoHitret: {
      flip(GameSettings::AutoHitret);
      const bool on = GameSettings::AutoHitret != 0;
      // The delay slider and its labels are usable only while AutoHitret is on.
      enable(page, kTransSlider, on);
      for (intptr_t label : kTransLabels) enable(page, label, on);
      if (!owner) break;
      // Turning AutoHitret on also turns auto mode on; turning it off clears auto mode only when
      // VoiceSync is also off, so auto mode stays while either is on.
      if (on && owner->autoMode() == 0) {
        owner->setAutoMode(1);
        checkDlgButton(kAutoMode, true, page);
      } else if (!on && owner->autoMode() != 0 && GameSettings::VoiceSync == 0) {
        owner->setAutoMode(0);
        checkDlgButton(kAutoMode, false, page);
      }
      break;
    }
    case kVoiceSync: {
      flip(GameSettings::VoiceSync);
      const bool on = GameSettings::VoiceSync != 0;
      if (!owner) break;
      // Mirrors the AutoHitret case: auto mode stays on while AutoHitret or VoiceSync is on.
      if (on && owner->autoMode() == 0) {
        owner->setAutoMode(1);
        checkDlgButton(kAutoMode, true, page);
      } else if (!on && owner->autoMode() != 0 && GameSettings::AutoHitret == 0) {
        owner->setAutoMode(0);
        checkDlgButton(kAutoMode, false, page);
      }
      break;
    }
    case kAutoMode: {
      if (!owner) break;
      owner->setAutoMode(owner->autoMode() != 0 ? 0 : 1);
      // Turning auto mode on forces AutoHitret on with its slider and labels; turning it off
      // changes neither.
      if (owner->autoMode() != 0 && GameSettings::AutoHitret == 0) {
        GameSettings::AutoHitret = 1;
        checkDlgButton(kAutoHitret, true, page);
        enable(page, kTransSlider, true);
        for (intptr_t label : kTransLabels) enable(page, label, true);
      }
      break;
    }
    case kVoiceTest:
      playTestVoice();
      break;
    case kLink:
    case kPage4Button: {
      // The game window opens the address, on its own thread.
      const std::string address = id == kLink ? platform::getDlgItemText(page, kLink, 256) : std::string(texts[1].view());
      const WindowHandle window = mainWindowHandle.load();
      if (window) {
        // sendMessage does not return until the message is handled, so the pointer to the local
        // string stays valid for the whole request.
        platform::sendMessage(window, kMessageEngineRequest, kRequestWebAddress, reinterpret_cast<intptr_t>(address.c_str()));
      }
      break;
    }
    default:
      break;
  }
}

void SettingsDialog::slide(WindowHandle trackbar, uint32_t request, int32_t position) {
  const auto id = static_cast<intptr_t>(platform::getWindowLong(trackbar, platform::GWLP_ID));
  // The trackbar has moved itself by a line or a page already (by 1 and 10); its thumb and the
  // setting keep the same value.
  int32_t p = static_cast<int32_t>(platform::sendMessage(trackbar, platform::TBM_GETPOS, 0, 0));
  // Dragging reports the thumb position in the message; every other request uses the position the
  // trackbar already holds.
  if (request == platform::SB_THUMBTRACK || request == platform::SB_THUMBPOSITION) p = position;
  SoundControl* sound = owner ? owner->soundControl() : nullptr;
  switch (id) {
    case kBgmVolume:
      if (sound) sound->setBgmVolume(p);
      break;
    case kVoiceVolume:
      // The test player and the front end both get the new voice volume, so the test voice plays
      // at the level that was set.
      testSound.setVoiceVolume(p);
      if (sound) sound->setVoiceVolume(p);
      break;
    case kSpeedSlider:
      // Speed and delay change the settings directly; they are saved the next time readBackPage
      // runs writeSettings.
      GameSettings::MessageSpeed = p;
      break;
    case kTransSlider:
      GameSettings::TimeOut = p;
      break;
    default:
      break;
  }
}

void SettingsDialog::playTestVoice() {
  // Returning on an empty list also avoids a modulo by zero below.
  if (!owner || owner->testVoices().empty()) return;
  const std::vector<KTString>& voices = owner->testVoices();
  // Any random value maps to an index: 7 with three voices picks index 1.
  const size_t pick = static_cast<size_t>(platform::rand()) % voices.size();
  testSound.playVoice(voices[pick].text(), 9, 0);
}
