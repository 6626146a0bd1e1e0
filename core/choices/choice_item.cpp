/*
 * Writes and reads one ChoiceItem record through the save_stream helpers. write and read use the
 * current layout, which starts with a marker. readOld reads the older three-text layout and turns
 * it into a text choice. Neither reader touches the caller's record until every field has been
 * read, and neither stores or restores the condition in the current form.
 */
#include "core/choices/choice_item.h"

#include "foundation/kt_file.h"
#include "foundation/save_stream.h"

namespace {

constexpr int32_t kRecordMarker = 1;

}  // namespace

void ChoiceItem::clear() { *this = ChoiceItem(); }

void ChoiceItem::write(KTFile& file) const {
  writeInt32(file, kRecordMarker);
  writeString(href, file);
  writeString(text, file);
  writeInt32(file, disabled);
  writeInt32(file, kind);
  writeString(hoverSound, file);
  writeString(clickSound, file);
}

bool ChoiceItem::read(KTFile& file, ChoiceItem& record) {
  // Read aside, so damage halfway leaves the record as it was.
  ChoiceItem item;
  // A wrong marker uses up only its own four bytes, so the caller's next field can still be read.
  if (readInt32(file) != kRecordMarker) {
    record.clear();
    return false;
  }
  readString(file, item.href);
  readString(file, item.text);
  item.disabled = readInt32(file);
  item.kind = readInt32(file);
  readString(file, item.hoverSound);
  readString(file, item.clickSound);
  record = std::move(item);
  return true;
}

void ChoiceItem::readOld(int32_t /*version*/, KTFile& file, ChoiceItem& record) {
  // Versions 0 to 4 share the one layout.
  ChoiceItem item;
  readString(file, item.href);
  readString(file, item.text);
  readString(file, item.condition);
  item.kind = kTextChoice;
  record = std::move(item);
}
