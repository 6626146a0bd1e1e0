/*
 * Implements SoundManager: init registers the vorbis.acm codec as an ACM function driver and fills
 * the effect table from the installed DMO audio effects. Play and stop take a channel index, where
 * -1 means all channels. channelOwner resolves effects by name through that table, so before init
 * no effect is found.
 */
#include "media/sound_manager.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/media/dmo.h"
#include "platform/media/guids.h"
#include "platform/text/cp932.h"

using namespace platform;

namespace {

// An already loaded copy is reused and never freed here; releaseCodec frees only a copy this
// manager loaded itself.
constexpr char kCodecModule[] = "vorbis.acm";

// The effect names by flag bit, lowest first: the highest set bit wins.
constexpr struct {
  int32_t bit;
  const char* name;
} kEffectBits[] = {
    {0x10, "Chorus"}, {0x20, "Compressor"},  {0x40, "Distortion"}, {0x80, "Echo"},          {0x100, "I3DL2Reverb"},
    {0x200, "Flanger"}, {0x400, "Gargle"}, {0x800, "ParamEq"},  {0x1000, "WavesReverb"},
};

// UTF-16 to the system code page; nothing when the text holds a lone surrogate or a character
// the code page lacks.
std::optional<std::string> toCodePage(const WCHAR* wide) {
  std::string utf8;
  for (const WCHAR* p = wide; *p; ++p) {
    uint32_t c = *p;
    if (c >= 0xD800 && c < 0xDC00) {
      // A terminator right after a high surrogate also fails this test, so the scan never reads
      // past the string.
      if (p[1] < 0xDC00 || p[1] >= 0xE000) return std::nullopt;
      // A pair such as D83D DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes
      // the four-byte form below.
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
      ++p;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return std::nullopt;
    }
    if (c < 0x80) {
      utf8 += char(c);
    } else if (c < 0x800) {
      utf8 += char(0xC0 | (c >> 6));
      utf8 += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += char(0xE0 | (c >> 12));
      utf8 += char(0x80 | ((c >> 6) & 0x3F));
      utf8 += char(0x80 | (c & 0x3F));
    } else {
      utf8 += char(0xF0 | (c >> 18));
      utf8 += char(0x80 | ((c >> 12) & 0x3F));
      utf8 += char(0x80 | ((c >> 6) & 0x3F));
      utf8 += char(0x80 | (c & 0x3F));
    }
  }
  return cp932::tryFromUtf8(utf8);
}

}  // namespace

// The end events are created once and closed only in the destructor, so the pointers channelOwner
// hands out outlive init and shutdown.
SoundManager::SoundManager() {
  voiceEnd_.create(true, false);
  seEnd_.create(true, false);
}

SoundManager::~SoundManager() {
  shutdown();
  for (SoundChannel& c : channels_) c.close();
  voiceEnd_.close();
  seEnd_.close();
}

void SoundManager::init(WindowHandle owner) {
  shutdown();
  owner_ = owner;
  registerCodec();
  enumerateEffects();
}

void SoundManager::shutdown() {
  for (SoundChannel& c : channels_) c.close();
  releaseCodec();
  owner_ = WindowHandle{};
}

void SoundManager::registerCodec() {
  codecModule_ = findLoadedModule(kCodecModule);
  if (!codecModule_) {
    codecModule_ = loadModule(kCodecModule);
    if (codecModule_) codecLoadedHere_ = true;
  }
  if (!codecModule_) return;
  // Without DriverProc the module stays held but nothing is registered, so codecRegistered stays
  // false; releaseCodec still frees the module.
  if (void* proc = findSymbol(codecModule_, "DriverProc")) {
    codecId_ = nullptr;
    codecDriver_ = nullptr;
    acmDriverAddA(&codecId_, codecModule_, reinterpret_cast<intptr_t>(proc), 0, ACM_DRIVERADDF_FUNCTION);
    acmDriverOpen(&codecDriver_, codecId_, 0);
  }
}

void SoundManager::releaseCodec() {
  if (!codecModule_) return;
  if (codecDriver_) acmDriverClose(codecDriver_, 0);
  if (codecId_) acmDriverRemove(codecId_, 0);
  codecDriver_ = nullptr;
  codecId_ = nullptr;
  if (codecLoadedHere_) {
    freeModule(codecModule_);
    codecLoadedHere_ = false;
  }
  codecModule_ = nullptr;
}

