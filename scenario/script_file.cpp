#include "scenario/script_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/tag_table.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/save_stream.h"
#include "platform/files/file_info.h"
#include "platform/text/cp932.h"

namespace cp932 = platform::cp932;

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kQuote = '"';
constexpr char kBlank = ' ';
constexpr size_t kNone = std::string_view::npos;
constexpr int32_t kReservedTokens = 2000;

bool isLineBreak(char c) { return c == kCr || c == kLf; }

size_t charSize(const char* p) {
  return cp932::isLeadByte(static_cast<uint8_t>(*p)) && p[1] != 0 ? 2 : 1;
}

// Bytes of the character at i: a lead byte with a byte behind it makes two.
size_t charSizeAt(std::string_view t, size_t i) {
  return cp932::isLeadByte(static_cast<uint8_t>(t[i])) && i + 1 < t.size() && t[i + 1] != 0 ? 2 : 1;
}

// The first occurrence of pattern at a character start from from on.
size_t findPattern(std::string_view t, size_t from, std::string_view pattern) {
  if (pattern.empty()) return kNone;
  for (size_t i = from; i < t.size(); i += charSizeAt(t, i)) {
    if (t[i] == pattern[0] && t.compare(i, pattern.size(), pattern) == 0) return i;
  }
  return kNone;
}

[[noreturn]] void throwTooLarge() {
  constexpr int32_t kErrorNotEnoughMemory = 8;
  // スクリプトが大きすぎます。
  throw KTErrorException(kErrorNotEnoughMemory,
                         "\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc"
                         "\x82\xb7\x81\x42");
}

void checkSize(uint64_t bytes) {
  if (bytes > static_cast<uint64_t>(ScriptFile::kMaxTextBytes)) throwTooLarge();
}

