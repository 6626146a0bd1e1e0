// Web addresses reach the desktop's opener as its one argument, and only http and https ones.
#include "core/open_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/shell.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/text/cp932.h"

namespace {

using namespace platform;

TEST(OpenUrlTest, OnlyHttpAndHttpsAddressesAreOpenedAndTheRestIsRefusedWithABox) {
  struct Case {
    const char* address;  // UTF-8
    bool opened;
  } cases[] = {
      {"http://www.example.com/", true},
      {"HTTPS://Example.com/a?b=1&c=%20#top", true},
      {"http://例え.jp/ソフト", true},  // "ソ" ends in the byte of "\" in code page 932
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"http://", false},
      {"http:///etc/passwd", false},
      {"'http://example.com/'; rm -rf ~", false},
      {"\"http://example.com/\"", false},
      {"http://example.com/`reboot`", false},
      {"http://example.com/$(reboot)|x", false},
      {"http://example.com/a b", false},
      {"http://example.com/\n--new-window", false},
      {"-http://example.com/", false},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> started;
    // Swaps in a starter that records each argument vector instead of starting a program; the
    // previous starter is put back right after the call, so no later case or test inherits it.
    ProgramStarter previous = setProgramStarter([&](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return true;
    });
    // Collects the message boxes the call asks for, so a refusal can be checked without a real
    // box.
    ScriptedMessageBoxes boxes;
    // The address goes in as code page 932, as the engine's strings hold it, so openUrl's own
    // conversion back to UTF-8 is what gets checked.
    const std::string cp932 = cp932::fromUtf8(c.address);
    EXPECT_EQ(openUrl(KTString(cp932.data(), static_cast<int32_t>(cp932.size()))), c.opened) << c.address;
    setProgramStarter(previous);
    if (c.opened) {
      // An accepted address reaches xdg-open as its only argument, equal to the case's UTF-8 text.
      EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", c.address}})) << c.address;
      EXPECT_TRUE(boxes.requests().empty()) << c.address;
    } else {
      EXPECT_TRUE(started.empty()) << c.address;
      ASSERT_EQ(boxes.requests().size(), 1u) << c.address;
      // A refusal shows exactly one box, and its text holds the refused address in code page 932.
      EXPECT_NE(boxes.requests()[0].text.find(cp932), std::string::npos) << c.address;
    }
  }
}

}  // namespace
