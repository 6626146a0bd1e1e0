/*
 * Parses a line-based text description of dialogs, menus, accelerator tables and pixel icons into
 * an immutable Resources object, and answers lookups from one process-wide copy of it. The text is
 * split into lines, lines that are blank or start with '#' are dropped, and each remaining line is
 * cut into bare words and quoted strings. Parser then walks those lines with one cursor: each
 * top-level "kind id" line hands control to a section reader, which consumes lines up to its own
 * "end". Any error stops parsing, writes "line N: ..." to the optional error string and yields
 * null. setModuleResources installs a result under a mutex, and the find/load functions read from
 * that snapshot.
 */
#include "platform/dialog/resources.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/error/last_error.h"
#include "platform/text/cp932.h"
#include "platform/window/window_messages.h"

namespace platform {

namespace {

// Stored as the last error by every lookup below that finds nothing.
constexpr uint32_t kErrorResourceNameNotFound = 1814;

// One line cut into words and quoted strings.
struct Line {
  // Physical line number, counting blank and '#' lines too, so that error messages match the
  // source text.
  int number = 0;
  std::vector<std::string> words;  // strings keep no quotes; a string is marked by isString
  // Parallel to words and of the same length; section readers check it where a quoted string is
  // required.
  std::vector<bool> isString;
};

bool tokenize(std::string_view text, int number, Line& out, std::string* error) {
  out = {};
  out.number = number;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '"') {
      std::string s;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char d = text[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < text.size()) {
          const char e = text[i++];
          s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          continue;
        }
        s += d;
      }
      if (!closed) {
        if (error) *error = "line " + std::to_string(number) + ": unclosed string";
        return false;
      }
      out.words.push_back(s);
      out.isString.push_back(true);
      continue;
    }
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '"') ++i;
    out.words.emplace_back(text.substr(start, i - start));
    out.isString.push_back(false);
  }
  return true;
}

// Base 0 lets strtoll read hex ("0x1F" is 31) and octal ("010" is 8) as well as signed decimal.
// The whole word must be consumed, so "12abc" and an empty word are rejected.
bool number(const std::string& word, int64_t& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  out = std::strtoll(word.c_str(), &end, 0);
  return end && *end == 0;
}

// Maps a control keyword to its window class, its base style and whether it gets WS_TABSTOP by
// default.
struct ControlKind {
  const char* word;
  const char* className;
  uint32_t style;
  bool tabStop;
};

// control() scans every entry and keeps the last match; the words are distinct, so at most one
// matches.
constexpr ControlKind kKinds[] = {
    {"button", "BUTTON", BS_PUSHBUTTON, true},
    {"defbutton", "BUTTON", BS_DEFPUSHBUTTON, true},
    {"checkbox", "BUTTON", BS_AUTOCHECKBOX, true},
    {"radio", "BUTTON", BS_AUTORADIOBUTTON, true},
    {"groupbox", "BUTTON", BS_GROUPBOX, false},
    {"ownerdraw", "BUTTON", BS_OWNERDRAW, true},
    {"static", "STATIC", SS_LEFT, false},
    {"edit", "EDIT", ES_LEFT | WS_BORDER, true},
    {"trackbar", "msctls_trackbar32", 0, true},
    {"scrollbar", "SCROLLBAR", SBS_HORZ, true},
    {"tab", "SysTabControl32", 0, true},
    {"listbox", "LISTBOX", LBS_NOTIFY | WS_BORDER | WS_VSCROLL, true},
};

struct StyleWord {
  const char* word;
  uint32_t set;
};

// Dialog style keywords, OR-ed into the template style; "topmost" is handled separately because it
// sets an extended style.
constexpr StyleWord kDialogStyles[] = {
    {"popup", WS_POPUP},         {"child", WS_CHILD},        {"caption", WS_CAPTION},       {"sysmenu", WS_SYSMENU},
    {"modalframe", DS_MODALFRAME}, {"center", DS_CENTER},    {"setfont", DS_SETFONT},       {"visible", WS_VISIBLE},
    {"minimizebox", WS_MINIMIZEBOX}, {"border", WS_BORDER},  {"clipchildren", WS_CLIPCHILDREN},
};

