/*
 * Lays out and draws message text onto a 24-bit picture with an 8-bit alpha plane, which a
 * compositor shows as the sprite textLayer. render walks the text: a single newline starts a line,
 * a doubled one a page, {name} is replaced by the owner's variable, <tags> go to handleTag, and
 * every other character goes to renderChar. renderChar applies the span, word, no-line-start and
 * no-line-end rules, then draws a shadow and the glyph. Glyph levels become inks, cached per font
 * and copied with byte selects; drawn_ bounds what was painted so that a whole clear touches only
 * that. pageText_ and the page-start colour and fonts let redrawPage rebuild the page after a
 * load, and the next render resumes behind it.
 */
#include "ui/text_box.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "scenario/tag_table.h"
#include "foundation/game_settings.h"
#include "foundation/kt_buffer.h"
#include "foundation/kt_exception.h"
#include "graphics/blend_simd.h"
#include "graphics/screen_compositor.h"
#include "platform/text/cp932.h"

namespace {

// "ＭＳ Ｐゴシック"
constexpr char kDefaultFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
// "<T>インデックスオーバー"
constexpr char kTooManyLinks[] =
    "\x3c\x54\x3e\x83\x43\x83\x93\x83\x66\x83\x62\x83\x4e\x83\x58\x83\x49\x81\x5b\x83\x6f\x81\x5b";
// "▼" and "▽"
constexpr char kPageEndMark[] = "\x81\xa5";
constexpr char kClickWaitMark[] = "\x81\xa4";
constexpr uint32_t kWideBlank = 0x8140;
// Ruby sits this many pixels above the top of its base line.
constexpr int32_t kRubyRise = 10;
// After the buffer is grown to the reported size, the levels are asked for this many times before
// the glyph is given up.
constexpr int32_t kOutlineTries = 5;

// The character at p: a byte, or lead * 256 + trail.
uint32_t charAt(const char* p) {
  const auto b = static_cast<uint8_t>(p[0]);
  // A lead byte followed by the terminator counts as a single byte, so a cut pair never reads past
  // the end; bytes 0x82 0x60 give 0x8260.
  if (platform::cp932::isLeadByte(b) && p[1] != '\0') return uint32_t{b} << 8 | static_cast<uint8_t>(p[1]);
  return b;
}

// One or two bytes, as cp932::nextChar steps.
int32_t charBytes(const char* p) { return static_cast<int32_t>(platform::cp932::nextChar(p) - p); }

// A box placed far off the screen: its places on the screen wrap at 32 bits.
int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// Whole characters are compared, so a trail byte that equals a single-byte member of the set does
// not match.
bool inSet(const KTString& set, uint32_t c) {
  for (const char* p = set.text(); *p; p = platform::cp932::nextChar(p)) {
    if (charAt(p) == c) return true;
  }
  return false;
}

// The first c at or after p, stepping by characters; null when there is none.
const char* findByte(const char* p, char c) {
  // Stepping by characters keeps a trail byte such as 0x7D ('}') from ending a variable name or a
  // tag early.
  for (; *p; p = platform::cp932::nextChar(p)) {
    if (*p == c) return p;
  }
  return nullptr;
}

// A fresh font on each call; drawWaitIcon uses it so the mark keeps the 24-pixel size whatever the
// text font is.
KTFont fontOf(int32_t height, const KTString& face) {
  KTFont font;
  font.logFont.height = height;
  font.logFont.setFace(face.view());
  font.create();
  return font;
}

// The same font, kept when it is the one held: a font never changes once made, and a load sets
// the main message window up twice.
KTFont keptFontOf(const KTFont& held, int32_t height, const KTString& face) {
  KTFont font;
  font.logFont.height = height;
  font.logFont.setFace(face.view());
  // An equal record would create the same font, so the held handle is shared instead of making a
  // new one.
  if (held.handle() && held.logFont == font.logFont) return held;
  font.create();
  return font;
}

}  // namespace

// Metrics come from the platform's fonts until setMetricsProvider installs another provider.
TextBox::TextBox() : metrics_(&TextMetricsProvider::platformFonts()) {
  face_.assign(kDefaultFace);
  pageStartFace_.assign(kDefaultFace);
  // Index 0 is drawn at a page end and index 1 while a <k> wait runs; drawWaitIcon picks by
  // waitMark.
  markGlyphs[0].assign(kPageEndMark);
  markGlyphs[1].assign(kClickWaitMark);
}

TextBox::~TextBox() {
  // The compositor must not keep showing a picture that is gone.
  if (compositor) compositor->removeSprite(textLayer);
}

void TextBox::show(bool) {}
void TextBox::hide(bool) {}

// The new edges are worked out in unsigned arithmetic so they wrap instead of overflowing, and the
// old width and height are read before box_ is replaced.
void TextBox::moveBy(int32_t dx, int32_t dy) {
  box_ = KTRect(static_cast<int32_t>(static_cast<uint32_t>(box_.left) + static_cast<uint32_t>(dx)),
                static_cast<int32_t>(static_cast<uint32_t>(box_.top) + static_cast<uint32_t>(dy)),
                boxWidth(), boxHeight());
  if (compositor) compositor->moveSpriteBy(textLayer, dx, dy);
}

void TextBox::moveTo(int32_t x, int32_t y) {
  box_ = KTRect(x, y, boxWidth(), boxHeight());
  if (compositor) compositor->moveSpriteTo(textLayer, x, y);
}

// Cached inks hold levels from the old provider, so they are dropped.
void TextBox::setMetricsProvider(TextMetricsProvider* provider) {
  metrics_ = provider ? provider : &TextMetricsProvider::platformFonts();
  inks_.clear();
}

