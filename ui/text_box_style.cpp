/*
 * Reads the message-box and choice-box layouts out of INI text. Section builds the "BOX<n>"
 * section name for one box and looks each key up in the whole text it refers to, so the text must
 * outlive it. readBox fills the geometry and frame name that both styles share. Each parse
 * function walks the boxes from BOX0 up to its style count, and each read function loads the file
 * whole before parsing it. A file that fails to open is parsed as empty text.
 */
#include "ui/text_box_style.h"

#include <cstdio>

#include "foundation/ini_reader.h"
#include "foundation/kt_file.h"

namespace {

constexpr int32_t kDefaultTransparency = 50;

struct Section {
  char name[16];
  // Refers to the caller's text, which must outlive the section; the read functions' temporary
  // text lasts until the parse call returns.
  const KTString& text;

  // The 16-byte buffer holds "BOX" plus any int32_t; n = 3 gives "BOX3".
  explicit Section(int32_t n, const KTString& text) : text(text) { std::snprintf(name, sizeof name, "BOX%d", n); }

  KTString value(const char* key) const {
    KTString out;
    parseIniText(name, key, out, text);
    return out;
  }
  int32_t number(const char* key) const { return value(key).toInt(); }
  // An empty value is 50; "0" is 0.
  int32_t transparency() const {
    const KTString v = value("transparency");
    // Only an empty value falls back to 50, so "0" stays 0.
    return v.isEmpty() ? kDefaultTransparency : v.toInt();
  }
};

// The eight numbers both layouts begin with, in the files' order.
template <typename Style>
void readBox(const Section& s, Style& style) {
  style.BoxLeft = s.number("BoxLeft");
  style.Boxtop = s.number("Boxtop");
  style.BoxWidth = s.number("BoxWidth");
  style.BoxHeight = s.number("BoxHeight");
  style.MarginWidth = s.number("MarginWidth");
  style.MarginHeight = s.number("MarginHeight");
  style.frameleft = s.number("frameleft");
  style.frametop = s.number("frametop");
  style.framename = s.value("framename");
}

KTString readText(const char* fileName) {
  KTString text;
  KTFile file;
  // A failed open leaves the text empty, and parsing still runs over it.
  if (file.open(fileName, 0)) text.readAll(file);
  return text;
}

}  // namespace

void ChoiceBoxStyle::assign(const ChoiceBoxStyle& other) {
  // Copies the geometry through the base-class part, then each string with assign.
  static_cast<BoxGeometry&>(*this) = other;
  framename.assign(other.framename);
  onFramename.assign(other.onFramename);
  pushFramename.assign(other.pushFramename);
  disableFramename.assign(other.disableFramename);
  transparency = other.transparency;
  onSE.assign(other.onSE);
  pushSE.assign(other.pushSE);
}

void parseTextBoxStyles(const KTString& text, std::array<TextBoxStyle, kTextBoxStyles>& styles) {
  for (int32_t i = 0; i < kTextBoxStyles; ++i) {
    const Section s(i, text);
    TextBoxStyle& style = styles[static_cast<size_t>(i)];
    readBox(s, style);
    style.transparency = s.transparency();
  }
}

void parseChoiceBoxStyles(const KTString& text, std::array<ChoiceBoxStyle, kChoiceBoxStyles>& styles) {
  for (int32_t i = 0; i < kChoiceBoxStyles; ++i) {
    const Section s(i, text);
    ChoiceBoxStyle& style = styles[static_cast<size_t>(i)];
    readBox(s, style);
    style.onFramename = s.value("onFramename");
    style.pushFramename = s.value("pushFramename");
    style.disableFramename = s.value("disableFramename");
    style.transparency = s.transparency();
    style.onSE = s.value("onSE");
    style.pushSE = s.value("pushSE");
  }
}

void readTextBoxStyles(const char* fileName, std::array<TextBoxStyle, kTextBoxStyles>& styles) {
  parseTextBoxStyles(readText(fileName), styles);
}

void readChoiceBoxStyles(const char* fileName, std::array<ChoiceBoxStyle, kChoiceBoxStyles>& styles) {
  parseChoiceBoxStyles(readText(fileName), styles);
}
