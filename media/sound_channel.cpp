/*
 * Plays one sound file per channel. open builds a DirectShow filter graph over a GameSourceFilter
 * that reads a GameFileStream, wraps the graph in a multimedia stream left paused at the start,
 * and starts a worker thread. Other threads queue commands with post and wait for them with
 * waitDone; the worker drains the queue, ramps fades on 100 ms ticks and reacts to the
 * end-of-stream event. commandLock_ guards the queue and the done event, interfaceLock_ guards the
 * graph interfaces, and volume, fade level and playing are atomics both sides read. open first
 * calls close, and the destructor calls it too, so a channel can be reopened any number of times.
 */
#include "media/sound_channel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "media/game_file_stream.h"
#include "media/game_source_filter.h"
#include "media/pcm_conversion.h"
#include "platform/media/guids.h"
#include "platform/sync/wait.h"
#include "platform/text/cp932.h"
#include "platform/time/clock.h"

using namespace platform;

namespace {

// ReferenceTime counts 100-ns units, so one millisecond is 10000 of them; kSeek uses this to turn
// its millisecond argument into a stream position.
constexpr ReferenceTime kTimePerMs = 10000;
// Fade ticks: while a fade runs, the worker's wait times out this often and the level is
// recomputed from the elapsed time.
constexpr uint32_t kFadeTickMs = 100;

struct MediaErrorText {
  uint32_t code;
  const char* text;
};

// Looked up by mediaErrorText with a linear scan; the codes are matched as unsigned 32-bit values.
constexpr MediaErrorText kMediaErrors[] = {
    // MS_E_PURPOSEID  追加するストリームが持つ目的 ID が指定された ID と異なっているか、または指定された目的 ID を持つストリームが既に存在する。
    {0x80040402,
     "MS_E_PURPOSEID  \x92\xc7\x89\xc1\x82\xb7\x82\xe9\x83X\x83g\x83\x8a\x81[\x83\x80\x82\xaa\x8e\x9d\x82\xc2\x96\xda"
     "\x93I ID \x82\xaa\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd ID \x82\xc6\x88\xd9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82"
     "\xe9\x82\xa9\x81" "A\x82\xdc\x82\xbd\x82\xcd\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x96\xda\x93I ID \x82\xf0\x8e"
     "\x9d\x82\xc2\x83X\x83g\x83\x8a\x81[\x83\x80\x82\xaa\x8a\xf9\x82\xc9\x91\xb6\x8d\xdd\x82\xb7\x82\xe9\x81" "B"},
    {0x8878001E, "DSERR_CONTROLUNAVAIL"},
    {0x80004005, "DSERR_GENERIC"},
    {0x88780032, "DSERR_INVALIDCALL"},
    {0x80004002, "DSERR_NOINTERFACE"},
    // DSERR_PRIOLEVELNEEDED  呼び出し元は、関数を成功させるために必要な優先レベルを持っていない。
    {0x88780046,
     "DSERR_PRIOLEVELNEEDED  \x8c\xc4\x82\xd1\x8fo\x82\xb5\x8c\xb3\x82\xcd\x81" "A\x8a\xd6\x90\x94\x82\xf0\x90\xac"
     "\x8c\xf7\x82\xb3\x82\xb9\x82\xe9\x82\xbd\x82\xdf\x82\xc9\x95K\x97v\x82\xc8\x97" "D\x90\xe6\x83\x8c\x83x\x83\x8b"
     "\x82\xf0\x8e\x9d\x82\xc1\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x81" "B"},
    // E_ABORT  更新が中止された。
    {0x80004004, "E_ABORT  \x8dX\x90V\x82\xaa\x92\x86\x8e~\x82\xb3\x82\xea\x82\xbd\x81" "B"},
    // E_POINTER  Null ポインタ引数。
    {0x80004003, "E_POINTER  Null \x83|\x83" "C\x83\x93\x83^\x88\xf8\x90\x94\x81" "B"},
    // MS_E_BUSY  このサンプルには既に保留中の更新がある。
    {0x80040406,
     "MS_E_BUSY  \x82\xb1\x82\xcc\x83T\x83\x93\x83v\x83\x8b\x82\xc9\x82\xcd\x8a\xf9\x82\xc9\x95\xdb\x97\xaf\x92\x86\x82"
     "\xcc\x8dX\x90V\x82\xaa\x82\xa0\x82\xe9\x81" "B"},
    // MS_S_ENDOFSTREAM  ストリーム終端に達した。サンプルは更新されない。
    {0x00040003,
     "MS_S_ENDOFSTREAM  \x83X\x83g\x83\x8a\x81[\x83\x80\x8fI\x92[\x82\xc9\x92" "B\x82\xb5\x82\xbd\x81" "B\x83T\x83\x93"
     "\x83v\x83\x8b\x82\xcd\x8dX\x90V\x82\xb3\x82\xea\x82\xc8\x82\xa2\x81" "B"},
    // MS_S_PENDING  非同期更新が保留されている。
    {0x00040001, "MS_S_PENDING  \x94\xf1\x93\xaf\x8a\xfa\x8dX\x90V\x82\xaa\x95\xdb\x97\xaf\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x81" "B"},
};

// 不明なエラーです。DirectX のバージョンやインストール場所などを確認してみてください。
constexpr char kUnknownMediaError[] =
    "\x95s\x96\xbe\x82\xc8\x83G\x83\x89\x81[\x82\xc5\x82\xb7\x81" "BDirectX \x82\xcc\x83o\x81[\x83W\x83\x87\x83\x93\x82"
    "\xe2\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8b\x8f\xea\x8f\x8a\x82\xc8\x82\xc7\x82\xf0\x8am\x94" "F\x82\xb5\x82\xc4\x82"
    "\xdd\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";

// Turns any failing HRESULT into a thrown KTErrorException; inside open these are caught and make
// it return false.
void check(HRESULT h) {
  if (failed(h)) throwMediaError(h);
}

// Little-endian reads from a byte image; in le32 the top byte is widened to uint32_t first,
// because shifting a promoted int with its high bit set by 24 would overflow.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

}  // namespace

