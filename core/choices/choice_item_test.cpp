/*
 * Checks ChoiceItem's byte layout and reading rules against byte images built by hand: the exact
 * bytes of the current form and a round trip, a marker other than 1, the old form, and cut or
 * oversized input. Each test reads from an in-memory KTFile opened on a byte vector, and bytesLeft
 * shows how far a read got.
 */
#include "core/choices/choice_item.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

KTString t(const char* s) { return KTString(s, -1); }

// Little-endian, so 1 becomes 01 00 00 00.
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// A text is its byte count as 32 bits followed by the bytes, with no terminator.
void putText(Bytes& b, const std::string& s) {
  put32(b, static_cast<uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// Writes into a 256-byte image and trims the unused tail by bytesLeft. For sample the result is
// 4+10+8+4+4+6+8 = 44 bytes.
Bytes written(const ChoiceItem& item) {
  Bytes image(256);
  KTFile file;
  file.openImage(image.data(), static_cast<uint32_t>(image.size()));
  item.write(file);
  image.resize(image.size() - file.bytesLeft());
  return image;
}

ChoiceItem sample() {
  ChoiceItem item;
  item.href = t("next#a");
  item.text = t("\x8D\xB6\x82\xD6");  // "左へ"
  item.condition = t("#f=1");
  item.disabled = 1;
  item.hoverSound = t("on");
  item.clickSound = t("push");
  item.kind = ChoiceItem::kTextChoice;
  return item;
}

TEST(ChoiceItem, CurrentFormBytesAndRoundTrip) {
  Bytes expected;
  put32(expected, 1);
  putText(expected, "next#a");
  putText(expected, "\x8D\xB6\x82\xD6");
  put32(expected, 1);
  put32(expected, 0xFFFF);
  putText(expected, "on");
  putText(expected, "push");
  Bytes bytes = written(sample());
  EXPECT_EQ(bytes, expected);  // the condition is not stored

  KTFile file;
  file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ChoiceItem back;
  // The stale condition shows that read replaces the whole record, not only the fields it stores.
  back.condition = t("stale");
  ASSERT_TRUE(ChoiceItem::read(file, back));
  EXPECT_EQ(file.bytesLeft(), 0u);
  EXPECT_STREQ(back.href.text(), "next#a");
  EXPECT_STREQ(back.text.text(), "\x8D\xB6\x82\xD6");
  EXPECT_STREQ(back.condition.text(), "");
  EXPECT_EQ(back.disabled, 1);
  EXPECT_EQ(back.kind, 0xFFFF);
  EXPECT_STREQ(back.hoverSound.text(), "on");
  EXPECT_STREQ(back.clickSound.text(), "push");
}

TEST(ChoiceItem, MarkerOtherThanOneHoldsNothing) {
  Bytes bytes;
  put32(bytes, 0);
  put32(bytes, 7);  // the next field of the file, not of this record
  KTFile file;
  file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ChoiceItem record = sample();
  // The record comes back cleared rather than as sample filled it.
  EXPECT_FALSE(ChoiceItem::read(file, record));
  EXPECT_EQ(file.bytesLeft(), 4u);
  EXPECT_STREQ(record.href.text(), "");
  EXPECT_EQ(record.kind, 0);
  EXPECT_EQ(record.disabled, 0);
}

TEST(ChoiceItem, OldFormIsAnEnabledTextChoice) {
  Bytes bytes;
  putText(bytes, "b");
  putText(bytes, "go");
  putText(bytes, "#x>2");
  KTFile file;
  file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ChoiceItem record = sample();
  // The record starts as sample, so the checks below show that every field outside the old layout
  // is reset.
  ChoiceItem::readOld(4, file, record);
  EXPECT_EQ(file.bytesLeft(), 0u);
  EXPECT_STREQ(record.href.text(), "b");
  EXPECT_STREQ(record.text.text(), "go");
  EXPECT_STREQ(record.condition.text(), "#x>2");
  EXPECT_EQ(record.disabled, 0);
  EXPECT_EQ(record.kind, ChoiceItem::kTextChoice);
  EXPECT_STREQ(record.hoverSound.text(), "");
  EXPECT_STREQ(record.clickSound.text(), "");
}

TEST(ChoiceItem, DamageLeavesTheRecordAsItWas) {
  const Bytes whole = written(sample());
  // Every prefix from 1 to 43 bytes must throw, whether the cut falls in the marker, a count, a
  // text or a number.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    KTFile file;
    file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ChoiceItem record;
    record.href = t("kept");
    EXPECT_THROW(ChoiceItem::read(file, record), KTErrorException) << cut;
    EXPECT_STREQ(record.href.text(), "kept") << cut;
  }
  // A text count past the end is damage, not an allocation.
  Bytes bytes;
  put32(bytes, 1);
  put32(bytes, 0xFFFFFFF0u);
  KTFile file;
  file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ChoiceItem record;
  EXPECT_THROW(ChoiceItem::read(file, record), KTErrorException);
}

}  // namespace