// An unsigned difference gives the true width even when the edges have wrapped.
int32_t TextBox::boxWidth() const {
  return static_cast<int32_t>(static_cast<uint32_t>(box_.right) - static_cast<uint32_t>(box_.left));
}

int32_t TextBox::boxHeight() const {
  return static_cast<int32_t>(static_cast<uint32_t>(box_.bottom) - static_cast<uint32_t>(box_.top));
}

// 64-bit sums keep a pen far down the box from overflowing.
bool TextBox::onLastLine(int32_t cy) const {
  return int64_t{penY_} + cy >= int64_t{boxHeight()} - lineHeight_ - kLineGap;
}

platform::TextSize TextBox::extent(const TextDC& dc, std::string_view text) const {
  return metrics_->textExtent(dc.font ? dc.font->handle() : nullptr, text);
}

platform::TextSize TextBox::charExtent(const TextDC& dc, const char* p) const {
  return extent(dc, std::string_view(p, static_cast<size_t>(charBytes(p))));
}

void TextBox::init(TextBoxOwner* owner, int32_t w, int32_t h) {
  owner_ = owner;
  box_ = KTRect(0, 0, w, h);
  penX_ = markX_ = 0;
  penY_ = markY_ = kFirstLineTop;
  // An empty face falls back to the default face.
  if (face_.isEmpty()) face_.assign(kDefaultFace);
  // Main text is 24 pixels high and ruby 12; an unchanged record keeps the font already held.
  mainFont = keptFontOf(mainFont, -24, face_);
  rubyFont = keptFontOf(rubyFont, -12, face_);
  // The section and its context come from DibSurface; the alpha plane is a plain picture.
  // Sizes from layout and slot files wrap rather than overflow; a negative one makes no picture.
  const auto pictureWidth = static_cast<int32_t>(static_cast<uint32_t>(w) + kPictureExtraWidth);
  // Kept only when both planes already exist at exactly the new size and depth; otherwise both are
  // made again.
  DibImage& alpha = picture_.alphaPlane();
  if (picture_.deviceContext() && picture_.bitsPerPixel() == 24 && picture_.width() == pictureWidth &&
      picture_.height() == h && alpha.bitsPerPixel() == 8 && alpha.width() == pictureWidth && alpha.height() == h) {
    // A box set up again at its size (a load sets the main message window up twice) keeps its
    // picture: cleared, it is as new, and nothing drawn since the last clear means nothing to
    // clear.
    clearPlanes(nullptr);
  } else {
    // Both planes are made zero-filled.
    picture_.DibSurface::create(pictureWidth, h, 24);
    alpha.create(pictureWidth, h, 8);
  }
  // Both paths leave the planes all zero, so nothing counts as drawn.
  drawn_ = kNowhere;
  pageStartFace_.assign(face_);
  pageStartColour_ = colour;
  // Copies share the fonts just made (or kept) from the same records.
  pageStartMainFont_ = mainFont;
  pageStartRubyFont_ = rubyFont;
  // A fresh box has no running text speed, no pending resume, and is not marked as an emptied
  // page.
  delayActive = 0;
  resumeAfterRedraw_ = 0;
  pageEmpty_ = 0;
}

// Drops the sprite, the fonts, the page-start fonts and the picture; kAnywhere stands for an
// unknown drawn area, so the next whole clear is not skipped.
void TextBox::releaseResources() {
  if (compositor) compositor->removeSprite(textLayer);
  compositor = nullptr;
  mainFont = KTFont();
  rubyFont = KTFont();
  pageStartMainFont_ = KTFont();
  pageStartRubyFont_ = KTFont();
  picture_.release();
  drawn_ = kAnywhere;
}

// A size of -1 keeps the height and a null face keeps the face; setFont(30, nullptr) sets only the
// height, to -30.
void TextBox::setFont(int32_t size, const char* face) {
  const platform::LogFont before = mainFont.logFont;
  if (size != -1) mainFont.logFont.height = -size;
  if (face) {
    face_.assign(face);
    mainFont.logFont.setFace(face_.view());
  }
  // A font never changes once made: the same record keeps the one held.
  if (mainFont.handle() && mainFont.logFont == before) return;
  mainFont.create();
}

// The backlog records text even when drawing is skipped; skipNextBacklogPush_ suppresses one push
// and is reset by the next recorded call.
void TextBox::appendText(const KTString& text, bool instant) {
  if (backlogRecording) {
    if (!skipNextBacklogPush_) backlog_.push(text.view(), kBacklogLimit);
    skipNextBacklogPush_ = 0;
  }
  if (owner_ && owner_->skipWithoutDrawing()) return;
  render(text, instant);
}

