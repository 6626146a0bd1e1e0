/*
 * Holds the in-memory registry: every key by its path, with a map of case-blind value names to
 * typed bytes. It also reads and writes the line-based text kept for one root. parseRegistryText
 * walks the text line by line; headers pass through parseHeader and value lines through takeQuoted
 * and parseData into a RegistryTree, and each skipped line is recorded as an error.
 * formatRegistryText writes a tree back through escapeText and formatData, which are built so that
 * the text they produce parses back into an equal tree with no errors. Names are kept as CP932
 * bytes and appear in the text as UTF-8 or %XX.
 */
#include "platform/registry/registry_text.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/text/cp932.h"

namespace platform {

// Ordering goes through cp932::compareNoCase, so two names that it ranks equal are one entry in a
// map, and the first spelling inserted is the one kept.
bool RegistryNameLess::operator()(std::string_view a, std::string_view b) const {
  return cp932::compareNoCase(a, b) < 0;
}

// Paths compare part by part with the name order; a path that is a prefix of another sorts first,
// so a parent comes before its children.
bool RegistryPathLess::operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), RegistryNameLess{});
}

// The root entry is inserted at construction, so find({}) always succeeds.
RegistryTree::RegistryTree() { keys_.emplace(std::vector<std::string>{}, RegistryValues{}); }

RegistryValues* RegistryTree::find(const std::vector<std::string>& path) {
  auto it = keys_.find(path);
  return it == keys_.end() ? nullptr : &it->second;
}

const RegistryValues* RegistryTree::find(const std::vector<std::string>& path) const {
  auto it = keys_.find(path);
  return it == keys_.end() ? nullptr : &it->second;
}

// Each prefix is inserted in turn, and only the last insert's result is returned: with "A"
// existing, {"A","B"} gives true when "B" is new; the empty path gives false.
bool RegistryTree::create(const std::vector<std::string>& path) {
  std::vector<std::string> prefix;
  bool created = false;
  for (const std::string& part : path) {
    prefix.push_back(part);
    created = keys_.try_emplace(prefix).second;
  }
  return created;
}

bool RegistryTree::operator==(const RegistryTree& other) const {
  // Names match without case, so compare entry by entry with the same rule as the map.
  if (keys_.size() != other.keys_.size()) return false;
  RegistryPathLess pathLess;
  RegistryNameLess nameLess;
  auto b = other.keys_.begin();
  // Both maps are ordered by the same comparators, so trees that are equal hold matching entries
  // at the same positions, and the walk can go in lockstep.
  for (auto a = keys_.begin(); a != keys_.end(); ++a, ++b) {
    if (pathLess(a->first, b->first) || pathLess(b->first, a->first)) return false;
    if (a->second.size() != b->second.size()) return false;
    auto bv = b->second.begin();
    for (auto av = a->second.begin(); av != a->second.end(); ++av, ++bv) {
      if (nameLess(av->first, bv->first) || nameLess(bv->first, av->first)) return false;
      // Values must match exactly in type and bytes; only names are compared without case.
      if (!(av->second == bv->second)) return false;
    }
  }
  return true;
}

