// Playing game files through the graph on the program's source filter: each sound and movie
// kind from a loose file and from an archive, with the mix recorded by the capture backend.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kt_file.h"
#include "foundation/kt_pak.h"
#include "media/game_file_stream.h"
#include "media/game_source_filter.h"
#include "platform/media/audio_mixer.h"
#include "platform/media/dmo.h"
#include "platform/media/ffmpeg_api.h"
#include "platform/media/filter_graph.h"
#include "platform/media/picture_pool.h"
#include "platform/media/vorbis_driver.h"
#include "platform/media/window_messages.h"
#include "platform/modules/module.h"
#include "platform/testing/capture_audio_backend.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "platform/window/screen.h"
#include "platform/window/window.h"
#include "tools/media_fixtures/media_fixtures.h"
#include "tools/pakpack/pak_writer.h"

using namespace platform;

namespace {

// The sound manager's registration of "vorbis.acm" for the whole test program.
class VorbisRegistration : public testing::Environment {
 public:
  // Runs once before the first test of the program, so every test sees the Vorbis ACM driver. It
  // finds the module that is already loaded and registers its DriverProc as a function driver,
  // storing the driver id in id_ for TearDown.
  void SetUp() override {
    ModuleHandle module = findLoadedModule(kVorbisModuleName);
    // With ACM_DRIVERADDF_FUNCTION the driver procedure's address is passed in place of a window
    // or resource, which is why the symbol is cast to an integer.
    acmDriverAddA(&id_, module, reinterpret_cast<intptr_t>(findSymbol(module, "DriverProc")), 0, ACM_DRIVERADDF_FUNCTION);
  }
  // Removes the driver by the id that SetUp stored, after the last test has finished.
  void TearDown() override { acmDriverRemove(id_, 0); }

 private:
  // Null until acmDriverAddA fills it in.
  HACMDRIVERID id_ = nullptr;
};
// gtest takes ownership of the environment. The pointer is kept only so that the registration
// happens during static initialisation, before any test runs.
const auto* const vorbisRegistration = testing::AddGlobalTestEnvironment(new VorbisRegistration);

// A video sink that keeps every presented picture. present is called on the renderer's picture
// thread, so the test must hold lock while it reads frames.
class FrameRecorder final : public VideoFrameSink {
 public:
  void present(const VideoFrame& frame) override {
    std::lock_guard l(lock);
    // push_back of a const reference copy-constructs the frame into the vector.
    frames.push_back(frame);
  }
  std::mutex lock;
  std::vector<VideoFrame> frames;
};

// One file played as the sound channel and the movie player build it: a stream, the source
// filter over it, a graph that renders the filter's pin.
class Playback {
 public:
  // Builds what the sound channel and movie player build. The stream opens the path, the source
  // filter wraps it, and a new graph gets the filter and renders its "Output" pin. The control,
  // event, seeking, audio and video interfaces are then queried from the graph.
  explicit Playback(const char* path) {
    bool opened = false;
    stream_ = std::make_unique<GameFileStream>(path, opened);
    // If the file did not open, filter_ stays null and every interface pointer stays empty, and
    // renderResult keeps E_FAIL. Callers check opened() before touching them.
    if (!opened) return;
    HRESULT h = E_FAIL;
    filter_ = new GameSourceFilter(stream_.get(), &h);
    // This is the test's own reference. The destructor expects it to be the only one left once the
    // graph is gone, and then deletes the filter directly.
    filter_->AddRef();
    coCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.putVoid());
    graph_->AddFilter(filter_, nullptr);
    filter_->FindPin(u"Output", pin_.put());
    // Render connects the decoder and renderers downstream of the pin. The damaged-file tests
    // expect VFW_E_UNSUPPORTED_STREAM here instead of S_OK.
    renderResult = graph_->Render(pin_.get());
    control = graph_.as<IMediaControl>(IID_IMediaControl);
    events = graph_.as<IMediaEventEx>(IID_IMediaEventEx);
    seeking = graph_.as<IMediaSeeking>(IID_IMediaSeeking);
    audio = graph_.as<IBasicAudio>(IID_IBasicAudio);
    video = graph_.as<IBasicVideo>(IID_IBasicVideo);
  }
  // Releases every graph interface, then the pin, then the graph itself, so that every reference
  // the graph held on the filter is dropped before the count is checked.
  ~Playback() {
    control.reset();
    events.reset();
    seeking.reset();
    audio.reset();
    video.reset();
    pin_.reset();
    graph_.reset();
    if (filter_) {
      // If anything in the graph still held the filter, the count would exceed 1 and the delete
      // below would free an object still in use.
      EXPECT_EQ(filter_->referenceCount(), 1u);
      delete filter_;
    }
  }
  // True only when the stream opened, because the constructor returns before creating the filter
  // otherwise.
  bool opened() const { return filter_ != nullptr; }
  GameSourceFilter* source() const { return filter_; }
  // Gives the test the graph's own object, which exposes internals such as the video renderer that
  // the COM interfaces do not.
  FilterGraph* graph() const { return FilterGraph::of(graph_.get()); }
  IGraphBuilder* builder() const { return graph_.get(); }

