// The game's profile, read once at start-up: its Name (the caption of the quit question, the
// data disc's marker, the registry key of the settings) and title (the disc question), the
// script that back to the title goes to, the face of the message fonts, the voice classes and
// test voices of "game.ini", and the layouts of "TEXTBOX.INI" and "CHOICE.INI". A load sets
// the font face and the voice classes again.
#pragma once

#include <array>
#include <vector>

#include "core/settings_owner.h"
#include "foundation/kt_string.h"
#include "ui/text_box_style.h"

struct GameProfile {
  // "ＭＳ Ｐゴシック".
  static constexpr char kDefaultFontFace[] = "\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

  // The sections "音声" and "テスト音声" of the text of "game.ini": the voice classes and the
  // test voices, appended in file order.
  static void parseVoiceSections(const KTString& iniText, std::vector<VoiceClass>& classes,
                                 std::vector<KTString>& testVoices);

  KTString name;
  KTString title;
  KTString titleScript;
  KTString fontFace{kDefaultFontFace, -1};
  std::vector<VoiceClass> voiceClasses;
  // The voices the settings dialog's voice test picks from.
  std::vector<KTString> testVoices;
  std::array<TextBoxStyle, kTextBoxStyles> boxStyles;
  std::array<ChoiceBoxStyle, kChoiceBoxStyles> choiceBoxStyles;
};
