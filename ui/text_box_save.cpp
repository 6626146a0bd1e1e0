// The text box's block of the slot file: the page text, the rectangle and, from version 1
// on, the backlog.
#include <climits>
#include <cstring>
#include <span>

#include "foundation/save_stream.h"
#include "ui/slot_block.h"
#include "ui/text_box.h"

using slot_block::readInt32;
using slot_block::writeBytes;
using slot_block::writeInt32;
using slot_block::writeText;

namespace {

// The longest text a saved text may be, as readString takes it.
constexpr uint32_t kMaxTextBytes = INT32_MAX - 1;

uint32_t storedCount(const uint8_t* word) {
  return word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
}

// Finds count stored texts at the start of bytes, with readString's checks, appends them to
// entries and returns the bytes they take.
size_t findStoredEntries(std::span<const uint8_t> bytes, uint32_t count, std::vector<BacklogTexts::Entry>& entries) {
  const uint8_t* const stored = bytes.data();
  const size_t size = bytes.size();
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - at < 4) throwDamagedData();
    const uint32_t n = storedCount(stored + at);
    at += 4;
    if (n > size - at || n > kMaxTextBytes) throwDamagedData();
    entries.push_back({reinterpret_cast<const char*>(stored + at), n});
    at += n;
  }
  return at;
}

// The stored texts of any file that is not an image, read into bytes as they lie in the file.
void readStoredEntries(KTFile& file, uint32_t count, std::vector<uint8_t>& bytes) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t word[4];
    if (file.read(4, word) != 4) throwDamagedData();
    const uint32_t n = storedCount(word);
    if (n > kMaxTextBytes || n > file.bytesLeft()) throwDamagedData();
    const size_t at = bytes.size();
    bytes.resize(at + 4 + n);
    std::memcpy(bytes.data() + at, word, 4);
    if (n != 0 && file.read(n, bytes.data() + at + 4) != n) throwDamagedData();
  }
}

}  // namespace

void TextBox::save(KTFile& file, int32_t version) {
  writeText(file, pageText_);
  writeInt32(file, box_.left);
  writeInt32(file, box_.top);
  writeInt32(file, box_.right);
  writeInt32(file, box_.bottom);
  if (version > 0) {
    writeInt32(file, backlogSize());
    for (const BacklogTexts::Entry& entry : backlog_) {
      const std::string_view text = entry.view();
      writeInt32(file, static_cast<int32_t>(text.size()));
      writeBytes(file, text.data(), static_cast<uint32_t>(text.size()));
    }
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
    // Found where they lie in an image: the backlog takes the whole run with one copy.
    block.backlog.entries.reserve(count);
    if (file.memoryMode()) {
      const uint8_t* const start = file.takeImageBytes(0);
      const size_t length = findStoredEntries({start, file.bytesLeft()}, count, block.backlog.entries);
      block.backlog.run = {start, length};
      file.takeImageBytes(static_cast<uint32_t>(length));
    } else {
      readStoredEntries(file, count, block.backlog.owned);
      findStoredEntries(block.backlog.owned, count, block.backlog.entries);
      block.backlog.run = block.backlog.owned;
    }
  }
  return block;
}

void TextBox::applySavedBlock(SavedBlock&& block) {
  pageText_ = std::move(block.pageText);
  box_ = block.box;
  backlog_.assign(block.backlog.run, block.backlog.entries);
  penX_ = markX_ = 0;
  penY_ = markY_ = kFirstLineTop;
  lineHeight_ = lastLineHeight_ = 0;
  // The engine hands the current text again, and it is in the backlog already.
  skipNextBacklogPush_ = 1;
}

void TextBox::load(KTFile& file, int32_t version) { applySavedBlock(readSavedBlock(file, version)); }
