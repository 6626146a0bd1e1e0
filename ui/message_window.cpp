#include "ui/message_window.h"

#include "foundation/game_settings.h"
#include "foundation/save_stream.h"
#include "graphics/screen_compositor.h"
#include "graphics/z_keys.h"
#include "ui/slot_block.h"
#include "ui/text_box_style.h"

namespace {

// Characters that may not begin a line, the same after a setup and after a load:
// "ぁぃぅぇぉヵゃゅょっァィゥェォャュョッ。、）｝】』」＞？！”ー"
constexpr char kNoLineStart[] =
    "\x82\x9f\x82\xa1\x82\xa3\x82\xa5\x82\xa7\x83\x95\x82\xe1\x82\xe3\x82\xe5\x82\xc1\x83\x40\x83\x42\x83\x44\x83"
    "\x46\x83\x48\x83\x83\x83\x85\x83\x87\x83\x62\x81\x42\x81\x41\x81\x6a\x81\x70\x81\x7a\x81\x78\x81\x76\x81\x84"
    "\x81\x48\x81\x49\x81\x68\x81\x5b";
// Characters that may not end a line: "（｛【『「＜１２３４５６７８９０“"
constexpr char kNoLineEnd[] =
    "\x81\x69\x81\x6f\x81\x79\x81\x77\x81\x75\x81\x83\x82\x50\x82\x51\x82\x52\x82\x53\x82\x54\x82\x55\x82\x56\x82"
    "\x57\x82\x58\x82\x4f\x81\x67";

constexpr int32_t kNoColourKey = -2;
constexpr int32_t kTopLeftColourKey = -1;

// Window geometry comes from layout files and the slot file: it wraps at 32 bits.
int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t insideMargins(int32_t size, int32_t margin) {
  return static_cast<int32_t>(static_cast<uint32_t>(size) - 2u * static_cast<uint32_t>(margin));
}

}  // namespace

MessageWindow::MessageWindow() = default;

MessageWindow::~MessageWindow() { releasePlanes(); }

void MessageWindow::setup(ScreenCompositor* compositor, MessageWindowOwner* owner, int32_t textLayer,
                          int32_t frameLayer, int32_t x, int32_t y, int32_t w, int32_t h, int32_t marginX,
                          int32_t marginY, const char* frameName, int32_t frameWidth, int32_t frameHeight,
                          int32_t transparency) {
  removeSprites();
  windowCompositor_ = compositor;
  windowOwner_ = owner;
  textLayer_ = textLayer;
  frameLayer_ = frameLayer;
  x_ = x;
  y_ = y;
  w_ = w;
  h_ = h;
  marginX_ = marginX;
  marginY_ = marginY;
  frameName_.assign(frameName ? frameName : "");
  frameWidth_ = frameWidth;
  frameHeight_ = frameHeight;
  transparency_ = transparency;

  const bool ownSize = frameWidth == 0 && frameHeight == 0;
  makeFrame(frameName_.text(), ownSize ? w : frameWidth, ownSize ? h : frameHeight);
  placeFrame(transparency_);
  placeText();
  finishSetup();
}

void MessageWindow::setupFromStyle(ScreenCompositor* compositor, MessageWindowOwner* owner, const TextBoxStyle& style) {
  setup(compositor, owner, zkey::kMessageText, zkey::kMessageFrame, style.BoxLeft, style.Boxtop, style.BoxWidth,
        style.BoxHeight, style.MarginWidth, style.MarginHeight, style.framename.text(), 0, 0, kDefaultTransparency);
}

void MessageWindow::makeFrame(const char* file, int32_t planeW, int32_t planeH) {
  if (file && *file) {
    frame_.load(file);
    frameBlank_ = false;
    return;
  }
  // A blank plane of that size is kept: a load sets the main window up twice, and making the
  // plane again would free and take a large block each time.
  if (frameBlank_ && frame_.bits() && frame_.width() == planeW && frame_.height() == planeH &&
      frame_.bitsPerPixel() == 8 && !frame_.hasAlpha()) {
    return;
  }
  frame_.create(planeW, planeH, 8);
  frameBlank_ = frame_.bits() != nullptr;
}

