#include "media/pcm_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/media/vorbis_driver.h"
#include "platform/modules/module.h"
#include "tools/media_fixtures/media_fixtures.h"

using namespace platform;

namespace {

std::span<const uint8_t> bytesOf(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

WAVEFORMATEX pcm(uint16_t bits, uint16_t channels, uint32_t rate) {
  WAVEFORMATEX f;
  makePcmFormat(bits, channels, rate, f);
  return f;
}

// The size query, then the conversion into a buffer of that size plus the 2048 bytes the sound
// channel adds; the image written.
std::string convertWhole(const WAVEFORMATEX& target, const std::string& image, uint32_t* queried = nullptr) {
  const uint32_t need = convertWaveImage(target, nullptr, 0, bytesOf(image));
  if (queried) *queried = need;
  if (need == 0) return {};
  std::vector<uint8_t> out(need + 2048, 0xEE);
  const uint32_t n = convertWaveImage(target, out.data(), need, bytesOf(image));
  EXPECT_TRUE(std::all_of(out.begin() + need, out.end(), [](uint8_t b) { return b == 0xEE; }));
  return std::string(out.begin(), out.begin() + n);
}

struct Chunks {
  std::string fmt, fact, data;
  bool hasFact = false;
};

// Splits an image we wrote ourselves (no pad bytes) into its chunks.
Chunks chunksOf(const std::string& image) {
  Chunks c;
  size_t pos = 12;
  while (pos + 8 <= image.size()) {
    const std::string id = image.substr(pos, 4);
    const uint32_t len = readLe32(reinterpret_cast<const uint8_t*>(image.data() + pos + 4));
    const std::string body = image.substr(pos + 8, len);
    if (id == "fmt ") c.fmt = body;
    if (id == "fact") c.fact = body, c.hasFact = true;
    if (id == "data") c.data = body;
    pos += 8 + len;
  }
  return c;
}

// A WAVE built by hand from chunks.
std::string riff(const std::string& chunks, int64_t riffSizeDelta = 0) {
  std::string out = "RIFF    WAVE" + chunks;
  writeLe32(reinterpret_cast<uint8_t*>(out.data() + 4), uint32_t(int64_t(out.size()) - 8 + riffSizeDelta));
  return out;
}

std::string chunk(const char* id, const std::string& body, int64_t lengthDelta = 0) {
  std::string out = std::string(id, 4) + "    " + body;
  writeLe32(reinterpret_cast<uint8_t*>(out.data() + 4), uint32_t(int64_t(body.size()) + lengthDelta));
  return out;
}

std::string pcmFmtBody(uint16_t bits, uint16_t channels, uint32_t rate) {
  return std::string(reinterpret_cast<const char*>(WaveFormat::copyOf(pcm(bits, channels, rate)).fileBytes().data()), 16);
}

TEST(PcmFormat, FillsTheRecordAndOneSecond) {
  const WAVEFORMATEX f = pcm(16, 2, 44100);
  EXPECT_EQ(f.wFormatTag, 1);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(f.cbSize, 0);
  EXPECT_EQ(pcmBytesPerSecond(f), 176400u);
  EXPECT_EQ(pcmBytesPerSecond(pcm(8, 1, 22050)), 22050u);
}

TEST(ConvertWaveImage, PcmToTheSameFormatKeepsTheDataByteForByte) {
  const auto samples = fixtures::toneSamples(4410, 2, 44100);
  const std::string image = fixtures::pcmWave(samples, 2, 44100);
  uint32_t queried = 0;
  const std::string out = convertWhole(pcm(16, 2, 44100), image, &queried);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.size(), queried);
  EXPECT_EQ(readLe32(reinterpret_cast<const uint8_t*>(out.data() + 4)), out.size() - 8);
  const Chunks c = chunksOf(out);
  EXPECT_EQ(c.fmt.size(), 16u);
  EXPECT_EQ(c.data, fixtures::asBytes(samples));
  EXPECT_FALSE(c.hasFact);
}

TEST(ConvertWaveImage, KeepsTheFactChunkBetweenFormatAndData) {
  const std::string data(4000, '\x40');
  const std::string image =
      riff(chunk("fmt ", pcmFmtBody(16, 1, 8000)) + chunk("fact", std::string("\x34\x12\0\0", 4)) + chunk("data", data));
  const std::string out = convertWhole(pcm(16, 1, 8000), image);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.substr(36, 12), std::string("fact\x04\0\0\0\x34\x12\0\0", 12));
  EXPECT_EQ(out.substr(48, 4), "data");
  EXPECT_EQ(chunksOf(out).data, data);
}