// Applies one trailing control word in order, so later words win: "tabstop notabstop" leaves no
// tab stop. Returns false only for an unknown word. Edit and static flags are set whatever the
// class, while "default" changes only BUTTON controls, replacing their type bits, and is silently
// accepted elsewhere. "hidden" clears the WS_VISIBLE that control() sets.
bool applyControlWord(const std::string& w, const std::string& className, uint32_t& style) {
  if (w == "default") {
    if (className == "BUTTON") style = (style & ~BS_TYPEMASK) | BS_DEFPUSHBUTTON;
  } else if (w == "tabstop") {
    style |= WS_TABSTOP;
  } else if (w == "notabstop") {
    style &= ~WS_TABSTOP;
  } else if (w == "group") {
    style |= WS_GROUP;
  } else if (w == "hidden") {
    style &= ~WS_VISIBLE;
  } else if (w == "disabled") {
    style |= WS_DISABLED;
  } else if (w == "multiline") {
    style |= ES_MULTILINE;
  } else if (w == "readonly") {
    style |= ES_READONLY;
  } else if (w == "autohscroll") {
    style |= ES_AUTOHSCROLL;
  } else if (w == "autovscroll") {
    style |= ES_AUTOVSCROLL;
  } else if (w == "wantreturn") {
    style |= ES_WANTRETURN;
  } else if (w == "left") {
    style &= ~(SS_CENTER | SS_RIGHT);
  } else if (w == "center") {
    style = (style & ~SS_RIGHT) | SS_CENTER;
  } else if (w == "right") {
    style = (style & ~SS_CENTER) | SS_RIGHT;
  } else if (w == "notify") {
    style |= SS_NOTIFY;
  } else if (w == "sunken") {
    style |= SS_SUNKEN;
  } else if (w == "border") {
    style |= WS_BORDER;
  } else if (w == "vertical") {
    // SCROLLBAR gets SBS_VERT; every other class gets TBS_VERT.
    style |= className == "SCROLLBAR" ? SBS_VERT : TBS_VERT;
  } else {
    return false;
  }
  return true;
}

// A single letter or digit maps to its upper-case character code ("a" gives 'A'), so a lone "f" is
// the F letter key. "F1" to "F12" in either case map from VK_F1, e.g. "f5" gives VK_F1 + 4; atoi
// stops at the first non-digit, so "F5x" also gives F5. Zero means unknown, and the caller reports
// it.
uint32_t keyOf(const std::string& w) {
  if (w.size() == 1 && std::isalnum(static_cast<unsigned char>(w[0]))) {
    return static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(w[0])));
  }
  if (w.size() >= 2 && (w[0] == 'F' || w[0] == 'f')) {
    const int n = std::atoi(w.c_str() + 1);
    if (n >= 1 && n <= 12) return VK_F1 + static_cast<uint32_t>(n - 1);
  }
  if (w == "enter") return VK_RETURN;
  if (w == "escape") return VK_ESCAPE;
  if (w == "space") return VK_SPACE;
  return 0;
}

