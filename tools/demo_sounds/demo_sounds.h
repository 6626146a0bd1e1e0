// The sample game's sounds, made from nothing but arithmetic: a looping piece of music
// ("SOUND\snow.wav", Vorbis in a RIFF WAVE), the ending's music, which ends ("SOUND\ending.wav",
// Vorbis too), two effects ("SOUND\bell.wav", "SOUND\door.wav") and a voice line
// ("VOICE\v0001.wav"), all 16-bit stereo at 44100 Hz. The same bytes every time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo_sounds {

constexpr uint32_t kRate = 44100;

struct DemoSound {
  std::string path;  // relative to the game folder, "/" between parts
  std::string bytes;
};

// Interleaved stereo samples of each sound before it is stored.
std::vector<int16_t> music();
std::vector<int16_t> endingMusic();
std::vector<int16_t> bell();
std::vector<int16_t> door();
std::vector<int16_t> voiceLine();

// The five files.
std::vector<DemoSound> sounds();
// Writes them under outFolder, making the folders; false with the reason on failure.
bool writeSounds(const std::string& outFolder, std::string& error);

}  // namespace demo_sounds