// A code the table does not list falls back to the general unknown-error text and never gives
// null.
const char* mediaErrorText(HRESULT hr) {
  for (const MediaErrorText& e : kMediaErrors) {
    if (e.code == uint32_t(hr)) return e.text;
  }
  return kUnknownMediaError;
}

void throwMediaError(HRESULT hr) { throw KTErrorException(hr, mediaErrorText(hr)); }

// done_ starts set, so waitDone on a channel that was never opened returns at once; the events are
// created once here and live as long as the channel.
SoundChannel::SoundChannel() {
  done_.create(true, false);
  done_.set();
  command_.create(false, false);
  stopEvent_.create(true, false);
}

// close ends the worker before the events it waits on are closed.
SoundChannel::~SoundChannel() {
  close();
  decoded_.release();
  done_.close();
  command_.close();
  stopEvent_.close();
}

// False when no worker was ever started, and after it has returned from threadLoop.
bool SoundChannel::workerRunning() const {
  return worker_ && worker_->handle() && worker_->handle()->stillActive();
}

// Flags are taken before anything is built, so a failed open still leaves them at the new values.
bool SoundChannel::open(const SoundChannelOwner& owner, const char* path, int32_t flags) {
  close();
  voiceEnd_ = owner.voiceEnd;
  seEnd_ = owner.seEnd;
  loop_ = flags & kLoop;
  notifyVoiceEnd_ = flags & kNotifyVoiceEnd;
  closeAtEnd_ = flags & kCloseAtEnd;
  notifySeEnd_ = flags & kNotifySeEnd;
  playing_ = false;
  try {
    ComPtr<IAMMultiMediaStream> multimedia;
    // The multimedia stream is created first; a missing file then returns false before any graph
    // exists.
    check(coCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_ALL, IID_IAMMultiMediaStream, multimedia.putVoid()));
    bool found = false;
    auto file = std::make_unique<GameFileStream>(path, found);
    if (!found) return false;
    int64_t available = 0;
    // Only files of at most kWholeConversionLimit bytes are tried; if convertWhole gives null, the
    // original file stream is kept and streamed.
    if (file->size(&available) <= int64_t(kWholeConversionLimit)) {
      if (std::unique_ptr<GameFileStream> memory = convertWhole(*file)) file = std::move(memory);
    }
    fileStream_ = std::move(file);

    HRESULT h = S_OK;
    // The filter reports its construction result through h; it is AddRef'd before check, so a
    // throw still leaves releaseAll a filter to delete.
    sourceFilter_ = new GameSourceFilter(fileStream_.get(), &h);
    sourceFilter_->AddRef();
    check(h);
    ComPtr<IGraphBuilder> graph;
    check(coCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                           graph.putVoid()));
    {
      // Published under the lock so that close on another thread can Abort a half-built graph.
      std::lock_guard l(interfaceLock_);
      graph_ = graph;
      multimediaStream_ = multimedia;
    }
    check(graph->AddFilter(sourceFilter_, nullptr));

    // Bits 0x1 to 0x8 are the four option flags; any higher bit means the owner's effect entry
    // applies.
    if (flags & ~0xF) {
      // An effect that cannot be made only leaves the effect out.
      const SoundEffectEntry& entry = owner.effect;
      ComPtr<IBaseFilter> effect;
      if (succeeded(coCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                     IID_IBaseFilter, effect.putVoid()))) {
        bool ready = false;
        // The wrapper is only added to the graph once Init has accepted the effect's class; a
        // failure at either step leaves the graph without it.
        if (auto wrapper = effect.as<IDMOWrapperFilter>(IID_IDMOWrapperFilter)) {
          ready = succeeded(wrapper->Init(entry.clsid, DMOCATEGORY_AUDIO_EFFECT));
        }
        if (ready) graph->AddFilter(effect.get(), cp932::toUtf16(entry.name).c_str());
      }
    }

    // Render connects the source's output pin through whatever decoders and the effect up to the
    // audio renderer.
    check(graph->Render(sourceFilter_->outputPin()));
    ComPtr<IMediaSeeking> seeking;
    check(graph->QueryInterface(IID_IMediaSeeking, seeking.putVoid()));
    // The existing graph is handed to the multimedia stream, which then takes control of its
    // primary audio stream.
    check(multimedia->Initialize(STREAMTYPE_READ, 0, graph.get()));
    check(multimedia->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, nullptr));
    ComPtr<IMultiMediaStream> control;
    check(multimedia->QueryInterface(IID_IMultiMediaStream, control.putVoid()));
    Event* end = nullptr;
    // This event handle is what the worker waits on as its third object; it stays null until this
    // point.
    check(control->GetEndOfStreamEventHandle(&end));
    ComPtr<IBasicAudio> audio;
    check(graph->QueryInterface(IID_IBasicAudio, audio.putVoid()));
    ComPtr<IMediaFilter> graphControl;
    check(graph->QueryInterface(IID_IMediaFilter, graphControl.putVoid()));
    // Without the graph's events every end counts as the stream's end.
    ComPtr<IMediaEventEx> events;
    graph->QueryInterface(IID_IMediaEventEx, events.putVoid());
    {
      std::lock_guard l(interfaceLock_);
      seeking_ = seeking;
      events_ = events;
      streamControl_ = control;
      endOfStream_ = end;
      audio_ = audio;
      graphControl_ = graphControl;
    }
    // Pausing and then seeking to 0 leaves the graph cued at the start, so a later kPlay only has
    // to Run.
    check(graphControl->Pause());
    check(control->Seek(0));

    // Leftovers from an earlier open (a set stop event, a pending command signal, queued commands)
    // are cleared before the new worker can see them.
    stopEvent_.reset();
    command_.reset();
    {
      std::lock_guard l(commandLock_);
      commands_.clear();
    }
    done_.set();
    hasStream_ = true;
    // hasStream_ is already true here, so the worker and any poster see a complete channel.
    worker_ = std::make_unique<KTThread>();
    worker_->start(&SoundChannel::threadEntry, this, true);
    // Applies the curve at volume 100 through the fade level the channel has now, so the graph
    // starts at a known attenuation.
    setVolume(100);
    return true;
  } catch (...) {
    close();
    return false;
  }
}