// The constructor tokenizes everything up front; parse() then advances at_ through lines_ and does
// not reset it, so it is meant to run once per Parser.
class Parser {
 public:
  // Every physical line bumps n, including skipped ones, and a last line without a trailing
  // newline is still read. A '#' only starts a comment as the first non-blank character. A
  // tokenize error sets failed_ and leaves the error text for parse() to pass on.
  Parser(std::string_view text, std::string* error) : error_(error) {
    int n = 0;
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = std::min(text.find('\n', start), text.size());
      ++n;
      std::string_view line = text.substr(start, end - start);
      size_t first = line.find_first_not_of(" \t\r");
      if (first != std::string_view::npos && line[first] != '#') {
        Line l;
        if (!tokenize(line, n, l, error_)) {
          failed_ = true;
          return;
        }
        // Each stored Line has at least one word, which lets the section readers index words[0]
        // without checking.
        if (!l.words.empty()) lines_.push_back(l);
      }
      if (end == text.size()) break;
      start = end + 1;
    }
  }

  // Each top-level line must be exactly a kind and a numeric id, truncated to int32_t. A repeated
  // id of the same kind replaces the earlier entry. Input with no lines gives an empty Resources
  // rather than null.
  std::shared_ptr<const Resources> parse() {
    if (failed_) return nullptr;
    auto out = std::make_shared<Resources>();
    while (at_ < lines_.size()) {
      const Line& l = lines_[at_++];
      int64_t id = 0;
      if (l.words.size() != 2 || !number(l.words[1], id)) return fail(l, "expected a resource kind and its id");
      bool ok = false;
      if (l.words[0] == "dialog") {
        ok = dialog(static_cast<int32_t>(id), *out);
      } else if (l.words[0] == "menu") {
        ok = menu(static_cast<int32_t>(id), *out);
      } else if (l.words[0] == "accelerators") {
        ok = accelerators(static_cast<int32_t>(id), *out);
      } else if (l.words[0] == "icon") {
        ok = icon(static_cast<int32_t>(id), *out);
      } else {
        return fail(l, "unknown resource kind \"" + l.words[0] + "\"");
      }
      // The section reader has already written the error.
      if (!ok) return nullptr;
    }
    return out;
  }

 private:
  // Returning nullptr_t lets parse() write "return fail(...)" for its shared_ptr result; failLine
  // does the same for bool readers.
  std::nullptr_t fail(const Line& l, const std::string& what) {
    if (error_) *error_ = "line " + std::to_string(l.number) + ": " + what;
    return nullptr;
  }
  bool failLine(const Line& l, const std::string& what) {
    fail(l, what);
    return false;
  }
  // Every caption, face and item text is converted from UTF-8 to CP932 before it is stored.
  static std::string text(const std::string& utf8) { return cp932::fromUtf8(utf8); }

  // size keeps the top-left corner and position keeps the size, so their order does not matter:
  // size 100 50 and position 10 20 give (10,20,110,70) either way. A numeric style replaces the
  // whole style, while style words OR into what is already there. Any other first word is read as
  // a control.
  bool dialog(int32_t id, Resources& out) {
    DialogTemplate t;
    t.id = id;
    while (at_ < lines_.size()) {
      const Line& l = lines_[at_++];
      const std::string& w = l.words[0];
      if (w == "end") {
        out.dialogs[id] = std::move(t);
        return true;
      }
      if (w == "size") {
        int64_t cx, cy;
        if (l.words.size() != 3 || !number(l.words[1], cx) || !number(l.words[2], cy)) return failLine(l, "size takes two numbers");
        t.rect = {t.rect.left, t.rect.top, t.rect.left + static_cast<int32_t>(cx), t.rect.top + static_cast<int32_t>(cy)};
      } else if (w == "position") {
        int64_t x, y;
        if (l.words.size() != 3 || !number(l.words[1], x) || !number(l.words[2], y)) return failLine(l, "position takes two numbers");
        t.rect = t.rect.offset(static_cast<int32_t>(x) - t.rect.left, static_cast<int32_t>(y) - t.rect.top);
      } else if (w == "caption") {
        if (l.words.size() != 2 || !l.isString[1]) return failLine(l, "caption takes a string");
        t.caption = text(l.words[1]);
      } else if (w == "font") {
        int64_t points;
        if (l.words.size() != 3 || !number(l.words[1], points) || !l.isString[2]) return failLine(l, "font takes points and a face");
        t.pointSize = static_cast<int32_t>(points);
        t.face = text(l.words[2]);
      } else if (w == "style") {
        int64_t n;
        if (l.words.size() == 2 && number(l.words[1], n)) {
          t.style = static_cast<uint32_t>(n);
          continue;
        }
        for (size_t i = 1; i < l.words.size(); ++i) {
          bool known = false;
          for (const StyleWord& s : kDialogStyles) {
            if (l.words[i] == s.word) {
              t.style |= s.set;
              known = true;
            }
          }
          if (l.words[i] == "topmost") {
            t.exStyle |= WS_EX_TOPMOST;
            known = true;
          }
          if (!known) return failLine(l, "unknown dialog style \"" + l.words[i] + "\"");
        }
      } else {
        DialogItemTemplate item;
        if (!control(l, item)) return false;
        t.items.push_back(std::move(item));
      }
    }
    // lines_ cannot be empty here, since it holds this section's header line.
    return failLine(lines_.back(), "dialog without end");
  }

  // Expects: kind id x y width height "text", then optional words. Width and height become right
  // and bottom: button 1 10 20 50 14 gives (10,20,60,34). The style starts as the kind's style
  // plus WS_VISIBLE, and WS_TABSTOP when the kind has tabStop.
  bool control(const Line& l, DialogItemTemplate& item) {
    const ControlKind* kind = nullptr;
    for (const ControlKind& k : kKinds) {
      if (l.words[0] == k.word) kind = &k;
    }
    if (!kind) return failLine(l, "unknown control \"" + l.words[0] + "\"");
    int64_t v[5];
    if (l.words.size() < 7) return failLine(l, "a control takes an id, a rectangle and a text");
    for (int i = 0; i < 5; ++i) {
      if (!number(l.words[1 + i], v[i])) return failLine(l, "a control's id and rectangle are numbers");
    }
    if (!l.isString[6]) return failLine(l, "a control's text is a string");
    item.className = kind->className;
    item.id = static_cast<intptr_t>(v[0]);
    item.rect = {static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]), static_cast<int32_t>(v[1] + v[3]),
                 static_cast<int32_t>(v[2] + v[4])};
    item.text = text(l.words[6]);
    item.style = kind->style | WS_VISIBLE | (kind->tabStop ? WS_TABSTOP : 0);
    for (size_t i = 7; i < l.words.size(); ++i) {
      if (!applyControlWord(l.words[i], item.className, item.style)) return failLine(l, "unknown control word \"" + l.words[i] + "\"");
    }
    return true;
  }

  // A menu is a list of popup "name" blocks, each closed by end, then a final end. Popups cannot
  // nest, since a popup line inside a block is rejected as not an item. A separator is stored with
  // id 0, empty text and MF_SEPARATOR; items start as MF_STRING.
  bool menu(int32_t id, Resources& out) {
    MenuTemplate m;
    m.id = id;
    while (at_ < lines_.size()) {
      const Line& l = lines_[at_++];
      if (l.words[0] == "end") {
        out.menus[id] = std::move(m);
        return true;
      }
      if (l.words[0] != "popup" || l.words.size() != 2 || !l.isString[1]) return failLine(l, "expected popup \"name\"");
      Menu popup;
      bool closed = false;
      while (at_ < lines_.size()) {
        const Line& item = lines_[at_++];
        if (item.words[0] == "end") {
          closed = true;
          break;
        }
        if (item.words[0] == "separator" && item.words.size() == 1) {
          popup.items.push_back({0, "", MF_SEPARATOR});
          continue;
        }
        int64_t itemId;
        if (item.words[0] != "item" || item.words.size() < 3 || !number(item.words[1], itemId) || !item.isString[2]) {
          return failLine(item, "expected item id \"text\" or separator");
        }
        MenuItem mi{static_cast<uint32_t>(itemId), text(item.words[2]), MF_STRING};
        for (size_t i = 3; i < item.words.size(); ++i) {
          if (item.words[i] == "grayed") {
            mi.flags |= MF_GRAYED;
          } else if (item.words[i] == "checked") {
            mi.flags |= MF_CHECKED;
          } else {
            return failLine(item, "unknown item word \"" + item.words[i] + "\"");
          }
        }
        popup.items.push_back(std::move(mi));
      }
      // An unterminated popup is reported at its popup line, not at the last line read.
      if (!closed) return failLine(l, "popup without end");
      // Popups keep their source order, which is the index loadMenu's subMenu selects.
      m.popups.emplace_back(text(l.words[1]), std::move(popup));
    }
    return failLine(lines_.back(), "menu without end");
  }

  // Expects key KEY, then any ctrl, shift and alt words in any order, repeats allowed, and the
  // command id as the last word. With only three words, as in key s 5, the modifier loop does not
  // run. The command is truncated to 16 bits.
  bool accelerators(int32_t id, Resources& out) {
    AcceleratorTable table;
    while (at_ < lines_.size()) {
      const Line& l = lines_[at_++];
      if (l.words[0] == "end") {
        out.accelerators[id] = std::move(table);
        return true;
      }
      if (l.words[0] != "key" || l.words.size() < 3) return failLine(l, "expected key KEY [ctrl] [shift] [alt] command");
      Accelerator a;
      a.virtualKey = keyOf(l.words[1]);
      if (!a.virtualKey) return failLine(l, "unknown key \"" + l.words[1] + "\"");
      int64_t command;
      if (!number(l.words.back(), command)) return failLine(l, "an accelerator ends with its command id");
      a.command = static_cast<uint16_t>(command);
      for (size_t i = 2; i + 1 < l.words.size(); ++i) {
        if (l.words[i] == "ctrl") {
          a.control = true;
        } else if (l.words[i] == "shift") {
          a.shift = true;
        } else if (l.words[i] == "alt") {
          a.alt = true;
        } else {
          return failLine(l, "unknown modifier \"" + l.words[i] + "\"");
        }
      }
      table.push_back(a);
    }
    return failLine(lines_.back(), "accelerators without end");
  }

  // size must come before any row, though it may be repeated before them, reallocating the pixels.
  // Colours map one character to opaque ARGB, or to 0 for none, and may be redefined between rows,
  // affecting only later rows. Pixels are row-major at rows * width + x.
  bool icon(int32_t id, Resources& out) {
    auto picture = std::make_shared<Icon>();
    std::map<char, std::optional<uint32_t>> colours;
    size_t rows = 0;
    while (at_ < lines_.size()) {
      const Line& l = lines_[at_++];
      const std::string& w = l.words[0];
      if (w == "end") {
        // A width of zero means no size line was given.
        if (picture->width == 0 || rows != static_cast<size_t>(picture->height)) {
          return failLine(l, "an icon has its size and one row for each line of it");
        }
        out.icons[id] = std::move(picture);
        return true;
      }
      if (w == "size") {
        int64_t cx, cy;
        if (rows != 0 || l.words.size() != 3 || !number(l.words[1], cx) || !number(l.words[2], cy) || cx < 1 ||
            cy < 1 || cx > 256 || cy > 256) {
          return failLine(l, "size takes two numbers from 1 to 256, before the rows");
        }
        picture->width = static_cast<int32_t>(cx);
        picture->height = static_cast<int32_t>(cy);
        picture->argb.assign(static_cast<size_t>(cx * cy), 0);
      } else if (w == "colour") {
        if (l.words.size() != 3 || l.words[1].size() != 1) return failLine(l, "colour takes a character and RRGGBB or none");
        if (l.words[2] == "none") {
          colours[l.words[1][0]] = std::nullopt;
          continue;
        }
        char* end = nullptr;
        const unsigned long rgb = std::strtoul(l.words[2].c_str(), &end, 16);
        // The word must be six characters and fully consumed by strtoul; FF8000 becomes 0xFFFF8000
        // once the alpha is added.
        if (l.words[2].size() != 6 || *end != '\0') return failLine(l, "a colour is six hexadecimal digits");
        colours[l.words[1][0]] = 0xFF000000u | static_cast<uint32_t>(rgb);
      } else if (w == "row") {
        if (l.words.size() != 2 || !l.isString[1] || l.words[1].size() != static_cast<size_t>(picture->width) ||
            rows >= static_cast<size_t>(picture->height)) {
          return failLine(l, "a row is a string of the icon's width, at most its height of them");
        }
        for (size_t x = 0; x < l.words[1].size(); ++x) {
          auto it = colours.find(l.words[1][x]);
          if (it == colours.end()) return failLine(l, std::string("no colour for \"") + l.words[1][x] + "\"");
          picture->argb[rows * static_cast<size_t>(picture->width) + x] = it->second.value_or(0);
        }
        ++rows;
      } else {
        return failLine(l, "unknown icon line \"" + w + "\"");
      }
    }
    return failLine(lines_.back(), "icon without end");
  }

  std::vector<Line> lines_;
  // Cursor shared by parse() and every section reader; each reader leaves it just past its end
  // line.
  size_t at_ = 0;
  // May be null, in which case errors are only signalled by the null result.
  std::string* error_;
  bool failed_ = false;
};

