#include "foundation/kt_reg_key.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/scoped_test_registry.h"

namespace {

class KTRegKeyTest : public ::testing::Test {
 protected:
  platform::ScopedTestRegistry registry_;
};

constexpr auto kUser = platform::RegistryRoot::CurrentUser;

TEST_F(KTRegKeyTest, OpenWithCreateIsTrueOnlyForAnExistingKey) {
  KTRegKey key;
  EXPECT_FALSE(key.open(kUser, "Software\\quillmarc\\GAME", false));
  EXPECT_FALSE(key.isOpen());

  EXPECT_FALSE(key.open(kUser, "Software\\quillmarc\\GAME", true));  // made now: held, yet false
  EXPECT_TRUE(key.isOpen());
  EXPECT_TRUE(key.open(kUser, "Software\\quillmarc\\GAME", true));
  EXPECT_TRUE(key.open(kUser, "software\\QUILLMARC\\game", false));

  EXPECT_FALSE(key.open(kUser, "Software\\missing", false));  // the held key was closed first
  EXPECT_FALSE(key.isOpen());
}

TEST_F(KTRegKeyTest, ReadStringFillsTheRoomTheTextOffers) {
  {
    KTRegKey writer;
    writer.open(platform::RegistryRoot::LocalMachine, "SOFTWARE\\QuillMarc\\Installer", true);
    ASSERT_EQ(writer.handle().setString("execute", "C:\\Games\\Demo\\game.exe"), 0u);
    ASSERT_EQ(writer.handle().setString("long", std::string(100, 'x')), 0u);
    // Stored without its terminating zero.
    ASSERT_EQ(writer.handle().setValue("bare", platform::REG_SZ, "abc", 3), 0u);
  }
  KTRegKey key;
  ASSERT_TRUE(key.open(platform::RegistryRoot::LocalMachine, "SOFTWARE\\QuillMarc\\Installer", false));

  KTString out;
  out.reserve(512);
  key.readString("execute", out);
  EXPECT_STREQ(out.text(), "C:\\Games\\Demo\\game.exe");
  EXPECT_EQ(out.length(), 22);

  // The old text was longer: the bare value ends where the store's data ends.
  out.assign("previous text that is longer");
  key.readString("bare", out);
  EXPECT_STREQ(out.text(), "abc");
  EXPECT_EQ(out.length(), 3);

  KTString small("keep", -1);  // capacity 64: the 101 bytes do not fit
  key.readString("long", small);
  EXPECT_STREQ(small.text(), "keep");
  key.readString("missing", small);
  EXPECT_STREQ(small.text(), "keep");
  KTString none;  // no buffer: no room at all
  key.readString("execute", none);
  EXPECT_TRUE(none.isEmpty());

  key.close();
  out.assign("unchanged");
  key.readString("execute", out);
  EXPECT_STREQ(out.text(), "unchanged");
}

}  // namespace
