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
    // Found in place: the texts are copied once, into the backlog they replace.
    block.backlog.resize(count);
    if (!file.memoryMode()) block.owned.resize(count);
    KTString unused;
    for (uint32_t i = 0; i < count; ++i) {
      block.backlog[i] = readStringInPlace(file, file.memoryMode() ? unused : block.owned[i]);
    }
  }
  return block;
}

void TextBox::applySavedBlock(SavedBlock&& block) {
  pageText_ = std::move(block.pageText);
  box_ = block.box;
  // Each entry takes its text into the buffer it has when the text fits it as a new one would.
  backlog_.resize(block.backlog.size());
  for (size_t i = 0; i < backlog_.size(); ++i) {
    const std::string_view text = block.backlog[i];
    if (text.empty()) {
      backlog_[i].clear();
    } else {
      backlog_[i].assign(text.data(), static_cast<int32_t>(text.size()));
    }
  }
  penX_ = markX_ = 0;
  penY_ = markY_ = kFirstLineTop;
  lineHeight_ = lastLineHeight_ = 0;
  // The engine hands the current text again, and it is in the backlog already.
  skipNextBacklogPush_ = 1;
}

void TextBox::load(KTFile& file, int32_t version) { applySavedBlock(readSavedBlock(file, version)); }