// Every CR LF, then every remaining LF, becomes CR (both double-byte aware, as
// KTString::replaceAll matches).
std::string normaliseLineEnds(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size();) {
    const size_t n = charSizeAt(t, i);
    if (n == 1 && isLineBreak(t[i])) {
      out += kCr;
      i += (t[i] == kCr && i + 1 < t.size() && t[i + 1] == kLf) ? 2 : 1;
    } else {
      out.append(t.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Every occurrence of from (double-byte aware, never overlapping) replaced by to; nothing when
// there is none. When place is given it is moved to the same spot of the new text (the start
// of the replacement when it lay inside an occurrence).
std::optional<std::string> replaceAllIn(std::string_view t, std::string_view from, std::string_view to,
                                        size_t* place = nullptr) {
  std::string out;
  size_t rest = 0;
  std::optional<size_t> moved;
  for (size_t hit = findPattern(t, 0, from); hit != kNone; hit = findPattern(t, rest, from)) {
    out.append(t.substr(rest, hit - rest));
    if (place && !moved && hit + from.size() > *place) {
      // The place lies before this occurrence, or inside it.
      moved = *place <= hit ? out.size() - (hit - *place) : out.size();
    }
    checkSize(out.size() + to.size() + (t.size() - hit - from.size()));
    out.append(to);
    rest = hit + from.size();
  }
  if (rest == 0) return std::nullopt;
  out.append(t.substr(rest));
  if (place) *place = moved ? *moved : out.size() - (t.size() - *place);
  return out;
}

// The offset just behind the run of CR, LF and ">" that starts at pos.
size_t skipBreaksAndCloses(std::string_view t, size_t pos) {
  while (pos < t.size() && (isLineBreak(t[pos]) || t[pos] == '>')) ++pos;
  return pos;
}

// The end character of a directive whose "<" is at at: the ">" that brings the nesting
// depth back to 0, or a line break; kNone when the text ends first.
size_t directiveEnd(std::string_view t, size_t at) {
  int depth = 1;
  for (size_t i = at + 1; i < t.size(); ++i) {
    if (t[i] == '<') {
      ++depth;
    } else if (t[i] == '>') {
      if (--depth == 0) return i;
    } else if (isLineBreak(t[i])) {
      return i;
    }
  }
  return kNone;
}

// Answers, for a text that stays unchanged, whether the directive scan from a "<" can never
// find its end, without scanning: with P the running count of "<" less ">", the scan from at
// ends at the first later P equal to P(at) - 1, or at a line break.
class OpenDirectives {
 public:
  void reset() { valid_ = false; }
  bool certainlyOpen(std::string_view t, size_t at) {
    if (!valid_) build(t);
    if (lastBreak_ != kNone && lastBreak_ > at) return false;
    return at + 1 >= t.size() || suffixMin_[at + 1] >= prefix_[at];
  }

 private:
  void build(std::string_view t) {
    prefix_.resize(t.size());
    suffixMin_.resize(t.size());
    lastBreak_ = kNone;
    int32_t p = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      p += t[i] == '<' ? 1 : t[i] == '>' ? -1 : 0;
      prefix_[i] = p;
      if (isLineBreak(t[i])) lastBreak_ = i;
    }
    for (size_t i = t.size(); i-- > 0;) suffixMin_[i] = i + 1 < t.size() ? std::min(prefix_[i], suffixMin_[i + 1]) : prefix_[i];
    valid_ = true;
  }

  bool valid_ = false;
  std::vector<int32_t> prefix_;
  std::vector<int32_t> suffixMin_;
  size_t lastBreak_ = kNone;
};

// The comment tags go in one sweep: removing one inserts nothing, so the search goes on in
// the unchanged text behind it, and the text is copied once instead of moved per tag.
std::string removeCommentTags(std::string_view t, std::string_view pattern) {
  std::string out;
  out.reserve(t.size());
  OpenDirectives open;
  bool seenOpen = false;
  size_t copied = 0;
  size_t place = 0;
  for (size_t at = findPattern(t, place, pattern); at != kNone; at = findPattern(t, place, pattern)) {
    const size_t end = seenOpen && open.certainlyOpen(t, at) ? kNone : directiveEnd(t, at);
    if (end == kNone) {
      seenOpen = true;
      place = at + charSizeAt(t, at);
      continue;
    }
    out.append(t.substr(copied, at - copied));
    copied = place = skipBreaksAndCloses(t, end + 1);
  }
  out.append(t.substr(copied));
  return out;
}

// "//" up to the end of the line; a comment that starts a line takes its line break and
// those that follow with it.
std::string removeLineComments(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  size_t i = 0;
  for (;;) {
    const size_t hit = t.find("//", i);
    if (hit == kNone) {
      out.append(t.substr(i));
      return out;
    }
    out.append(t.substr(i, hit - i));
    const bool lineStart = out.empty() || isLineBreak(out.back());
    size_t next = t.find_first_of("\r\n", hit);
    if (next == kNone) {
      next = t.size();
    } else if (lineStart) {
      while (next < t.size() && isLineBreak(t[next])) ++next;
    }
    i = next;
  }
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isAbsolute(std::string_view path) {
  return (!path.empty() && isSeparator(path[0])) || (path.size() >= 2 && path[1] == ':');
}

// The path with "." and ".." applied to its text and "\" between its parts; false when ".."
// climbs above its start (for a relative path: out of the game folder).
bool normalisePath(std::string_view path, KTString& out) {
  const bool hasDrive = path.size() >= 2 && path[1] == ':';
  std::string root(hasDrive ? path.substr(0, 2) : std::string_view());
  size_t i = hasDrive ? 2 : 0;
  if (i < path.size() && isSeparator(path[i])) root += '\\';
  std::vector<std::string_view> parts;
  bool inside = true;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    const size_t start = i;
    while (i < path.size() && !isSeparator(path[i])) i += charSizeAt(path, i);
    const std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      inside = false;
    } else {
      parts.pop_back();
    }
  }
  std::string joined = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) joined += '\\';
    joined.append(parts[k]);
  }
  out.assign(joined.data(), static_cast<int32_t>(joined.size()));
  return inside;
}

bool sameTextNoCase(const KTString& a, const KTString& b) { return cp932::compareNoCase(a.view(), b.view()) == 0; }

