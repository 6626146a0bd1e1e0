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
  walkSavedBlock(file, version, &block);
  return block;
}

void TextBox::checkSavedBlock(KTFile& file, int32_t version) { walkSavedBlock(file, version, nullptr); }

void TextBox::walkSavedBlock(KTFile& file, int32_t version, SavedBlock* block) {
  // A check reads past the texts: the backlog's are most of a slot file.
  auto text = [&](KTString* out) { out ? readString(file, *out) : skipString(file); };
  text(block ? &block->pageText : nullptr);
  KTRect box;
  box.left = readInt32(file);
  box.top = readInt32(file);
  box.right = readInt32(file);
  box.bottom = readInt32(file);
  if (block) block->box = box;
  if (version > 0) {
    const auto count = static_cast<uint32_t>(readInt32(file));
    // Every entry takes at least its 4-byte count: more than the bytes left can hold is damage.
    if (count > file.bytesLeft() / 4) throwDamagedData();
    if (block) block->backlog.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      if (!block) {
        skipString(file);
        continue;
      }
      KTString entry;
      readString(file, entry);
      block->backlog.push_back(std::move(entry));
    }
  }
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
