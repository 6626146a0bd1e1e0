// The movie player over a headless game window: where the video window stands, which picture it
// shows at a clock time, the end notice, the last frame kept, and the files it refuses. Movies
// are made by FFmpeg's encoders: each frame a flat colour of its own (fixtures::movieFrameBgr).
#include "media/movie_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/kt_file.h"
#include "platform/media/audio_mixer.h"
#include "platform/media/filter_graph.h"
#include "platform/media/video_renderer.h"
#include "platform/testing/capture_audio_backend.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/window/frame_buffer.h"
#include "platform/window/message_loop.h"
#include "platform/window/screen.h"
#include "platform/window/window.h"
#include "tools/media_fixtures/media_fixtures.h"

using namespace platform;

namespace {

constexpr int kFrames = 10;  // 25 per second: 0.4 s

void expectColour(const uint8_t* pixel, int frame, const char* where,
                  fixtures::MovieKind kind = fixtures::MovieKind::kMpeg1) {
  uint8_t want[3];
  fixtures::movieFrameBgr(frame, want, kind);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], want[c], 8) << where << " channel " << c;
}

WindowHandle videoWindowOf(WindowHandle owner) {
  for (WindowHandle child : childrenOf(owner)) {
    if (className(child) == "VideoRenderer") return child;
  }
  return nullptr;
}

constexpr ReferenceTime kFramePeriod = 400000;  // 100-ns units

// The starts of the pictures shown.
class FrameRecorder final : public VideoFrameSink {
 public:
  void present(const VideoFrame& frame) override {
    std::lock_guard l(lock);
    starts.push_back(frame.start);
  }
  std::mutex lock;
  std::vector<ReferenceTime> starts;
};

// Waits (bounded) until the renderer under owner shows the last picture due at the clock time
// (the one that starts less than a frame period before it) and gives that picture's number;
// -1 when none comes. A picture that starts after the clock time counts as a fault.
int pictureDueBy(WindowHandle owner, ReferenceTime clock) {
  VideoRenderer* renderer = findVideoWindow(owner, "VideoRenderer", u"Movie Window");
  if (!renderer) return -1;
  for (int i = 0; i < 2000 && renderer->lastStart() <= clock - kFramePeriod; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const ReferenceTime start = renderer->lastStart();
  if (start <= clock - kFramePeriod || start > clock) return -1;
  // The encoder's pictures start within the first period.
  return int(start / kFramePeriod);
}

// Sets the time of picture packet n of an MPEG-1 system stream (the time stamp of its header).
bool setPictureTime(std::string& stream, int n, uint64_t pts) {
  auto at = [&](size_t i) { return uint8_t(stream[i]); };
  for (size_t i = 0; i + 32 < stream.size(); ++i) {
    if (at(i) != 0 || at(i + 1) != 0 || at(i + 2) != 1 || at(i + 3) != 0xE0) continue;
    size_t p = i + 6;
    while (at(p) == 0xFF) ++p;                  // stuffing
    if ((at(p) & 0xC0) == 0x40) p += 2;         // buffer size
    const uint8_t kind = at(p) & 0xF0;          // 0x20: a time, 0x30: with a decoding time
    if ((kind != 0x20 && kind != 0x30) || n-- > 0) continue;
    stream[p] = char(kind | ((pts >> 29) & 0x0E) | 1);
    stream[p + 1] = char(pts >> 22);
    stream[p + 2] = char(((pts >> 14) & 0xFE) | 1);
    stream[p + 3] = char(pts >> 7);
    stream[p + 4] = char(((pts << 1) & 0xFE) | 1);
    return true;
  }
  return false;
}

class MoviePlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    skipFileOpenErrors = 1;
    forgetArchiveIndexes();
  }
  static std::string movie(int width, int height, fixtures::MovieKind kind = fixtures::MovieKind::kMpeg1) {
    return fixtures::encodeMovie(kind, width, height, kFrames, fixtures::toneSamples(44100 * kFrames / 25, 2, 44100),
                                 2, 44100);
  }
  // Pulls the mix until the graph's notice reaches the game window's queue (bounded).
  bool playToNotice(CaptureAudioBackend& capture) {
    for (int i = 0; i < 400; ++i) {
      if (!capture.pull(1024)) return false;
      Message m;
      if (peekMessage(m, game_.handle(), MoviePlayer::kGraphNotice, MoviePlayer::kGraphNotice, PM_REMOVE)) return true;
    }
    return false;
  }
  ScopedTempFolder folder_;
  Window game_{800, 600};
};