void TextBox::render(const KTString& source, bool instant) {
  // The cursor moves over this copy only, so the caller's text is left untouched.
  KTString text(source);
  TextDC dc{picture_.deviceContext(), nullptr};
  const KTFont* previous = dc.selectFont(&mainFont);
  text.rewind();

  // After redrawPage, tail is the page text behind its last '>'. For a page "<r text=x>漢字</r>あい"
  // the tail is "あい", and the cursor jumps past its first match in the incoming text. An empty
  // tail matches at once and moves nothing.
  if (resumeAfterRedraw_ && !pageText_.isEmpty() && text.cursor()) {
    // The engine hands the current text again after a load: go on behind what is shown.
    const char* page = pageText_.text();
    const char* tail = page;
    for (const char* p = page; *p; p = platform::cp932::nextChar(p)) {
      if (*p == '>') tail = p + 1;
    }
    const std::string_view rest(text.cursor());
    const size_t at = rest.find(tail);
    if (at != std::string_view::npos) text.setCursor(text.cursor() + at + std::strlen(tail));
  }

  bool stopped = false;
  while (!stopped && text.cursor() && *text.cursor()) {
    pageEmpty_ = 0;
    const char* step = text.cursor();
    const char c = *step;
    const char* next = step + 1;
    bool pageBreak = false;
    // Only the same byte twice is a page break, so "\r\n" gives two new lines, not a page.
    if (c == '\n' || c == '\r') {
      if (step[1] == c) {
        pageBreak = true;
        next = step + 2;
        // A nonzero click-wait result from newPage stops the rest of the text.
        if (newPage(true, instant) != 0) stopped = true;
      } else {
        newLine();
      }
    } else if (c == '{') {
      // Any text after a wait mark clears waitDone_, so the next page break waits for a click
      // again.
      waitDone_ = 0;
      // An unclosed brace or tag only consumes its opening byte; the rest is drawn as text.
      if (const char* close = findByte(step + 1, '}')) {
        next = close + 1;
        if (owner_) {
          KTString name(step + 1, static_cast<int32_t>(close - step - 1));
          // The value is drawn through renderChar with the same line-breaking rules as plain text.
          KTString value = owner_->variableValue(name);
          // The caller's instant flag: a redraw of the page never waits.
          for (value.rewind(); value.cursor() && *value.cursor(); value.nextChar()) {
            renderChar(dc, value, instant);
          }
        }
      }
    } else if (c == '<') {
      waitDone_ = 0;
      if (const char* close = findByte(step + 1, '>')) {
        next = close + 1;
        KTString tag(step, static_cast<int32_t>(next - step));
        // The caller's font is put back while the tag runs, and the main font is selected again
        // afterwards.
        dc.selectFont(previous);
        stopped = handleTag(dc, tag, instant);
        dc.selectFont(&mainFont);
      }
    } else {
      if (owner_ && !instant) show(true);
      if (renderChar(dc, text, instant) == 1) stopped = true;
      waitDone_ = 0;
      next = platform::cp932::nextChar(step);
    }
    // The cursor's text may not have moved: text is our own copy.
    text.setCursor(next);
    // Instant text, including a redraw, is not recorded. A doubled break is left out because
    // newPage has just cleared the page text.
    if (!instant && !pageBreak) pageText_.append(step, static_cast<int32_t>(next - step));
  }
  resumeAfterRedraw_ = 0;
  dc.selectFont(previous);
}

bool TextBox::handleTag(TextDC& dc, const KTString& tagText, bool instant) {
  const std::string_view whole = tagText.view();
  // Shorter than "<>" has no name.
  if (whole.size() < 2) return false;
  const std::string_view inner = whole.substr(1, whole.size() - 2);
  // The name runs up to the first space; "<font size=30>" gives "font".
  const std::string_view name = inner.substr(0, std::min(inner.find(' '), inner.size()));
  if (name.empty() || !owner_) return false;
  int32_t inlineOnly = 1;
  const int32_t code = lookupTag(name, inlineOnly);
  TextBox* main = owner_->mainMessageWindow();
  KTString value;
  switch (code) {
    case kTagK: {
      // A redraw never stops on a <k>.
      if (instant) return false;
      getTagAttribute(tagText, "time", value, nullptr);
      // With no time attribute, -1 goes to waitClick.
      const int32_t time = value.isEmpty() ? -1 : value.toInt();
      waitMark = 1;
      const int32_t result = owner_->waitClick(time);
      // A click may have turned pacing off; after the wait, pacing goes back to textSpeedOn.
      delayActive = textSpeedOn;
      waitMark = 0;
      return result != 0;
    }
    case kTagFont: {
      KTString face;
      getTagAttribute(tagText, "face", face, nullptr);
      getTagAttribute(tagText, "size", value, "-1");
      int32_t size = value.toInt();
      // A bare <font> resets the size to 24 and the face to the owner's face, as </font> does.
      if (face.isEmpty() && size == -1) {
        size = 24;
        face.assign(owner_->fontFace());
      }
      // The font change goes to the main message window, which need not be this box.
      if (main) main->setFont(size, face.isEmpty() ? nullptr : face.text());
      return false;
    }
    case kTagFontEnd:
      if (main) main->setFont(24, owner_->fontFace().text());
      return false;
    case kTagB:
    case kTagBEnd:
      owner_->setBold(code == kTagB);
      return false;
    case kTagI:
    case kTagIEnd:
      owner_->setItalic(code == kTagI);
      return false;
    case kTagR:
      getTagAttribute(tagText, "text", rubyText_, nullptr);
      // The ruby comes from "text", or from "alt" when "text" is empty.
      if (rubyText_.isEmpty()) getTagAttribute(tagText, "alt", rubyText_, nullptr);
      // Marks where the base starts; spanOpen_ makes renderChar keep the base on one line.
      rubyBase_ = KTRect(penX_, penY_, 0, 0);
      spanOpen_ = 1;
      return false;
    case kTagREnd:
      drawRuby(dc);
      spanOpen_ = 0;
      return false;
    case kTagT:
      if (!backlogMode) {
        linkRect_ = KTRect(penX_, penY_, 0, 0);
        getTagAttribute(tagText, "href", linkTarget_, nullptr);
        // Throws once kMaxLinks links are on the page. In backlog mode no link is made, but the
        // span is still held on one line.
        if (linkCount_ >= kMaxLinks) throw KTErrorException(kTooManyLinks);
      }
      spanOpen_ = 1;
      return false;
    case kTagTEnd:
      // A span without an href makes no link.
      if (!backlogMode && !linkTarget_.isEmpty()) createLink();
      spanOpen_ = 0;
      return false;
    case kTagP:
      return newPage(true, instant) != 0;
    default:
      return false;
  }
}

