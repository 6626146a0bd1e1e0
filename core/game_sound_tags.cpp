// The sound tags: BGM, SE and VOICE call the sound front end, SOUND controls fixed channels
// directly.
#include <cstring>
#include <span>

#include "core/game.h"
#include "core/stage/stage_layers.h"
#include "media/game_sound.h"
#include "scenario/tag_table.h"

namespace {

// The effect names of the tags (compared exactly) and their flag bits.
constexpr struct {
  const char* name;
  int32_t bit;
} kEffectNames[] = {
    {"\x83R\x81[\x83\x89\x83X", 0x10},                                                           // コーラス
    {"\x83R\x83\x93\x83v\x83\x8c\x83" "b\x83V\x83\x87\x83\x93", 0x20},                           // コンプレッション
    {"\x83" "f\x83" "B\x83X\x83g\x81[\x83V\x83\x87\x83\x93", 0x40},                              // ディストーション
    {"\x83G\x83R\x81[", 0x80},                                                                   // エコー
    {"\x8a\xc2\x8b\xab\x83\x8a\x83o\x81[\x83u", 0x100},                                          // 環境リバーブ
    {"\x83t\x83\x89\x83\x93\x83W", 0x200},                                                       // フランジ
    {"\x83K\x81[\x83O\x83\x8b", 0x400},                                                          // ガーグル
    {"\x83p\x83\x89\x83\x81\x83g\x83\x8a\x83" "b\x83N \x83" "C\x83R\x83\x89\x83" "C\x83U", 0x800},  // パラメトリック イコライザ
    {"\x83" "E\x83" "F\x81[\x83u \x83\x8a\x83o\x81[\x83u", 0x1000},                              // ウェーブ リバーブ
};

// "その他": the voice class of names without a class of their own.
constexpr char kOtherVoices[] = "\x82\xbb\x82\xcc\x91\xbc";

// The SOUND tag's channels: effect slot 0 and voice 0 of the front end.
constexpr int32_t kSoundLineSeChannel = GameSound::kFirstSeChannel;
constexpr int32_t kSoundLineVoiceChannel = GameSound::kFirstVoiceChannel;
constexpr int32_t kSoundLineMusicFadeMs = 4000;

int32_t effectFlags(const KTString& tagText) {
  const KTString effect = tagAttribute(tagText, "effect");
  for (const auto& e : kEffectNames) {
    if (std::strcmp(effect.text(), e.name) == 0) return e.bit;
  }
  return 0;
}

// -1 when absent or empty (the front end does not use it).
int32_t volumeOf(const KTString& tagText) {
  const KTString vol = tagAttribute(tagText, "vol");
  return vol.isEmpty() ? -1 : vol.toInt();
}

const char* nameOrNone(const KTString& text) { return text.isEmpty() ? nullptr : text.text(); }

}  // namespace

void Game::onBgmTag(const KTString& tagText) {
  SoundControl* sound = links_.sound;
  if (!sound) {
    reportNotSupported("sound");
    return;
  }
  const KTString mode = tagAttribute(tagText, "mode", "normal");
  const int32_t m = sameNoCase(mode, "fadeout") ? 1 : sameNoCase(mode, "fadein") ? 2 : 0;
  const int32_t crossFade = sameNoCase(tagAttribute(tagText, "old"), "fadeout") ? 1 : 0;
  const KTString src = tagAttribute(tagText, "src");
  const int32_t loop = sameNoCase(tagAttribute(tagText, "loop", "ON"), "ON") ? 1 : 0;
  const int32_t fadeMs = tagAttribute(tagText, "time", "40").toInt() * 100;
  sound->playBgm(nameOrNone(src), m, crossFade, volumeOf(tagText), fadeMs, loop, effectFlags(tagText));
}

void Game::onSeTag(const KTString& tagText) {
  if (skipping) return;
  SoundControl* sound = links_.sound;
  if (!sound) {
    reportNotSupported("sound");
    return;
  }
  const KTString mode = tagAttribute(tagText, "mode", "on");
  const bool off = sameNoCase(mode, "OFF");
  const int32_t m = sameNoCase(mode, "fadeout") ? 1 : sameNoCase(mode, "fadein") ? 2 : 0;
  const KTString time = tagAttribute(tagText, "time", "40");
  const int32_t fadeMs = (time.isEmpty() ? 40 : time.toInt()) * 100;
  const KTString src = tagAttribute(tagText, "src");
  const int32_t loop = sameNoCase(tagAttribute(tagText, "loop", "OFF"), "ON") ? 1 : 0;
  const bool opened = sound->playSe(tagAttribute(tagText, "id", "0").toInt(), off ? nullptr : nameOrNone(src), m,
                                    volumeOf(tagText), fadeMs, loop, effectFlags(tagText));
  // With effects off nothing plays, so nothing would end a wait for it.
  soundFlags_.sePlaying = opened && !sound->settings().seOff;
}

void Game::clearSeWait() {
  if (SoundControl* sound = links_.sound) {
    if (KTEvent* end = sound->seEndEvent()) end->reset();
  }
  soundFlags_.sePlaying = false;
}

void Game::onVoiceTag(const KTString& tagText) {
  if (skipping) return;
  SoundControl* sound = links_.sound;
  if (!sound) {
    reportNotSupported("sound");
    return;
  }
  KTString voiceClass = tagAttribute(tagText, "class");
  if (voiceClass.isEmpty()) voiceClass = tagAttribute(tagText, "name");
  if (voiceClass.isEmpty()) return;
  if (soundFlags_.voicePlaying) {
    // The voice before this one is heard to its end (or a click).
    waitTime(-1, false, true, false);
    sound->resetVoiceEnd();
    soundFlags_.voicePlaying = false;
    sound->stopVoice(0);
  }
  soundFlags_.voicePlaying = false;
  if (sound->settings().voiceOff) return;
  const VoiceClass* found = nullptr;
  const VoiceClass* other = nullptr;
  for (const VoiceClass& c : profile_.voiceClasses) {
    if (!found && sameNoCase(c.name, voiceClass.text())) found = &c;
    if (!other && sameNoCase(c.name, kOtherVoices)) other = &c;
  }
  if (!found) found = other;
  if (!found || found->value != 1) return;
  const KTString src = tagAttribute(tagText, "src");
  soundFlags_.voicePlaying = sound->playVoice(nameOrNone(src), 0, effectFlags(tagText));
}

// Effect names ("エコー" …) give the effect flags. BGM plays also while skipping; SE and VOICE
// are skipped then. SOUND controls fixed channels directly: its "SE" line plays on effect slot
// 0's channel, its "VOICE" line on voice 0's.
void Game::onSoundTag(const KTString& tagText) {
  SoundControl* sound = links_.sound;
  if (!sound) {
    reportNotSupported("sound");
    return;
  }
  const KTString line = tagAttribute(tagText, "line");
  const KTString src = tagAttribute(tagText, "src");
  const bool off = sameNoCase(tagAttribute(tagText, "mode"), "OFF");
  if (sameNoCase(line, "BGM")) {
    if (src.isEmpty() || off) sound->fadeOutMusic(kSoundLineMusicFadeMs);
    return;
  }
  int32_t channel;
  if (sameNoCase(line, "SE")) {
    channel = kSoundLineSeChannel;
  } else if (sameNoCase(line, "VOICE")) {
    channel = kSoundLineVoiceChannel;
  } else {
    return;
  }
  if (!src.isEmpty() && !off) {
    sound->playFileOnChannel(channel, src.text());
  } else {
    sound->closeChannel(channel);
  }
}