TEST_F(MoviePlayerTest, PlacesTheVideoWindowCentredFittedAndMoved) {
  struct Case {
    int width, height, fit, dx, dy;
    PixelRect at;
  };
  const Case cases[] = {
      {320, 240, 1, 0, 0, {0, 0, 800, 600}},
      {320, 240, 0, 0, 0, {240, 180, 560, 420}},
      {320, 240, 0, 10, -20, {250, 160, 570, 400}},
      {640, 360, 1, 0, 0, {0, 75, 800, 525}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fit " << c.fit << " at " << c.dx << ","
                                    << c.dy);
    ScopedTempFolder::write("op.mpg", movie(c.width, c.height));
    CaptureAudioBackend capture;
    MoviePlayer player;
    ASSERT_TRUE(player.open(game_.handle(), "op.mpg", c.fit, c.dx, c.dy, 0));
    const WindowHandle video = videoWindowOf(game_.handle());
    ASSERT_TRUE(isWindow(video));
    EXPECT_EQ(windowRect(video), c.at);
    EXPECT_EQ(windowText(video), "Movie Window");
    EXPECT_EQ(uint32_t(getWindowLong(video, GWL_STYLE)) & (WS_CHILD | WS_CLIPSIBLINGS), WS_CHILD | WS_CLIPSIBLINGS);
    player.close();
    EXPECT_FALSE(isWindow(video));
    EXPECT_FALSE(player.hasGraph());
  }
}

// In each container a game's movies come in: MPEG, AVI, QuickTime and Ogg.
TEST_F(MoviePlayerTest, ShowsThePictureOfTheClockAndEndsWithItsLastFrameKept) {
  using fixtures::MovieKind;
  for (MovieKind kind : {MovieKind::kMpeg1, MovieKind::kAviMpeg4, MovieKind::kQuickTimeMjpeg, MovieKind::kOggTheora}) {
    const std::string name = std::string("op.") + fixtures::movieExtension(kind);
    SCOPED_TRACE(name);
    ScopedTempFolder::write("MOVIE/" + name, movie(320, 240, kind));
    const std::string path = "MOVIE\\" + name;
    CaptureAudioBackend capture;
    MoviePlayer player;
    ASSERT_TRUE(player.open(game_.handle(), path.c_str(), 0, 0, 0, 1));
    EXPECT_TRUE(player.skippable());
    EXPECT_TRUE(player.running());
    EXPECT_TRUE(player.isRunning());

    // After 0.2 s of sound the picture due then is shown, over the game window at its place.
    ASSERT_TRUE(capture.pull(44100 / 5));
    const int shown = pictureDueBy(game_.handle(), 2000000);
    ASSERT_GE(shown, 4);
    const FrameSnapshot screen = composeScreen(game_.handle());
    expectColour(screen.row(300) + 400 * 3, shown, "screen centre", kind);
    EXPECT_EQ(screen.row(300)[239 * 3], 0);
    EXPECT_FALSE(player.pollEnd());

    ASSERT_TRUE(playToNotice(capture));
    EXPECT_TRUE(player.pollEnd());
    EXPECT_FALSE(player.pollEnd());

    // Closing a running movie keeps its last picture in the player's frame, in the middle.
    player.close();
    ASSERT_EQ(player.width(), 800);
    ASSERT_EQ(player.height(), 600);
    expectColour(player.pixelAddress(400, 300), kFrames - 1, "frame centre", kind);
    expectColour(player.pixelAddress(240, 180), kFrames - 1, "frame corner", kind);
    EXPECT_EQ(player.pixelAddress(239, 300)[0], 0);
    EXPECT_EQ(player.pixelAddress(400, 179)[0], 0);
    EXPECT_FALSE(isWindow(videoWindowOf(game_.handle())));
  }
}

TEST_F(MoviePlayerTest, PauseKeepsTheFrameShownAndStopsTheGraph) {
  ScopedTempFolder::write("op.mpg", movie(320, 240));
  CaptureAudioBackend capture;
  MoviePlayer player;
  ASSERT_TRUE(player.open(game_.handle(), "op.mpg", 1, 0, 0, 0));
  ASSERT_TRUE(capture.pull(44100 / 10));
  const int shown = pictureDueBy(game_.handle(), 1000000);
  ASSERT_GE(shown, 1);
  player.pause();
  EXPECT_FALSE(player.running());
  EXPECT_FALSE(player.isRunning());
  // Fitted to the width, the picture fills the frame.
  expectColour(player.pixelAddress(0, 0), shown, "corner");
  expectColour(player.pixelAddress(799, 599), shown, "far corner");
}