TEST(ConvertWaveImage, ConvertsBitsAndChannels) {
  // 8-bit mono to 16-bit stereo: each sample (v - 128) << 8 on both channels.
  const std::string data("\x00\x80\xFF\x40", 4);
  const std::string image = riff(chunk("fmt ", pcmFmtBody(8, 1, 11025)) + chunk("data", data));
  const Chunks c = chunksOf(convertWhole(pcm(16, 2, 11025), image));
  ASSERT_EQ(c.data.size(), 16u);
  const int16_t expected[] = {-32768, -32768, 0, 0, 32512, 32512, -16384, -16384};
  EXPECT_EQ(std::memcmp(c.data.data(), expected, 16), 0);
}

TEST(ConvertWaveImage, HonoursThePadByteAfterAnOddChunk) {
  const std::string data(1000, '\x11');
  // "LIST" of 3 bytes and its pad byte between the format and the data.
  const std::string image =
      riff(chunk("fmt ", pcmFmtBody(16, 1, 8000)) + chunk("LIST", "abc") + std::string(1, '\0') + chunk("data", data));
  EXPECT_EQ(chunksOf(convertWhole(pcm(16, 1, 8000), image)).data, data);
}

TEST(ConvertWaveImage, CutsADataLengthToTheBytesPresent) {
  const std::string data(1000, '\x22');
  const std::string image = riff(chunk("fmt ", pcmFmtBody(16, 1, 8000)) + chunk("data", data, 5000), 5000);
  EXPECT_EQ(chunksOf(convertWhole(pcm(16, 1, 8000), image)).data, data);
}

