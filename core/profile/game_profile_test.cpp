/*
 * Runs parseVoiceSections over one text that holds a line before any header, a foreign section
 * with a "[" in mid-line, a comment, escapes, a blank line, an odd token, test voices and a voice
 * section named twice, then checks both outputs in file order.
 */
#include "core/profile/game_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/testing/game_test_support.h"

namespace {

// "設定", "音声", "テスト音声".
const std::string kSettings = "\x90\xdd\x92\xe8";
const std::string kVoices = "\x89\xb9\x90\xba";
const std::string kTestVoices = "\x83\x65\x83\x58\x83\x67\x89\xb9\x90\xba";

TEST(GameLayoutTest, VoiceSectionsTakePairsAndFirstTokens) {
  const std::string ini = "lead=1\r\n[" + kSettings + "]\r\nName=x [other]\r\n[" + kVoices +
                          "]\r\n'a comment=1\r\nhero=1 heroine\\t0\r\nold=\\01\r\n\r\nlone\r\n[" + kTestVoices +
                          "]\r\nv001 says hello\r\nv002\tmore\r\n[" + kVoices + "]\r\nagain=1\r\n";
  std::vector<VoiceClass> classes;
  std::vector<KTString> tests;
  GameProfile::parseVoiceSections(KTString(ini.data(), static_cast<int32_t>(ini.size())), classes, tests);
  std::vector<std::pair<std::string, int32_t>> got;
  for (const VoiceClass& c : classes) got.emplace_back(str(c.name), c.value);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int32_t>>{
                     {"lead", 1}, {"hero", 1}, {"heroine", 0}, {"old", 1}, {"again", 1}}));
  std::vector<std::string> voices;
  for (const KTString& v : tests) voices.push_back(str(v));
  // "lead=1" comes before every header, so both passes read it, and "=" does not split a test
  // voice, so it stays whole.
  EXPECT_EQ(voices, (std::vector<std::string>{"lead=1", "v001", "v002"}));
}

}  // namespace
