#include "platform/media/filter_graph.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/media/dmo.h"
#include "platform/media/layer_filter.h"
#include "platform/media/media_decoders.h"
#include "platform/media/pin_reader.h"
#include "platform/media/simple_object.h"
#include "platform/media/window_messages.h"
#include "platform/sync/wait.h"
#include "platform/time/clock.h"

namespace platform {

namespace {
constexpr IID IID_FilterGraphSelf = layerGuid(7, 1);
constexpr ReferenceTime kSecond = 10000000;
// Rounded, so a position read as a time and set again comes back to the same frame.
int64_t framesAt(ReferenceTime t) { return (t * kMixRate + kSecond / 2) / kSecond; }
}  // namespace

// The parser behind a source pin: its input pin takes the pin's IAsyncReader, and its decoder
// (WAVE or FFmpeg) reads through it.
class ParserFilter final : public LayerFilter {
 public:
  ParserFilter() : LayerFilter(CLSID_MediaSplitter), pin_(this) {}

  class InputPin final : public IPin {
   public:
    explicit InputPin(ParserFilter* owner) : owner_(owner) {}
    HRESULT QueryInterface(const IID& iid, void** out) override {
      if (!out) return E_POINTER;
      if (iid == IID_IPin || iid == IID_IUnknown) {
        *out = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return owner_->AddRef(); }
    uint32_t Release() override { return owner_->Release(); }
    HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override {
      if (!connector || !mt) return E_POINTER;
      if (peer) return VFW_E_ALREADY_CONNECTED;
      if (!(mt->majortype == MEDIATYPE_Stream)) return VFW_E_TYPE_NOT_ACCEPTED;
      PIN_DIRECTION dir;
      if (failed(connector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
      ComPtr<IAsyncReader> r;
      if (failed(connector->QueryInterface(IID_IAsyncReader, r.putVoid())) || !r) return VFW_E_NO_TRANSPORT;
      reader = std::move(r);
      peer = ComPtr<IPin>(connector);
      subtype = mt->subtype;
      return S_OK;
    }
    HRESULT Disconnect() override {
      if (!peer) return S_FALSE;
      reader.reset();
      peer.reset();
      return S_OK;
    }
    HRESULT ConnectedTo(IPin** out) override {
      if (!out) return E_POINTER;
      *out = ComPtr<IPin>(peer).detach();
      return *out ? S_OK : VFW_E_NOT_CONNECTED;
    }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override {
      if (!mt) return E_POINTER;
      *mt = AM_MEDIA_TYPE{};
      mt->majortype = MEDIATYPE_Stream;
      mt->subtype = subtype;
      return peer ? S_OK : VFW_E_NOT_CONNECTED;
    }
    HRESULT QueryPinInfo(PIN_INFO* info) override {
      if (!info) return E_POINTER;
      info->pFilter = owner_;
      owner_->AddRef();
      info->dir = PINDIR_INPUT;
      copyWide(info->achName, 128, u"Input");
      return S_OK;
    }
    HRESULT QueryDirection(PIN_DIRECTION* dir) override {
      if (!dir) return E_POINTER;
      *dir = PINDIR_INPUT;
      return S_OK;
    }
    HRESULT QueryId(WCHAR**) override { return E_NOTIMPL; }
    HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override {
      return mt && mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT QueryInternalConnections(IPin**, uint32_t*) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(ReferenceTime, ReferenceTime, double) override { return S_OK; }

    ComPtr<IPin> peer;
    ComPtr<IAsyncReader> reader;
    GUID subtype;

   private:
    ParserFilter* owner_;
  };

  InputPin& input() { return pin_; }

  // Picks the decoder: our WAVE reader for RIFF WAVE it can decode, else FFmpeg.
  bool open(std::string* why) {
    if (!pin_.reader) return false;
    reader_ = std::make_unique<PinReader>(pin_.reader.get());
    std::string waveWhy;
    decoder_ = openWaveDecoder(*reader_, &waveWhy);
    if (!decoder_) decoder_ = openFfmpegDecoder(*reader_, why);
    return decoder_ != nullptr;
  }
  MediaDecoder* decoder() const { return decoder_.get(); }
  PinReader* pinReader() const { return reader_.get(); }

  void close() {
    decoder_.reset();
    reader_.reset();
    if (pin_.peer) pin_.peer->Disconnect();
    pin_.Disconnect();
  }

 protected:
  std::vector<IPin*> pins() override { return {&pin_}; }

 private:
  InputPin pin_;
  std::unique_ptr<PinReader> reader_;
  std::unique_ptr<MediaDecoder> decoder_;
};

// The reference clock: the process clock's milliseconds, widened to 64 bits, in 100-ns units.
class SystemReferenceClock final : public SimpleObject<IReferenceClock> {
 public:
  HRESULT GetTime(ReferenceTime* time) override {
    if (!time) return E_POINTER;
    std::lock_guard l(lock_);
    const uint32_t now = timeGetTime();
    elapsed_ += uint32_t(now - last_);
    last_ = now;
    *time = ReferenceTime(elapsed_) * 10000;
    return S_OK;
  }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IReferenceClock; }
  std::mutex lock_;
  uint32_t last_ = timeGetTime();
  uint64_t elapsed_ = 0;
};

// Lets callbacks from other threads (the mixer, the video renderer) reach a graph that may be
// going away.
struct GraphLife {
  explicit GraphLife(FilterGraph* g) : graph(g) {}
  std::mutex lock;
  FilterGraph* graph;
};

namespace {
std::mutex& lifeLock() {
  static std::mutex m;
  return m;
}
}  // namespace

FilterGraph::FilterGraph()
    : clockChanged_(createEvent(false, false)),
      clock_(ComPtr<IReferenceClock>::adopt(new SystemReferenceClock)),
      eventsWaiting_(createEvent(true, false)),
      endOfStream_(createEvent(true, false)) {}

FilterGraph::~FilterGraph() {
  if (life_) {
    std::lock_guard l(life_->lock);
    life_->graph = nullptr;
  }
  stopDecoding();
  if (audio_) audio_->setOnPlayed(nullptr);
  if (video_) {
    video_->flush();
    wakeClockWaiters();
    video_->stop();
  }
  video_.reset();
  audio_.reset();
  for (auto& f : filters_) f->Stop();
  if (parser_) parser_->close();
  for (auto& f : filters_) {
    f->SetSyncSource(nullptr);
    f->JoinFilterGraph(nullptr, nullptr);
  }
  filters_.clear();
  parser_.reset();
}

FilterGraph* FilterGraph::of(IUnknown* object) {
  void* self = nullptr;
  if (!object || failed(object->QueryInterface(IID_FilterGraphSelf, &self))) return nullptr;
  return static_cast<FilterGraph*>(self);
}

uint32_t FilterGraph::Release() {
  const uint32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT FilterGraph::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_FilterGraphSelf) {
    *out = this;  // not counted
    return S_OK;
  }
  if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder) *out = static_cast<IGraphBuilder*>(this);
  else if (iid == IID_IMediaControl) *out = static_cast<IMediaControl*>(this);
  else if (iid == IID_IMediaFilter || iid == IID_IPersist) *out = static_cast<IMediaFilter*>(this);
  else if (iid == IID_IMediaSeeking) *out = static_cast<IMediaSeeking*>(this);
  else if (iid == IID_IMediaEventEx || iid == IID_IMediaEvent) *out = static_cast<IMediaEventEx*>(this);
  else if (iid == IID_IMediaEventSink) *out = static_cast<IMediaEventSink*>(this);
  else if (iid == IID_IBasicAudio) *out = static_cast<IBasicAudio*>(this);
  else if (iid == IID_IBasicVideo) *out = static_cast<IBasicVideo*>(this);
  else if (iid == IID_IVideoWindow) *out = static_cast<IVideoWindow*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const WCHAR* name) {
  if (!filter) return E_POINTER;
  std::lock_guard l(lock_);
  if (HRESULT h = filter->JoinFilterGraph(this, name); failed(h)) return h;
  filter->SetSyncSource(clock_.get());
  filters_.emplace_back(filter);
  return S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
  std::lock_guard l(lock_);
  for (auto it = filters_.begin(); it != filters_.end(); ++it) {
    if (it->get() == filter) {
      filter->SetSyncSource(nullptr);
      filter->JoinFilterGraph(nullptr, nullptr);
      filters_.erase(it);
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::Render(IPin* pin) {
  if (!pin) return E_POINTER;
  std::lock_guard l(lock_);
  PIN_DIRECTION dir;
  if (failed(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (parser_ || state_ != State_Stopped) return VFW_E_CANNOT_RENDER;
  ComPtr<ParserFilter> parser = ComPtr<ParserFilter>::adopt(new (std::nothrow) ParserFilter);
  if (!parser) return E_OUTOFMEMORY;
  AddFilter(parser.get(), u"Parser");
  if (failed(pin->Connect(&parser->input(), nullptr))) {
    RemoveFilter(parser.get());
    return VFW_E_CANNOT_RENDER;
  }
  if (!parser->open(nullptr)) {
    parser->close();
    RemoveFilter(parser.get());
    return VFW_E_UNSUPPORTED_STREAM;
  }
  MediaDecoder* decoder = parser->decoder();
  {
    std::lock_guard g(lifeLock());
    if (!life_) life_ = std::make_shared<GraphLife>(this);
  }
  std::weak_ptr<GraphLife> life = life_;
  auto ended = [life] {
    if (auto alive = life.lock()) {
      std::lock_guard l(alive->lock);
      if (alive->graph) alive->graph->rendererEnded();
    }
  };
  if (decoder->hasAudio()) {
    audio_ = AudioMixer::instance().createStream();
    audio_->setVolume(volume_);
    audio_->setBalance(balance_);
    audio_->setOnEnd(ended);
    audio_->setOnJoin([life] {
      if (auto alive = life.lock()) {
        std::lock_guard l(alive->lock);
        if (alive->graph) alive->graph->joinHeard();
      }
    });
    for (auto& f : filters_) {
      if (std::shared_ptr<AudioEffect> effect = effectOfFilter(f.get())) {
        audio_->setProcessor([effect](int16_t* frames, size_t count) { effect->process(frames, count); });
        break;
      }
    }
  }
  if (decoder->hasVideo()) {
    VideoRenderer::ClockWait systemClock;
    if (!audio_) {
      systemClock = [this](ReferenceTime t, const std::atomic<bool>& cancel) { return waitForClock(t, cancel); };
    }
    video_ = std::make_unique<VideoRenderer>(decoder->width(), decoder->height(), std::move(systemClock), ended);
    if (audio_) {
      // The pictures follow the sound's clock on the thread that mixes it.
      audio_->setOnPlayed([video = video_.get()](int64_t played, bool ended) {
        video->clockMoved(played * kSecond / kMixRate, ended);
      });
    }
    video_->start();
  }
  parser_ = std::move(parser);
  return S_OK;
}

HRESULT FilterGraph::Abort() { return S_OK; }

void FilterGraph::startDecoding() {
  if (!parser_) return;
  if (decoder_ && decoder_->stillActive()) return;
  if (decoder_) decoder_->join();
  stopDecoder_ = false;
  if (audio_) audio_->resumeWrites();
  if (video_) video_->resumePushes();
  renderersLeft_ = (audio_ ? 1 : 0) + (video_ ? 1 : 0);
  {
    std::lock_guard g(loopLock_);
    endTold_ = false;
  }
  decoder_ = Thread::start([this] { return decodeLoop(); }, true);
}

void FilterGraph::stopDecoding() {
  if (!decoder_) return;
  stopDecoder_ = true;
  if (audio_) audio_->cancelWrites();
  if (video_) video_->cancelPushes();
  PinReader* reader = parser_ ? parser_->pinReader() : nullptr;
  if (reader) reader->stop(true);
  decoder_->join();
  decoder_.reset();
  if (reader) reader->stop(false);
}

uint32_t FilterGraph::decodeLoop() {
  MediaDecoder* d = parser_->decoder();
  MixerStream* audio = audio_.get();
  VideoRenderer* video = video_.get();
  if (audio && !video) {
    // Sound alone: a looping end goes on at the loop's start behind a join, else it is told.
    for (;;) {
      const bool ended = d->run([audio](const int16_t* f, size_t n) { return audio->write(f, n); },
                                [](VideoFrame&&) { return true; }, [] {});
      if (!ended || stopDecoder_) return 0;
      ReferenceTime next = 0;
      {
        std::lock_guard g(loopLock_);
        if (!loopStart_) {
          audio->endOfStream();
          endTold_ = true;
          return 0;
        }
        next = *loopStart_;
        audio->join(framesAt(next));
      }
      d->seek(next);
    }
  }
  // The sound's end is given as soon as it is known, so that pictures past it do not wait for
  // a clock that no longer moves.
  bool soundEnded = false;
  const bool ended = d->run([audio](const int16_t* f, size_t n) { return !audio || audio->write(f, n); },
                            [video](VideoFrame&& frame) { return !video || video->push(std::move(frame)); },
                            [&] {
                              if (!audio || stopDecoder_) return;
                              audio->endOfStream();
                              soundEnded = true;
                            });
  if (ended && !stopDecoder_) {
    if (audio && !soundEnded) audio->endOfStream();
    if (video) video->endOfStream();
  }
  return 0;
}

void FilterGraph::rendererEnded() {
  if (--renderersLeft_ == 0) Notify(EC_COMPLETE, S_OK, 0);
}

void FilterGraph::joinHeard() { Notify(EC_END_OF_SEGMENT, 0, 0); }

void FilterGraph::endLoop() {
  std::lock_guard g(loopLock_);
  loopStart_.reset();
  // A next pass the decoder has already joined is cut off; the decoder, refused, stops.
  if (audio_ && audio_->endAtJoin()) endTold_ = true;
}

ReferenceTime FilterGraph::currentPosition() const {
  if (audio_) return audio_->framesPlayed() * kSecond / kMixRate;
  if (state_ == State_Running) return base_ + ReferenceTime(uint32_t(timeGetTime() - runStartMs_)) * 10000;
  return base_;
}

bool FilterGraph::waitForClock(ReferenceTime t, const std::atomic<bool>& cancel) {
  for (;;) {
    if (cancel) return false;
    const bool running = state_ == State_Running;
    const ReferenceTime now = currentPosition();
    if (running && now >= t) return true;
    const uint32_t ms = running ? uint32_t((t - now + 9999) / 10000) : kInfinite;
    waitForSingleObject(*clockChanged_, ms);
  }
}

void FilterGraph::wakeClockWaiters() { clockChanged_->set(); }

HRESULT FilterGraph::Pause() {
  std::lock_guard l(lock_);
  if (state_ == State_Stopped) {
    for (auto& f : filters_) {
      if (HRESULT h = f->Pause(); failed(h)) return h;
    }
    startDecoding();
  } else if (state_ == State_Running) {
    base_ = currentPosition();
    for (auto& f : filters_) f->Pause();
  }
  if (audio_) audio_->setRunning(false);
  if (video_) video_->setRunning(false);
  state_ = State_Paused;
  wakeClockWaiters();
  return S_OK;
}

HRESULT FilterGraph::Run(ReferenceTime start) {
  std::lock_guard l(lock_);
  if (state_ == State_Running) return S_OK;
  if (state_ == State_Stopped) {
    if (HRESULT h = Pause(); failed(h)) return h;
  }
  // The filters' stream time counts from now on the reference clock unless a start is given.
  if (start == 0 && clock_) clock_->GetTime(&start);
  for (auto& f : filters_) {
    if (HRESULT h = f->Run(start); failed(h)) return h;
  }
  runStartMs_ = timeGetTime();
  state_ = State_Running;
  if (audio_) audio_->setRunning(true);
  if (video_) video_->setRunning(true);
  wakeClockWaiters();
  return S_OK;
}

HRESULT FilterGraph::Stop() {
  std::lock_guard l(lock_);
  if (state_ == State_Stopped) return S_OK;
  const ReferenceTime at = std::min(currentPosition(), parser_ ? parser_->decoder()->duration() : 0);
  reposition(at);
  if (audio_) audio_->setRunning(false);
  if (video_) video_->setRunning(false);
  for (auto& f : filters_) f->Stop();
  state_ = State_Stopped;
  wakeClockWaiters();
  return S_OK;
}

void FilterGraph::reposition(ReferenceTime t) {
  stopDecoding();
  if (audio_) {
    audio_->setRunning(state_ == State_Running);
    audio_->flush(framesAt(t));
  }
  if (video_) video_->flush();
  {
    std::lock_guard g(loopLock_);
    endTold_ = false;
  }
  wakeClockWaiters();
  if (parser_) parser_->decoder()->seek(t);
  base_ = t;
  runStartMs_ = timeGetTime();
}

HRESULT FilterGraph::GetState(uint32_t, int32_t* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT FilterGraph::GetState(uint32_t, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT FilterGraph::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_FilterGraph;
  return S_OK;
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard l(lock_);
  clock_ = ComPtr<IReferenceClock>(clock);
  for (auto& f : filters_) f->SetSyncSource(clock);
  return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard l(lock_);
  *clock = ComPtr<IReferenceClock>(clock_).detach();
  return S_OK;
}

HRESULT FilterGraph::GetDuration(ReferenceTime* duration) {
  if (!duration) return E_POINTER;
  std::lock_guard l(lock_);
  *duration = parser_ ? parser_->decoder()->duration() : 0;
  return parser_ ? S_OK : E_NOTIMPL;
}

HRESULT FilterGraph::GetCurrentPosition(ReferenceTime* current) {
  if (!current) return E_POINTER;
  *current = currentPosition();
  return S_OK;
}

HRESULT FilterGraph::GetStopPosition(ReferenceTime* stop) { return GetDuration(stop); }

HRESULT FilterGraph::GetPositions(ReferenceTime* current, ReferenceTime* stop) {
  if (current) GetCurrentPosition(current);
  if (stop) GetStopPosition(stop);
  return S_OK;
}

HRESULT FilterGraph::SetPositions(ReferenceTime* current, uint32_t currentFlags, ReferenceTime*, uint32_t) {
  const uint32_t how = currentFlags & AM_SEEKING_PositioningBitsMask;
  const bool segment = (currentFlags & AM_SEEKING_Segment) != 0;
  std::lock_guard l(lock_);
  if (!current || how == AM_SEEKING_NoPositioning) {
    if (!segment) endLoop();
    return S_OK;
  }
  if (!parser_) return E_NOTIMPL;
  if (segment && (!audio_ || video_)) return E_NOTIMPL;
  ReferenceTime t = how == AM_SEEKING_RelativePositioning ? currentPosition() + *current : *current;
  t = std::clamp<ReferenceTime>(t, 0, parser_->decoder()->duration());
  if (segment && (currentFlags & AM_SEEKING_NoFlush) != 0) {
    bool rejoined = false;
    {
      std::lock_guard g(loopLock_);
      loopStart_ = t;
      // An end told and not yet heard: the next pass is joined behind it after all.
      if (endTold_ && audio_->join(framesAt(t))) {
        endTold_ = false;
        rejoined = true;
      }
    }
    if (rejoined) {
      stopDecoding();
      parser_->decoder()->seek(t);
      if (state_ != State_Stopped) startDecoding();
    }
    return S_OK;
  }
  if (segment) {
    std::lock_guard g(loopLock_);
    loopStart_ = t;
  }
  reposition(t);
  if (state_ != State_Stopped) startDecoding();
  return S_OK;
}

HRESULT FilterGraph::GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, uint32_t ms) {
  if (!code || !param1 || !param2) return E_POINTER;
  if (waitForSingleObject(*eventsWaiting_, ms) != kWaitObject0) return E_ABORT;
  std::lock_guard l(eventLock_);
  if (events_.empty()) return E_ABORT;
  const GraphEvent e = events_.front();
  events_.pop_front();
  if (events_.empty()) eventsWaiting_->reset();
  *code = e.code;
  *param1 = e.p1;
  *param2 = e.p2;
  return S_OK;
}

HRESULT FilterGraph::SetNotifyWindow(WindowHandle window, uint32_t msg, intptr_t instance) {
  std::lock_guard l(eventLock_);
  notifyWindow_ = window;
  notifyMessage_ = msg;
  notifyInstance_ = instance;
  return S_OK;
}

HRESULT FilterGraph::GetEventHandle(Event** handle) {
  if (!handle) return E_POINTER;
  *handle = eventsWaiting_.get();
  return S_OK;
}

HRESULT FilterGraph::Notify(int32_t code, intptr_t param1, intptr_t param2) {
  WindowHandle window;
  uint32_t message;
  intptr_t instance;
  {
    std::lock_guard l(eventLock_);
    events_.push_back(GraphEvent{code, param1, param2});
    eventsWaiting_->set();
    window = notifyWindow_;
    message = notifyMessage_;
    instance = notifyInstance_;
  }
  if (code == EC_COMPLETE || code == EC_END_OF_SEGMENT) endOfStream_->set();
  if (window) postWindowMessage(window, message, 0, instance);
  return S_OK;
}

HRESULT FilterGraph::put_Volume(int32_t volume) {
  if (volume < -10000 || volume > 0) return E_INVALIDARG;
  std::lock_guard l(lock_);
  volume_ = volume;
  if (!audio_) return E_NOTIMPL;
  audio_->setVolume(volume);
  return S_OK;
}

HRESULT FilterGraph::get_Volume(int32_t* volume) {
  if (!volume) return E_POINTER;
  std::lock_guard l(lock_);
  *volume = volume_;
  return audio_ ? S_OK : E_NOTIMPL;
}

HRESULT FilterGraph::put_Balance(int32_t balance) {
  if (balance < -10000 || balance > 10000) return E_INVALIDARG;
  std::lock_guard l(lock_);
  balance_ = balance;
  if (!audio_) return E_NOTIMPL;
  audio_->setBalance(balance);
  return S_OK;
}

HRESULT FilterGraph::get_Balance(int32_t* balance) {
  if (!balance) return E_POINTER;
  std::lock_guard l(lock_);
  *balance = balance_;
  return audio_ ? S_OK : E_NOTIMPL;
}

HRESULT FilterGraph::get_SourceWidth(int32_t* width) {
  if (!width) return E_POINTER;
  if (!video_) return E_NOINTERFACE;
  *width = video_->sourceWidth();
  return S_OK;
}

HRESULT FilterGraph::get_SourceHeight(int32_t* height) {
  if (!height) return E_POINTER;
  if (!video_) return E_NOINTERFACE;
  *height = video_->sourceHeight();
  return S_OK;
}

HRESULT FilterGraph::get_AvgTimePerFrame(ReferenceTime* time) {
  if (!time) return E_POINTER;
  std::lock_guard l(lock_);
  if (!video_) return E_NOINTERFACE;
  *time = parser_->decoder()->frameDuration();
  return S_OK;
}

HRESULT FilterGraph::videoWindow(const std::function<void(VideoRenderer::WindowState&)>& change) {
  if (!video_) return E_NOINTERFACE;
  video_->updateWindow(change);
  return S_OK;
}

HRESULT FilterGraph::put_Caption(const WCHAR* caption) {
  const std::u16string text = caption ? caption : u"";
  return videoWindow([&](VideoRenderer::WindowState& w) { w.caption = text; });
}
HRESULT FilterGraph::put_WindowStyle(int32_t style) {
  return videoWindow([&](VideoRenderer::WindowState& w) { w.style = style; });
}
HRESULT FilterGraph::put_Owner(WindowHandle owner) {
  return videoWindow([&](VideoRenderer::WindowState& w) { w.owner = owner; });
}
HRESULT FilterGraph::get_Owner(WindowHandle* owner) {
  if (!owner) return E_POINTER;
  return videoWindow([&](VideoRenderer::WindowState& w) { *owner = w.owner; });
}
HRESULT FilterGraph::put_MessageDrain(WindowHandle drain) {
  return videoWindow([&](VideoRenderer::WindowState& w) { w.drain = drain; });
}
HRESULT FilterGraph::put_Visible(int32_t visible) {
  return videoWindow([&](VideoRenderer::WindowState& w) { w.visible = visible != OAFALSE; });
}
HRESULT FilterGraph::get_Visible(int32_t* visible) {
  if (!visible) return E_POINTER;
  return videoWindow([&](VideoRenderer::WindowState& w) { *visible = w.visible ? OATRUE : OAFALSE; });
}
HRESULT FilterGraph::SetWindowPosition(int32_t x, int32_t y, int32_t w, int32_t h) {
  return videoWindow([&](VideoRenderer::WindowState& s) {
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
  });
}
HRESULT FilterGraph::GetWindowPosition(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  if (!x || !y || !w || !h) return E_POINTER;
  return videoWindow([&](VideoRenderer::WindowState& s) {
    *x = s.x;
    *y = s.y;
    *w = s.width;
    *h = s.height;
  });
}
HRESULT FilterGraph::HideCursor(int32_t hide) {
  return videoWindow([&](VideoRenderer::WindowState& w) { w.cursorHidden = hide != OAFALSE; });
}
HRESULT FilterGraph::IsCursorHidden(int32_t* hidden) {
  if (!hidden) return E_POINTER;
  return videoWindow([&](VideoRenderer::WindowState& w) { *hidden = w.cursorHidden ? OATRUE : OAFALSE; });
}

}  // namespace platform