  // Drains the queued events without waiting (timeout 0) and returns true at the first
  // EC_COMPLETE. Any other events are discarded. It returns false once the queue is empty.
  bool completed() {
    int32_t code;
    intptr_t p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      if (code == EC_COMPLETE) return true;
    }
    return false;
  }
  // Pulls the mix in blocks until the graph completes (at most limit frames). Pictures are shown
  // on their own thread and may still follow the sound's end: their end is awaited (bounded).
  bool pullToEnd(CaptureAudioBackend& capture, size_t limitFrames) {
    // Each pass pulls 1024 frames of the mix and then checks for completion. With a limit of
    // 200000, that is at most 196 pulls before the loop gives up pulling.
    while (size_t(capture.framesCaptured()) < limitFrames) {
      if (!capture.pull(1024)) return false;
      if (completed()) return true;
    }
    // This point is reached only when the limit was hit without EC_COMPLETE. Each GetEvent then
    // waits up to 10000 ms, and a timeout ends the wait with false.
    int32_t code;
    intptr_t p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 10000) == S_OK) {
      if (code == EC_COMPLETE) return true;
    }
    return false;
  }

  HRESULT renderResult = E_FAIL;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IBasicAudio> audio;
  ComPtr<IBasicVideo> video;

 private:
  // stream_ is destroyed only after the destructor body has deleted filter_, so the filter never
  // outlives the stream it reads.
  std::unique_ptr<GameFileStream> stream_;
  GameSourceFilter* filter_ = nullptr;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IPin> pin_;
};

// Where a fixture lies: loose in the game folder, or inside a packed archive.
enum class Place { kLoose, kArchive };

// Each test runs once with its files loose and once with them packed. SetUp drops any cached
// archive index so that a test never sees the archive of the one before.
class GraphTest : public testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    skipFileOpenErrors = 1;
    forgetArchiveIndexes();
  }
  // For loose files, backslashes become slashes for the host path, so "SOUND\\tone.wav" is written
  // as "SOUND/tone.wav". For the archive, the entry is appended and the whole data.pak is rebuilt
  // from every entry put so far.
  void put(const std::string& name, const std::string& bytes) {
    if (GetParam() == Place::kLoose) {
      std::string host = name;
      for (char& c : host) c = c == '\\' ? '/' : c;
      ScopedTempFolder::write(host, bytes);
    } else {
      entries_.emplace_back(name, bytes, true);
      pakpack::Options options;
      options.kind = 1;
      ScopedTempFolder::write("data.pak", pakpack::buildArchive(entries_, options));
      // The cached index would still describe the previous archive, so it is dropped so that the
      // next open reads the new one.
      forgetArchiveIndexes();
    }
  }
  ScopedTempFolder folder_;
  std::vector<pakpack::Entry> entries_;
};

// The name generator turns the parameter into the suffix "Loose" or "Archive" of each test's name.
INSTANTIATE_TEST_SUITE_P(Places, GraphTest, testing::Values(Place::kLoose, Place::kArchive),
                         [](const testing::TestParamInfo<Place>& p) { return p.param == Place::kLoose ? "Loose" : "Archive"; });

// Requires got to be at least as long as want. It counts the samples that differ by more than
// tolerance and reports the largest difference. With a tolerance of 1, for example, 101 against
// 100 passes but 102 fails. Past the end of want, only silence is allowed, and just the first
// nonzero sample is reported.
void expectSamplesNear(const std::vector<int16_t>& got, const std::vector<int16_t>& want, int tolerance) {
  ASSERT_GE(got.size(), want.size());
  size_t bad = 0;
  int worst = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const int d = std::abs(int(got[i]) - int(want[i]));
    if (d > tolerance) ++bad;
    worst = std::max(worst, d);
  }
  EXPECT_EQ(bad, 0u) << "worst difference " << worst;
  for (size_t i = want.size(); i < got.size(); ++i) {
    if (got[i] != 0) {
      ADD_FAILURE() << "sound after the end at sample " << i;
      break;
    }
  }
}

// Sound with no conversion must come out bit-exact. The duration is in units of 100 ns, so 30000
// frames at 44100 Hz gives 300000000000 / 44100 = 6802721 after integer division.
TEST_P(GraphTest, PlaysPcmWaveExactly) {
  const auto samples = fixtures::toneSamples(30000, 2, 44100);
  put("SOUND\\tone.wav", fixtures::pcmWave(samples, 2, 44100));
  CaptureAudioBackend capture;
  Playback p("SOUND\\tone.wav");
  ASSERT_TRUE(p.opened());
  ASSERT_EQ(p.renderResult, S_OK);
  ReferenceTime duration = 0;
  EXPECT_EQ(p.seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 30000LL * 10000000 / 44100);
  ASSERT_EQ(p.control->Run(), S_OK);
  ASSERT_TRUE(p.pullToEnd(capture, 200000));
  expectSamplesNear(capture.samples(), samples, 0);
}