TEST(ConvertWaveImage, CutsTheImageToASmallerRoom) {
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  const std::string image = riff(chunk("fmt ", pcmFmtBody(16, 1, 8000)) + chunk("data", data));
  const uint32_t need = convertWaveImage(pcm(16, 1, 8000), nullptr, 0, bytesOf(image));
  ASSERT_GT(need, 100u);
  std::vector<uint8_t> out(need, 0xEE);
  const uint32_t n = convertWaveImage(pcm(16, 1, 8000), out.data(), need - 100, bytesOf(image));
  ASSERT_EQ(n, need - 100);
  const std::string written(out.begin(), out.begin() + n);
  EXPECT_EQ(readLe32(out.data() + 4), n - 8);
  EXPECT_EQ(chunksOf(written).data, data.substr(0, data.size() - 100));
  EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST(ConvertWaveImage, ConvertsAWholeSoundOf140000Bytes) {
  const std::string header = riff(chunk("fmt ", pcmFmtBody(16, 2, 22050)) + chunk("data", ""));
  const auto samples = fixtures::toneSamples((140000 - uint32_t(header.size())) / 4, 2, 22050);
  const std::string image = fixtures::pcmWave(samples, 2, 22050);
  ASSERT_EQ(image.size(), 140000u);
  EXPECT_EQ(chunksOf(convertWhole(pcm(16, 2, 22050), image)).data, fixtures::asBytes(samples));
}

TEST(ConvertWaveImage, RefusesWhatIsNoWholeWave) {
  const std::string fmt = chunk("fmt ", pcmFmtBody(16, 1, 8000));
  const std::string data = chunk("data", std::string(100, 'x'));
  const std::string good = riff(fmt + data);
  const struct {
    const char* what;
    std::string image;
  } cases[] = {
      {"empty", ""},
      {"MPEG audio", fixtures::encodeMpegAudio(fixtures::toneSamples(4000, 2, 44100), 2, 44100)},
      {"truncated header", good.substr(0, 18)},
      {"not WAVE", "RIFF" + good.substr(4, 4) + "AVI " + good.substr(12)},
      {"LIST before fmt", riff(chunk("LIST", "abcd") + fmt + data)},
      {"format beyond the bytes", riff(chunk("fmt ", pcmFmtBody(16, 1, 8000), 4000))},
      {"format too short", riff(chunk("fmt ", "abcdefgh") + data)},
      {"no data chunk", riff(fmt + chunk("junk", "xyz!"))},
      {"empty data chunk", riff(fmt + chunk("data", ""))},
      {"data beyond the RIFF size", riff(fmt + data, -108)},
      {"format extra beyond the chunk", riff(chunk("fmt ", std::string("\x55\0\x01\0\x40\x1f\0\0\0\0\0\0\x01\0\0\0\xff\x00", 18)) + data)},
      {"unknown format tag", riff(chunk("fmt ", std::string("\x99\x99\x01\0\x40\x1f\0\0\0\0\0\0\x01\0\0\0\0\0", 18)) + data)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convertWaveImage(pcm(16, 1, 8000), nullptr, 0, bytesOf(c.image)), 0u) << c.what;
    std::vector<uint8_t> out(4096, 0xAB);
    EXPECT_EQ(convertWaveImage(pcm(16, 1, 8000), out.data(), 4096, bytesOf(c.image)), 0u) << c.what;
  }
  // Room too small for the header is refused, not overrun.
  std::vector<uint8_t> small(20);
  EXPECT_EQ(convertWaveImage(pcm(16, 1, 8000), small.data(), 20, bytesOf(good)), 0u);
}

// The Vorbis driver as the sound manager registers it: DriverProc of "vorbis.acm".
class VorbisDriver : public testing::Test {
 protected:
  void SetUp() override {
    ModuleHandle module = findLoadedModule(kVorbisModuleName);
    ASSERT_NE(module, nullptr);
    void* proc = findSymbol(module, "DriverProc");
    ASSERT_NE(proc, nullptr);
    ASSERT_EQ(acmDriverAddA(&id_, module, reinterpret_cast<intptr_t>(proc), 0, ACM_DRIVERADDF_FUNCTION), 0u);
    ASSERT_EQ(acmDriverOpen(&driver_, id_, 0), 0u);
  }
  void TearDown() override {
    acmDriverClose(driver_, 0);
    acmDriverRemove(id_, 0);
  }
  HACMDRIVERID id_ = nullptr;
  HACMDRIVER driver_ = nullptr;
};

TEST_F(VorbisDriver, ConvertsAVorbisWaveToWhatLibvorbisfileDecodes) {
  const auto samples = fixtures::toneSamples(22050, 2, 44100);
  const std::string ogg = fixtures::encodeVorbis(samples, 2, 44100);
  const std::vector<int16_t> expected = fixtures::decodeVorbis(ogg);
  for (uint16_t tag : kVorbisFormatTags) {
    const std::string image = fixtures::vorbisWave(ogg, 2, 44100, 22050, tag);
    const Chunks c = chunksOf(convertWhole(pcm(16, 2, 44100), image));
    ASSERT_EQ(c.data.size(), expected.size() * 2) << tag;
    EXPECT_EQ(std::memcmp(c.data.data(), expected.data(), c.data.size()), 0) << tag;
    EXPECT_EQ(c.fmt.size(), 16u);
  }
  // The size query allocates nothing; the conversion into room for the whole sound holds only a
  // copy of the data.
  const std::string image = fixtures::vorbisWave(ogg, 2, 44100, 22050);
  const uint64_t before = conversionBytesAllocated();
  const uint32_t need = convertWaveImage(pcm(16, 2, 44100), nullptr, 0, bytesOf(image));
  ASSERT_GT(need, 0u);
  EXPECT_EQ(conversionBytesAllocated(), before);
  std::vector<uint8_t> out(need);
  EXPECT_GT(convertWaveImage(pcm(16, 2, 44100), out.data(), need, bytesOf(image)), 0u);
  EXPECT_EQ(conversionBytesAllocated() - before, ogg.size());
}

// A Vorbis WAVE whose format claims channels and a rate; the data is the start of an Ogg page.
std::string claimedVorbisWave(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond) {
  std::string fmt(18, '\0');
  auto* f = reinterpret_cast<uint8_t*>(fmt.data());
  writeLe16(f, tag);
  writeLe16(f + 2, channels);
  writeLe32(f + 4, rate);
  writeLe32(f + 8, bytesPerSecond);
  writeLe16(f + 14, 16);
  std::string data = std::string("OggS\0\2", 6) + std::string(100, '\0');
  return riff(chunk("fmt ", fmt) + chunk("data", data));
}

TEST_F(VorbisDriver, RefusesFormatsNoStreamCanHaveAtOnceWithoutAllocating) {
  const struct {
    uint16_t tag, channels;
    uint32_t rate;
    bool sized;
  } cases[] = {
      // 65533 channels at 4294925124 Hz: about 1 GiB by the byte rate it claims.
      {0x674F, 65533, 4294925124u, false},
      {0x674F, 0, 44100, false},
      {0x674F, 256, 44100, false},
      {0x674F, 255, 44100, true},
      {0x674F, 2, 99, false},
      {0x674F, 2, 100, true},
      {0x674F, 2, 384000, true},
      {0x674F, 2, 384001, false},
      {WAVE_FORMAT_PCM, 2, 99, false},
      {WAVE_FORMAT_PCM, 2, 4294925124u, false},
      {WAVE_FORMAT_PCM, 2, 384000, true},
  };
  for (const auto& c : cases) {
    const std::string image = claimedVorbisWave(c.tag, c.channels, c.rate, 90000000);
    // The target as the sound channel makes it, from the same header.
    const WAVEFORMATEX target = pcm(16, c.channels, c.rate);
    const uint64_t before = conversionBytesAllocated();
    const uint32_t need = convertWaveImage(target, nullptr, 0, bytesOf(image));
    EXPECT_EQ(need != 0, c.sized) << c.tag << " " << c.channels << " " << c.rate;
    EXPECT_EQ(conversionBytesAllocated(), before) << c.channels << " " << c.rate;
    if (c.sized) continue;
    std::vector<uint8_t> out(4096, 0xAB);
    EXPECT_EQ(convertWaveImage(target, out.data(), 4096, bytesOf(image)), 0u);
    EXPECT_EQ(conversionBytesAllocated(), before) << c.channels << " " << c.rate;
  }
}

TEST_F(VorbisDriver, RefusesASoundThatDoesNotFitItsEstimateInsteadOfCuttingIt) {
  const auto samples = fixtures::toneSamples(44100, 1, 44100);
  const std::string ogg = fixtures::encodeVorbis(samples, 1, 44100);
  std::string image = fixtures::vorbisWave(ogg, 1, 44100, 44100);
  // Claim ten times the real byte rate: the estimate falls far short of the decoded sound.
  writeLe32(reinterpret_cast<uint8_t*>(image.data() + 28), readLe32(reinterpret_cast<const uint8_t*>(image.data() + 28)) * 10);
  EXPECT_EQ(convertWhole(pcm(16, 1, 44100), image), "");
  // What the refused conversion had decoded into the room is not left there.
  const uint32_t need = convertWaveImage(pcm(16, 1, 44100), nullptr, 0, bytesOf(image));
  std::vector<uint8_t> out(need, 0xEE);
  EXPECT_EQ(convertWaveImage(pcm(16, 1, 44100), out.data(), need, bytesOf(image)), 0u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ConvertWaveImageWithoutDriver, LeavesVorbisUnconverted) {
  const auto samples = fixtures::toneSamples(4410, 1, 44100);
  const std::string image = fixtures::vorbisWave(fixtures::encodeVorbis(samples, 1, 44100), 1, 44100, 4410);
  EXPECT_EQ(convertWaveImage(pcm(16, 1, 44100), nullptr, 0, bytesOf(image)), 0u);
}

}  // namespace
