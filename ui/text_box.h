// TextBox: the message text renderer. It lays message text out character by character inside
// its rectangle (line breaking by the no-line-start and no-line-end sets and by ASCII words,
// ruby and link spans kept on one line), applies the inline tags, draws each glyph with its
// drop shadow into a text picture of its own that the compositor shows as one sprite, paces
// the text at the text speed, ends full pages with a click wait, keeps the backlog of the
// last texts and the raw text of the current page, and writes and reads its block of the slot
// file. Every message window is one; the engine thread drives it.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scenario/script_holder.h"
#include "foundation/kt_buffer.h"
#include "foundation/kt_file.h"
#include "foundation/kt_font.h"
#include "foundation/kt_rect.h"
#include "foundation/kt_string.h"
#include "graphics/alpha_surface.h"
#include "ui/backlog_texts.h"
#include "ui/text_box_owner.h"
#include "ui/text_metrics_provider.h"

class ScreenCompositor;

// The text picture's device context with the font selected into it: what the renderer
// measures and draws with.
struct TextDC {
  platform::DeviceContext* dc = nullptr;
  const KTFont* font = nullptr;

  // Returns the font selected before.
  const KTFont* selectFont(const KTFont* f) {
    const KTFont* previous = font;
    font = f;
    return previous;
  }
};

class TextBox : public BacklogSource {
 public:
  static constexpr int32_t kBacklogLimit = 300;
  static constexpr int32_t kMaxLinks = 8;
  // The first line's top: ruby is drawn 10 pixels above its base.
  static constexpr int32_t kFirstLineTop = 12;
  static constexpr int32_t kLineGap = 12;
  // Room kept free at the right of the last line for the wait mark.
  static constexpr int32_t kWaitMarkRoom = 24;
  static constexpr int32_t kPictureExtraWidth = 32;
  static constexpr uint32_t kShadowColour = 0x010101;
  // The shadow lies this far right of and below its character.
  static constexpr int32_t kShadowOffset = 2;

  TextBox();
  ~TextBox() override;
  TextBox(const TextBox&) = delete;
  TextBox& operator=(const TextBox&) = delete;

  // Empty here; a message window shows and hides its frame, text and links.
  virtual void show(bool withEffect);
  virtual void hide(bool withEffect);
  // Offsets the box and moves the text sprite with it.
  virtual void moveBy(int32_t dx, int32_t dy);
  virtual void moveTo(int32_t x, int32_t y);

  // Gives the box its owner (may be null), a w x h rectangle at (0, 0), its fonts and its
  // (w + 32) x h picture; keeps the page text and the backlog.
  void init(TextBoxOwner* owner, int32_t w, int32_t h);
  // Removes the text sprite (compositor := null) and releases the fonts and the picture.
  void releaseResources();

  // Records the text in the backlog when recording, then renders it unless the owner skips
  // without drawing.
  void appendText(const KTString& text, bool instant);
  // Walks the text; instant draws without pacing, waits or page text.
  void render(const KTString& text, bool instant);
  // Lays out and draws the character at the text's cursor; 1 stops the rendering.
  int32_t renderChar(TextDC& dc, KTString& text, bool instant);
  void newLine();
  // Ends the page, after the click wait when wait is set; the wait's result (0 without one).
  int32_t newPage(bool wait, bool instant);
  // size -1 keeps the height; a non-null face replaces the face. The main font is made anew.
  void setFont(int32_t size, const char* face);
  // Draws (true) or erases the current wait mark after the last character.
  void drawWaitIcon(bool show);
  // Clears rect of both planes (null: the whole picture) and hands its screen rectangle to the
  // compositor; nothing while the owner skips without drawing.
  void refreshRegion(const KTRect* rect, bool redraw);
  // Draws one character cell with its top-left at (x, y) of the picture: its shadow, then the
  // character in the text colour, both under one hold of the compositor's lock; flush redraws
  // the screen after.
  void drawShadowedGlyph(TextDC& dc, int32_t x, int32_t y, uint32_t character, bool flush);
  // Draws the current page again at once from its page text; false when that is empty.
  bool redrawPage();