// Works on a file image of at most kWholeConversionLimit bytes; any null return leaves the caller
// streaming from the file.
std::unique_ptr<GameFileStream> SoundChannel::convertWhole(GameFileStream& file) {
  const int64_t size = file.size(nullptr);
  // Only a RIFF WAVE has a format record to read the target from.
  if (size < 36) return nullptr;
  // size fits in int32_t because the caller only comes here for files of at most
  // kWholeConversionLimit bytes.
  KTBuffer image(static_cast<int32_t>(size));
  if (!image.data()) return nullptr;
  int32_t got = 0;
  if (file.setPointer(0) != S_OK || file.read(image.data(), image.size(), false, &got) != S_OK || got != image.size()) {
    return nullptr;
  }
  // Rewound so that the caller can still stream the same file from its start when the conversion
  // does not apply.
  file.setPointer(0);
  const uint8_t* p = image.data();
  if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return nullptr;
  // The target takes the file's channels and rate; a header no stream can have is left to the
  // streaming decoder, which refuses it.
  const uint16_t channels = le16(p + 22);
  // These are the fixed offsets of the channel count (22), sample rate (24) and bits per sample
  // (34) in a canonical RIFF WAVE header whose fmt chunk follows at byte 12; reading 34 needs the
  // first 36 bytes.
  const uint32_t rate = le32(p + 24);
  if (channels == 0 || channels > kMostVorbisChannels || !soundRateUsable(rate)) return nullptr;
  WAVEFORMATEX target;
  makePcmFormat(le16(p + 34), channels, rate, target);
  const std::span<const uint8_t> bytes(p, size_t(size));
  // Called once with no buffer to learn the PCM size, and again to fill it; 0 means the image
  // cannot be converted.
  const uint32_t need = convertWaveImage(target, nullptr, 0, bytes);
  if (need == 0 || need > kWholeConversionResultLimit) return nullptr;
  decoded_.allocate(int32_t(need + 2048));
  if (decoded_.data() && convertWaveImage(target, decoded_.data(), need, bytes) != 0) {
    // The memory stream takes decoded_'s whole allocation, so decoded_ must stay alive until
    // releaseAll, and playsFromMemory reports true exactly while it holds data.
    auto memory = std::make_unique<GameFileStream>(decoded_.data(), uint64_t(decoded_.size()), GameFileStream::kNoRate);
    memory->setSubtype(MEDIASUBTYPE_WAVE);
    return memory;
  }
  decoded_.release();
  return nullptr;
}