// TestClock starts at 5000, but stream time counts from Run. Advancing 250 ms must therefore give
// exactly 250 * 10000 units, with no trace of the starting value.
TEST_P(GraphTest, GivesItsFiltersTheReferenceClock) {
  put("SOUND\\c.wav", fixtures::pcmWave(fixtures::toneSamples(1000, 2, 44100), 2, 44100));
  TestClock clock(5000);
  CaptureAudioBackend capture;
  Playback p("SOUND\\c.wav");
  ASSERT_EQ(p.renderResult, S_OK);
  ComPtr<IReferenceClock> sourceClock;
  ASSERT_EQ(p.source()->GetSyncSource(sourceClock.put()), S_OK);
  ASSERT_TRUE(sourceClock);
  ReferenceTime t = 0;
  EXPECT_EQ(p.source()->streamTime(&t), S_OK);
  ASSERT_EQ(p.control->Run(), S_OK);
  clock.advance(250);
  ASSERT_EQ(p.source()->streamTime(&t), S_OK);
  EXPECT_EQ(t, 250 * 10000);
  ASSERT_EQ(p.control->Stop(), S_OK);
}

// 200000 stereo frames encoded to Vorbis and wrapped in a WAVE. A tolerance of 0 means the graph
// must match libvorbisfile's own decode sample for sample.
TEST_P(GraphTest, PlaysVorbisWaveAsLibvorbisfileDecodesIt) {
  const auto samples = fixtures::toneSamples(200000, 2, 44100);
  const std::string ogg = fixtures::encodeVorbis(samples, 2, 44100);
  put("SOUND\\bgm.wav", fixtures::vorbisWave(ogg, 2, 44100, 200000));
  CaptureAudioBackend capture;
  Playback p("SOUND\\bgm.wav");
  ASSERT_EQ(p.renderResult, S_OK);
  ASSERT_EQ(p.control->Run(), S_OK);
  ASSERT_TRUE(p.pullToEnd(capture, 400000));
  expectSamplesNear(capture.samples(), fixtures::decodeVorbis(ogg), 0);
}

TEST_P(GraphTest, PlaysMpegAudioAsFfmpegDecodesIt) {
  const auto samples = fixtures::toneSamples(44100, 2, 44100);
  const std::string mpa = fixtures::encodeMpegAudio(samples, 2, 44100);
  // Named .wav on purpose: a file that is no RIFF WAVE goes to FFmpeg whatever its name.
  for (const char* name : {"SOUND\\se.mpa", "SOUND\\se2.wav"}) put(name, mpa);
  // Decoded once and then compared against both names, since both files hold the same bytes.
  const std::vector<int16_t> reference = fixtures::decodeAudioWithFfmpeg(mpa);
  for (const char* name : {"SOUND\\se.mpa", "SOUND\\se2.wav"}) {
    CaptureAudioBackend capture;
    Playback p(name);
    ASSERT_EQ(p.renderResult, S_OK) << name;
    ASSERT_EQ(p.control->Run(), S_OK);
    ASSERT_TRUE(p.pullToEnd(capture, 200000)) << name;
    // The same decoder as the reference: equal but for rounding.
    expectSamplesNear(capture.samples(), reference, 1);
  }
}

