#include "foundation/ini_reader.h"

#include <string>
#include <string_view>

#include "foundation/kt_file.h"
#include "platform/text/cp932.h"

namespace {

using platform::cp932::isLeadByte;

// Length of the character at text[i]: a lead byte takes the byte after it along, so a trail
// byte is never taken for "[", "]" or "\".
size_t charLength(std::string_view text, size_t i) {
  return isLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// The first single-byte c in text[from, to), or to.
size_t findChar(std::string_view text, size_t from, size_t to, char c) {
  for (size_t i = from; i < to; i += charLength(text, i)) {
    if (text[i] == c) return i;
  }
  return to;
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

bool sameName(std::string_view a, const char* b) { return platform::cp932::compareNoCase(a, b ? b : "") == 0; }

// The line with its two escapes replaced.
std::string unescape(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    const size_t len = charLength(line, i);
    if (len == 1 && line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == 't')) {
      out += line[i + 1] == 'n' ? '\n' : '\t';
      i += 2;
      continue;
    }
    out.append(line.substr(i, len));
    i += len;
  }
  return out;
}

// The value of a key line when its key is key; empty otherwise.
std::string_view valueOf(std::string_view line, const char* key) {
  size_t start = line.find_first_not_of('\t');
  if (start == std::string_view::npos) return {};
  const size_t end = line.find_first_of("\t=", start);  // TAB and "=" are never trail bytes
  if (end == std::string_view::npos || end == start) return {};
  if (!sameName(line.substr(start, end - start), key)) return {};
  const size_t valueStart = line.find_first_not_of("\t =", end);
  if (valueStart == std::string_view::npos) return {};
  const size_t valueEnd = line.find('\t', valueStart);
  return line.substr(valueStart, valueEnd == std::string_view::npos ? std::string_view::npos : valueEnd - valueStart);
}

}  // namespace

bool parseIniText(const char* section, const char* key, KTString& out, const KTString& iniText) {
  const std::string_view text = iniText.view();
  size_t pos = 0;
  while (true) {
    while (pos < text.size() && isLineBreak(text[pos])) ++pos;
    if (pos >= text.size()) return false;
    size_t lineEnd = pos;
    while (lineEnd < text.size() && !isLineBreak(text[lineEnd])) ++lineEnd;
    const std::string_view line = text.substr(pos, lineEnd - pos);
    pos = lineEnd;

    if (line[0] == '[') {
      const size_t close = findChar(line, 1, line.size(), ']');
      // Without "]" the name is the rest of the line less its last byte ("[BOX1" names "BOX").
      const std::string_view name =
          close < line.size() ? line.substr(1, close - 1) : line.substr(1, line.size() > 1 ? line.size() - 2 : 0);
      if (sameName(name, section)) continue;
      // Another section: go on at the next "[" anywhere further on, even inside a value.
      pos = findChar(text, pos, text.size(), '[');
      if (pos >= text.size()) return false;
      continue;
    }
    if (line[0] == '\'') {
      pos = text.find('\n', pos);
      if (pos == std::string_view::npos) return false;
      continue;
    }
    const std::string unescaped = unescape(line);
    const std::string_view value = valueOf(unescaped, key);
    if (value.empty()) continue;
    out.assign(value.data(), static_cast<int32_t>(value.size()));
    return true;
  }
}

bool readIniString(const char* section, const char* key, KTString& out, const char* fileName) {
  KTFile file;
  if (!file.open(fileName, 0)) return false;
  KTString text;
  text.readAll(file);
  file.close();
  return parseIniText(section, key, out, text);
}