// done_ is set first so that no waitDone reached through this path blocks on a command the worker
// will never run.
void SoundChannel::close() {
  done_.set();
  if (hasStream()) {
    playing_ = false;
    waitForGraphState();
    // kStop with 0 makes the worker queue kEnd in front, stop the graph and leave its loop.
    post(kStop, 0);
  }
  // A running graph, or one whose control interface was never obtained (an open that failed
  // half-way), is aborted so the join below cannot hang on it.
  if (graph_ && (graphRunning() || !graphControl_)) graph_->Abort();
  // Ends a worker still blocked in its wait; it is the first handle, so it wins over a pending
  // command or end of stream.
  stopEvent_.set();
  if (worker_) {
    if (Thread* t = worker_->handle()) t->join();
    worker_.reset();
  }
  // Runs only after the join: the worker no longer touches the interfaces being released.
  releaseAll();
  // The stop posted above is never run when the worker had already ended: nothing runs now.
  done_.set();
}

void SoundChannel::releaseAll() {
  // Both locks are taken, interfaceLock_ before commandLock_, and hasStream_ is cleared first so
  // that later stop and restoreFullVolume calls return at once.
  std::lock_guard l(interfaceLock_);
  hasStream_ = false;
  if (graphControl_) graphControl_->Stop();
  graphControl_.reset();
  audio_.reset();
  endOfStream_ = nullptr;
  if (streamControl_) streamControl_->SetState(STREAMSTATE_STOP);
  streamControl_.reset();
  seeking_.reset();
  events_.reset();
  if (multimediaStream_) multimediaStream_->SetState(STREAMSTATE_STOP);
  graph_.reset();
  multimediaStream_.reset();
  // The filter was created with new and AddRef'd in open, and is deleted directly here after the
  // graph holding it is gone.
  delete sourceFilter_;
  sourceFilter_ = nullptr;
  fileStream_.reset();
  decoded_.release();
  std::lock_guard c(commandLock_);
  commands_.clear();
}

// A closed channel ignores the call, and playing_ is cleared before the post so the worker does
// not re-arm the loop.
void SoundChannel::stop(int32_t fadeMs) {
  if (!hasStream()) return;
  playing_ = false;
  // With a fade, commands already posted (such as a play) finish first, so the fade-out starts
  // from the level they left.
  if (graphRunning() && fadeMs != 0) waitDone();
  post(kStop, fadeMs);
}

