// The text box's block of the slot file: the page text, the rectangle and, from version 1
// on, the backlog.
#include "foundation/kt_exception.h"
#include "ui/text_box.h"

namespace {

// "ファイル書込に失敗しました。"
constexpr char kWriteFailed[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x8f\x91\x8d\x9e\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// Every write is checked, so a memory image that is too small fails like a full disk.
void writeBytes(KTFile& file, const void* p, uint32_t n) {
  if (n && file.write(p, n) != n) throw KTErrorException(kWriteFailed);
}

void writeInt32(KTFile& file, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  const uint8_t word[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  writeBytes(file, word, 4);
}

// The save-stream text: its byte count, then the bytes.
void writeText(KTFile& file, const KTString& text) {
  writeInt32(file, text.length());
  writeBytes(file, text.text(), static_cast<uint32_t>(text.length()));
}

int32_t readInt32(KTFile& file) {
  uint8_t word[4];
  if (file.read(4, word) != 4) throwDamagedData();
  return static_cast<int32_t>(word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24);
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
    for (const KTString& entry : backlog_) writeText(file, entry);
  }
}

void TextBox::load(KTFile& file, int32_t version) {
  backlog_.clear();
  readString(file, pageText_);
  box_.left = readInt32(file);
  box_.top = readInt32(file);
  box_.right = readInt32(file);
  box_.bottom = readInt32(file);
  if (version > 0) {
    const auto count = static_cast<uint32_t>(readInt32(file));
    // Every entry takes at least its 4-byte count: more than the bytes left can hold is damage.
    if (count > file.bytesLeft() / 4) throwDamagedData();
    for (uint32_t i = 0; i < count; ++i) {
      KTString entry;
      readString(file, entry);
      backlog_.push_back(std::move(entry));
    }
  }
  penX_ = markX_ = 0;
  penY_ = markY_ = kFirstLineTop;
  lineHeight_ = lastLineHeight_ = 0;
  // The engine hands the current text again, and it is in the backlog already.
  skipNextBacklogPush_ = 1;
}
