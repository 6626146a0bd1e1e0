// The settings dialog "設定": a tab control of four pages (basic, text, sound, version), each a
// child dialog made when its tab is chosen and destroyed when another is. The check boxes of
// the text and sound pages and every slider act at once; the basic page's check boxes and the
// per-character voice boxes are read back when their page is left, and leaving the basic, text
// or sound page writes the registry settings. The dialog has a sound front end of its own for
// the voice test. It runs modally on the user-interface thread over the game window.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kt_dialog.h"
#include "foundation/kt_font.h"
#include "foundation/kt_string.h"
#include "media/game_sound.h"
#include "platform/window/window.h"

class SettingsOwner;

class SettingsDialog {
 public:
  static constexpr int32_t kSheetTemplate = 106;
  static constexpr int32_t kPages = 4;

  SettingsDialog();
  // Shuts the test sound down and destroys a page still open.
  virtual ~SettingsDialog();
  SettingsDialog(const SettingsDialog&) = delete;
  SettingsDialog& operator=(const SettingsDialog&) = delete;

  // Runs the sheet over the game window until it is closed, then applies the display settings
  // (owner null: a dialog of nothing but the settings).
  void run(SettingsOwner* owner);

  static intptr_t sheetProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
  static intptr_t pageProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
  static intptr_t hyperlinkWndProc(platform::WindowHandle control, uint32_t message, uintptr_t wParam, intptr_t lParam);

  // Makes page 0 to 4 (templates 108, 109, 110, 114, 111) in the sheet, fills and shows it.
  void createPage(platform::WindowHandle sheet, int32_t page, KTDialog& record);
  // Copies what the page does not apply at once into the settings and, for pages 0 to 2,
  // writes the registry; for pages 3 and 4 gives the link its own procedure back.
  void readBackPage(platform::WindowHandle page, int32_t pageIndex);
  // Shows a static control of a page as a link: underlined in blue, the hand over it.
  void makeHyperlink(platform::WindowHandle page, intptr_t controlId);

  SettingsOwner* owner = nullptr;
  GameSound testSound;
  KTDialog pageRecord;
  KTFont linkFont;
  platform::WindowProc linkProcedure = nullptr;
  platform::Cursor handCursor = 0;
  // Page 4's static text, web address and button text, and one more; no tab shows page 4.
  std::array<KTString, 4> texts;

 private:
  void pageCommand(platform::WindowHandle page, intptr_t id);
  void slide(platform::WindowHandle trackbar, uint32_t request, int32_t position);
  void playTestVoice();
  void writeSettings();
  // A failed write is told once a run.
  bool toldWriteFailure_ = false;
};
