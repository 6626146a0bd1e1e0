// The filter graph: filters join it, Render builds the path behind a source pin (a parser that
// pulls through the pin's IAsyncReader, the decoders, the audio renderer on the mixer and the
// video renderer), and the graph is run, paused, stopped, sought and watched through the
// interfaces of the control, seeking, events, basic audio and video, and the video window.
//
// A graph of sound alone loops without a gap: SetPositions(t, AM_SEEKING_AbsolutePositioning |
// AM_SEEKING_Segment | AM_SEEKING_NoFlush) makes every end from then on go on at t. The decoder
// goes on at t as soon as it has decoded the end, its frames joined in the mixer behind the
// end's, and once the join has been heard the position counts on from t and EC_END_OF_SEGMENT
// comes instead of EC_COMPLETE. An end decoded before the call and not yet heard is joined too.
// Without AM_SEEKING_NoFlush the call also seeks to t at once. A SetPositions that moves nothing
// (AM_SEEKING_NoPositioning) and has no AM_SEEKING_Segment ends the looping: the pass that plays
// is the last, and a next pass already joined behind it is dropped. Seeks, Pause and Stop keep
// the looping. A graph with pictures does not loop (E_NOTIMPL).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/media/audio_mixer.h"
#include "platform/media/interfaces.h"
#include "platform/media/video_renderer.h"
#include "platform/sync/event.h"

namespace platform {

class ParserFilter;
struct GraphLife;

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaFilter,
                          public IMediaSeeking,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public IBasicAudio,
                          public IBasicVideo,
                          public IVideoWindow {
 public:
  FilterGraph();
  ~FilterGraph();

  // The graph behind an interface of it; null for any other object.
  static FilterGraph* of(IUnknown* object);

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override;

  // IFilterGraph, IGraphBuilder
  HRESULT AddFilter(IBaseFilter* filter, const WCHAR* name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  // Renders an output pin: VFW_E_CANNOT_RENDER when no parser takes its stream,
  // VFW_E_UNSUPPORTED_STREAM when nothing in it decodes.
  HRESULT Render(IPin* pin) override;
  HRESULT Abort() override;

  // IMediaControl and IMediaFilter
  HRESULT Run() override { return Run(0); }
  HRESULT Run(ReferenceTime start) override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(uint32_t ms, int32_t* state) override;
  HRESULT GetState(uint32_t ms, FILTER_STATE* state) override;
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IMediaSeeking (100-ns units)
  HRESULT GetDuration(ReferenceTime* duration) override;
  HRESULT GetCurrentPosition(ReferenceTime* current) override;
  HRESULT GetStopPosition(ReferenceTime* stop) override;
  HRESULT GetPositions(ReferenceTime* current, ReferenceTime* stop) override;
  HRESULT SetPositions(ReferenceTime* current, uint32_t currentFlags, ReferenceTime* stop, uint32_t stopFlags) override;

  // IMediaEventEx, IMediaEventSink
  HRESULT GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, uint32_t ms) override;
  HRESULT FreeEventParams(int32_t, intptr_t, intptr_t) override { return S_OK; }
  HRESULT SetNotifyWindow(WindowHandle window, uint32_t msg, intptr_t instance) override;
  HRESULT GetEventHandle(Event** handle) override;
  HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) override;

  // IBasicAudio
  HRESULT put_Volume(int32_t volume) override;
  HRESULT get_Volume(int32_t* volume) override;
  HRESULT put_Balance(int32_t balance) override;
  HRESULT get_Balance(int32_t* balance) override;

  // IBasicVideo
  HRESULT get_SourceWidth(int32_t* width) override;
  HRESULT get_SourceHeight(int32_t* height) override;
  HRESULT get_AvgTimePerFrame(ReferenceTime* time) override;

  // IVideoWindow
  HRESULT put_Caption(const WCHAR* caption) override;
  HRESULT put_WindowStyle(int32_t style) override;
  HRESULT put_Owner(WindowHandle owner) override;
  HRESULT get_Owner(WindowHandle* owner) override;
  HRESULT put_MessageDrain(WindowHandle drain) override;
  HRESULT put_Visible(int32_t visible) override;
  HRESULT get_Visible(int32_t* visible) override;
  HRESULT SetWindowPosition(int32_t x, int32_t y, int32_t w, int32_t h) override;
  HRESULT GetWindowPosition(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override;
  HRESULT HideCursor(int32_t hide) override;
  HRESULT IsCursorHidden(int32_t* hidden) override;

  // For the multimedia stream: set when every rendered stream has ended (EC_COMPLETE) and when a
  // loop's join has been heard (EC_END_OF_SEGMENT).
  Event& endOfStreamEvent() { return *endOfStream_; }
  // The video renderer, or null when the graph has no video.
  VideoRenderer* videoRenderer() const { return video_.get(); }
  MixerStream* audioStream() const { return audio_.get(); }

 private:
  void rendererEnded();
  void joinHeard();
  // Ends the looping (the lock is held).
  void endLoop();
  // The decoding thread: start (paused or running), stop (failing the source's reads).
  void startDecoding();
  void stopDecoding();
  uint32_t decodeLoop();
  ReferenceTime currentPosition() const;
  // The system clock a graph without sound shows its pictures by.
  bool waitForClock(ReferenceTime t, const std::atomic<bool>& cancel);
  void wakeClockWaiters();
  // Stops the decoding, empties the renderers and puts the decoder at t (the graph is locked).
  void reposition(ReferenceTime t);
  HRESULT videoWindow(const std::function<void(VideoRenderer::WindowState&)>& change);

  std::atomic<uint32_t> count_{1};
  std::recursive_mutex lock_;  // state, filters, the rendered path
  std::vector<ComPtr<IBaseFilter>> filters_;
  ComPtr<ParserFilter> parser_;
  std::shared_ptr<MixerStream> audio_;
  std::unique_ptr<VideoRenderer> video_;
  std::shared_ptr<GraphLife> life_;
  // Read by the renderers' threads without the lock.
  std::atomic<FILTER_STATE> state_{State_Stopped};
  std::shared_ptr<Thread> decoder_;
  std::atomic<bool> stopDecoder_{false};
  std::atomic<ReferenceTime> base_{0};  // the position of the last seek or stop
  std::atomic<int> renderersLeft_{0};  // renderers that have not ended since the last start
  // The looping: where each end goes on (none: an end ends the stream), and whether the decoder
  // has told the renderers of an end since the last start or seek. The decoder reads them at its
  // end, so they have a lock of their own.
  std::mutex loopLock_;
  std::optional<ReferenceTime> loopStart_;
  bool endTold_ = false;
  int32_t volume_ = 0;
  int32_t balance_ = 0;
  // The system clock of a graph without sound.
  std::atomic<uint32_t> runStartMs_{0};
  std::shared_ptr<Event> clockChanged_;
  // The graph's reference clock, given to every filter that joins.
  ComPtr<IReferenceClock> clock_;

  std::mutex eventLock_;
  struct GraphEvent {
    int32_t code;
    intptr_t p1, p2;
  };
  std::deque<GraphEvent> events_;
  std::shared_ptr<Event> eventsWaiting_;
  std::shared_ptr<Event> endOfStream_;
  WindowHandle notifyWindow_ = nullptr;
  uint32_t notifyMessage_ = 0;
  intptr_t notifyInstance_ = 0;
};

}  // namespace platform