KTString toKT(std::string_view s) { return KTString(s.data(), static_cast<int32_t>(s.size())); }

void putU32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

ScriptToken::~ScriptToken() = default;

ScriptFile::~ScriptFile() = default;

void ScriptFile::clear() {
  tokens_.clear();
  readFlags_.clear();
  name_.clear();
  currentIndex_ = 0;
}

void ScriptFile::load(const KTString& target) {
  // "file#label": the label keeps its "#".
  const std::string_view s = target.view();
  const size_t hash = s.find('#');
  const KTString file = toKT(s.substr(0, hash));
  const KTString label = hash == kNone ? KTString() : toKT(s.substr(hash));
  missingLabel_.clear();
  if (!file.isEmpty() && !endsWithBackslash(file)) {
    clear();
    name_ = file;
    currentIndex_ = 0;
    KTFile stream;
    if (!stream.open(name_, 0)) return;
    checkSize(stream.size());
    KTString text;
    text.readAll(stream);
    stream.close();
    preprocess(text);

    textFlow_ = false;
    tokens_.reserve(kReservedTokens);
    readFlags_.reserve(kReservedTokens);
    text.rewind();
    KTString tokenText;
    for (;;) {
      int32_t code = 0;
      tokenText.clear();
      if (!readToken(text, code, tokenText)) break;
      if (code == kTagNone) continue;
      tokens_.emplace_back(code, std::move(tokenText));
      readFlags_.push_back(0);
    }
  }
  if (!label.isEmpty() && !gotoMarker(label)) missingLabel_ = label;
}

void ScriptFile::preprocess(KTString& text) {
  std::string work = normaliseLineEnds(text.view());
  checkSize(work.size());
  includes_ = 0;
  for (const TagTableRow& row : directiveTable) {
    if (!row.name) break;
    const std::string pattern = std::string("<") + row.name;
    if (row.code == kDirectiveComment) {
      work = removeCommentTags(work, pattern);
      continue;
    }
    includeChain_.clear();
    // Directives without an end are skipped; once one is found, those after it in the same
    // text are told without scanning to the end again.
    OpenDirectives open;
    bool seenOpen = false;
    size_t place = 0;
    for (;;) {
      const size_t at = findPattern(work, place, pattern);
      if (at == kNone) break;
      const size_t end = seenOpen && open.certainlyOpen(work, at) ? kNone : directiveEnd(work, at);
      if (end == kNone) {
        seenOpen = true;
        place = at + charSizeAt(work, at);
        continue;
      }
      const KTString body = toKT(std::string_view(work).substr(at + 1, end - at - 1));
      removeTagText(at, end, work, place);
      applyDirective(work, place, row.code, body);
      seenOpen = false;
      open.reset();
    }
  }
  includeChain_.clear();
  work = removeLineComments(work);
  text.assign(work.data(), static_cast<int32_t>(work.size()));
  text.rewind();
}

void ScriptFile::removeTagText(size_t start, size_t end, std::string& text, size_t& place) {
  const size_t stop = skipBreaksAndCloses(text, end + 1);
  // Files whose text ended before the tag are left behind; the others lose the tag's bytes.
  while (!includeChain_.empty() && includeChain_.back().end <= start) includeChain_.pop_back();
  for (IncludedFile& f : includeChain_) f.end = f.end <= stop ? start : f.end - (stop - start);
  text.erase(start, stop - start);
  place = start;
}

void ScriptFile::applyDirective(std::string& text, size_t& place, int32_t code, const KTString& body) {
  switch (code) {
    case kDirectiveInclude:
      applyInclude(text, place, body);  // the search goes on inside the inserted file
      break;
    case kDirectiveDefine:
      applyDefine(text, place, body);
      break;
    case kDirectiveMacro:
      applyMacro(text, place, body);
      break;
    default:  // the comment tag: removing it was all
      break;
  }
}

