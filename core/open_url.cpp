#include "core/open_url.h"

#include <string>
#include <string_view>

#include "foundation/kt_error_box.h"
#include "foundation/kt_file.h"
#include "platform/msgbox/message_box.h"
#include "platform/shell/shell.h"
#include "platform/text/cp932.h"

namespace {

// "次のアドレスは開けません（開けるのは http と https のアドレスだけです）。"
constexpr char kRefused[] =
    "\x8e\x9f\x82\xcc\x83\x41\x83\x68\x83\x8c\x83\x58\x82\xcd\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x81\x69"
    "\x8a\x4a\x82\xaf\x82\xe9\x82\xcc\x82\xcd http \x82\xc6 https \x82\xcc\x83\x41\x83\x68\x83\x8c\x83\x58\x82\xbe"
    "\x82\xaf\x82\xc5\x82\xb7\x81\x6a\x81\x42";

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// An http or https address with something after the scheme, free of what no address holds
// unescaped (blanks, control characters, quotes, angle brackets, back quotes and the like), so
// an address never reaches the opener in a form that could be taken for more than an address.
bool isWebAddress(std::string_view utf8) {
  size_t rest = 0;
  if (startsWithNoCase(utf8, "http://")) {
    rest = 7;
  } else if (startsWithNoCase(utf8, "https://")) {
    rest = 8;
  } else {
    return false;
  }
  if (rest == utf8.size() || utf8[rest] == '/') return false;
  for (char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    if (b <= 0x20 || b == 0x7F) return false;
    if (b < 0x80 && std::string_view("\"<>\\^`{|}").find(ch) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

bool openUrl(const KTString& url) {
  // Checked in UTF-8: a trail byte of code page 932 may look like "\" or "|".
  const std::string utf8 = platform::cp932::toUtf8(url.view());
  if (!isWebAddress(utf8)) {
    std::string text = kRefused;
    text += "\n";
    text += url.view();
    platform::messageBox(mainWindowHandle.load(), text, "", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
  }
  // A failing start is not told, as the system's opener tells nothing either.
  return platform::openWebAddress(utf8);
}