void TextBox::drawRuby(TextDC& dc) {
  const int32_t w = boxWidth();
  const int32_t left = rubyBase_.left;
  int32_t top = rubyBase_.top;
  // The base ran onto the next line when the pen is left of its start.
  const int32_t right = penX_ < left ? penX_ + w : penX_;
  // A base that moved down a line takes the upper line's top.
  if (penY_ < top) top = penY_;
  int32_t rubyY = top - kRubyRise;

  if (!rubyText_.isEmpty()) {
    const KTFont* previous = dc.selectFont(&rubyFont);
    const int32_t e = extent(dc, rubyText_.view()).cx;
    const auto n = static_cast<int32_t>(platform::cp932::charCount(rubyText_.text(), static_cast<size_t>(rubyText_.length())));
    const int32_t per = e / n;
    int32_t step;
    int32_t start;
    // Ruby wider than its base is spaced at its own width and centred. A base 48 wide at 100 with
    // ruby 72 wide in 3 characters gives step 24 and start 100 - (100 - 148 + 72) / 2 = 88. A
    // narrower ruby shares out the base: base 96 with 2 characters 12 wide gives step 48 and start
    // 100 + (48 - 12) / 2 = 118.
    if (e > right - left) {
      step = per;
      start = left - (left - right + e) / 2;
    } else {
      step = (right - left) / n;
      start = left + (step - e / n) / 2;
    }
    // Centring may not push the ruby left of the picture.
    if (start < 0) start = 0;
    for (const char* p = rubyText_.text(); *p; p = platform::cp932::nextChar(p)) {
      // Ruby that would pass the right edge continues one line lower, from the start of the line.
      if (start + per > w) {
        start = (step - e / n) / 2;
        rubyY += lineHeight_;
      }
      const uint32_t c = charAt(p);
      drawShadowedGlyph(dc, start, rubyY, c, false);
      start += step;
    }
    dc.selectFont(previous);
  }
  rubyBase_ = KTRect();
  rubyText_.clear();
}

void TextBox::createLink() {
  // The rectangle runs from where the span began on its current line to the pen, one line high.
  linkRect_.right = penX_;
  linkRect_.bottom = penY_ + lineHeight_;
  const KTRect screen(wrapAdd(box_.left, linkRect_.left), wrapAdd(box_.top, linkRect_.top),
                      linkRect_.right - linkRect_.left, linkRect_.bottom - linkRect_.top);
  // The id textLayer + index + 1 is the one newPage hands to removeWidget.
  if (TextLink* link = owner_->createLink(screen, linkTarget_, textLayer + linkCount_ + 1)) {
    links_[linkCount_++] = link;
    // A link made while links are hidden stays hidden until showLinks.
    if (linksShown_) link->show();
  }
  linkRect_ = KTRect();
  linkTarget_.clear();
}

void TextBox::restartPendingLink() {
  // A link span broken by a new line starts again at the pen on the new line.
  if (!linkTarget_.isEmpty()) linkRect_ = KTRect(penX_, penY_, 0, 0);
}

int32_t TextBox::endFullPage(int32_t cy, bool instant, bool stopInBacklogMode) {
  // In backlog mode newPage only starts a line, and that line advances by this character's height.
  lineHeight_ = cy;
  const int32_t result = newPage(true, instant);
  if (result != 0) return 1;
  // Returns 1 when the click wait says stop, or when backlog mode is asked to end the text here.
  if (stopInBacklogMode && backlogMode) return 1;
  lineHeight_ = 0;
  return 0;
}

int32_t TextBox::renderChar(TextDC& dc, KTString& text, bool instant) {
  const char* at = text.cursor();
  if (!at || !*at) return 0;
  const uint32_t c = charAt(at);
  const platform::TextSize size = charExtent(dc, at);
  const int32_t w = boxWidth();

  // 1. A ruby or link span stays on one line: when the rest of it does not fit, it starts on
  // the next one.
  if (spanOpen_) {
    // The span's rest runs up to the next '<', its closing tag.
    const char* end = findByte(at, '<');
    const size_t bytes = end ? static_cast<size_t>(end - at) : std::strlen(at);
    if (int64_t{penX_} + extent(dc, std::string_view(at, bytes)).cx >= w) {
      if (!onLastLine(size.cy)) {
        newLine();
        waitDone_ = 0;
      } else if (endFullPage(size.cy, instant, false)) {
        return 1;
      }
      // The span moved down, so any ruby base or link start follows it.
      if (!rubyText_.isEmpty()) rubyBase_ = KTRect(penX_, penY_, 0, 0);
      if (!linkTarget_.isEmpty()) linkRect_ = KTRect(penX_, penY_, 0, 0);
    }
  }

  // 2. Line and page breaks.
  if (needsLineBreak(size.cx, dc, text)) {
    // On a line that is not the last, the pen moves down by the line's height plus the gap, or
    // stays put if nothing was drawn on the line yet.
    if (!onLastLine(size.cy)) {
      if (lineHeight_ != 0) {
        penY_ += lineHeight_ + kLineGap;
        lastLineHeight_ = lineHeight_;
      }
      lineHeight_ = 0;
      penX_ = 0;
      waitDone_ = 0;
      restartPendingLink();
    } else if (endFullPage(size.cy, instant, false)) {
      return 1;
    }
  } else {
    // The last line keeps kWaitMarkRoom free at its right for the wait mark; a character reaching
    // into it ends the page.
    if (onLastLine(size.cy) && int64_t{penX_} + size.cx >= int64_t{w} - kWaitMarkRoom) {
      if (endFullPage(size.cy, instant, true)) return 1;
    }
    // A character taller than the room left ends the page.
    if (int64_t{penY_} + size.cy >= boxHeight()) {
      if (endFullPage(size.cy, instant, true)) return 1;
    }
  }

  // 3. The line is as high as its tallest character.
  lineHeight_ = std::max(lineHeight_, size.cy);

  // 4. Shadow, character, and the text speed.
  const bool paced = !instant && owner_;
  // Speed 0 stops the pacing; otherwise each character waits (speed - 1) * 10 ms, so speed 5 waits
  // 40 ms.
  const int32_t speed = GameSettings::MessageSpeed.load();
  if (paced && speed == 0) delayActive = 0;
  drawShadowedGlyph(dc, penX_, penY_, c, false);
  if (paced && delayActive) {
    if (compositor) compositor->redrawDirect();
    // A click during the wait turns pacing off for the rest of the text, until a <k> or a new page
    // sets it back from textSpeedOn.
    if (owner_->waitTime((speed - 1) * 10) != 0) delayActive = 0;
  }

  // 5. The next cell; the wait mark goes behind this character.
  penX_ += size.cx;
  // The wait mark will go right behind the last character drawn.
  markX_ = penX_;
  markY_ = penY_;
  return 0;
}