// The volume is clamped and stored even when no audio interface exists; it is then applied at the
// next call that finds one.
void SoundChannel::setVolume(int32_t volume) {
  volume = std::clamp(volume, 0, 100);
  volume_ = volume;
  std::lock_guard l(interfaceLock_);
  if (!audio_) return;
  // The heard level is the product of the fade level and the volume, each 0..100; for example 100
  // × 60 gives x = 4000 and 4 × 4000² / 50000 = 1280, so -1280; any zero factor gives x = 10000
  // and -8000, and 100 × 100 gives 0.
  const int32_t x = 10000 - fadeLevel_ * volume;
  // The largest intermediate, 4 × 10000², is 400,000,000, which still fits in int32_t.
  const int32_t attenuation = -(4 * x * x / 50000);
  // Stored once the graph has it: whoever reads it may count on the sound being at that level.
  audio_->put_Volume(attenuation);
  lastAttenuation_ = attenuation;
}

// Current and stop are in 100-ns units, so the return is in 10 µs units: 0.1 s (1,000,000) gives
// 10000.
int32_t SoundChannel::position(int64_t* current, int64_t* stop) {
  std::lock_guard l(interfaceLock_);
  if (!seeking_) return 0;
  ReferenceTime c = 0, s = 0;
  seeking_->GetPositions(&c, &s);
  if (current) *current = c;
  if (stop) *stop = s;
  return static_cast<int32_t>(c / 100);
}

// fadeLevel × volume is unchanged (40 × 100 replaces 100 × 40), so the attenuation heard does not
// jump.
int32_t SoundChannel::restoreFullVolume() {
  if (!hasStream()) return volume_;
  const int32_t old = volume_;
  fadeLevel_ = old;
  volume_ = 100;
  playing_ = true;
  waitDone();
  // kFadeUp backdates the fade start by the present level: from 40 over 3000 ms that is 1200 ms
  // already done, so 1800 ms remain.
  post(kFadeUp, 3000);
  return old;
}

// GetState waits out any pending state transition, so a graph that is still starting reports
// Running only once it has started.
bool SoundChannel::graphRunning() {
  std::lock_guard l(interfaceLock_);
  FILTER_STATE state = State_Stopped;
  return graphControl_ && succeeded(graphControl_->GetState(kInfinite, &state)) && state == State_Running;
}

void SoundChannel::waitForGraphState() {
  std::lock_guard l(interfaceLock_);
  FILTER_STATE state;
  if (graphControl_) graphControl_->GetState(kInfinite, &state);
}

// done_ is manual: it stays set while the queue is empty and idle, so several threads can wait on
// it together.
void SoundChannel::waitDone() {
  // A worker that has ended executes nothing more: waiting for it to be idle would never end.
  Waitable* handles[2] = {done_.handle(), nullptr};
  size_t n = 1;
  // A thread's handle is signalled once the thread ends, which releases this wait when the worker
  // can no longer set done_.
  if (worker_ && worker_->handle()) handles[n++] = worker_->handle();
  waitForMultipleObjects(std::span<Waitable* const>(handles, n), kInfinite);
}

// The push and the reset happen under the same lock as commandFinished's check, so done_ cannot be
// set between a push and its reset.
void SoundChannel::post(int32_t code, int32_t argument) {
  {
    // Not done until this command has run, so a waitDone after a post waits for it.
    std::lock_guard l(commandLock_);
    commands_.push_back(Posted{code, argument});
    done_.reset();
  }
  command_.set();
}

// Only the worker calls this (after kStop with 0 or at the end of a fade-out); the command jumps
// ahead of everything queued so it runs next.
void SoundChannel::postFirst(int32_t code) {
  {
    std::lock_guard l(commandLock_);
    commands_.push_front(Posted{code, 0});
  }
  command_.set();
}

// done_ is reset again here, so it stays clear while the taken command runs even if it was set in
// between.
bool SoundChannel::takeCommand(Posted& command) {
  std::lock_guard l(commandLock_);
  if (commands_.empty()) return false;
  command = commands_.front();
  commands_.pop_front();
  done_.reset();
  return true;
}

// Leaves done_ clear while more commands wait, so waitDone returns only after the last one in the
// queue.
void SoundChannel::commandFinished() {
  std::lock_guard l(commandLock_);
  if (commands_.empty()) done_.set();
}

// A KTErrorException leaving threadLoop ends the worker after an error box; done_ is set so that
// waitDone callers are not held.
uint32_t SoundChannel::threadEntry(void* channel) {
  auto* self = static_cast<SoundChannel*>(channel);
  try {
    self->threadLoop();
  } catch (const KTErrorException&) {
    self->done_.set();
    showErrorBox(nullptr, caughtErrorBoxText());
    self->done_.set();
  }
  return 0;
}

