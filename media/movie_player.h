// MoviePlayer: plays a game movie in a child video window of the game window, on a graph over
// the program's source filter. The video window is centred in the owner's client area (or scaled
// to its width) and moved by the offsets; the graph's notices reach the owner as WM_USER+2.
// Whenever a running movie is paused or closed, its last visible frame is copied into the
// player's own 800x600 picture, so the stage can show it afterwards. Used on the user-interface
// thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "graphics/dib_surface.h"
#include "platform/media/interfaces.h"
#include "platform/window/window_handle.h"

class GameFileStream;
class GameSourceFilter;

class MoviePlayer : public DibSurface {
 public:
  // The message the graph's notices are posted as to the owner.
  static constexpr uint32_t kGraphNotice = 0x0400 + 2;
  static constexpr const char* kVideoWindowClass = "VideoRenderer";
  static constexpr const char* kVideoWindowCaption = "Movie Window";

  MoviePlayer();
  ~MoviePlayer() override;
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  // Opens path (loose or in an archive; typed by its extension) and runs it in a video window of
  // owner. fitWidth 1 scales the movie to the owner's client width; any other value keeps its
  // own size. skippable is kept for the engine, which decides whether a click ends the movie.
  // False when the file is missing or anything of the graph fails (the player is then closed).
  bool open(platform::WindowHandle owner, const char* path, int32_t fitWidth, int32_t xOffset, int32_t yOffset,
            int32_t skippable);
  void resume();
  // A running movie is paused, its last frame captured and the graph stopped.
  void pause();
  // Stops a running movie (capturing its last frame), detaches and hides the video window and
  // releases the graph, the source filter and the stream.
  void close();
  // Takes the graph's pending notices; true when one of them says the movie completed or was
  // aborted.
  bool pollEnd();
  // Copies the middle 800x600 of the video window into the picture; nothing without the window.
  void captureLastFrame();

  // A graph whose state, asked with a 100 ms time-out, is running.
  bool isRunning();
  bool hasGraph() const { return bool(graph_); }
  bool running() const { return running_ != 0; }
  bool skippable() const { return skippable_ != 0; }

 private:
  // Queries an interface of the graph; a failure raises KTErrorException with hr and text.
  template <typename T>
  void query(platform::ComPtr<T>& out, const platform::IID& iid, const char* text);
  // Pause, capture, Stop when the graph runs.
  void stopRunning();

  platform::WindowHandle owner_;
  platform::ComPtr<platform::IGraphBuilder> graph_;
  platform::ComPtr<platform::IMediaControl> control_;
  platform::ComPtr<platform::IMediaSeeking> seeking_;
  platform::ComPtr<platform::IMediaEventEx> events_;
  platform::ComPtr<platform::IVideoWindow> videoWindow_;
  platform::ComPtr<platform::IBasicVideo> video_;
  platform::ComPtr<platform::IBasicAudio> audio_;
  // Written on the user-interface thread, read by the engine's.
  std::atomic<int32_t> running_{0};
  std::atomic<int32_t> skippable_{0};
  std::unique_ptr<GameFileStream> fileStream_;
  GameSourceFilter* sourceFilter_ = nullptr;
  bool comInitialized_ = false;
};