  // The box's block of the slot file; the backlog is in it from version 1 on. A load reads
  // the whole block before it changes anything, so a damaged one leaves the box as it was.
  void save(KTFile& file, int32_t version);
  void load(KTFile& file, int32_t version);
  // The block as read, for readers that check it before they apply it.
  struct SavedBlock {
    KTString pageText;
    KTRect box;
    // The backlog's entries as the block stores them, oldest first (each a count and the
    // bytes): where they lie in the image of a file in memory mode (valid while the image is),
    // or in owned for any other file.
    struct Backlog {
      Backlog() = default;
      // Moved only: run may point into owned.
      Backlog(Backlog&&) = default;
      Backlog& operator=(Backlog&&) = default;
      std::span<const uint8_t> run;
      std::vector<BacklogTexts::Entry> entries;  // their texts in run
      std::vector<uint8_t> owned;
      size_t size() const { return entries.size(); }
    } backlog;
  };
  static SavedBlock readSavedBlock(KTFile& file, int32_t version);
  void applySavedBlock(SavedBlock&& block);
  // The next text handed to the box is recorded in the backlog even after a load.
  void clearSkipNextBacklogPush() { skipNextBacklogPush_ = 0; }

  void clearBacklog() { backlog_.clear(); }
  int32_t backlogSize() const override;
  // Entry i (0 = oldest); outside the backlog the newest; null when it is empty.
  const BacklogTexts::Entry* backlogEntry(int32_t i) const;
  std::string_view backlogText(int32_t i) const override;

  void hideLinks();
  void showLinks();

  // 1 for a line break before the character at the text's cursor, whose width is cx.
  int32_t needsLineBreak(int32_t cx, TextDC& dc, KTString& text);
  // The no-line-end part of it.
  int32_t breakForNoLineEnd(int32_t cx, TextDC& dc, KTString& text);

  // Where metrics and glyphs come from (the platform's fonts unless a test gives others).
  void setMetricsProvider(TextMetricsProvider* provider);

  // What the layout holds, for the windows built on the box and for tests.
  TextBoxOwner* owner() const { return owner_; }
  const KTRect& box() const { return box_; }
  int32_t penX() const { return penX_; }
  int32_t penY() const { return penY_; }
  int32_t markX() const { return markX_; }
  int32_t markY() const { return markY_; }
  int32_t lineHeight() const { return lineHeight_; }
  int32_t lastLineHeight() const { return lastLineHeight_; }
  bool pageEmpty() const { return pageEmpty_ != 0; }
  bool waitDone() const { return waitDone_ != 0; }
  const KTString& pageText() const { return pageText_; }
  const KTString& face() const { return face_; }
  int32_t linkCount() const { return linkCount_; }
  TextLink* link(int32_t i) const { return i >= 0 && i < kMaxLinks ? links_[i] : nullptr; }
  bool linksShown() const { return linksShown_ != 0; }
  // Drawn into only by the box itself (paintGlyph and the clears), which keeps track of
  // where anything is on it.
  AlphaSurface& picture() { return picture_; }

  // Settings of the box that its windows set up.
  ScreenCompositor* compositor = nullptr;
  int32_t textLayer = 0;
  uint32_t colour = 0xFFFFFF;
  KTFont mainFont;
  KTFont rubyFont;
  KTString noLineStart;
  KTString noLineEnd;
  int32_t backlogRecording = 0;
  // A page break only ends the line, links are not made, and a full box ends the rendering.
  int32_t backlogMode = 0;
  int32_t textSpeedOn = 0;
  int32_t delayActive = 0;
  // Which wait mark is drawn: 0 at a page end, 1 inside a K wait.
  int32_t waitMark = 0;
  std::array<KTString, 2> markGlyphs;

 private:
  // A glyph made ready for drawing once: the alpha of each of its levels (0 where the level
  // is 0), and masks of the bytes it inks in the alpha plane (one per pixel) and in the colour
  // plane (three per pixel), each width x rows pixels, row by row from the top.
  struct Ink {
    platform::GlyphMetrics gm{};
    // The levels the outline reported covered its black box; nothing is drawn otherwise.
    bool drawable = false;
    int32_t width = 0;
    int32_t rows = 0;
    std::vector<uint8_t> alpha;
    std::vector<uint8_t> alphaMask;
    std::vector<uint8_t> colourMask;
  };
  // The inks of one font's anti-aliased glyphs. A font made from the same record has the same
  // glyphs; the copy held keeps the font last seen alive, so that its address names it.
  struct FontInks {
    KTFont font;
    platform::LogFont record;
    platform::TextMetrics tm{};
    std::unordered_map<uint32_t, Ink> glyphs;
  };
  // The fonts whose inks are kept, and how many glyphs each keeps.
  static constexpr size_t kInkFonts = 4;
  static constexpr size_t kInksPerFont = 1024;