KTString ScriptFile::includeFolder() const {
  const std::string_view name = name_.view();
  const size_t lastSlash = lastBackslash(name);
  KTString folder;
  if (lastSlash == kNone) return folder;
  // The program lives in the game folder, which is the current folder of the whole run. A
  // full path inside it (a file dropped on the window) is taken relative to it.
  std::string programFolder = platform::currentDirectory();
  if (!programFolder.empty() && programFolder.back() == '\\') programFolder.pop_back();
  if (!programFolder.empty()) {
    const size_t inside = name.find(programFolder);
    if (inside != kNone) {
      const size_t from = inside + programFolder.size() + 1;
      const size_t to = lastSlash + 1;
      if (from < to) folder = toKT(name.substr(from, to - from));
      return folder;
    }
  }
  return toKT(name.substr(0, lastSlash + 1));
}

void ScriptFile::applyInclude(std::string& text, size_t place, const KTString& body) {
  KTString src;
  tagAttribute("src", body, src, "");
  // A script names files beside it, never a path of its own choosing elsewhere: an absolute
  // name, or one whose ".." parts lead out of the game folder, includes nothing.
  if (src.isEmpty() || isAbsolute(src.view())) return;
  KTString path = includeFolder();
  path.append(src.text());
  if (!normalisePath(path.view(), path)) return;

  // A file already being included (or the script itself) is not included again, so a
  // cycle of INCLUDEs ends.
  KTString self;
  normalisePath(name_.view(), self);
  bool cycle = !self.isEmpty() && sameTextNoCase(path, self);
  for (const IncludedFile& f : includeChain_) cycle = cycle || sameTextNoCase(path, f.path);
  if (cycle) return;

  KTFile file;
  if (!file.open(path, 0)) return;
  if (++includes_ > kMaxIncludes) throwTooLarge();
  checkSize(uint64_t{text.size()} + file.size());
  KTString raw;
  raw.readAll(file);
  file.close();
  const std::string included = normaliseLineEnds(raw.view());
  text.insert(place, included);
  for (IncludedFile& f : includeChain_) f.end += included.size();
  includeChain_.push_back({path, place + included.size()});
}

void ScriptFile::applyDefine(std::string& text, size_t& place, const KTString& body) {
  KTString src;
  KTString dest;
  tagAttribute("src", body, src, "");
  tagAttribute("dest", body, dest, "");
  if (src.isEmpty() || dest.isEmpty()) return;
  // The search for further DEFINEs goes on from the directive's place in the new text,
  // whether the replacement is shorter or longer than its source.
  if (auto replaced = replaceAllIn(text, src.view(), dest.view(), &place)) text = std::move(*replaced);
}