// Guards only the pointer swap and copy; the Resources are const and shared, so a caller's
// snapshot stays valid after it is replaced.
std::mutex gResourcesLock;
std::shared_ptr<const Resources> gResources;

}  // namespace

// Returns null on any error, with the message in error when one is given.
std::shared_ptr<const Resources> parseResources(std::string_view utf8, std::string* error) {
  return Parser(utf8, error).parse();
}

// Passing null clears the resources, so every later lookup fails.
void setModuleResources(std::shared_ptr<const Resources> resources) {
  std::lock_guard lock(gResourcesLock);
  gResources = std::move(resources);
}

std::shared_ptr<const Resources> moduleResources() {
  std::lock_guard lock(gResourcesLock);
  return gResources;
}

// Returns a copy of the template. A missing resource set and a missing id both set the last error.
std::optional<DialogTemplate> findDialogTemplate(int32_t id) {
  std::shared_ptr<const Resources> r = moduleResources();
  if (r) {
    auto it = r->dialogs.find(id);
    if (it != r->dialogs.end()) return it->second;
  }
  setLastError(kErrorResourceNameNotFound);
  return std::nullopt;
}

// subMenu indexes the menu's popups; a negative or too large index counts as not found. Only that
// popup's Menu is copied out.
std::optional<Menu> loadMenu(int32_t id, int32_t subMenu) {
  std::shared_ptr<const Resources> r = moduleResources();
  if (r) {
    auto it = r->menus.find(id);
    if (it != r->menus.end() && subMenu >= 0 && static_cast<size_t>(subMenu) < it->second.popups.size()) {
      return it->second.popups[subMenu].second;
    }
  }
  setLastError(kErrorResourceNameNotFound);
  return std::nullopt;
}

// Unlike the other lookups, this returns the shared icon itself rather than a copy.
std::shared_ptr<const Icon> loadIcon(int32_t id) {
  std::shared_ptr<const Resources> r = moduleResources();
  if (r) {
    auto it = r->icons.find(id);
    if (it != r->icons.end()) return it->second;
  }
  setLastError(kErrorResourceNameNotFound);
  return nullptr;
}

std::optional<AcceleratorTable> loadAccelerators(int32_t id) {
  std::shared_ptr<const Resources> r = moduleResources();
  if (r) {
    auto it = r->accelerators.find(id);
    if (it != r->accelerators.end()) return it->second;
  }
  setLastError(kErrorResourceNameNotFound);
  return std::nullopt;
}

}  // namespace platform