// The colour of a flat picture of luma y and chroma (100, 160) after BT.601 conversion.
TEST_P(GraphTest, PlaysAnMpegMovieWithItsPicturesOnTheSoundsClock) {
  // 25 pictures of 320x240 over one second of sound. Each picture's start is expected at i *
  // 400000 units (40 ms apart), give or take one picture's length.
  constexpr int kFrames = 25;
  const auto samples = fixtures::toneSamples(44100, 2, 44100);
  const std::string movie = fixtures::encodeMpegMovie(320, 240, kFrames, samples, 2, 44100);
  put("op.mpg", movie);
  CaptureAudioBackend capture;
  Playback p("op.mpg");
  ASSERT_EQ(p.renderResult, S_OK);
  int32_t w = 0, h = 0;
  EXPECT_EQ(p.video->get_SourceWidth(&w), S_OK);
  EXPECT_EQ(p.video->get_SourceHeight(&h), S_OK);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  auto recorder = std::make_shared<FrameRecorder>();
  ASSERT_NE(p.graph()->videoRenderer(), nullptr);
  // The sink is set before Run, so that every picture the renderer presents is recorded.
  p.graph()->videoRenderer()->setSink(recorder);
  // The video window over an 800x600 game window, at the movie's own size in the middle.
  Window game(800, 600);
  auto window = ComPtr<IGraphBuilder>(p.builder()).as<IVideoWindow>(IID_IVideoWindow);
  ASSERT_EQ(window->put_Owner(game.handle()), S_OK);
  ASSERT_EQ(window->put_Caption(u"Movie Window"), S_OK);
  // The picture is centred in the 800x600 game window: (800 - 320) / 2 = 240 and (600 - 240) / 2 =
  // 180.
  ASSERT_EQ(window->SetWindowPosition(240, 180, 320, 240), S_OK);
  // The lookup matches both the class name and the caption, so the same class under another
  // caption finds nothing.
  EXPECT_EQ(findVideoWindow(game.handle(), "VideoRenderer", u"Movie Window"), p.graph()->videoRenderer());
  EXPECT_EQ(findVideoWindow(game.handle(), "VideoRenderer", u"Other"), nullptr);
  ASSERT_EQ(p.control->Run(), S_OK);
  ASSERT_TRUE(p.pullToEnd(capture, 200000));

  expectSamplesNear(capture.samples(), fixtures::decodeAudioWithFfmpeg(movie), 1);
  // The picture thread may still touch the recorder, so the lock is held for every read below.
  std::lock_guard l(recorder->lock);
  ASSERT_EQ(recorder->frames.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    const VideoFrame& f = recorder->frames[size_t(i)];
    ASSERT_EQ(f.width, 320);
    ASSERT_EQ(f.height, 240);
    EXPECT_NEAR(double(f.start), i * 400000.0, 400000.0) << i;
    uint8_t want[3];
    fixtures::movieFrameBgr(i, want);
    const std::vector<uint8_t> bgr = bgrOf(f);
    ASSERT_EQ(bgr.size(), size_t(320 * 240 * 3));
    // The middle pixel, at row 120 and column 160: byte offset (120 * 320 + 160) * 3 = 115680.
    const uint8_t* centre = &bgr[(120 * 320 + 160) * 3];
    // A tolerance of 8 per channel leaves room for the encoder's loss and the rounding of the
    // colour conversion.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], want[c], 8) << "frame " << i << " channel " << c;
  }
  const std::vector<uint8_t> last = bgrOf(recorder->frames.back());
  // The video window is a child of the game window at its place; the last picture stands in
  // it unscaled, and the screen shows it over the game window's own picture.
  const WindowHandle video = p.graph()->videoRenderer()->window().handle;
  ASSERT_TRUE(isWindow(video));
  EXPECT_EQ(className(video), "VideoRenderer");
  EXPECT_EQ(windowText(video), "Movie Window");
  EXPECT_EQ(parentOf(video), game.handle());
  // The rectangle is the window's position plus its size: 240 + 320 = 560 and 180 + 240 = 420.
  EXPECT_EQ(windowRect(video), (PixelRect{240, 180, 560, 420}));
  const FrameSnapshot shown = composeScreen(game.handle());
  for (int y = 0; y < 240; ++y) {
    // Row y of the last picture must sit byte for byte at screen row 180 + y, starting 240 * 3 =
    // 720 bytes into the row.
    ASSERT_EQ(std::memcmp(shown.row(180 + y) + 240 * 3, &last[size_t(y) * 320 * 3], 320 * 3), 0) << y;
  }
  // The pixels just above and just left of the video rectangle are 0, so the picture does not
  // spill past its place.
  EXPECT_EQ(shown.row(179)[240 * 3], 0);
  EXPECT_EQ(shown.row(180)[239 * 3], 0);
  // Detached from its owner the video window goes.
  ASSERT_EQ(window->put_Owner(nullptr), S_OK);
  EXPECT_FALSE(isWindow(video));
}

// The style given before put_Owner is used when the window is made. A later style replaces it, but
// WS_VISIBLE follows put_Visible instead of the style asked for.
TEST_P(GraphTest, TheVideoWindowTakesTheStyleAskedFor) {
  put("op.mpg", fixtures::encodeMpegMovie(160, 120, 5, fixtures::toneSamples(8820, 2, 44100), 2, 44100));
  Playback p("op.mpg");
  ASSERT_EQ(p.renderResult, S_OK);
  Window game(800, 600);
  auto window = ComPtr<IGraphBuilder>(p.builder()).as<IVideoWindow>(IID_IVideoWindow);
  auto styleOf = [&] { return uint32_t(getWindowLong(p.graph()->videoRenderer()->window().handle, GWL_STYLE)); };
  // Asked for before the window is made, and again while it stands; visibility stays its own.
  ASSERT_EQ(window->put_WindowStyle(int32_t(WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER)), S_OK);
  ASSERT_EQ(window->put_Owner(game.handle()), S_OK);
  EXPECT_EQ(styleOf(), WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER | WS_VISIBLE);
  ASSERT_EQ(window->put_WindowStyle(int32_t(WS_CHILD | WS_CLIPCHILDREN)), S_OK);
  EXPECT_EQ(styleOf(), WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE);
  ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);
  ASSERT_EQ(window->put_WindowStyle(int32_t(WS_CHILD | WS_CLIPSIBLINGS)), S_OK);
  EXPECT_EQ(styleOf(), WS_CHILD | WS_CLIPSIBLINGS);
}

