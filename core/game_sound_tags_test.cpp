// The sound tags through the command step: what BGM, SE, VOICE and SOUND ask of the sound
// front end, their defaults, skipping, the voice classes and the end flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/game_test_support.h"
#include "foundation/game_settings.h"
#include "platform/text/cp932.h"

namespace {

using Calls = std::vector<std::string>;

// Every script runs on the same game and recording sound front end, so flags a case leaves
// (sePlaying, voicePlaying, playsFail, the stored settings) carry over into the next case unless
// the test sets them again.
class SoundTagsTest : public GameFolderTestWith<FlowGame> {
 protected:
  // Runs the script (UTF-8, stored as code page 932) and gives the sound calls it made.
  Calls soundCalls(const std::string& script) {
    // Clearing first keeps calls from an earlier script out of this result.
    log.clear();
    loadScript(platform::cp932::fromUtf8(script));
    run();
    Calls out;
    for (const std::string& c : log.calls()) {
      // rfind at position 0 is a prefix test: only calls whose names begin with "sound." are kept.
      if (c.rfind("sound.", 0) == 0) out.push_back(c);
    }
    return out;
  }
};

// A recorded BGM call lists the name ("-" for none), mode, cross-fade, volume, fade in ms, loop
// and effect flags. The fade is the time attribute times 100, so time="25" gives 2500 and an
// omitted time gives 4000. In the full case, FadeIn gives 2, old FADEOUT gives 1, loop off gives 0
// and エコー gives 0x80, which is 128.
TEST_F(SoundTagsTest, BgmPassesItsAttributesAndDefaults) {
  const struct {
    const char* script;
    Calls calls;
  } cases[] = {
      // Looping, no fade, 4000 ms passed, no volume.
      {"<BGM src=\"m01\">", {"sound.bgm:m01,0,0,-1,4000,1,0"}},
      {"<BGM mode=\"fadeout\">", {"sound.bgm:-,1,0,-1,4000,1,0"}},
      {"<BGM src=\"\" mode=\"fadeout\" time=\"30\">", {"sound.bgm:-,1,0,-1,3000,1,0"}},
      {"<BGM src=\"m01\" time=\"\">", {"sound.bgm:m01,0,0,-1,0,1,0"}},
      {"<BGM src=\"m01\" mode=\"FadeIn\" old=\"FADEOUT\" vol=\"80\" time=\"25\" loop=\"off\" effect=\"エコー\">",
       {"sound.bgm:m01,2,1,80,2500,0,128"}},
      {"<BGM src=\"m01\" vol=\"\" loop=\"on\" effect=\"パラメトリック イコライザ\">",
       {"sound.bgm:m01,0,0,-1,4000,1,2048"}},
      // Unknown modes and effects fall back: normal, no effect; names compare exactly.
      {"<BGM src=\"m01\" mode=\"loud\" old=\"cut\" effect=\"echo\">", {"sound.bgm:m01,0,0,-1,4000,1,0"}},
  };
  // On a mismatch the failing script is printed with it.
  for (const auto& c : cases) EXPECT_EQ(soundCalls(c.script), c.calls) << c.script;
}

// One SE per entry of the effect table. Every other attribute keeps the SE defaults: slot 0, plain
// mode, no volume (-1), 4000 ms and no loop.
TEST_F(SoundTagsTest, EveryEffectNameGivesItsBit) {
  const struct {
    const char* name;
    int bit;
  } names[] = {{"コーラス", 0x10},   {"コンプレッション", 0x20}, {"ディストーション", 0x40},
               {"エコー", 0x80},     {"環境リバーブ", 0x100},    {"フランジ", 0x200},
               {"ガーグル", 0x400}, {"パラメトリック イコライザ", 0x800}, {"ウェーブ リバーブ", 0x1000}};
  for (const auto& n : names) {
    // The bit is printed in decimal, so 0x1000 is expected as 4096.
    EXPECT_EQ(soundCalls(std::string("<SE src=\"s\" effect=\"") + n.name + "\">"),
              Calls{"sound.se:0,s,0,-1,4000,0," + std::to_string(n.bit)})
        << n.name;
  }
}

// The mark is set only when the front end reports the file opened and effects are not switched
// off. OFF passes no name even when src is given.
TEST_F(SoundTagsTest, SePassesItsAttributesAndMarksWhatPlays) {
  const struct {
    const char* script;
    Calls calls;
    bool playing;
  } cases[] = {
      {"<SE src=\"s1\">", {"sound.se:0,s1,0,-1,4000,0,0"}, true},
      // An empty time is the default 40 tenths.
      {"<SE src=\"s1\" time=\"\">", {"sound.se:0,s1,0,-1,4000,0,0"}, true},
      // OFF stops the slot even with a name; nothing then plays.
      {"<SE id=\"2\" src=\"s1\" mode=\"off\">", {"sound.se:2,-,0,-1,4000,0,0"}, false},
      {"<SE id=\"1\" src=\"s1\" mode=\"FADEOUT\" loop=\"ON\" time=\"5\" vol=\"30\" option=\"x\">",
       {"sound.se:1,s1,1,30,500,1,0"},
       true},
      {"<SE id=\"3\" src=\"s1\" mode=\"fadein\">", {"sound.se:3,s1,2,-1,4000,0,0"}, true},
  };
  for (const auto& c : cases) {
    // Starting from the opposite value proves that the tag itself wrote the mark.
    game.soundFlags().sePlaying = !c.playing;
    EXPECT_EQ(soundCalls(c.script), c.calls) << c.script;
    EXPECT_EQ(game.soundFlags().sePlaying, c.playing) << c.script;
  }
  // A file that did not open marks nothing.
  sound.playsFail = true;
  soundCalls("<SE src=\"missing\">");
  EXPECT_FALSE(game.soundFlags().sePlaying);
}

// The SE call is still made with effects off; only the mark stays false, so nothing waits for an
// end that will not come.
TEST_F(SoundTagsTest, AnEffectNotHeardBecauseEffectsAreOffIsNotWaitedFor) {
  sound.stored.seOff = 1;
  EXPECT_EQ(soundCalls("<SE src=\"s1\">"), Calls{"sound.se:0,s1,0,-1,4000,0,0"});
  EXPECT_FALSE(game.soundFlags().sePlaying);
}

TEST_F(SoundTagsTest, ClearSeWaitResetsTheEndEventAndTheMark) {
  sound.seEnd.set();
  game.soundFlags().sePlaying = true;
  game.clearSeWait();
  EXPECT_FALSE(game.soundFlags().sePlaying);
  EXPECT_FALSE(sound.seEnd.handle()->isSet());
}

// While skipping, SE and VOICE return before touching the front end or the flags; BGM still plays.
TEST_F(SoundTagsTest, WhileSkippingOnlyTheMusicPlays) {
  // Skipping goes on over records never read.
  const int32_t skipMessage = GameSettings::SkipMessage;
  // GameSettings::SkipMessage is static and shared, so it is saved above and put back at the end.
  GameSettings::SkipMessage = 1;
  game.skipping = true;
  game.soundFlags().sePlaying = true;
  game.soundFlags().voicePlaying = true;
  game.profile().voiceClasses = {{kt("A"), 1}};
  EXPECT_EQ(soundCalls("<SE src=\"s1\"><VOICE name=\"A\" src=\"v1\"><SE id=\"1\" mode=\"OFF\"><BGM src=\"m01\">"),
            Calls{"sound.bgm:m01,0,0,-1,4000,1,0"});
  EXPECT_TRUE(game.soundFlags().sePlaying);
  EXPECT_TRUE(game.soundFlags().voicePlaying);
  EXPECT_TRUE(game.skipping);
  game.skipping = false;
  GameSettings::SkipMessage = skipMessage;
}

// The class attribute is looked up before the name, and names compare without regard to case. A
// class of its own, if present, decides even when it is switched off; the other class is used only
// when no class of its own exists. Only a value of 1 plays. The recorded call is src, voice 0 and
// the effect flags; vol is not passed on.
TEST_F(SoundTagsTest, VoicesPlayByTheirClassOrTheOtherClass) {
  // The other class's name is stored in code page 932 to match the scripts, which are also
  // converted before loading.
  const std::string other = platform::cp932::fromUtf8("その他");
  const struct {
    const char* what;
    std::vector<std::pair<std::string, int32_t>> classes;
    const char* script;
    Calls calls;
    bool playing;
  } cases[] = {
      {"the name is the class", {{"A", 1}}, "<VOICE name=\"A\" src=\"v1\" vol=\"20\">", {"sound.voice:v1,0,0"}, true},
      {"class before name, any case", {{"Girl", 1}}, "<VOICE name=\"A\" class=\"GIRL\" src=\"v1\" effect=\"エコー\">",
       {"sound.voice:v1,0,128"}, true},
      {"a class switched off", {{"A", 0}, {other, 1}}, "<VOICE name=\"A\" src=\"v1\">", {}, false},
      {"no class of its own: the other class", {{"A", 0}, {other, 1}}, "<VOICE name=\"B\" src=\"v1\">",
       {"sound.voice:v1,0,0"}, true},
      {"the other class switched off", {{other, 0}}, "<VOICE name=\"B\" src=\"v1\">", {}, false},
      {"no class at all", {{"A", 1}}, "<VOICE name=\"B\" src=\"v1\">", {}, false},
  };
  for (const auto& c : cases) {
    game.profile().voiceClasses.clear();
    // The class list is rebuilt for each case, so no class is left over from the case before.
    for (const auto& [name, value] : c.classes) game.profile().voiceClasses.push_back({kt(name), value});
    game.soundFlags().voicePlaying = false;
    EXPECT_EQ(soundCalls(c.script), c.calls) << c.what;
    EXPECT_EQ(game.soundFlags().voicePlaying, c.playing) << c.what;
  }
  game.profile().voiceClasses = {{kt("A"), 1}};
  game.soundFlags().voicePlaying = false;
  sound.playsFail = true;
  soundCalls("<VOICE name=\"A\" src=\"missing\">");
  EXPECT_FALSE(game.soundFlags().voicePlaying);
  // Later plays must open again.
  sound.playsFail = false;
  // Voices off: nothing plays.
  sound.stored.voiceOff = 1;
  EXPECT_EQ(soundCalls("<VOICE name=\"A\" src=\"v1\">"), Calls{});
  EXPECT_FALSE(game.soundFlags().voicePlaying);
  // Without a name or class the tag does nothing, not even clear the mark.
  game.soundFlags().voicePlaying = true;
  EXPECT_EQ(soundCalls("<VOICE src=\"v1\">"), Calls{});
  EXPECT_TRUE(game.soundFlags().voicePlaying);
}

TEST_F(SoundTagsTest, AVoiceWaitsForTheOneBeforeItToEnd) {
  game.profile().voiceClasses = {{kt("A"), 1}};
  // A voice still marked as playing makes the tag wait first; that wait shows up as
  // widgets.select:10, and this pick ends it.
  widgets.picks = {{-3}};  // the select loop ends on the voice's end
  game.soundFlags().voicePlaying = true;
  log.clear();
  loadScript("<VOICE name=\"A\" src=\"v2\">");
  run();
  Calls calls;
  for (const std::string& c : log.calls()) {
    // The select calls are kept as well, to prove that the wait comes before the old voice is
    // reset and stopped and before the new one plays.
    if (c.rfind("sound.", 0) == 0 || c.rfind("widgets.select", 0) == 0) calls.push_back(c);
  }
  EXPECT_EQ(calls, (Calls{"widgets.select:10", "sound.resetVoiceEnd", "sound.stopVoice:0", "sound.voice:v2,0,0"}));
  EXPECT_TRUE(game.soundFlags().voicePlaying);
}

// SE goes to channel 2 and VOICE to channel 6, and line and mode compare without regard to case.
// With no src or with OFF, the channel is closed. The BGM line only fades the music out over 4000
// ms, and only when src is missing or mode is OFF. A missing or unknown line does nothing.
TEST_F(SoundTagsTest, SoundControlsItsFixedChannels) {
  const struct {
    const char* script;
    Calls calls;
  } cases[] = {
      {"<SOUND line=\"SE\" src=\"SOUND\\s1.wav\">", {"sound.playChannel:2,SOUND\\s1.wav"}},
      {"<SOUND line=\"se\" src=\"SOUND\\s1.wav\" mode=\"OFF\">", {"sound.closeChannel:2"}},
      {"<SOUND line=\"SE\">", {"sound.closeChannel:2"}},
      {"<SOUND line=\"VOICE\" src=\"VOICE\\v1.wav\" mode=\"on\">", {"sound.playChannel:6,VOICE\\v1.wav"}},
      {"<SOUND line=\"Voice\" mode=\"off\">", {"sound.closeChannel:6"}},
      {"<SOUND line=\"BGM\">", {"sound.fadeOutMusic:4000"}},
      {"<SOUND line=\"BGM\" src=\"m01\" mode=\"Off\">", {"sound.fadeOutMusic:4000"}},
      // Music by SOUND: only its end.
      {"<SOUND line=\"BGM\" src=\"m01\">", {}},
      {"<SOUND src=\"SOUND\\s1.wav\">", {}},
      {"<SOUND line=\"MOVIE\" src=\"SOUND\\s1.wav\">", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(soundCalls(c.script), c.calls) << c.script;
}

}  // namespace