namespace {

// Hex is written in lowercase; hexDigit reads either case.
constexpr char kHex[] = "0123456789abcdef";

// High nibble first: 0x5C gives "5c".
void appendHexByte(std::string& out, uint8_t b) {
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// Which bytes must always be written as %XX: the escape itself, the quote, control bytes, and in a
// key header the part separator and the brackets.
bool mustEscape(uint8_t b, bool inHeader) {
  if (b < 0x20 || b == 0x7F || b == '%' || b == '"') return true;
  return inHeader && (b == '\\' || b == '[' || b == ']');
}

std::string escapeText(std::string_view text, bool inHeader) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      if (mustEscape(b, inHeader)) {
        out += '%';
        appendHexByte(out, b);
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    size_t len = 1;
    // A lead byte at the end of the text, or one followed by a byte that is not a trail byte, is
    // taken alone as a one-byte character.
    if (cp932::isLeadByte(b) && i + 1 < text.size() && cp932::isTrailByte(static_cast<uint8_t>(text[i + 1]))) len = 2;
    const std::string_view ch = text.substr(i, len);
    // A character is written readably only when reading it back gives the same bytes.
    std::string utf8;
    if (cp932::isValid(ch)) utf8 = cp932::toUtf8(ch);
    // Every UTF-8 byte must be at least 0x80, so no ASCII byte can appear that the reader would
    // take as structure; the run then converts back to the same bytes as a whole.
    const bool readable = !utf8.empty() && std::all_of(utf8.begin(), utf8.end(), [](char c) {
      return static_cast<uint8_t>(c) >= 0x80;
    }) && cp932::fromUtf8(utf8) == ch;
    if (readable) {
      out += utf8;
    } else {
      // A character that fails either test is written byte by byte as %XX.
      for (char c : ch) {
        out += '%';
        appendHexByte(out, static_cast<uint8_t>(c));
      }
    }
    i += len;
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at s, 0 when there is none.
size_t utf8SequenceLength(std::string_view s) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  size_t len;
  uint32_t cp;
  // Lead bytes 0xC0, 0xC1 and those above 0xF4 are never valid, so they give 0 at once.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms are rejected: E0 80 80 decodes to 0, below the 0x800 minimum for three bytes.
  const uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The reverse of escapeText; nullopt for a malformed escape or malformed UTF-8.
std::optional<std::string> unescapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b == '%') {
      // Two characters must follow the "%": "%4" at the end of the text is malformed.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hexDigit(text[i + 1]);
      const int lo = hexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // An escape decodes to any byte, zero included, and its result is never read again as
      // structure.
      out += static_cast<char>(hi * 16 + lo);
      i += 3;
    } else if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else {
      size_t end = i;
      // A whole run of bytes of 0x80 or above must be well-formed UTF-8; it is converted to CP932
      // in a single call.
      while (end < text.size() && static_cast<uint8_t>(text[end]) >= 0x80) {
        const size_t len = utf8SequenceLength(text.substr(end));
        if (len == 0) return std::nullopt;
        end += len;
      }
      out += cp932::fromUtf8(text.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

// A quoted text at the start of s: its unescaped content and the rest of s behind the closing quote.
std::optional<std::string> takeQuoted(std::string_view& s) {
  if (s.empty() || s[0] != '"') return std::nullopt;
  // The first quote after the opening one closes the text; escapeText never leaves a raw quote
  // inside.
  const size_t close = s.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  auto text = unescapeText(s.substr(1, close - 1));
  // The input is advanced even when unescaping fails; callers drop the line on nullopt anyway.
  s.remove_prefix(close + 1);
  return text;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<RegistryValue> parseData(std::string_view s) {
  RegistryValue value;
  if (startsWith(s, "dword:")) {
    s.remove_prefix(6);
    uint32_t v = 0;
    // At most 8 hex digits, so the number always fits in 32 bits; the 9-digit "dword:123456789" is
    // rejected here.
    if (s.empty() || s.size() > 8) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // Every character must be consumed, so a sign, a space or a trailing character rejects the
    // line.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    value.type = 4;  // REG_DWORD, little-endian
    // Stored little-endian: dword:0000001a gives the bytes 1a 00 00 00.
    for (int k = 0; k < 4; ++k) value.data += static_cast<char>((v >> (8 * k)) & 0xFF);
    return value;
  }
  const bool expand = startsWith(s, "expand_sz:");
  if (expand || startsWith(s, "sz:")) {
    s.remove_prefix(expand ? 10 : 3);
    auto text = takeQuoted(s);
    // Nothing may follow the closing quote.
    if (!text || !s.empty()) return std::nullopt;
    value.type = expand ? 2 : 1;  // REG_EXPAND_SZ, REG_SZ
    // The text holds the string without its zero, so the terminator is added back here.
    value.data = *text + '\0';
    return value;
  }
  if (startsWith(s, "hex(")) {
    s.remove_prefix(4);
    // The type is any decimal uint32_t and must be followed by "):".
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value.type, 10);
    if (ec != std::errc()) return std::nullopt;
    s.remove_prefix(end - s.data());
    if (!startsWith(s, "):")) return std::nullopt;
    s.remove_prefix(2);
    // Bytes are exactly two hex digits each, joined by single commas; an empty list is allowed,
    // but "0,1" and a trailing comma are not.
    while (!s.empty()) {
      if (s.size() < 2) return std::nullopt;
      const int hi = hexDigit(s[0]);
      const int lo = hexDigit(s[1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      value.data += static_cast<char>(hi * 16 + lo);
      s.remove_prefix(2);
      if (!s.empty()) {
        if (s[0] != ',' || s.size() == 1) return std::nullopt;
        s.remove_prefix(1);
      }
    }
    return value;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> parseHeader(std::string_view inner) {
  std::vector<std::string> path;
  // "[]" names the root.
  if (inner.empty()) return path;
  size_t start = 0;
  while (true) {
    // Only a raw "\" splits the header; an escaped %5c stays inside its part as a backslash.
    const size_t sep = inner.find('\\', start);
    const std::string_view part = inner.substr(start, sep == std::string_view::npos ? sep : sep - start);
    auto name = unescapeText(part);
    // An empty part, from a leading, doubled or trailing separator, makes the whole header
    // malformed.
    if (!name || name->empty()) return std::nullopt;
    path.push_back(std::move(*name));
    if (sep == std::string_view::npos) return path;
    start = sep + 1;
  }
}

std::string formatData(const RegistryValue& value) {
  std::string out;
  // The dword form is used only when the type is 4 and the data is exactly 4 bytes; anything else
  // of type 4 is written as hex(4).
  if (value.type == 4 && value.data.size() == 4) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(value.data[k]);
    out = "dword:";
    // Eight hex digits, high nibble first: the bytes 1a 00 00 00 give "dword:0000001a".
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
    return out;
  }
  // A string is written as text when it is exactly one zero-terminated text.
  const bool text = (value.type == 1 || value.type == 2) && !value.data.empty() && value.data.back() == '\0' &&
                    value.data.find('\0') == value.data.size() - 1;
  if (text) {
    out = value.type == 2 ? "expand_sz:\"" : "sz:\"";
    out += escapeText(std::string_view(value.data).substr(0, value.data.size() - 1), false);
    out += '"';
    return out;
  }
  // Every other value is written as its numeric type and its raw bytes, which parseData reads back
  // unchanged.
  out = "hex(" + std::to_string(value.type) + "):";
  for (size_t k = 0; k < value.data.size(); ++k) {
    if (k) out += ',';
    appendHexByte(out, static_cast<uint8_t>(value.data[k]));
  }
  return out;
}

}  // namespace

RegistryParseResult parseRegistryText(std::string_view text) {
  RegistryParseResult result;
  RegistryValues* current = nullptr;
  size_t lineNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // pos moves past the newline; the last line may end without one.
    pos = end + 1;
    ++lineNumber;
    // CRLF line ends are accepted.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;

    // Line numbers count from 1 and include blank and comment lines.
    auto fail = [&](const char* why) {
      result.errors.push_back("line " + std::to_string(lineNumber) + ": " + why);
    };
    if (line[0] == '[') {
      current = nullptr;  // values of a bad header must not land in the key before it
      if (line.back() != ']') {
        fail("a key header without \"]\"");
        continue;
      }
      auto path = parseHeader(line.substr(1, line.size() - 2));
      if (!path) {
        fail("a malformed key name");
        continue;
      }
      result.tree.create(*path);
      // The pointer stays valid while later inserts add keys, because std::map never moves its
      // elements.
      current = result.tree.find(*path);
    } else if (line[0] == '"') {
      auto name = takeQuoted(line);
      if (!name || line.empty() || line[0] != '=') {
        fail("a malformed value name");
        continue;
      }
      auto value = parseData(line.substr(1));
      if (!value) {
        fail("malformed value data");
        continue;
      }
      // The name and data are checked first, so each bad line records one error, whatever is wrong
      // with it.
      if (!current) {
        fail("a value outside a key");
        continue;
      }
      (*current)[std::move(*name)] = std::move(*value);
    } else {
      fail("neither a key header nor a value");
    }
  }
  return result;
}

std::string formatRegistryText(const RegistryTree& tree, std::string_view rootName) {
  // The root's name and a short guide are written as ";" comment lines, which the parser skips.
  std::string out = "; ";
  out += rootName;
  out += "\n; One [key] per block, its values below it. Edit only while no program of the player runs.\n";
  for (const auto& [path, values] : tree.keys()) {
    // The root is written only when it holds values; other keys are always written, so keys
    // without values survive the round trip.
    if (path.empty() && values.empty()) continue;
    out += "\n[";
    for (size_t k = 0; k < path.size(); ++k) {
      // Parts are joined with a raw "\", while escapeText with inHeader escapes any "\" inside a
      // part, so parseHeader splits the header back the same way.
      if (k) out += '\\';
      out += escapeText(path[k], true);
    }
    out += "]\n";
    for (const auto& [name, value] : values) {
      out += '"';
      out += escapeText(name, false);
      out += "\"=";
      out += formatData(value);
      out += '\n';
    }
  }
  return out;
}

}  // namespace platform