// With an unload delay of 0, the only thing keeping FFmpeg loaded after the graph is gone is the
// pictures still held. Once they are cleared, the test polls up to 1000 * 10 ms for the unload.
// Finally the delay is set back to 2000.
TEST_P(GraphTest, PicturesKeepFfmpegLoadedOnceTheirGraphIsGone) {
  setFfmpegUnloadDelay(0);
  put("op.mpg", fixtures::encodeMpegMovie(64, 48, 5, fixtures::toneSamples(8820, 2, 44100), 2, 44100));
  auto recorder = std::make_shared<FrameRecorder>();
  {
    CaptureAudioBackend capture;
    Playback p("op.mpg");
    ASSERT_EQ(p.renderResult, S_OK);
    p.graph()->videoRenderer()->setSink(recorder);
    ASSERT_EQ(p.control->Run(), S_OK);
    ASSERT_TRUE(p.pullToEnd(capture, 200000));
  }
  std::vector<VideoFrame> frames;
  {
    std::lock_guard l(recorder->lock);
    // Swapping under the lock moves the pictures out of the recorder. Clearing frames below then
    // releases every one of them.
    frames.swap(recorder->frames);
  }
  ASSERT_FALSE(frames.empty());
  // However soon the unloader looks, the pictures hold the libraries they were made with.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ffmpegLoaded());
  EXPECT_EQ(bgrOf(frames.back()).size(), size_t(64 * 48 * 3));
  frames.clear();
  for (int i = 0; i < 1000 && ffmpegLoaded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(ffmpegLoaded());
  setFfmpegUnloadDelay(2000);
}

// The pictures of a movie decode into the memory that the one before of the same size left,
// not fresh pages: with every picture held to the end, the second movie makes no block.
TEST_P(GraphTest, ASecondMovieOfTheSameSizeDecodesIntoTheFirstOnesMemory) {
  // The lambda's recorder dies when the lambda returns, which hands its pictures back to the pool.
  // The count of kept blocks is read while all 12 are still held.
  constexpr int kFrames = 12;
  put("op.mpg", fixtures::encodeMpegMovie(96, 64, kFrames, fixtures::toneSamples(17640, 2, 44100), 2, 44100));
  const std::shared_ptr<PicturePool> pool = PicturePool::shared();
  const auto play = [&](size_t* keptWhileHeld) {
    CaptureAudioBackend capture;
    auto recorder = std::make_shared<FrameRecorder>();
    Playback p("op.mpg");
    ASSERT_EQ(p.renderResult, S_OK);
    p.graph()->videoRenderer()->setSink(recorder);
    ASSERT_EQ(p.control->Run(), S_OK);
    ASSERT_TRUE(p.pullToEnd(capture, 200000));
    std::lock_guard l(recorder->lock);
    ASSERT_EQ(recorder->frames.size(), size_t(kFrames));
    if (keptWhileHeld) *keptWhileHeld = pool->blocksKept();
  };
  play(nullptr);
  // After the first movie, its 12 released pictures must each be kept, so kept is at least
  // kFrames.
  const size_t made = pool->blocksMade(), kept = pool->blocksKept();
  EXPECT_GE(kept, size_t(kFrames));
  size_t keptWhileHeld = 0;
  play(&keptWhileHeld);
  EXPECT_EQ(pool->blocksMade(), made);
  // The second movie takes its 12 blocks from the kept ones without making any, so if 15 were
  // kept, at most 3 remain kept while its pictures are held. Once they are released, the count
  // returns to the full number.
  EXPECT_LE(keptWhileHeld, kept - kFrames);
  EXPECT_EQ(pool->blocksKept(), kept);
}

TEST_P(GraphTest, PicturesThatOutlastTheSoundStillPlayToTheEnd) {
  // Three seconds of pictures over half a second of sound: once the sound is out, the pictures
  // past it must not wait for a sound clock that no longer moves.
  constexpr int kFrames = 75;
  // 75 pictures at 40 ms each last three seconds, while the 22050 frames of sound last half a
  // second.
  const std::string movie =
      fixtures::encodeMpegMovie(160, 120, kFrames, fixtures::toneSamples(22050, 2, 44100), 2, 44100);
  put("op.mpg", movie);
  CaptureAudioBackend capture;
  Playback p("op.mpg");
  ASSERT_EQ(p.renderResult, S_OK);
  auto recorder = std::make_shared<FrameRecorder>();
  p.graph()->videoRenderer()->setSink(recorder);
  ASSERT_EQ(p.control->Run(), S_OK);
  ASSERT_TRUE(p.pullToEnd(capture, 200000));
  std::lock_guard l(recorder->lock);
  ASSERT_EQ(recorder->frames.size(), size_t(kFrames));
  // The last picture starts at about 74 * 400000 = 29600000 units, so it is well past the
  // two-second mark.
  EXPECT_GT(recorder->frames.back().start, 2 * 10000000LL);  // past two seconds
}

TEST_P(GraphTest, SeeksToAPositionAndReportsIt) {
  const auto samples = fixtures::toneSamples(88200, 2, 44100);
  put("SOUND\\long.wav", fixtures::pcmWave(samples, 2, 44100));
  CaptureAudioBackend capture;
  Playback p("SOUND\\long.wav");
  ASSERT_EQ(p.renderResult, S_OK);
  ASSERT_EQ(p.control->Run(), S_OK);
  // Pulling 4096 frames moves the position to 40960000000 / 44100 = 928798 units.
  ASSERT_TRUE(capture.pull(4096));
  ReferenceTime position = 0;
  p.seeking->GetCurrentPosition(&position);
  EXPECT_EQ(position, 4096LL * 10000000 / 44100);

  ReferenceTime target = 10000000;  // one second
  ASSERT_EQ(p.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  p.seeking->GetCurrentPosition(&position);
  EXPECT_EQ(position, target);
  capture.clear();
  ASSERT_TRUE(capture.pull(2000));
  // One second in is frame 44100, which is interleaved index 88200. The next 2000 frames are the
  // samples from 88200 to 92200.
  EXPECT_EQ(std::vector<int16_t>(capture.samples().begin(), capture.samples().end()),
            std::vector<int16_t>(samples.begin() + 44100 * 2, samples.begin() + (44100 + 2000) * 2));

  // Paused, nothing plays; a seek back to the start while paused starts there on the next run.
  ASSERT_EQ(p.control->Pause(), S_OK);
  target = 0;
  ASSERT_EQ(p.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  capture.clear();
  // While paused, the pull still produces frames, but they must all be silence.
  capture.pull(1000);
  EXPECT_TRUE(std::all_of(capture.samples().begin(), capture.samples().end(), [](int16_t s) { return s == 0; }));
  ASSERT_EQ(p.control->Run(), S_OK);
  capture.clear();
  ASSERT_TRUE(capture.pull(1000));
  EXPECT_EQ(capture.samples(), std::vector<int16_t>(samples.begin(), samples.begin() + 2000));

  // Stopped, the graph keeps its place and is silent; run again, it goes on from there.
  ASSERT_EQ(p.control->Stop(), S_OK);
  p.seeking->GetCurrentPosition(&position);
  // After the 1000 frames played since the seek to 0, the position is 10000000000 / 44100 = 226757
  // units.
  EXPECT_EQ(position, 1000LL * 10000000 / 44100);
  capture.clear();
  capture.pull(500);
  EXPECT_TRUE(std::all_of(capture.samples().begin(), capture.samples().end(), [](int16_t s) { return s == 0; }));
  ASSERT_EQ(p.control->Run(), S_OK);
  capture.clear();
  ASSERT_TRUE(capture.pull(500));
  // Play resumes at frame 1000, which is interleaved samples 2000 to 3000.
  EXPECT_EQ(capture.samples(), std::vector<int16_t>(samples.begin() + 2000, samples.begin() + 3000));
}

TEST_P(GraphTest, AppliesTheVolumeInHundredthsOfADecibel) {
  const auto samples = fixtures::toneSamples(8000, 2, 44100);
  put("SOUND\\v.wav", fixtures::pcmWave(samples, 2, 44100));
  CaptureAudioBackend capture;
  Playback p("SOUND\\v.wav");
  ASSERT_EQ(p.renderResult, S_OK);
  // The volume is in hundredths of a decibel, so -2000 is -20 dB, which is an amplitude of 0.1.
  ASSERT_EQ(p.audio->put_Volume(-2000), S_OK);  // a tenth
  // Any value above 0 is refused, and the volume stays at -2000 as the read below checks.
  EXPECT_EQ(p.audio->put_Volume(1), E_INVALIDARG);
  int32_t v = 0;
  p.audio->get_Volume(&v);
  EXPECT_EQ(v, -2000);
  ASSERT_EQ(p.control->Run(), S_OK);
  ASSERT_TRUE(p.pullToEnd(capture, 100000));
  std::vector<int16_t> tenth(samples.size());
  // The expected signal is each source sample times 0.1, rounded to the nearest value. A tolerance
  // of 1 covers the mixer's own rounding.
  for (size_t i = 0; i < samples.size(); ++i) tenth[i] = int16_t(std::lrint(samples[i] * 0.1));
  expectSamplesNear(capture.samples(), tenth, 1);
}

TEST_P(GraphTest, TheMultimediaStreamSetsItsEndEventAndTheWindowGetsTheNotice) {
  put("SOUND\\short.wav", fixtures::pcmWave(fixtures::toneSamples(3000, 2, 44100), 2, 44100));
  std::vector<std::pair<WindowHandle, uint32_t>> posted;
  std::mutex postedLock;
  const WindowMessagePoster previous = installWindowMessagePoster([&](WindowHandle w, uint32_t m, uintptr_t, intptr_t) {
    std::lock_guard l(postedLock);
    posted.emplace_back(w, m);
    return true;
  });
  {
    CaptureAudioBackend capture;
    Playback p("SOUND\\short.wav");
    ASSERT_EQ(p.renderResult, S_OK);
    ComPtr<IAMMultiMediaStream> mm;
    ASSERT_EQ(coCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_ALL, IID_IAMMultiMediaStream, mm.putVoid()), S_OK);
    // The multimedia stream is built over the graph that Playback has already rendered, not over a
    // graph of its own.
    ASSERT_EQ(mm->Initialize(STREAMTYPE_READ, 0, p.builder()), S_OK);
    ASSERT_EQ(mm->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, nullptr), S_OK);
    Event* end = nullptr;
    ASSERT_EQ(mm->GetEndOfStreamEventHandle(&end), S_OK);
    ASSERT_NE(end, nullptr);
    // The handle and message number are only passed through: the test checks that the posted
    // messages carry the same 0x402.
    p.events->SetNotifyWindow(WindowHandle::fromValue(0x100000001), 0x402, 0);
    auto filter = ComPtr<IGraphBuilder>(p.builder()).as<IMediaFilter>(IID_IMediaFilter);
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(mm->Seek(0), S_OK);
    // The order is Pause, then Seek(0), then Run, so that playback starts from the beginning
    // through the stream's own seek.
    ASSERT_EQ(filter->Run(0), S_OK);
    while (!end->isSet() && capture.framesCaptured() < 100000) ASSERT_TRUE(capture.pull(1024));
    EXPECT_TRUE(end->isSet());
    // The event is reset so that the second wait can only succeed on a second end of stream.
    end->reset();
    // Played again from the start, the end comes again.
    ASSERT_EQ(mm->Seek(0), S_OK);
    while (!end->isSet() && capture.framesCaptured() < 200000) ASSERT_TRUE(capture.pull(1024));
    EXPECT_TRUE(end->isSet());
    ASSERT_EQ(mm->SetState(STREAMSTATE_STOP), S_OK);
  }
  installWindowMessagePoster(previous);
  std::lock_guard l(postedLock);
  // Exactly two messages are expected, one for each end of stream.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].second, 0x402u);
}

TEST_P(GraphTest, RunsTheAudioPathThroughAnEffectInTheGraph) {
  // The effect is registered under this CLSID. The wrapper's Init below must find it by the same
  // value.
  const CLSID negate = layerGuid(99, 1);
  struct Negate final : AudioEffect {
    void process(int16_t* frames, size_t count) override {
      // Clamping to -32767 before negating keeps -32768 from overflowing: -max(-32768, -32767) =
      // 32767, which fits in int16.
      for (size_t i = 0; i < count * 2; ++i) frames[i] = int16_t(-std::max<int>(frames[i], -32767));
    }
  };
  registerAudioEffect("Negate", negate, [] { return std::make_unique<Negate>(); });
  ComPtr<IEnumDMO> found;
  ASSERT_EQ(DMOEnum(DMOCATEGORY_AUDIO_EFFECT, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, found.put()), S_OK);
  // Registered after the standard effects, it is listed after them.
  std::u16string last;
  CLSID clsid;
  WCHAR* name = nullptr;
  uint32_t fetched = 0;
  // After the loop, clsid holds the last entry fetched. Each name is freed as soon as it has been
  // copied.
  while (found->Next(1, &clsid, &name, &fetched) == S_OK) {
    last = name;
    coTaskMemFree(name);
  }
  EXPECT_EQ(last, u"Negate");
  EXPECT_EQ(clsid, negate);

  const auto samples = fixtures::toneSamples(5000, 2, 44100);
  put("SOUND\\fx.wav", fixtures::pcmWave(samples, 2, 44100));
  CaptureAudioBackend capture;
  bool opened = false;
  GameFileStream stream("SOUND\\fx.wav", opened);
  HRESULT h;
  // The source carries the test's own reference and is deleted only after the graph's scope has
  // ended and released its references.
  auto* source = new GameSourceFilter(&stream, &h);
  source->AddRef();
  {
    ComPtr<IGraphBuilder> graph;
    coCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.putVoid());
    graph->AddFilter(source, nullptr);
    ComPtr<IBaseFilter> wrapper;
    ASSERT_EQ(coCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, wrapper.putVoid()), S_OK);
    auto init = wrapper.as<IDMOWrapperFilter>(IID_IDMOWrapperFilter);
    // A CLSID that was never registered is refused with REGDB_E_CLASSNOTREG. The wrapper then
    // takes the registered one.
    EXPECT_EQ(init->Init(layerGuid(99, 2), DMOCATEGORY_AUDIO_EFFECT), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(init->Init(negate, DMOCATEGORY_AUDIO_EFFECT), S_OK);
    // The wrapper is added before Render, so Render routes the sound through it on its way to the
    // mixer.
    graph->AddFilter(wrapper.get(), u"Negate");
    ComPtr<IPin> pin;
    source->FindPin(u"Output", pin.put());
    ASSERT_EQ(graph->Render(pin.get()), S_OK);
    graph.as<IMediaControl>(IID_IMediaControl)->Run();
    ASSERT_TRUE(capture.pull(5000));
    graph.as<IMediaControl>(IID_IMediaControl)->Stop();
  }
  delete source;
  unregisterAudioEffect(negate);
  // Every captured sample must be the source sample negated under the same clamp as process.
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(capture.samples()[i], -std::max<int>(samples[i], -32767)) << i;
}