int32_t TextBox::needsLineBreak(int32_t cx, TextDC& dc, KTString& text) {
  if (breakForNoLineEnd(cx, dc, text)) return 1;
  const char* at = text.cursor();
  const int32_t w = boxWidth();
  // At the start of the text the character is its own previous one.
  const char* previous = at == text.text() ? at : platform::cp932::previousChar(text.text(), at);

  // Word rule: after an ASCII blank, the word up to the next blank goes down whole.
  if (*previous == ' ') {
    // The word runs up to the next blank or the end; it goes down whole when it does not fit. On
    // the last line kWaitMarkRoom is kept free.
    const char* end = findByte(at, ' ');
    const size_t bytes = end ? static_cast<size_t>(end - at) : std::strlen(at);
    const platform::TextSize word = extent(dc, std::string_view(at, bytes));
    const int64_t right = int64_t{penX_} + word.cx;
    return (onLastLine(word.cy) ? right >= int64_t{w} - kWaitMarkRoom : right >= w) ? 1 : 0;
  }

  // No-line-start rule: characters that may not begin a line are pulled onto this one, up to
  // 8 pixels past the edge.
  if (inSet(noLineStart, charAt(at))) return 0;
  // Characters that may not start a line are never broken before. Otherwise the run of them that
  // follows is added, with 8 pixels of allowance when there is one or when the text ends here. For
  // w = 600, pen 576 and two 24-wide characters "字。", right = 624 >= 608, so both go down; a lone
  // last character gives 600 < 608 and stays.
  int64_t right = int64_t{penX_} + cx;
  int32_t allowance = 0;
  for (const char* p = platform::cp932::nextChar(at);; p = platform::cp932::nextChar(p)) {
    if (!*p) {
      allowance = 8;
      break;
    }
    if (!inSet(noLineStart, charAt(p))) break;
    right += charExtent(dc, p).cx;
    allowance = 8;
  }
  return right >= int64_t{w} + allowance ? 1 : 0;
}

int32_t TextBox::breakForNoLineEnd(int32_t cx, TextDC& dc, KTString& text) {
  const char* p = text.cursor();
  // Nothing to check at the start of the text or with no such set, unless the cursor is at a tag.
  if (*p != '<' && (p == text.text() || noLineEnd.isEmpty())) return 0;
  const int32_t w = boxWidth();
  // For pen 560 and w 600, "「" 24 wide gives 584; the next "あ" makes 608 >= 600, so the bracket
  // breaks here and goes down with it. Tags between them are skipped and add no width.
  int64_t right = int64_t{penX_} + cx;
  // An opening bracket goes down with the character that follows it.
  while (*p && inSet(noLineEnd, charAt(p))) {
    p = platform::cp932::nextChar(p);
    if (!*p) break;
    if (*p == '<') {
      const char* close = findByte(p, '>');
      p = close ? close + 1 : p + std::strlen(p);
      continue;
    }
    right += charExtent(dc, p).cx;
    if (right >= w) return 1;
  }
  return 0;
}

void TextBox::newLine() {
  // A line with nothing drawn has height 0, so blank lines in a row add no space.
  penX_ = 0;
  if (lineHeight_ != 0) {
    penY_ += lineHeight_ + kLineGap;
    lastLineHeight_ = lineHeight_;
  }
  lineHeight_ = 0;
  restartPendingLink();
}

int32_t TextBox::newPage(bool wait, bool instant) {
  int32_t result = 0;
  if (!instant) {
    // The click wait is skipped when a wait mark has already been waited on, and in instant mode.
    if (wait && !waitDone_ && owner_) result = owner_->waitClick(-1);
    delayActive = textSpeedOn;
    pageText_.clear();
    // Snapshot of the page's starting look, which redrawPage restores.
    pageStartFace_.assign(face_);
    pageStartColour_ = colour;
    pageStartMainFont_.setup(mainFont.logFont);
    pageStartRubyFont_.setup(rubyFont.logFont);
  }
  // In backlog mode the page keeps its links and picture and only starts a line.
  if (backlogMode) {
    newLine();
    return result;
  }
  for (int32_t i = 0; i < linkCount_; ++i) {
    if (links_[i]) links_[i]->detach();
    if (owner_) owner_->removeWidget(textLayer + i + 1);
    links_[i] = nullptr;
  }
  linkCount_ = 0;
  penX_ = 0;
  penY_ = kFirstLineTop;
  // The whole picture is cleared; the compositor redraws at once only when paced.
  refreshRegion(nullptr, !instant);
  markX_ = 0;
  markY_ = kFirstLineTop;
  lastLineHeight_ = 0;
  waitDone_ = 0;
  pageEmpty_ = 1;
  lineHeight_ = 0;
  restartPendingLink();
  return result;
}