  // A glyph as fetched for drawing: its metrics, the font's, and when it is drawn anti-aliased
  // its ink (valid until the next fetch).
  struct Glyph {
    uint32_t character = 0;
    const platform::Font* font = nullptr;
    platform::TextMetrics tm{};
    platform::GlyphMetrics gm{};
    uint32_t size = 0;
    bool antialiased = false;
    const Ink* ink = nullptr;
  };
  // False when there is nothing to draw (a blank, no outline, a failed fetch).
  bool fetchGlyph(TextDC& dc, uint32_t character, Glyph& glyph);
  // The inks kept for the font, made the most recently used; null when none are kept.
  FontInks* inksOf(const KTFont& font);
  // The font's kept inks, or a new empty set of them.
  FontInks& inksFor(const KTFont& font);
  // Makes the ink of the glyph whose levels were just fetched into glyphLevels_ and keeps it
  // with its font's; true.
  bool keepInk(const TextDC& dc, Glyph& glyph);
  // A run of n pixels of the colour, to select from.
  const uint8_t* colourRun(uint32_t colour, int64_t n);
  // Writes the glyph into both planes at (x, y); the caller holds the compositor's lock. The
  // cell's rectangle on the screen.
  KTRect paintGlyph(TextDC& dc, const Glyph& glyph, int32_t x, int32_t y, uint32_t colour);

  int32_t boxWidth() const;
  int32_t boxHeight() const;
  // The next line would not fit below a character of height cy.
  bool onLastLine(int32_t cy) const;
  platform::TextSize extent(const TextDC& dc, std::string_view text) const;
  platform::TextSize charExtent(const TextDC& dc, const char* p) const;
  // A line or page ended while a link is pending: its rectangle starts again at the pen.
  void restartPendingLink();
  // The page-end steps shared by the layout: 1 when the rendering stops.
  int32_t endFullPage(int32_t cy, bool instant, bool stopInBacklogMode);
  // Handles the tag text (brackets included); true when the rendering stops.
  bool handleTag(TextDC& dc, const KTString& tagText, bool instant);
  void drawRuby(TextDC& dc);
  void createLink();
  // A rectangle of the picture, right and bottom exclusive.
  struct Bounds {
    int32_t left, top, right, bottom;
    bool empty() const { return left >= right || top >= bottom; }
  };
  static constexpr Bounds kAnywhere{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  static constexpr Bounds kNowhere{0, 0, 0, 0};
  // Adds the rectangle (picture coordinates) to what was drawn.
  void markDrawn(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Clears rect of both planes, the whole picture for null.
  void clearPlanes(const KTRect* rect);

  TextBoxOwner* owner_ = nullptr;
  TextMetricsProvider* metrics_;
  // The grey levels of the glyph last fetched; kept and grown, not taken anew for every glyph.
  KTBuffer glyphLevels_;
  // Most recently used first.
  std::vector<FontInks> inks_;
  Ink looseInk_;
  // Runs of the colours last drawn in (the text's and its shadow's), the last used first.
  struct ColourRun {
    uint32_t colour = 0;
    std::vector<uint8_t> bytes;
  };
  std::array<ColourRun, 2> colourRuns_;
  KTRect box_;
  AlphaSurface picture_;
  // Where anything may have been drawn since the picture was made or wholly cleared: all of
  // it until the box knows better.
  Bounds drawn_ = kAnywhere;
  int32_t markX_ = 0;
  int32_t markY_ = kFirstLineTop;
  int32_t penX_ = 0;
  int32_t penY_ = kFirstLineTop;
  KTString face_;
  int32_t lineHeight_ = 0;
  int32_t waitDone_ = 0;
  int32_t pageEmpty_ = 0;
  int32_t lastLineHeight_ = 0;
  std::array<TextLink*, kMaxLinks> links_{};
  int32_t linkCount_ = 0;
  KTString pageText_;
  KTString pageStartFace_;
  uint32_t pageStartColour_ = 0xFFFFFF;
  KTFont pageStartMainFont_;
  KTFont pageStartRubyFont_;
  KTRect rubyBase_;
  KTString rubyText_;
  KTRect linkRect_;
  KTString linkTarget_;
  int32_t spanOpen_ = 0;
  BacklogTexts backlog_;
  int32_t linksShown_ = 0;
  int32_t resumeAfterRedraw_ = 0;
  int32_t skipNextBacklogPush_ = 0;
};
