#include "foundation/save_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/kt_exception.h"

namespace {

namespace fs = std::filesystem;

// Pieces written to a real file, then read back from it.
class SaveStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("KT_TEST_TMP");
    const fs::path dir = fs::path(tmp ? tmp : "/tmp") / "save_stream";
    fs::create_directories(dir);
    previous_ = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override { fs::current_path(previous_); }

  // The bytes that write() leaves in a file.
  template <typename Write>
  static std::vector<uint8_t> bytesOf(Write write) {
    {
      KTFile file;
      EXPECT_TRUE(file.open("piece.dat", 1));
      write(file);
    }
    KTFile file;
    EXPECT_TRUE(file.open("piece.dat", 0));
    std::vector<uint8_t> bytes(file.size());
    if (!bytes.empty()) file.read(static_cast<uint32_t>(bytes.size()), bytes.data());
    return bytes;
  }

  // readFlags over a memory image of the given bytes.
  static std::vector<int32_t> readFlagsFrom(std::vector<uint8_t> bytes, std::vector<int32_t> flags = {}) {
    KTFile file;
    file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    readFlags(file, flags);
    return flags;
  }

  fs::path previous_;
};

TEST_F(SaveStreamTest, TextLayout) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(bytesOf([](KTFile& f) { writeString(KTString("abc", -1), f); }), (Bytes{3, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(bytesOf([](KTFile& f) { writeString(KTString(), f); }), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(bytesOf([](KTFile& f) { writeString(static_cast<const char*>(nullptr), f); }), (Bytes{0, 0, 0, 0}));

  // What readString reads back, text after text.
  bytesOf([](KTFile& f) {
    writeString("\x83\x51\x81\x5B\x83\x80", f);  // "ゲーム"
    writeString("", f);
    writeString("end", f);
  });
  KTFile file;
  ASSERT_TRUE(file.open("piece.dat", 0));
  KTString text;
  readString(file, text);
  EXPECT_STREQ(text.text(), "\x83\x51\x81\x5B\x83\x80");
  readString(file, text);
  EXPECT_TRUE(text.isEmpty());
  readString(file, text);
  EXPECT_STREQ(text.text(), "end");
}

TEST_F(SaveStreamTest, FlagVectorLayoutAndReadBack) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(bytesOf([](KTFile& f) { writeFlags({0, 5, 1}, f); }), (Bytes{3, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(bytesOf([](KTFile& f) { writeFlags({}, f); }), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(bytesOf([](KTFile& f) { writeFlags({-1, 0, 0x100}, f); }), (Bytes{3, 0, 0, 0, 1, 0, 1}));

  bytesOf([](KTFile& f) { writeFlags({1, 0, 1, 1}, f); });
  KTFile file;
  ASSERT_TRUE(file.open("piece.dat", 0));
  std::vector<int32_t> flags = {9, 9, 9, 9, 9, 9};  // dropped
  readFlags(file, flags);
  EXPECT_EQ(flags, (std::vector<int32_t>{1, 0, 1, 1}));

  // Each element is the stored byte's value.
  EXPECT_EQ(readFlagsFrom({2, 0, 0, 0, 5, 0xFF}), (std::vector<int32_t>{5, 255}));
  EXPECT_EQ(readFlagsFrom({0, 0, 0, 0}, {1, 2}), (std::vector<int32_t>{}));
  KTFile closed;
  flags = {1};
  readFlags(closed, flags);
  EXPECT_TRUE(flags.empty());
}

TEST_F(SaveStreamTest, FlagCountBeyondTheBytesLeftIsDamage) {
  const std::vector<std::vector<uint8_t>> damaged = {
      {3, 0, 0, 0, 1, 1},              // one byte short
      {0xFF, 0xFF, 0xFF, 0xFF, 1},     // a count no file holds: no allocation of that size
      {1, 0},                          // the count itself cut off
  };
  for (const auto& bytes : damaged) {
    EXPECT_THROW(readFlagsFrom(bytes), KTErrorException) << bytes.size();
  }
}

TEST(AssignFlags, NormalisesAndKeepsTheLongerLength) {
  struct Case {
    std::vector<int32_t> dst, src, expected;
  };
  const Case cases[] = {
      {{7, 7, 7, 7}, {2, 0}, {1, 0, 0, 0}},
      {{}, {2, 0}, {1, 0}},
      {{1}, {0, -3, 4}, {0, 1, 1}},
      {{1, 1}, {}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> dst = c.dst;
    assignFlags(dst, c.src);
    EXPECT_EQ(dst, c.expected);
  }
  std::vector<int32_t> self = {3, 0, -1};
  assignFlags(self, self);
  EXPECT_EQ(self, (std::vector<int32_t>{1, 0, 1}));
}

std::string str(const KTString& s) { return std::string(s.view()); }

// A file over a copy of bytes.
struct ImageFile {
  explicit ImageFile(const std::string& bytes) {
    auto image = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.get());
    file.openImage(std::move(image), static_cast<uint32_t>(bytes.size()));
  }
  KTFile file;
};

TEST(SaveStreamText, ReadStringTakesTheCountedBytes) {
  ImageFile in(std::string("\x03\0\0\0abc\0\0\0\0", 11));
  KTString out("old", -1);
  readString(in.file, out);
  EXPECT_EQ(str(out), "abc");
  EXPECT_EQ(out.cursorOffset(), 0);
  readString(in.file, out);
  EXPECT_EQ(out.data(), nullptr) << "count 0 gives an empty string without buffer";

  KTFile closed;
  out.assign("old");
  readString(closed, out);
  EXPECT_EQ(out.data(), nullptr);
}

TEST(SaveStreamText, ReadStringRefusesCountsTheFileCannotDeliver) {
  for (const std::string& bytes : {std::string("\x04\0\0\0abc", 7), std::string("\xFF\xFF\xFF\x7F", 4),
                                   std::string("\x01\0", 2)}) {
    for (const bool skip : {false, true}) {
      ImageFile in(bytes);
      KTString out;
      try {
        skip ? skipString(in.file) : readString(in.file, out);
        ADD_FAILURE() << "no error for " << bytes.size() << " bytes, skip " << skip;
      } catch (const KTErrorException& e) {
        EXPECT_EQ(e.code(), 13);
      }
    }
  }
}

TEST(SaveStreamText, SkipStringReadsPastTheCountedBytes) {
  // A text longer than any buffer of the skip, an empty one, then one to read.
  const std::string longText(600, 'x');
  ImageFile in(std::string("\x58\x02\0\0", 4) + longText + std::string("\0\0\0\0\x02\0\0\0ok", 10));
  skipString(in.file);
  skipString(in.file);
  KTString out;
  readString(in.file, out);
  EXPECT_EQ(str(out), "ok");
  EXPECT_EQ(in.file.bytesLeft(), 0u);
  KTFile closed;
  skipString(closed);
}

TEST(SaveStreamText, ReadAllReadsFromThePosition) {
  ImageFile in("hello");
  in.file.seek(2, SEEK_SET);
  KTString s("old text", -1);
  s.readAll(in.file);
  EXPECT_EQ(str(s), "llo");
  EXPECT_EQ(s.cursorOffset(), 0);
}

}  // namespace