void TextBox::drawWaitIcon(bool show) {
  // The mark is always drawn at 24 pixels in the current face, whatever the text's size.
  const KTFont font = fontOf(-24, face_);
  TextDC dc{picture_.deviceContext(), &font};
  waitDone_ = 1;
  const KTString& glyph = markGlyphs[waitMark ? 1 : 0];
  const platform::TextSize size = extent(dc, glyph.view());
  // A mark that does not fit moves to the start of the next line, using the last full line's
  // height.
  if (int64_t{markX_} + size.cx >= boxWidth()) {
    markY_ += (lastLineHeight_ != 0 ? lastLineHeight_ : lineHeight_) + kLineGap;
    markX_ = 0;
  }
  // The mark's bottom lines up with the current line's bottom.
  const int32_t top = lineHeight_ != 0 ? markY_ + (lineHeight_ - size.cy) : markY_;
  if (show) {
    const uint32_t c = charAt(glyph.text());
    drawShadowedGlyph(dc, markX_, top, c, true);
  } else {
    const KTRect rect(markX_, top, size.cx, size.cy);
    // Hiding clears just the mark's cell.
    refreshRegion(&rect, true);
  }
}

void TextBox::markDrawn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Empty rectangles leave the bound unchanged.
  if (left >= right || top >= bottom) return;
  if (drawn_.empty()) {
    drawn_ = {left, top, right, bottom};
    return;
  }
  drawn_ = {std::min(drawn_.left, left), std::min(drawn_.top, top), std::max(drawn_.right, right),
            std::max(drawn_.bottom, bottom)};
}

void TextBox::clearPlanes(const KTRect* rect) {
  // The compositor may be reading the planes, so clearing holds its lock.
  KTScopedLock guard(compositor ? &compositor->lock : nullptr);
  if (rect) {
    // A given rectangle is cleared without changing drawn_.
    picture_.fill(rect, 0);
    picture_.alphaPlane().fill(rect, 0);
    return;
  }
  // The whole picture: only what was drawn on it is not zero.
  if (drawn_.empty()) return;
  // Only the painted bound is zeroed, then nothing counts as drawn.
  KTRect drawn;
  drawn.left = drawn_.left;
  drawn.top = drawn_.top;
  drawn.right = drawn_.right;
  drawn.bottom = drawn_.bottom;
  picture_.fill(&drawn, 0);
  picture_.alphaPlane().fill(&drawn, 0);
  drawn_ = kNowhere;
}

void TextBox::refreshRegion(const KTRect* rect, bool redraw) {
  // When the owner skips drawing, the picture is not even cleared.
  if (owner_ && owner_->skipWithoutDrawing()) return;
  clearPlanes(rect);
  if (!compositor) return;
  if (rect) {
    // Box coordinates become screen coordinates, wrapping like the box's place.
    compositor->invalidate(KTRect(wrapAdd(box_.left, rect->left), wrapAdd(box_.top, rect->top), rect->right - rect->left,
                                  rect->bottom - rect->top),
                           redraw);
  } else {
    compositor->invalidate(KTRect(box_.left, box_.top, picture_.width(), picture_.height()), redraw);
  }
}

bool TextBox::fetchGlyph(TextDC& dc, uint32_t character, Glyph& glyph) {
  // Blanks have no glyph: nothing is drawn, and renderChar still moves the pen.
  if (character == ' ' || character == kWideBlank) return false;
  glyph.character = character;
  glyph.font = dc.font ? dc.font->handle() : nullptr;
  const bool antialiasing = GameSettings::Antialiasing.load() != 0;
  // An anti-aliased glyph drawn before is drawn from its ink.
  if (antialiasing && glyph.font) {
    // A cache hit needs no call to the provider at all.
    if (FontInks* inks = inksOf(*dc.font)) {
      const auto kept = inks->glyphs.find(character);
      if (kept != inks->glyphs.end()) {
        glyph.tm = inks->tm;
        glyph.gm = kept->second.gm;
        glyph.antialiased = true;
        glyph.ink = &kept->second;
        return true;
      }
    }
  }
  // Text metrics are fetched only on a cache miss.
  glyph.tm = metrics_->textMetrics(glyph.font);
  // Most glyphs fit the levels kept from the last: metrics and levels in one call.
  uint32_t size = platform::GDI_ERROR;
  // First try: the current buffer, which fits most glyphs, gets metrics and levels in one call.
  if (antialiasing && glyphLevels_.data()) {
    size = metrics_->glyphOutline(glyph.font, character, platform::GGO_GRAY4_BITMAP, glyph.gm,
                                  static_cast<uint32_t>(glyphLevels_.size()), glyphLevels_.data());
  }
  // A provider reporting more bytes than the block holds has not filled it.
  const bool fetched = size != platform::GDI_ERROR && size <= static_cast<uint32_t>(glyphLevels_.size());
  // Otherwise a call without a buffer asks for the size.
  if (!fetched) {
    size = metrics_->glyphOutline(glyph.font, character, platform::GGO_GRAY4_BITMAP, glyph.gm, 0, nullptr);
    if (size == platform::GDI_ERROR) return false;
  }
  glyph.size = size;
  // A glyph with no levels (size 0), or any glyph without anti-aliasing, is drawn by text output.
  glyph.antialiased = size != 0 && antialiasing;
  if (!glyph.antialiased) return true;
  if (fetched) return keepInk(dc, glyph);
  // The buffer is sized in int32_t.
  if (size > INT32_MAX) return false;
  if (size > static_cast<uint32_t>(glyphLevels_.size())) {
    glyphLevels_.allocate(static_cast<int32_t>(size));
    if (!glyphLevels_.data()) return false;
  }
  // Filled levels go into an ink; five failures give up on the glyph.
  for (int32_t i = 0; i < kOutlineTries; ++i) {
    if (metrics_->glyphOutline(glyph.font, character, platform::GGO_GRAY4_BITMAP, glyph.gm, size,
                               glyphLevels_.data()) != platform::GDI_ERROR) {
      return keepInk(dc, glyph);
    }
  }
  return false;
}