void MessageWindow::placeFrame(int32_t opacity) {
  if (!windowCompositor_) return;
  windowCompositor_->addSprite(frameLayer_, &frame_, kNoColourKey, 1, false);
  if (GameSettings::BackgroundTrans.load()) windowCompositor_->setSpriteOpacity(frameLayer_, opacity);
  windowCompositor_->moveSpriteTo(frameLayer_, x_, y_);
}

void MessageWindow::placeText() {
  init(windowOwner_, insideMargins(w_, marginX_), insideMargins(h_, marginY_));
  colour = 0xFFFFFF;
  compositor = windowCompositor_;
  TextBox::textLayer = textLayer_;
  if (compositor) compositor->addSprite(textLayer_, &picture(), kTopLeftColourKey, 1, false);
  // The sprite starts at (0, 0), the text area too: one move places both.
  TextBox::moveBy(wrapAdd(x_, marginX_), wrapAdd(y_, marginY_));
}

void MessageWindow::finishSetup() {
  noLineStart.assign(kNoLineStart);
  noLineEnd.assign(kNoLineEnd);
  textSpeedOn = 1;
  delayActive = 1;
  visible_ = 0;
}

void MessageWindow::rebuildFrame(const char* file) {
  if (windowCompositor_) windowCompositor_->removeSprite(frameLayer_);
  const bool ownSize = frameWidth_ == 0 && frameHeight_ == 0;
  makeFrame(file, ownSize ? w_ : frameWidth_, ownSize ? h_ : frameHeight_);
  placeFrame(transparency_);
  if (visible_ && windowCompositor_) windowCompositor_->showSprite(frameLayer_, false);
}

void MessageWindow::removeSprites() {
  hideLinks();
  if (windowCompositor_) windowCompositor_->removeSprite(frameLayer_);
  if (compositor) compositor->removeSprite(TextBox::textLayer);
  compositor = nullptr;
}

void MessageWindow::releasePlanes() {
  removeSprites();
  frame_.release();
  frameBlank_ = false;
}

void MessageWindow::show(bool withEffect) {
  if (visible_) return;
  setVisible(true, withEffect);
}

void MessageWindow::hide(bool withEffect) {
  if (!visible_) return;
  setVisible(false, withEffect);
}

void MessageWindow::setVisible(bool on, bool withEffect) {
  if (windowCompositor_) {
    if (on) {
      windowCompositor_->showSprite(frameLayer_, false);
      windowCompositor_->showSprite(textLayer_, false);
      showLinks();
    } else {
      windowCompositor_->hideSprite(frameLayer_, false);
      windowCompositor_->hideSprite(textLayer_, false);
      hideLinks();
    }
    if (withEffect) {
      if (windowOwner_) {
        windowOwner_->fadeScreen(kFadeSteps, 0);
      } else {
        windowCompositor_->redraw();
      }
    }
  }
  visible_ = on ? 1 : 0;
}

void MessageWindow::save(KTFile& file, int32_t version) {
  TextBox::save(file, version);
  slot_block::writeText(file, frameName_);
  for (const int32_t v : {x_, y_, w_, h_, marginX_, marginY_, frameHeight_, frameWidth_, textLayer_, frameLayer_}) {
    slot_block::writeInt32(file, v);
  }
}

MessageWindow::SavedWindow MessageWindow::readBlock(KTFile& file, int32_t version) {
  SavedWindow block;
  block.text = readSavedBlock(file, version);
  readString(file, block.frameName);
  for (int32_t& v : block.values) v = slot_block::readInt32(file);
  return block;
}

void MessageWindow::applyBlock(SavedWindow&& window) {
  const int32_t* fields = window.values;
  // The text goes back where it stood, which is off the margins' place when it was moved; its
  // size stays the one the margins give, as its picture has.
  const KTRect textBox = window.text.box;
  removeSprites();
  applySavedBlock(std::move(window.text));
  frameName_ = std::move(window.frameName);
  x_ = fields[0];
  y_ = fields[1];
  w_ = fields[2];
  h_ = fields[3];
  marginX_ = fields[4];
  marginY_ = fields[5];
  frameHeight_ = fields[6];
  frameWidth_ = fields[7];
  textLayer_ = fields[8];
  frameLayer_ = fields[9];
  // The transparency is not stored: the main message window's is always the default.
  transparency_ = kDefaultTransparency;

  makeFrame(frameName_.text(), w_, h_);
  placeFrame(transparency_);
  placeText();
  TextBox::moveTo(textBox.left, textBox.top);
  finishSetup();
}