// MPEG audio whose frames change from stereo to mono plays on to its end.
TEST_P(GraphTest, PlaysSoundWhoseChannelsChangeOnTheWay) {
  // Two streams are concatenated: 4608 stereo frames followed by 4608 mono frames. At least 2 *
  // 4608 - 2304 = 6912 frames must come out, so most of the mono part plays too.
  put("SOUND\\change.mpa", fixtures::encodeMpegAudio(fixtures::toneSamples(4608, 2, 44100), 2, 44100) +
                               fixtures::encodeMpegAudio(fixtures::toneSamples(4608, 1, 44100), 1, 44100));
  CaptureAudioBackend capture;
  Playback p("SOUND\\change.mpa");
  ASSERT_EQ(p.renderResult, S_OK);
  ASSERT_EQ(p.control->Run(), S_OK);
  EXPECT_TRUE(p.pullToEnd(capture, 100000));
  EXPECT_GE(capture.framesCaptured(), 2 * 4608 - 2304);
}

// A file of the game is read through its source filter alone: a playlist naming another file
// beside it plays nothing.
TEST_P(GraphTest, AMovieOpensNoOtherFile) {
  // other.mp3 is written straight into the folder, not through put. The playlist names it in
  // FFmpeg's concat format, and rendering must still fail.
  ScopedTempFolder::write("other.mp3", fixtures::encodeMpegAudio(fixtures::toneSamples(4608, 2, 44100), 2, 44100));
  put("MOVIE\\list.mpg", "ffconcat version 1.0\nfile other.mp3\n");
  Playback p("MOVIE\\list.mpg");
  ASSERT_TRUE(p.opened());
  EXPECT_EQ(p.renderResult, VFW_E_UNSUPPORTED_STREAM);
}