// Used only by the worker; close and releaseAll stop the graph themselves under the lock.
void SoundChannel::stopGraph() {
  if (graphControl_) graphControl_->Stop();
  if (streamControl_) streamControl_->SetState(STREAMSTATE_STOP);
}

void SoundChannel::threadLoop() {
  Fade fade = Fade::kNone;
  uint32_t fadeStart = 0, fadeDuration = 0;
  for (;;) {
    // The stop event comes first because the wait reports the lowest signalled index, so a close
    // wins over commands and end of stream.
    Waitable* handles[3] = {stopEvent_.handle(), command_.handle(), endOfStream_};
    // endOfStream_ is left out of the wait while it is null.
    const size_t n = endOfStream_ ? 3 : 2;
    const uint32_t r =
        waitForMultipleObjects(std::span<Waitable* const>(handles, n), fade != Fade::kNone ? kFadeTickMs : kInfinite);
    if (r == kWaitObject0) {
      stopGraph();
      stopEvent_.set();
      done_.set();
      return;
    }
    if (r == kWaitObject0 + 1) {
      Posted command;
      // All queued commands are drained at one wake-up, because several posts may share one
      // command_ signal.
      while (takeCommand(command)) {
        // A false return (kEnd) ends the worker with commandFinished skipped; done_ is set here in
        // its place.
        if (!execute(command, fade, fadeStart, fadeDuration)) {
          done_.set();
          return;
        }
        commandFinished();
      }
    } else if (r == kWaitObject0 + 2) {
      if (!handleEndOfStream()) {
        done_.set();
        return;
      }
    } else if (r == kWaitTimeout) {
      // The unsigned subtraction stays correct across a wrap of the millisecond clock.
      const uint32_t elapsed = timeGetTime() - fadeStart;
      if (elapsed < fadeDuration) {
        // The product is widened to 64 bits before the division; for 300 ms of a 1000 ms fade the
        // level is 30.
        const auto x = static_cast<int32_t>(uint64_t(elapsed) * 100 / fadeDuration);
        fadeLevel_ = fade == Fade::kIn ? x : 100 - x;
        setVolume(volume_);
      } else if (fade == Fade::kIn) {
        fadeLevel_ = 100;
        setVolume(volume_);
        fade = Fade::kNone;
      } else {
        // A fade-out that has finished ends the worker through kEnd, which runs at the next
        // wake-up because postFirst signals command_.
        playing_ = false;
        postFirst(kEnd);
        fadeLevel_ = 0;
        setVolume(volume_);
        fade = Fade::kNone;
      }
    } else {
      // The wait itself failed: the worker ends.
      done_.set();
      return;
    }
  }
}

// The fade state lives in threadLoop and is passed in by reference so that a command can restart
// or continue a running fade.
bool SoundChannel::execute(const Posted& command, Fade& fade, uint32_t& fadeStart, uint32_t& fadeDuration) {
  const int32_t ms = command.argument;
  switch (command.code) {
    case kEnd:
      stopGraph();
      return false;
    case kPlay:
      // A fade already running continues from the level it has reached; otherwise the level drops
      // to 0 first and the ramp starts now.
      if (ms > 0) {
        fadeDuration = uint32_t(ms);
        if (fade != Fade::kNone) {
          // Backdates the start by the part of the ramp already covered: level 40 over 1000 ms
          // puts the start 400 ms back, so 600 ms remain.
          fadeStart = timeGetTime() - uint32_t(int64_t(fadeLevel_) * ms / 100);
        } else {
          fadeLevel_ = 0;
          setVolume(volume_);
          fadeStart = timeGetTime();
        }
        fade = Fade::kIn;
      } else {
        fadeLevel_ = 100;
        setVolume(volume_);
        fade = Fade::kNone;
      }
      // The loop segment is armed only while the caller marks the channel as playing.
      if (loop_ && playing_) loopAtStart();
      if (graphControl_) graphControl_->Run(0);
      return true;
    case kStop:
      // A looping sound stops looping, so the pass now playing is its last, whether or not a fade
      // follows.
      if (loop_) endLoop();
      if (ms > 0) {
        fadeDuration = uint32_t(ms);
        if (fade != Fade::kNone) {
          // For a fade-out the part already covered is 100 minus the level: from 70 over 1000 ms
          // the start goes 300 ms back.
          fadeStart = timeGetTime() - uint32_t(int64_t(100 - fadeLevel_) * ms / 100);
        } else {
          fadeLevel_ = 100;
          setVolume(volume_);
          fadeStart = timeGetTime();
        }
        fade = Fade::kOut;
      } else {
        // kEnd jumps the queue, so commands posted after this stop never run.
        postFirst(kEnd);
      }
      return true;
    case kPause:
      if (graphControl_) graphControl_->Pause();
      return true;
    case kSeek:
      // The argument is read as unsigned milliseconds: 500 becomes 5,000,000 units, that is 0.5 s.
      if (streamControl_) streamControl_->Seek(ReferenceTime(uint64_t(uint32_t(ms)) * kTimePerMs));
      return true;
    case kFadeUp:
      if (ms > 0) {
        fadeDuration = uint32_t(ms);
        // Unlike kPlay, the level is not reset and Run is not called; a zero or negative argument
        // leaves any running fade as it is.
        fadeStart = timeGetTime() - uint32_t(int64_t(fadeLevel_) * ms / 100);
        fade = Fade::kIn;
      }
      if (loop_ && playing_) loopAtStart();
      return true;
    default:
      return true;
  }
}