TextBox::FontInks* TextBox::inksOf(const KTFont& font) {
  // Two passes: the same handle first, then an equal record, which adopts the newer font. A hit
  // moves to the front, so the list runs most recently used first.
  const platform::Font* handle = font.handle();
  auto front = [&](size_t i) {
    std::rotate(inks_.begin(), inks_.begin() + static_cast<ptrdiff_t>(i), inks_.begin() + static_cast<ptrdiff_t>(i) + 1);
    return &inks_.front();
  };
  for (size_t i = 0; i < inks_.size(); ++i) {
    if (inks_[i].font.handle() == handle) return i == 0 ? &inks_.front() : front(i);
  }
  for (size_t i = 0; i < inks_.size(); ++i) {
    if (inks_[i].record == handle->logFont()) {
      inks_[i].font = font;
      return front(i);
    }
  }
  // Null when no font matches, so inksFor adds one.
  return nullptr;
}

TextBox::FontInks& TextBox::inksFor(const KTFont& font) {
  if (FontInks* inks = inksOf(font)) return *inks;
  // When kInkFonts are cached, the least recently used one at the back is dropped.
  if (inks_.size() >= kInkFonts) inks_.pop_back();
  inks_.insert(inks_.begin(), FontInks{font, font.handle()->logFont(), metrics_->textMetrics(font.handle()), {}});
  return inks_.front();
}

bool TextBox::keepInk(const TextDC& dc, Glyph& glyph) {
  // Without a font nothing names the glyph: its ink is made and not kept.
  FontInks* inks = dc.font && glyph.font ? &inksFor(*dc.font) : nullptr;
  // A full font cache is emptied whole, not trimmed.
  if (inks && inks->glyphs.size() >= kInksPerFont) inks->glyphs.clear();
  // A fontless glyph reuses looseInk_, which the next such glyph overwrites.
  Ink& ink = inks ? inks->glyphs[glyph.character] : looseInk_;
  ink = Ink{};
  ink.gm = glyph.gm;
  const auto boxX = static_cast<int32_t>(glyph.gm.gmBlackBoxX);
  const auto boxY = static_cast<int32_t>(glyph.gm.gmBlackBoxY);
  // Level rows are padded to 4 bytes: boxX 5 gives stride 8.
  const int64_t stride = (int64_t{boxX} + 3) / 4 * 4;
  // Drawable only if the levels hold every padded row.
  ink.drawable = boxX > 0 && boxY > 0 && stride * boxY <= int64_t{glyph.size};
  if (ink.drawable) {
    ink.width = boxX;
    ink.rows = boxY;
    const auto pixels = static_cast<size_t>(boxX) * static_cast<size_t>(boxY);
    ink.alpha.resize(pixels);
    ink.alphaMask.resize(pixels);
    ink.colourMask.resize(3 * pixels);
    const uint8_t* levels = glyphLevels_.data();
    size_t i = 0;
    for (int32_t row = 0; row < boxY; ++row) {
      for (int32_t col = 0; col < boxX; ++col, ++i) {
        const uint8_t level = levels[row * stride + col];
        const uint8_t mask = level != 0 ? 0xFF : 0;
        // Levels 0 to 16 scale by 16 and subtract 1: 16 gives 255, 1 gives 15, 0 stays
        // transparent.
        ink.alpha[i] = level != 0 ? static_cast<uint8_t>(std::min(level * 16 - 1, 255)) : 0;
        // The masks are 0xFF where the glyph inks, so the selects write only those pixels.
        ink.alphaMask[i] = mask;
        std::memset(&ink.colourMask[3 * i], mask, 3);
      }
    }
  }
  if (inks) glyph.tm = inks->tm;
  glyph.ink = &ink;
  return true;
}

const uint8_t* TextBox::colourRun(uint32_t colour, int64_t n) {
  // Two runs are cached because shadow and text colours alternate per glyph; the matching one is
  // swapped to the front.
  if (colourRuns_[0].colour != colour || colourRuns_[0].bytes.empty()) std::swap(colourRuns_[0], colourRuns_[1]);
  ColourRun& run = colourRuns_[0];
  if (run.colour != colour || run.bytes.empty()) {
    run.colour = colour;
    run.bytes.clear();
  }
  // The run grows to n pixels of the colour's bytes, high byte first, and is reused for narrower
  // glyphs.
  if (static_cast<int64_t>(run.bytes.size()) < 3 * n) {
    const uint8_t pixel[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                              static_cast<uint8_t>(colour)};
    while (static_cast<int64_t>(run.bytes.size()) < 3 * n) run.bytes.insert(run.bytes.end(), pixel, pixel + 3);
  }
  return run.bytes.data();
}

