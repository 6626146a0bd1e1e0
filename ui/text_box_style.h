// The message-box and choice-box layouts of the game folder: one "BOX%d" section of
// "TEXTBOX.INI" or "CHOICE.INI" each. Missing files, sections and keys are no failure: numbers
// are 0, names empty and the transparency 50.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kt_string.h"

// Where a box lies on the 800 x 600 screen and its text inside it; the frame offset is read
// but not used by the windows.
struct BoxGeometry {
  int32_t BoxLeft = 0;
  int32_t Boxtop = 0;
  int32_t BoxWidth = 0;
  int32_t BoxHeight = 0;
  int32_t MarginWidth = 0;
  int32_t MarginHeight = 0;
  int32_t frameleft = 0;
  int32_t frametop = 0;
};

struct TextBoxStyle : BoxGeometry {
  KTString framename;
  int32_t transparency = 50;
};

struct ChoiceBoxStyle : BoxGeometry {
  // Frame pictures of the normal, hovered, pressed and disabled looks.
  KTString framename;
  KTString onFramename;
  KTString pushFramename;
  KTString disableFramename;
  int32_t transparency = 50;
  // System sounds of hover and press.
  KTString onSE;
  KTString pushSE;

  void assign(const ChoiceBoxStyle& other);
};

constexpr int32_t kTextBoxStyles = 10;
constexpr int32_t kChoiceBoxStyles = 5;

// The file is read whole through the file layer (loose or from an archive) once; the keys are
// looked up in that text.
void readTextBoxStyles(const char* fileName, std::array<TextBoxStyle, kTextBoxStyles>& styles);
void readChoiceBoxStyles(const char* fileName, std::array<ChoiceBoxStyle, kChoiceBoxStyles>& styles);
// The same from the file's text.
void parseTextBoxStyles(const KTString& text, std::array<TextBoxStyle, kTextBoxStyles>& styles);
void parseChoiceBoxStyles(const KTString& text, std::array<ChoiceBoxStyle, kChoiceBoxStyles>& styles);
