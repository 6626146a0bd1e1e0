#include "foundation/kt_error_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/kt_exception.h"
#include "platform/testing/scripted_message_boxes.h"

namespace {

// "エラーが発生しました。"
const std::string kErrorHappened =
    "\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

std::string boxFor(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return std::string(caughtErrorBoxText().view());
  }
  return "nothing raised";
}

TEST(ErrorBox, TheCaughtExceptionGivesTheText) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    std::string text;
  };
  const Case cases[] = {
      {"error", [] { throw KTErrorException(0x57, "bad"); }, kErrorHappened + "\nCode 0x57 :bad"},
      {"negative code", [] { throw KTErrorException(-1, "x"); }, kErrorHappened + "\nCode 0xffffffff :x"},
      {"other kind", [] { throw KTException(5); }, kErrorHappened + "\nCode 0x5 :"},
      {"bare status", [] { throw kStatusNoMemory; }, kErrorHappened + "\nCode 0xc0000017 :"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, kErrorHappened + "\nCode 0xc0000017 :"},
      {"library error", [] { throw std::runtime_error("x"); }, kErrorHappened},
      {"int", [] { throw 3; }, kErrorHappened},
  };
  for (const Case& c : cases) EXPECT_EQ(boxFor(c.raise), c.text) << c.what;
  // An error of a file names it on a line of its own.
  EXPECT_EQ(boxFor([] {
              KTErrorException e(0xd, "bad data");
              e.setFile(KTString("data.pak", -1));
              throw e;
            }),
            kErrorHappened + "\nCode 0xd :bad data\ndata.pak");
  // Outside a handler there is nothing to tell but the error itself.
  EXPECT_EQ(std::string(caughtErrorBoxText().view()), kErrorHappened);
}

TEST(ErrorBox, IsATopMostOkBoxWithoutCaption) {
  platform::ScriptedMessageBoxes boxes;
  const platform::WindowHandle owner = platform::WindowHandle::fromValue(0x100000001);
  showErrorBox(owner, errorBoxText(0x10, "m"));
  ASSERT_EQ(boxes.requests().size(), 1u);
  const platform::MessageBoxRequest box = boxes.requests()[0];
  EXPECT_EQ(box.text, kErrorHappened + "\nCode 0x10 :m");
  EXPECT_EQ(box.caption, "");
  EXPECT_EQ(box.owner, owner);
  EXPECT_EQ(box.flags, platform::MB_OK | platform::MB_TOPMOST);
}

// The fault the program ends on is the first one noted; taking it leaves none.
TEST(ErrorBox, TheEndingFaultIsTheFirstOneNoted) {
  EXPECT_EQ(std::string(takeEndingFault().view()), "");
  noteEndingFault(KTString("first", -1));
  noteEndingFault(KTString("second", -1));
  EXPECT_EQ(std::string(takeEndingFault().view()), "first");
  EXPECT_EQ(std::string(takeEndingFault().view()), "");
}

TEST(ShowMessage, IsTopMostAndOwnedByTheMainWindow) {
  std::vector<platform::MessageBoxRequest> shown;
  auto previous = platform::installMessageBoxPresenter([&](const platform::MessageBoxRequest& r) {
    shown.push_back(r);
    return platform::IDRETRY;
  });
  const platform::WindowHandle mainWindow = platform::WindowHandle::fromValue(0x100000001);
  const platform::WindowHandle other = platform::WindowHandle::fromValue(0x200000001);
  mainWindowHandle = mainWindow;
  EXPECT_EQ(showMessage(platform::MB_ABORTRETRYIGNORE, nullptr, "text", "caption"), platform::IDRETRY);
  showMessage(platform::MB_OK, other, "t2", "c2");
  mainWindowHandle = nullptr;
  platform::installMessageBoxPresenter(previous);

  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].flags, platform::MB_ABORTRETRYIGNORE | platform::MB_TOPMOST);
  EXPECT_EQ(shown[0].owner, mainWindow);
  EXPECT_EQ(shown[0].text, "text");
  EXPECT_EQ(shown[0].caption, "caption");
  EXPECT_EQ(shown[1].owner, other);
}

}  // namespace
