// The name entry run from the player's template 113 and answered as a player would: typing,
// the limit of six characters, "デフォルト", and the ways out that keep the starting names.
#include "ui/name_entry.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/scripted_dialogs.h"
#include "platform/text/cp932.h"
#include "resources/program_resources.h"

namespace {

using namespace platform;

// Expectations are in code page 932 bytes, like the edits' text.
std::string sj(std::string_view utf8) { return cp932::fromUtf8(utf8); }
KTString kt(std::string_view utf8) {
  const std::string bytes = sj(utf8);
  return KTString(bytes.data(), static_cast<int32_t>(bytes.size()));
}

class NameEntryTest : public ::testing::Test {
 protected:
  // The player's resources carry template 113; TearDown removes them so later tests do not find
  // them.
  void SetUp() override { resources::installPlayerResources(); }
  void TearDown() override { setModuleResources(nullptr); }

  // The dialog over the window, answered by script; the names it leaves.
  std::pair<std::string, std::string> enter(const char* family, const char* given,
                                            std::function<void(DialogDriver&)> script) {
    // Dialog 113 is answered by the script, and the check below wants exactly one dialog, 113.
    ScriptedDialogs dialogs;
    dialogs.onDialog(113, std::move(script));
    const KTString f = kt(family), g = kt(given);
    NameEntryRecord record(&f, &g);
    showNameEntryDialog(window.handle(), record);
    EXPECT_EQ(dialogs.dialogsShown(), std::vector<int32_t>{113});
    return {std::string(record.familyName.view()), std::string(record.givenName.view())};
  }

  Window window;
};

TEST_F(NameEntryTest, TypedNamesComeBackWithinSixCharactersEach) {
  const auto names = enter("山田", "太郎", [](DialogDriver& d) {
    // The starting names are shown, the focus on OK.
    EXPECT_EQ(getDlgItemText(d.dialog(), 1006, 100), sj("山田"));
    EXPECT_EQ(getDlgItemText(d.dialog(), 1007, 100), sj("太郎"));
    EXPECT_EQ(getFocus(), getDlgItem(d.dialog(), 1));
    // Eight characters against a limit of six: the edit keeps the first six, as the expectations
    // below show.
    d.type(1006, sj("長谷川まりこさん"));  // eight characters
    d.type(1007, "Alexander");
    // Return presses OK, where the focus is.
    d.key(VK_RETURN);
  });
  EXPECT_EQ(names.first, sj("長谷川まりこ"));
  EXPECT_EQ(names.second, "Alexan");
}

TEST_F(NameEntryTest, TheDefaultButtonAndTheWaysOutKeepOrRestoreTheStartingNames) {
  struct Case {
    const char* what;
    std::function<void(DialogDriver&)> script;
    std::pair<std::string, std::string> names;
  } cases[] = {
      {"default, then OK",
       [](DialogDriver& d) {
         d.type(1006, sj("鈴木"));
         d.type(1007, "");
         // Only OK writes the record, so 1008 puts back the names it still holds.
         d.press(1008);
         EXPECT_EQ(getDlgItemText(d.dialog(), 1006, 100), sj("山田"));
         d.press(1);
       },
       {sj("山田"), sj("太郎")}},
      {"Esc", [](DialogDriver& d) {
         d.type(1006, sj("鈴木"));
         // Esc ends the dialog without reading the edits.
         d.key(VK_ESCAPE);
       },
       {sj("山田"), sj("太郎")}},
      {"the close request", [](DialogDriver& d) {
         d.type(1006, sj("鈴木"));
         // The close request ends with -1, the edits unread.
         d.close();
       },
       {sj("山田"), sj("太郎")}},
      {"OK with an empty field", [](DialogDriver& d) {
         // An emptied field comes back empty through OK.
         d.type(1007, "");
         d.press(1);
       },
       {sj("山田"), ""}},
  };
  // Each case starts from the same names in a fresh dialog; the message names a failing case.
  for (const Case& c : cases) EXPECT_EQ(enter("山田", "太郎", c.script), c.names) << c.what;
}

TEST_F(NameEntryTest, ADialogThatCannotBeMadeLeavesTheNames) {
  // Without resources the template cannot be found, so no dialog is made.
  setModuleResources(nullptr);
  const KTString f = kt("山田");
  // A null given name gives an empty one.
  NameEntryRecord record(&f, nullptr);
  EXPECT_EQ(record.familyLimit, 6);
  EXPECT_EQ(record.givenLimit, 6);
  showNameEntryDialog(window.handle(), record);
  EXPECT_EQ(record.familyName.view(), sj("山田"));
  EXPECT_TRUE(record.givenName.isEmpty());
}

}  // namespace
