/*
 * Checks the exception family: message-only constructors take the last error present at
 * construction, explicit codes ignore it, null messages end up empty, a copy owns its message
 * text, and a base handler catches every kind while separate handlers tell exit from load.
 */
#include "foundation/kt_exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/error/last_error.h"

namespace {

TEST(KTException, MessageAloneTakesTheLastErrorAtConstruction) {
  platform::setLastError(platform::kErrorAccessDenied);
  KTErrorException denied("\x83\x65\x83\x58\x83\x67");  // テスト
  // The later changes show the code is captured once, since denied keeps 5 though the last error
  // becomes 0 and then file-not-found.
  platform::setLastError(0);
  KTErrorException success(KTString("x", -1));
  platform::setLastError(platform::kErrorFileNotFound);
  EXPECT_EQ(denied.code(), 5);
  EXPECT_EQ(success.code(), 0) << "a last error of 0 is carried as it is";
  EXPECT_EQ(std::string(denied.message().view()), "\x83\x65\x83\x58\x83\x67");
}

TEST(KTException, ExplicitCodesAndNullMessages) {
  // A last error is set so the explicit codes below are seen to ignore it.
  platform::setLastError(platform::kErrorAccessDenied);
  KTErrorException withCode(7, static_cast<const char*>(nullptr));
  EXPECT_EQ(withCode.code(), 7);
  EXPECT_TRUE(withCode.message().isEmpty());
  KTErrorException codeOnly(-3);
  EXPECT_EQ(codeOnly.code(), -3);
  EXPECT_TRUE(codeOnly.message().isEmpty());
}

TEST(KTException, ACopyOutlivesItsSource) {
  auto source = std::make_unique<KTErrorException>(12, "disk gone");
  KTErrorException copy(*source);
  const char* sourceText = source->message().data();
  // Destroying the source before reading the copy shows the copy holds its own buffer.
  source.reset();
  EXPECT_NE(copy.message().data(), sourceText);
  EXPECT_EQ(std::string(copy.message().view()), "disk gone");
  EXPECT_EQ(copy.code(), 12);
}

TEST(KTException, TheBaseHandlerCatchesTheWholeFamilyByType) {
  auto codeCaught = [](auto&& raise) {
    try {
      raise();
    } catch (const KTException& e) {
      return e.code();
    }
    // This is reached only when nothing is thrown, so it is a value no case raises.
    return -999;
  };
  EXPECT_EQ(codeCaught([] { throw KTErrorException(1, "m"); }), 1);
  EXPECT_EQ(codeCaught([] { throw exitException(2); }), 2);
  EXPECT_EQ(codeCaught([] { throw loadException(0); }), 0);

  // The engine's run loop tells the unwinding kinds apart.
  try {
    throw loadException(0);
  } catch (const exitException&) {
    FAIL() << "a load is not an exit";
  } catch (const loadException& e) {
    EXPECT_EQ(e.code(), 0);
  }
}

}  // namespace