// A PCM WAVE's rate (and its bytes per second) changed.
std::string withRate(std::string wave, uint32_t rate) {
  // In a WAVE whose fmt chunk comes first, its body starts at byte 20 (12 for the RIFF header,
  // plus 8 for the chunk id and size). The rate is 4 bytes further in and the byte rate 8 further
  // in. The 16-bit block alignment at offset 12 multiplies the rate: mono 16-bit gives 2, so a
  // rate of 1000000000 gives a byte rate of 2000000000.
  auto* fmt = reinterpret_cast<uint8_t*>(wave.data() + 20);
  writeLe32(fmt + 4, rate);
  writeLe32(fmt + 8, rate * (fmt[12] | fmt[13] << 8));
  return wave;
}

TEST_P(GraphTest, RefusesDamagedFilesWithoutCrashing) {
  const std::string good = fixtures::pcmWave(fixtures::toneSamples(2000, 1, 22050), 1, 22050);
  // Each case has a stream that opens, so the failure must come from Render and not from opening
  // the file.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"SOUND\\truncated.wav", good.substr(0, 30)},
      {"SOUND\\noise.wav", std::string(5000, '\x5a')},
      {"SOUND\\empty.mpg", std::string(16, '\0')},
      // Rates no sound has: converting them to the mix would take minutes, or gigabytes.
      {"SOUND\\gigahertz.wav", withRate(good, 1000000000)},
      {"SOUND\\onehertz.wav", withRate(fixtures::pcmWave(fixtures::toneSamples(70000, 1, 22050), 1, 22050), 1)},
  };
  for (const auto& c : cases) put(c.name, c.bytes);
  CaptureAudioBackend capture;
  // Each Playback is destroyed at the end of its pass, so every refused graph is torn down before
  // the next case is tried.
  for (const auto& c : cases) {
    Playback p(c.name);
    ASSERT_TRUE(p.opened()) << c.name;
    EXPECT_EQ(p.renderResult, VFW_E_UNSUPPORTED_STREAM) << c.name;
  }
  // A sound whose data chunk claims more than the file holds plays what is there.
  std::string cut = good;
  // Byte 40 is the data chunk's size in a 44-byte header. It now claims 100000 bytes, while the
  // file holds only 2000 * 2 = 4000 bytes of data.
  writeLe32(reinterpret_cast<uint8_t*>(cut.data() + 40), 100000);
  put("SOUND\\cut.wav", cut);
  Playback p("SOUND\\cut.wav");
  ASSERT_EQ(p.renderResult, S_OK);
  ASSERT_EQ(p.control->Run(), S_OK);
  EXPECT_TRUE(p.pullToEnd(capture, 100000));
}

}  // namespace