void ScriptFile::applyMacro(std::string& text, size_t place, const KTString& body) {
  KTString name;
  tagAttribute("name", body, name, "");

  // The body runs to "</MACRO>" (without one, to the end of the text); the definition goes.
  const std::string_view closing = "</MACRO>";
  const size_t close = findPattern(text, place, closing);
  size_t bodyEnd = text.size();
  size_t definitionEnd = text.size();
  if (close != kNone) {
    bodyEnd = close;
    definitionEnd = skipBreaksAndCloses(text, close + closing.size());
  }
  const std::string macroBody = text.substr(place, bodyEnd - place);
  text.erase(place, definitionEnd - place);

  // Each use from here on is replaced by a copy of the body. The expansion is built in one
  // pass; the search for the next use goes on from the copy's last character, so a body is
  // never searched for its own uses, but a copy ending in "<" may start the next one.
  const std::string pattern = std::string("<") + name.text();
  const std::string_view src = text;
  std::string expanded;
  size_t pos = place;
  bool copyEndsOpen = false;
  bool anyUse = false;
  for (;;) {
    const bool useInCopy = copyEndsOpen && src.compare(pos, pattern.size() - 1, pattern.substr(1)) == 0;
    size_t from;  // where the use continues in src, behind its "<"
    if (useInCopy) {
      // A use that is the copy's "<" alone (a macro without a name, at the end of the text)
      // would take nothing from the text and repeat without end.
      if (pos == src.size()) break;
      expanded.pop_back();
      from = pos;
    } else {
      const size_t use = findPattern(src, pos, pattern);
      if (use == kNone) break;
      expanded.append(src.substr(pos, use - pos));
      from = use + 1;
    }
    const size_t closeAt = src.find('>', from);
    const size_t useEnd = closeAt == kNone ? src.size() : closeAt + 1;
    std::string useText(1, '<');
    useText.append(src.substr(from, useEnd - from));
    const KTString useTag = toKT(useText);

    KTString parameter;
    KTString value;
    const size_t blank = useText.find(kBlank);
    if (blank == kNone) {
      parameter = name;
      tagAttribute(parameter.text(), useTag, value, "");
    } else if (const size_t equals = useText.find('=', blank + 1); equals == kNone) {
      // No "=": the parameter is the rest of the use and its value is empty.
      const size_t stop = useText.back() == '>' ? useText.size() - 1 : useText.size();
      parameter = toKT(std::string_view(useText).substr(blank + 1, stop - blank - 1));
    } else {
      parameter = toKT(std::string_view(useText).substr(blank + 1, equals - blank - 1));
      tagAttribute(parameter.text(), useTag, value, "");
    }

    std::optional<std::string> copy;
    if (!parameter.isEmpty()) copy = replaceAllIn(macroBody, parameter.view(), value.view());
    const std::string_view inserted = copy ? *copy : macroBody;
    checkSize(uint64_t{place} + expanded.size() + inserted.size());
    expanded.append(inserted);
    pos = skipBreaksAndCloses(src, useEnd);
    anyUse = true;
    copyEndsOpen = !inserted.empty() && inserted.back() == '<' &&
                   cp932::previousChar(inserted.data(), inserted.data() + inserted.size()) ==
                       inserted.data() + inserted.size() - 1;
  }
  if (!anyUse) return;
  expanded.append(src.substr(pos));
  checkSize(uint64_t{place} + expanded.size());
  text.replace(place, kNone, expanded);
}

void ScriptFile::tagAttribute(const char* name, const KTString& tagText, KTString& out, const char* def) {
  const std::string_view tag = tagText.view();
  std::string lower = std::string(name ? name : "") + "=";
  std::string upper = lower;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  const size_t match = std::min(tag.find(lower), tag.find(upper));
  if (match == std::string_view::npos) {
    out.assign(def);
    return;
  }
  const size_t pair = tag.find("\" ", match);
  const size_t regionEnd = pair == std::string_view::npos ? tag.size() : pair + 1;
  size_t start = tag.find('=', match) + 1;
  if (start < regionEnd && tag[start] == kQuote) ++start;
  // The value runs to the end of the region less the tag's ">" and the closing quote; an
  // unquoted value is taken whole.
  size_t end = regionEnd;
  if (end > start && tag[end - 1] == '>') --end;
  if (end > start && tag[end - 1] == kQuote) --end;
  if (end > start) {
    out.assign(tag.data() + start, static_cast<int32_t>(end - start));
  } else {
    out.assign("");
  }
}

