#include "media/movie_player.h"

#include "foundation/kt_exception.h"
#include "media/game_file_stream.h"
#include "media/game_source_filter.h"
#include "media/sound_channel.h"
#include "platform/media/com.h"
#include "platform/media/guids.h"
#include "platform/window/window.h"

using namespace platform;

namespace {

constexpr uint32_t kStateWaitMs = 100;
constexpr int32_t kFrameWidth = 800;
constexpr int32_t kFrameHeight = 600;
constexpr int32_t kVideoWindowStyle = int32_t(WS_CHILD | WS_CLIPSIBLINGS);

// The child of owner with the class and title (FindWindowEx with no child to start after).
WindowHandle findChildWindow(WindowHandle owner, std::string_view windowClass, std::string_view title) {
  for (WindowHandle child : childrenOf(owner)) {
    if (className(child) == windowClass && windowText(child) == title) return child;
  }
  return nullptr;
}

}  // namespace

MoviePlayer::MoviePlayer() { comInitialized_ = succeeded(coInitialize()); }

MoviePlayer::~MoviePlayer() {
  close();
  if (comInitialized_) coUninitialize();
  release();
}

template <typename T>
void MoviePlayer::query(ComPtr<T>& out, const IID& iid, const char* text) {
  const HRESULT h = graph_->QueryInterface(iid, out.putVoid());
  if (failed(h)) throw KTErrorException(h, text ? text : "");
}

bool MoviePlayer::open(WindowHandle owner, const char* path, int32_t fitWidth, int32_t xOffset, int32_t yOffset,
                       int32_t skippable) {
  owner_ = owner;
  skippable_ = skippable;
  if (bits()) {
    KTScopedLock l(lock);
    fill(nullptr, 0);
  }
  close();
  try {
    if (failed(coCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph_.putVoid()))) {
      graph_.reset();
      return false;
    }
    query(control_, IID_IMediaControl, "IMediaControl\x82\xcc\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B");
    query(seeking_, IID_IMediaSeeking, nullptr);
    query(events_, IID_IMediaEventEx, "MediaEventEx\x82\xcc\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B");
    query(videoWindow_, IID_IVideoWindow, "IVideoWindow\x82\xcc\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B");
    query(video_, IID_IBasicVideo, "IBasicVideo\x82\xcc\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B");
    query(audio_, IID_IBasicAudio, nullptr);

    bool found = false;
    fileStream_ = std::make_unique<GameFileStream>(path, found);
    if (!found) {
      close();
      return false;
    }
    HRESULT h = S_OK;
    sourceFilter_ = new GameSourceFilter(fileStream_.get(), &h);
    sourceFilter_->AddRef();
    if (failed(h)) throwMediaError(h);
    h = graph_->AddFilter(sourceFilter_, nullptr);
    if (failed(h)) throwMediaError(h);
    h = graph_->Render(sourceFilter_->outputPin());
    if (failed(h)) throwMediaError(h);

    videoWindow_->put_Owner(owner);
    videoWindow_->put_Caption(u"Movie Window");
    videoWindow_->put_WindowStyle(kVideoWindowStyle);
    videoWindow_->put_MessageDrain(owner);
    videoWindow_->HideCursor(OATRUE);
    events_->SetNotifyWindow(owner, kGraphNotice, 0);

    int32_t w = 0, h2 = 0;
    video_->get_SourceWidth(&w);
    video_->get_SourceHeight(&h2);
    // A movie without pictures plays its sound alone: there is no window to place.
    if (w > 0 && h2 > 0) {
      const PixelRect client = clientRect(owner);
      const int32_t cw = client.right - client.left, ch = client.bottom - client.top;
      if (fitWidth == 1) {
        h2 = int32_t(int64_t(cw) * h2 / w);
        w = cw;
      }
      videoWindow_->SetWindowPosition(xOffset + (cw - w) / 2, yOffset + (ch - h2) / 2, w, h2);
    }
    resume();
    return true;
  } catch (const KTException&) {
    close();
    return false;
  }
}

void MoviePlayer::resume() {
  if (!control_) return;
  control_->Run();
  running_ = 1;
}

bool MoviePlayer::isRunning() {
  if (!control_) return false;
  int32_t state = State_Stopped;
  return control_->GetState(kStateWaitMs, &state) == S_OK && state == State_Running;
}

void MoviePlayer::stopRunning() {
  if (!isRunning()) return;
  control_->Pause();
  captureLastFrame();
  control_->Stop();
}

void MoviePlayer::pause() {
  stopRunning();
  running_ = 0;
}

void MoviePlayer::close() {
  stopRunning();
  running_ = 0;
  if (videoWindow_) {
    int32_t hidden = OAFALSE;
    if (videoWindow_->IsCursorHidden(&hidden) == S_OK && hidden == OATRUE) videoWindow_->HideCursor(OAFALSE);
    videoWindow_->put_Visible(OAFALSE);
    videoWindow_->put_Owner(nullptr);
    videoWindow_.reset();
  }
  audio_.reset();
  video_.reset();
  events_.reset();
  seeking_.reset();
  control_.reset();
  graph_.reset();
  if (sourceFilter_) {
    delete sourceFilter_;
    sourceFilter_ = nullptr;
  }
  fileStream_.reset();
}

bool MoviePlayer::pollEnd() {
  if (!events_) return false;
  int32_t code = 0;
  intptr_t p1 = 0, p2 = 0;
  while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    events_->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE || code == EC_USERABORT) return true;
  }
  return false;
}

void MoviePlayer::captureLastFrame() {
  const WindowHandle window = findChildWindow(owner_, kVideoWindowClass, kVideoWindowCaption);
  if (!window) return;
  if (width() != kFrameWidth || height() != kFrameHeight || !deviceContext()) {
    if (!create(kFrameWidth, kFrameHeight, 24)) return;
  }
  const PixelRect rect = windowRect(window);
  const int32_t ww = rect.right - rect.left, wh = rect.bottom - rect.top;
  std::unique_ptr<WindowDC> source = getDC(window);
  if (!source) return;
  KTScopedLock l(lock);
  bitBlt(*deviceContext(), 0, 0, kFrameWidth, kFrameHeight, *source, (ww - kFrameWidth) / 2,
         (wh - kFrameHeight) / 2, SRCCOPY);
}
