// The voice sections of "game.ini".
#include "core/profile/game_profile.h"

#include <string>
#include <string_view>

#include "platform/text/cp932.h"

namespace {

// "音声", "テスト音声".
const char kVoiceSection[] = "\x89\xb9\x90\xba";
const char kTestVoiceSection[] = "\x83\x65\x83\x58\x83\x67\x89\xb9\x90\xba";

using platform::cp932::isLeadByte;

// Gives 2 when the byte at i is a CP932 lead byte and a byte follows it, else 1, so a lead byte
// that ends the text counts alone.
size_t charLength(std::string_view text, size_t i) {
  return isLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// Calls line(text) for every non-empty line of the wanted section that is no comment: lines
// before the first header count as the section's, a header of another section jumps to the
// next "[" of the text, and a section named twice is read twice.
template <typename LineFn>
void forEachSectionLine(std::string_view text, const char* section, LineFn line) {
  size_t p = 0;
  while (p < text.size()) {
    size_t end = p;
    while (end < text.size() && !isLineBreak(text[end])) end += charLength(text, end);
    if (end > text.size()) end = text.size();
    const std::string_view current = text.substr(p, end - p);
    size_t next = end;
    while (next < text.size() && isLineBreak(text[next])) ++next;
    if (current.empty()) {
      p = next;
      continue;
    }
    if (current[0] == '[') {
      // Drops the first and the last byte: "[x]" gives "x", but "[x] " gives "x]", which matches
      // no section.
      const std::string_view name = current.size() >= 2 ? current.substr(1, current.size() - 2) : std::string_view{};
      if (platform::cp932::compareNoCase(name, section) != 0) {
        // Jumps to the next "[" anywhere, even in mid-line: in "Name=x [other]" it lands on
        // "[other]", which is then read as a header.
        const size_t bracket = text.find('[', p + 1);
        p = bracket == std::string_view::npos ? text.size() : bracket;
        continue;
      }
    } else if (current[0] != '\'') {
      line(current);
    }
    p = next;
  }
}

// The voice line's escapes: "\n" and "\t" become a line feed and a TAB, "\0" goes.
std::string unescapeVoiceLine(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    const size_t len = charLength(line, i);
    // Only a one-byte backslash starts an escape, and a backslash at the end or before any other
    // letter is copied as it is.
    if (len == 1 && line[i] == '\\' && i + 1 < line.size()) {
      const char c = line[i + 1];
      if (c == 'n' || c == 't' || c == '0') {
        if (c != '0') out += c == 'n' ? '\n' : '\t';
        i += 2;
        continue;
      }
    }
    out.append(line.substr(i, len));
    i += len;
  }
  return out;
}

bool isVoiceSeparator(char c) { return c == '\t' || c == '=' || c == ' '; }

}  // namespace

void GameProfile::parseVoiceSections(const KTString& iniText, std::vector<VoiceClass>& classes,
                              std::vector<KTString>& testVoices) {
  const std::string_view text = iniText.view();
  forEachSectionLine(text, kVoiceSection, [&](std::string_view raw) {
    const std::string line = unescapeVoiceLine(raw);
    std::vector<std::string_view> tokens;
    const std::string_view view(line);
    for (size_t i = 0; i < view.size();) {
      if (isVoiceSeparator(view[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < view.size() && !isVoiceSeparator(view[j])) j += charLength(view, j);
      if (j > view.size()) j = view.size();
      tokens.push_back(view.substr(i, j - i));
      i = j;
    }
    // Tokens pair up across the whole line, so "hero=1 heroine\t0" gives two classes and an odd
    // last token is dropped.
    for (size_t t = 0; t + 1 < tokens.size(); t += 2) {
      VoiceClass c;
      c.name.assign(tokens[t].data(), static_cast<int32_t>(tokens[t].size()));
      c.value = KTString(tokens[t + 1].data(), static_cast<int32_t>(tokens[t + 1].size())).toInt();
      classes.push_back(std::move(c));
    }
  });
  // These lines are not unescaped and split only at a TAB or a space: "v001 says hello" gives
  // "v001", while "lead=1" stays whole.
  forEachSectionLine(text, kTestVoiceSection, [&](std::string_view line) {
    size_t end = 0;
    while (end < line.size() && line[end] != '\t' && line[end] != ' ') end += charLength(line, end);
    if (end > line.size()) end = line.size();
    testVoices.emplace_back(line.data(), static_cast<int32_t>(end));
  });
}