bool ScriptFile::readToken(KTString& text, int32_t& code, KTString& tokenText) {
  if (!text.data() || text.cursorOffset() < 0) return false;
  const std::string_view t = text.view();
  size_t i = static_cast<size_t>(text.cursorOffset());
  auto finish = [&](size_t next) {
    text.setCursor(text.data() + next);
    return true;
  };
  while (i < t.size()) {
    const char c = t[i];
    if (c == '\t' || c == '>') {
      ++i;
      continue;
    }
    if (c == kCr) {
      if (!textFlow_) {
        ++i;
        continue;
      }
      size_t j = i + 1;
      while (j < t.size() && t[j] == '\t') ++j;
      code = kTagText;
      if (j < t.size() && t[j] == kCr) {
        tokenText.assign("\r\r");
        textFlow_ = false;
        return finish(j + 1);
      }
      tokenText.assign("\r");
      return finish(j);
    }
    if (c == '<') {
      // Outside quotes the first ">" ends the tag, inside them a line break does; an unclosed
      // tag takes the rest of the text.
      bool inQuotes = false;
      size_t endChar = t.size();
      for (size_t j = i + 1; j < t.size(); ++j) {
        if (t[j] == kQuote) {
          inQuotes = !inQuotes;
        } else if (!inQuotes && t[j] == '>') {
          endChar = j;
          break;
        } else if (inQuotes && t[j] == kCr) {
          endChar = j;
          break;
        }
      }
      const size_t tagEnd = std::min(endChar + 1, t.size());
      tokenText.assign(t.data() + i, static_cast<int32_t>(tagEnd - i));

      // The name: as many characters after "<" as the inside, without its line breaks, has
      // before its first blank.
      std::string inside;
      for (size_t j = i + 1; j < endChar; ++j) {
        if (!isLineBreak(t[j])) inside += t[j];
      }
      const size_t blank = inside.find(kBlank);
      const size_t nameChars = cp932::charCount(inside.data(), blank == std::string::npos ? inside.size() : blank);
      size_t nameEnd = i + 1;
      for (size_t n = 0; n < nameChars && nameEnd < endChar; ++n) nameEnd += charSize(t.data() + nameEnd);
      nameEnd = std::min(nameEnd, endChar);
      code = findTagCode(t.substr(i + 1, nameEnd - i - 1));
      return finish(tagEnd);
    }
    // A run of text: to the next "<", through the first two line breaks in a row, or to the end.
    textFlow_ = true;
    size_t j = i;
    while (j < t.size() && t[j] != '<') {
      if (t[j] == kCr && j + 1 < t.size() && t[j + 1] == kCr) {
        j += 2;
        textFlow_ = false;
        break;
      }
      ++j;
    }
    code = kTagText;
    tokenText.assign(t.data() + i, static_cast<int32_t>(j - i));
    return finish(j);
  }
  text.setCursor(text.data() + t.size());
  return false;
}

bool ScriptFile::gotoMarker(const KTString& label) {
  KTString markerName;
  bool found = false;
  for (size_t i = 0; i < tokens_.size(); ++i) {
    if (tokens_[i].code != kTagMarker) continue;
    tagAttribute("name", tokens_[i].text, markerName, "");
    if (markerName.view() != label.view()) continue;
    currentIndex_ = static_cast<uint32_t>(i);
    found = true;
  }
  return found;
}

bool ScriptFile::findTextToken(uint32_t from, uint32_t to, const KTString& text) {
  const uint32_t stop = std::min<uint32_t>(to, static_cast<uint32_t>(tokens_.size()));
  for (uint32_t i = from; i < stop; ++i) {
    if (isTextClassCode(tokens_[i].code) && sameTextNoCase(tokens_[i].text, text)) {
      currentIndex_ = i;
      return true;
    }
  }
  return false;
}

void ScriptFile::save(KTFile& stream) {
  if (readFlags_.size() < tokens_.size()) readFlags_.resize(tokens_.size(), 0);
  writeString(name_, stream);
  uint8_t word[4];
  putU32(word, currentIndex_);
  stream.write(word, 4);
}

void ScriptFile::restore(KTFile& stream) {
  KTString storedName;
  readString(stream, storedName);
  uint8_t word[4];
  if (stream.read(4, word) != 4) throwDamagedData();
  const uint32_t index = word[0] | (word[1] << 8) | (word[2] << 16) | (static_cast<uint32_t>(word[3]) << 24);
  restore(storedName, index);
}

void ScriptFile::restore(const KTString& storedName, uint32_t storedIndex) {
  // A game's scripts do not change while it runs: a slot of the script that is loaded keeps its
  // records, unread as if read anew, and saves reading and splitting it again at every load.
  if (storedName.view() == name_.view() && !tokens_.empty()) {
    readFlags_.assign(tokens_.size(), 0);
  } else {
    load(storedName);
  }
  currentIndex_ = storedIndex == 0 ? 0 : storedIndex - 1;
}