// Each event is set only when its flag was given at open and the owner supplied it.
void SoundChannel::notifyEnd() {
  if (notifyVoiceEnd_ && voiceEnd_) voiceEnd_->set();
  if (notifySeEnd_ && seEnd_) seEnd_->set();
}

void SoundChannel::loopAtStart() {
  if (!seeking_) return;
  ReferenceTime start = 0;
  // With AM_SEEKING_Segment the graph reports EC_END_OF_SEGMENT at the stop position and carries
  // on from the start, which takeEndNotice reads as a join; NoFlush keeps the data already queued.
  seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning | AM_SEEKING_Segment | AM_SEEKING_NoFlush, nullptr,
                         AM_SEEKING_NoPositioning);
}

void SoundChannel::endLoop() {
  if (seeking_) seeking_->SetPositions(nullptr, AM_SEEKING_NoPositioning, nullptr, AM_SEEKING_NoPositioning);
}

SoundChannel::EndNotice SoundChannel::takeEndNotice() {
  // Without the event interface there is no way to tell a join from an end, so every end-of-stream
  // signal counts as an end.
  if (!events_) return EndNotice::kEnd;
  EndNotice notice = EndNotice::kNone;
  int32_t code = 0;
  intptr_t p1 = 0, p2 = 0;
  // Every queued event is drained with no wait, so one wake-up covers all of them.
  while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    if (code == EC_COMPLETE) notice = EndNotice::kEnd;
    // EC_COMPLETE outranks a join that came in the same batch, whatever their order.
    if (code == EC_END_OF_SEGMENT && notice == EndNotice::kNone) notice = EndNotice::kJoin;
  }
  return notice;
}

bool SoundChannel::handleEndOfStream() {
  // Reset before the notices are taken: one that comes meanwhile wakes the worker again.
  endOfStream_->reset();
  const EndNotice notice = takeEndNotice();
  // A signal with no end event among the notices, such as other graph events, changes nothing.
  if (notice == EndNotice::kNone) return true;
  // The graph already looped by itself: the last attenuation is applied again and the owner is
  // told, with no seek and no pause.
  if (notice == EndNotice::kJoin && loop_ && playing_) {
    // The graph went on at the start by itself: the first frame of this pass followed the last
    // of the one before.
    if (audio_) audio_->put_Volume(lastAttenuation_);
    notifyEnd();
    return true;
  }
  // Paused before it is put back at the start, so that nothing of the start is heard on the way.
  if (graphControl_) graphControl_->Pause();
  // The stream is left at the start, so a sound that does not loop plays again from its start on
  // the next kPlay.
  streamControl_->Seek(0);
  // For a loop the graph keeps running only while it is marked playing; after a stop it stays
  // paused at the start.
  if (loop_) {
    if (audio_) audio_->put_Volume(lastAttenuation_);
    if (playing_) {
      loopAtStart();
      if (graphControl_) graphControl_->Run(0);
    }
    notifyEnd();
    return true;
  }
  notifyEnd();
  // kCloseAtEnd ends the worker here; the stream itself stays until close releases it.
  if (closeAtEnd_) {
    stopGraph();
    stopEvent_.set();
    return false;
  }
  return true;
}