// Shown by a presenter of 32-bit pixels, the pictures are handed to the video window
// unconverted and written in that form, and the screen and the kept frame still see each one
// as it is.
TEST_F(MoviePlayerTest, PicturesShownInThirtyTwoBitsAreComposedAndCapturedTheSame) {
  ScopedTempFolder::write("op.mpg", movie(320, 240));
  CaptureAudioBackend capture;
  MoviePlayer player;
  ASSERT_TRUE(player.open(game_.handle(), "op.mpg", 0, 0, 0, 0));
  const std::shared_ptr<FrameBuffer> video = frameBufferOf(videoWindowOf(game_.handle()));
  ASSERT_TRUE(video);
  FrameBuffer::Access(*video).setShowsXrgb(true);
  ASSERT_TRUE(capture.pull(44100 / 5));
  const int shown = pictureDueBy(game_.handle(), 2000000);
  ASSERT_GE(shown, 4);
  {
    FrameBuffer::Access access(*video);
    FrameBuffer::Picture* picture = access.heldPicture();
    ASSERT_NE(picture, nullptr);
    std::vector<uint8_t> xrgb(320 * 240 * 4);
    ASSERT_TRUE(picture->write(xrgb.data(), 320 * 4, true));
    expectColour(&xrgb[(120 * 320 + 160) * 4], shown, "32-bit centre");
  }
  const FrameSnapshot screen = composeScreen(game_.handle());
  expectColour(screen.row(300) + 400 * 3, shown, "screen centre");
  EXPECT_EQ(screen.row(300)[239 * 3], 0);
  player.pause();
  expectColour(player.pixelAddress(400, 300), shown, "frame centre");
  EXPECT_EQ(player.pixelAddress(239, 300)[0], 0);
}

TEST_F(MoviePlayerTest, RefusesMissingDamagedAndUntypedFiles) {
  std::string damaged = movie(320, 240);
  for (size_t i = 0; i < damaged.size(); ++i) damaged[i] = char(i * 131);
  ScopedTempFolder::write("bad.mpg", damaged);
  ScopedTempFolder::write("movie", movie(320, 240));
  ScopedTempFolder::write("movie.xy", movie(320, 240));
  for (const char* name : {"none.mpg", "bad.mpg", "movie", "movie.xy"}) {
    SCOPED_TRACE(name);
    MoviePlayer player;
    EXPECT_FALSE(player.open(game_.handle(), name, 1, 0, 0, 1));
    EXPECT_FALSE(player.hasGraph());
    EXPECT_FALSE(player.isRunning());
    EXPECT_FALSE(player.pollEnd());
    EXPECT_EQ(videoWindowOf(game_.handle()), nullptr);
  }
}

// A damaged time must not hold the movie up: without sound its clock is the system's, and the
// movie would wait for it. Such a picture follows the one before it.
TEST_F(MoviePlayerTest, APictureTimedPastTheEndFollowsTheOneBefore) {
  std::string silent = fixtures::encodeMovie(fixtures::MovieKind::kMpeg1, 320, 240, kFrames, {}, 2, 44100);
  ASSERT_TRUE(setPictureTime(silent, 4, 90000ull * 7200));  // two hours on
  ScopedTempFolder::write("op.mpg", silent);
  MoviePlayer player;
  ASSERT_TRUE(player.open(game_.handle(), "op.mpg", 0, 0, 0, 0));
  auto shown = std::make_shared<FrameRecorder>();
  findVideoWindow(game_.handle(), "VideoRenderer", u"Movie Window")->setSink(shown);
  bool ended = false;
  for (int i = 0; i < 2000 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Message m;
    ended = peekMessage(m, game_.handle(), MoviePlayer::kGraphNotice, MoviePlayer::kGraphNotice, PM_REMOVE) &&
            player.pollEnd();
  }
  ASSERT_TRUE(ended);
  // The movie runs from its open, so what was shown before the recorder was set (on a busy
  // machine the first picture) is missing from the recording's start only; from there every
  // picture is shown, a period after the one before, the one timed two hours on included.
  std::lock_guard l(shown->lock);
  const std::vector<ReferenceTime>& starts = shown->starts;
  ASSERT_FALSE(starts.empty());
  ASSERT_LE(starts.size(), size_t(kFrames));
  const size_t missed = size_t(kFrames) - starts.size();
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(starts[i], ReferenceTime(missed + i) * kFramePeriod) << i << ": " << testing::PrintToString(starts);
  }
}

TEST_F(MoviePlayerTest, AMovieWithoutPicturesPlaysItsSoundAndKeepsNoFrame) {
  ScopedTempFolder::write("talk.mpa", fixtures::encodeMpegAudio(fixtures::toneSamples(4410, 2, 44100), 2, 44100));
  CaptureAudioBackend capture;
  MoviePlayer player;
  ASSERT_TRUE(player.open(game_.handle(), "talk.mpa", 1, 0, 0, 0));
  EXPECT_EQ(videoWindowOf(game_.handle()), nullptr);
  ASSERT_TRUE(playToNotice(capture));
  EXPECT_TRUE(player.pollEnd());
  player.close();
  EXPECT_EQ(player.bits(), nullptr);
}

}  // namespace