KTRect TextBox::paintGlyph(TextDC& dc, const Glyph& glyph, int32_t x, int32_t y, uint32_t colour) {
  const platform::GlyphMetrics& gm = glyph.gm;
  const platform::TextMetrics& tm = glyph.tm;
  if (glyph.antialiased) {
    const Ink& ink = *glyph.ink;
    // The glyph box is placed from its origin: left = x + origin.x, top = y + ascent - origin.y.
    const int32_t left = x + gm.gmptGlyphOrigin.x;
    const int32_t top = y + tm.ascent - gm.gmptGlyphOrigin.y;
    const auto boxX = static_cast<int32_t>(gm.gmBlackBoxX);
    if (ink.drawable) {
      DibImage& alpha = picture_.alphaPlane();
      const int32_t width = alpha.bits() ? std::min(picture_.width(), alpha.width()) : 0;
      const int32_t height = alpha.bits() ? std::min(picture_.height(), alpha.height()) : 0;
      // The part of the glyph inside the picture, found once.
      const int64_t col0 = std::max<int64_t>(0, -int64_t{left});
      // The glyph is clipped to the smaller of the two planes, so writes stay inside both.
      const int64_t col1 = std::min<int64_t>(ink.width, int64_t{width} - left);
      const int64_t row0 = std::max<int64_t>(0, -int64_t{top});
      const int64_t row1 = std::min<int64_t>(ink.rows, int64_t{height} - top);
      if (col0 < col1 && row0 < row1) {
        // Each row of the glyph written in two selects: its colour where it inks the colour
        // plane, its alpha where it inks the alpha plane.
        const int64_t n = col1 - col0;
        // One run of n colour pixels serves every row.
        const uint8_t* run = colourRun(colour, n);
        const auto select = blend_simd::simdKernels().selectBytes;
        for (int64_t row = row0; row < row1; ++row) {
          const auto py = static_cast<int32_t>(top + row);
          const int64_t at = row * ink.width + col0;
          select(3 * n, picture_.pixelAddress(0, py) + 3 * (left + col0), run, ink.colourMask.data() + 3 * at);
          select(n, alpha.pixelAddress(0, py) + (left + col0), ink.alpha.data() + at, ink.alphaMask.data() + at);
        }
        markDrawn(static_cast<int32_t>(left + col0), static_cast<int32_t>(top + row0), static_cast<int32_t>(left + col1),
                  static_cast<int32_t>(top + row1));
      }
    }
    return KTRect(wrapAdd(box_.left, left), wrapAdd(box_.top, top), boxX, tm.height);
  }
  // Text output may draw anywhere about its cell.
  drawn_ = kAnywhere;
  // The character is rebuilt as one or two bytes plus a terminator for text output.
  char bytes[3] = {};
  if (glyph.character > 0xFF) {
    bytes[0] = static_cast<char>(glyph.character >> 8);
    bytes[1] = static_cast<char>(glyph.character);
  } else {
    bytes[0] = static_cast<char>(glyph.character);
  }
  const KTRect cell(x, y, gm.gmCellIncX, tm.height);
  if (dc.dc) metrics_->textOut(*dc.dc, glyph.font, x, y, bytes, colour);
  // The whole cell becomes opaque on the alpha plane, wherever text output drew.
  picture_.alphaPlane().fill(&cell, 255);
  return KTRect(wrapAdd(box_.left, x), wrapAdd(box_.top, y), gm.gmCellIncX, tm.height);
}

void TextBox::drawShadowedGlyph(TextDC& dc, int32_t x, int32_t y, uint32_t character, bool flush) {
  Glyph glyph;
  if (!fetchGlyph(dc, character, glyph)) return;
  {
    // The compositor reads the picture under its lock while it redraws.
    KTScopedLock guard(compositor ? &compositor->lock : nullptr);
    // The shadow goes first so the character covers it. Both areas are invalidated without a
    // redraw; only flush, used for the wait mark, redraws.
    const KTRect shadow = paintGlyph(dc, glyph, x + kShadowOffset, y + kShadowOffset, kShadowColour);
    const KTRect cell = paintGlyph(dc, glyph, x, y, colour);
    if (compositor) {
      compositor->invalidate(shadow, false);
      compositor->invalidate(cell, false);
    }
  }
  if (flush && compositor) compositor->redraw();
}

// Rebuilds the page from its recorded text. newPage and render run instant, so there is no wait
// and pageText_ is neither cleared nor extended.
bool TextBox::redrawPage() {
  resumeAfterRedraw_ = 0;
  if (pageText_.isEmpty()) return false;
  colour = pageStartColour_;
  mainFont.setup(pageStartMainFont_.logFont);
  rubyFont.setup(pageStartRubyFont_.logFont);
  penX_ = markX_ = 0;
  penY_ = markY_ = kFirstLineTop;
  lineHeight_ = lastLineHeight_ = 0;
  spanOpen_ = 0;
  newPage(false, true);
  const KTString page(pageText_);
  render(page, true);
  // The next render will skip what this redraw already shows.
  resumeAfterRedraw_ = 1;
  return true;
}

void TextBox::hideLinks() {
  for (int32_t i = 0; i < linkCount_; ++i) {
    if (links_[i]) links_[i]->hide();
  }
  // The flag lets links made later follow the current visibility.
  linksShown_ = 0;
}

void TextBox::showLinks() {
  for (int32_t i = 0; i < linkCount_; ++i) {
    if (links_[i]) links_[i]->show();
  }
  linksShown_ = 1;
}

int32_t TextBox::backlogSize() const { return static_cast<int32_t>(backlog_.size()); }

const BacklogTexts::Entry* TextBox::backlogEntry(int32_t i) const {
  if (backlog_.empty()) return nullptr;
  // An index out of range gives the newest entry; an empty backlog gives null.
  if (i < 0 || i >= backlogSize()) return &backlog_.back();
  return &backlog_[static_cast<size_t>(i)];
}

std::string_view TextBox::backlogText(int32_t i) const {
  const BacklogTexts::Entry* entry = backlogEntry(i);
  return entry ? entry->view() : std::string_view();
}
