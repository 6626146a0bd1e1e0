// The text box's block of the slot file: the page text, the rectangle and, from version 1
// on, the backlog.
#include "ui/slot_block.h"
#include "ui/text_box.h"

using slot_block::readInt32;
using slot_block::writeInt32;
using slot_block::writeText;

void TextBox::save(KTFile& file, int32_t version) {
  writeText(file, pageText_);
  writeInt32(file, box_.left);
  writeInt32(file, box_.top);
  writeInt32(file, box_.right);
  writeInt32(file, box_.bottom);
  if (version > 0) {
    writeInt32(file, backlogSize());
    for (const KTString& entry : backlog_) writeText(file, entry);
  }
}

TextBox::SavedBlock TextBox::readSavedBlock(KTFile& file, int32_t version) {
  SavedBlock block;
  readString(file, block.pageText);
  block.box.left = readInt32(file);
  block.box.top = readInt32(file);
  block.box.right = readInt32(file);
  block.box.bottom = readInt32(file);
  if (version > 0) {
    const auto count = static_cast<uint32_t>(readInt32(file));
    // Every entry takes at least its 4-byte count: more than the bytes left can hold is damage.
    if (count > file.bytesLeft() / 4) throwDamagedData();
    block.backlog.resize(count);
    for (KTString& entry : block.backlog) readString(file, entry);
  }
  return block;
}

void TextBox::applySavedBlock(SavedBlock&& block) {
  pageText_ = std::move(block.pageText);
  box_ = block.box;
  backlog_ = std::move(block.backlog);
  penX_ = markX_ = 0;
  penY_ = markY_ = kFirstLineTop;
  lineHeight_ = lastLineHeight_ = 0;
  // The engine hands the current text again, and it is in the backlog already.
  skipNextBacklogPush_ = 1;
}

void TextBox::load(KTFile& file, int32_t version) { applySavedBlock(readSavedBlock(file, version)); }