void SoundManager::closeChannel(int32_t i) {
  if (validIndex(i)) channel(i).close();
}

void SoundManager::play(int32_t i) {
  // play(-1) goes through playAll, which calls play for each index, so channels without a stream
  // are skipped there too.
  if (i == -1) {
    playAll();
    return;
  }
  if (!validIndex(i)) return;
  SoundChannel& c = channel(i);
  if (!c.hasStream()) return;
  c.setPlaying(true);
  c.waitDone();
  c.post(SoundChannel::kPlay, 0);
}

void SoundManager::playAll() {
  for (int32_t i = 0; i < kChannelCount; ++i) play(i);
}

void SoundManager::playFade(int32_t i, int32_t ms) {
  if (i == -1) {
    playAll();
    return;
  }
  if (!validIndex(i)) return;
  SoundChannel& c = channel(i);
  if (!c.hasStream()) return;
  c.setPlaying(true);
  // With ms = 0 the level is left unchanged and the call matches play; playFade(3, 500) sets level
  // 0, then posts kPlay with 500.
  if (ms != 0) c.setFadeLevel(0);
  c.waitDone();
  c.post(SoundChannel::kPlay, ms);
}

void SoundManager::stop(int32_t i) {
  if (i == -1) {
    stopAll();
    return;
  }
  if (validIndex(i) && channel(i).hasStream()) channel(i).stop(0);
}

void SoundManager::stopAll() {
  // Unlike stop, which calls the channel's own stop, this clears the playing flag and posts kStop
  // directly.
  for (SoundChannel& c : channels_) {
    if (!c.hasStream()) continue;
    c.setPlaying(false);
    c.waitForGraphState();
    c.post(SoundChannel::kStop, 0);
  }
}

void SoundManager::stopFade(int32_t i, int32_t ms) {
  if (i == -1) {
    stopAll();
    return;
  }
  if (validIndex(i) && channel(i).hasStream()) channel(i).stop(ms);
}

HRESULT SoundManager::enumerateEffects() {
  // The count is reset first, so a failure keeps the entries found before it and returns the
  // error; enumeration stops at kMaxEffects.
  effectCount_ = 0;
  ComPtr<IEnumDMO> found;
  if (HRESULT h = DMOEnum(DMOCATEGORY_AUDIO_EFFECT, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, found.put());
      failed(h)) {
    return h;
  }
  HRESULT result = S_OK;
  while (effectCount_ < kMaxEffects) {
    CLSID clsid;
    WCHAR* wide = nullptr;
    uint32_t fetched = 0;
    const HRESULT h = found->Next(1, &clsid, &wide, &fetched);
    if (failed(h)) {
      result = h;
      break;
    }
    if (h == S_FALSE || fetched == 0) break;
    const std::optional<std::string> name = toCodePage(wide);
    coTaskMemFree(wide);
    if (!name) {
      result = E_FAIL;
      break;
    }
    SoundEffectEntry& e = effects_[static_cast<size_t>(effectCount_)];
    std::memset(e.name, 0, sizeof e.name);
    // The name is zero-filled and at most sizeof name - 1 bytes are copied, so a long name is cut
    // but stays terminated.
    std::memcpy(e.name, name->data(), std::min(name->size(), sizeof e.name - 1));
    e.clsid = clsid;
    ++effectCount_;
  }
  return result;
}

SoundChannelOwner SoundManager::channelOwner(int32_t flags) {
  SoundChannelOwner owner;
  // The low four bits carry no effect, so flags 0x5 skips the lookup; 0x90 sets Chorus and Echo
  // and resolves to Echo.
  if (flags & ~0xF) effectFromFlags(flags, owner.effect);
  owner.voiceEnd = &voiceEnd_;
  owner.seEnd = &seEnd_;
  return owner;
}

void SoundManager::effectFromFlags(int32_t flags, SoundEffectEntry& out) const {
  // Resetting first means an unmatched flag yields the empty entry; the first table entry with an
  // exactly equal name wins.
  out = SoundEffectEntry{};
  const char* chosen = nullptr;
  for (const auto& e : kEffectBits) {
    if (flags & e.bit) chosen = e.name;
  }
  if (!chosen) return;
  for (int32_t i = 0; i < effectCount_; ++i) {
    if (std::strcmp(effects_[static_cast<size_t>(i)].name, chosen) == 0) {
      out = effects_[static_cast<size_t>(i)];
      return;
    }
  }
}
