// The interfaces of the pull graph: those the source filter, its pin, samples and allocator
// implement, and those the layer implements (graph, control, seeking, events, basic audio and
// video, video window, reference clock, multimedia stream, effect wrapper and enumeration).
// Structures are the layer's own; their sizes come from sizeof.
#pragma once

#include <cstdint>

#include "platform/media/com.h"
#include "platform/media/media_type.h"
#include "platform/msgbox/message_box.h"

namespace platform {

class Event;
class IBaseFilter;
class IEnumMediaTypes;
class IEnumPins;
class IFilterGraph;
class IMediaSample;
class IMemAllocator;
class IPin;
class IReferenceClock;

enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct FILTER_INFO {
  WCHAR achName[128];
  IFilterGraph* pGraph;  // AddRef'ed by QueryFilterInfo
};

struct PIN_INFO {
  IBaseFilter* pFilter;  // AddRef'ed by QueryPinInfo
  PIN_DIRECTION dir;
  WCHAR achName[128];
};

struct ALLOCATOR_PROPERTIES {
  int32_t cBuffers = 0;
  int32_t cbBuffer = 0;
  int32_t cbAlign = 0;
  int32_t cbPrefix = 0;
};

// Sample flags of the sample properties.
enum : uint32_t {
  AM_SAMPLE_SPLICEPOINT = 0x1,
  AM_SAMPLE_PREROLL = 0x2,
  AM_SAMPLE_DATADISCONTINUITY = 0x4,
  AM_SAMPLE_TYPECHANGED = 0x8,
  AM_SAMPLE_TIMEVALID = 0x10,
  AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
  AM_SAMPLE_STOPVALID = 0x100,
  AM_SAMPLE_ENDOFSTREAM = 0x200,
};
inline constexpr uint32_t AM_GBF_NOWAIT = 4;

struct AM_SAMPLE2_PROPERTIES {
  uint32_t cbData;  // the size of this structure
  uint32_t dwTypeSpecificFlags;
  uint32_t dwSampleFlags;
  int32_t lActual;
  ReferenceTime tStart;
  ReferenceTime tStop;
  uint32_t dwStreamId;
  AM_MEDIA_TYPE* pMediaType;
  uint8_t* pbBuffer;
  int32_t cbBuffer;
};

struct Quality {
  int32_t type;
  int32_t proportion;
  ReferenceTime late;
  ReferenceTime timeStamp;
};

class IPersist : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

class IMediaFilter : public IPersist {
 public:
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(ReferenceTime start) = 0;
  virtual HRESULT GetState(uint32_t ms, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

class IBaseFilter : public IMediaFilter {
 public:
  virtual HRESULT EnumPins(IEnumPins** out) = 0;
  virtual HRESULT FindPin(const WCHAR* id, IPin** out) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const WCHAR* name) = 0;
  virtual HRESULT QueryVendorInfo(WCHAR** text) = 0;
};

class IPin : public IUnknown {
 public:
  virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** out) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  virtual HRESULT QueryId(WCHAR** id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, uint32_t* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) = 0;
};

class IEnumPins : public IUnknown {
 public:
  virtual HRESULT Next(uint32_t n, IPin** pins, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t n) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** out) = 0;
};

class IEnumMediaTypes : public IUnknown {
 public:
  virtual HRESULT Next(uint32_t n, AM_MEDIA_TYPE** types, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t n) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** out) = 0;
};

class IMediaSample : public IUnknown {
 public:
  virtual HRESULT GetPointer(uint8_t** buffer) = 0;
  virtual int32_t GetSize() = 0;
  virtual HRESULT GetTime(ReferenceTime* start, ReferenceTime* stop) = 0;
  virtual HRESULT SetTime(ReferenceTime* start, ReferenceTime* stop) = 0;
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(bool on) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(bool on) = 0;
  virtual int32_t GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(int32_t n) = 0;
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** mt) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(bool on) = 0;
  virtual HRESULT GetMediaTime(int64_t* start, int64_t* stop) = 0;
  virtual HRESULT SetMediaTime(int64_t* start, int64_t* stop) = 0;
};

class IMediaSample2 : public IMediaSample {
 public:
  virtual HRESULT GetProperties(uint32_t size, uint8_t* properties) = 0;
  virtual HRESULT SetProperties(uint32_t size, const uint8_t* properties) = 0;
};

class IMemAllocator : public IUnknown {
 public:
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Decommit() = 0;
  virtual HRESULT GetBuffer(IMediaSample** sample, ReferenceTime* start, ReferenceTime* stop, uint32_t flags) = 0;
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

class IMemAllocatorNotifyCallbackTemp : public IUnknown {
 public:
  virtual HRESULT NotifyRelease() = 0;
};

class IMemAllocatorCallbackTemp : public IMemAllocator {
 public:
  virtual HRESULT SetNotify(IMemAllocatorNotifyCallbackTemp* sink) = 0;
  virtual HRESULT GetFreeCount(int32_t* count) = 0;
};

class IAsyncReader : public IUnknown {
 public:
  virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) = 0;
  virtual HRESULT Request(IMediaSample* sample, uintptr_t user) = 0;
  virtual HRESULT WaitForNext(uint32_t ms, IMediaSample** sample, uintptr_t* user) = 0;
  virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
  virtual HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) = 0;
  virtual HRESULT Length(int64_t* total, int64_t* available) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
};

class IQualityControl : public IUnknown {
 public:
  virtual HRESULT Notify(IBaseFilter* self, Quality q) = 0;
  virtual HRESULT SetSink(IQualityControl* sink) = 0;
};

class IAMovieSetup : public IUnknown {
 public:
  virtual HRESULT Register() = 0;
  virtual HRESULT Unregister() = 0;
};

class IReferenceClock : public IUnknown {
 public:
  virtual HRESULT GetTime(ReferenceTime* time) = 0;
};

class IMediaEventSink : public IUnknown {
 public:
  virtual HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) = 0;
};

class IFilterGraph : public IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, const WCHAR* name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
};

class IGraphBuilder : public IFilterGraph {
 public:
  // Builds the rest of the graph behind an output pin: parser, decoders, renderers.
  virtual HRESULT Render(IPin* pin) = 0;
  virtual HRESULT Abort() = 0;
};

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(uint32_t ms, int32_t* state) = 0;
};

enum : uint32_t {
  AM_SEEKING_NoPositioning = 0,
  AM_SEEKING_AbsolutePositioning = 1,
  AM_SEEKING_RelativePositioning = 2,
  AM_SEEKING_PositioningBitsMask = 3,
  AM_SEEKING_SeekToKeyFrame = 4,
  AM_SEEKING_ReturnTime = 8,
  AM_SEEKING_Segment = 0x10,
  AM_SEEKING_NoFlush = 0x20,
};

class IMediaSeeking : public IUnknown {
 public:
  virtual HRESULT GetDuration(ReferenceTime* duration) = 0;
  virtual HRESULT GetCurrentPosition(ReferenceTime* current) = 0;
  virtual HRESULT GetStopPosition(ReferenceTime* stop) = 0;
  virtual HRESULT GetPositions(ReferenceTime* current, ReferenceTime* stop) = 0;
  virtual HRESULT SetPositions(ReferenceTime* current, uint32_t currentFlags, ReferenceTime* stop,
                               uint32_t stopFlags) = 0;
};

// Graph events.
inline constexpr int32_t EC_COMPLETE = 1;
inline constexpr int32_t EC_USERABORT = 2;
inline constexpr int32_t EC_ERRORABORT = 3;
inline constexpr int32_t EC_END_OF_SEGMENT = 0x1C;

class IMediaEventEx : public IUnknown {
 public:
  // The next event; E_ABORT when none came within ms.
  virtual HRESULT GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, uint32_t ms) = 0;
  virtual HRESULT FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;
  // Each new event posts msg (wParam 0, lParam instance) to window; a null window stops it.
  virtual HRESULT SetNotifyWindow(WindowHandle window, uint32_t msg, intptr_t instance) = 0;
  // Manual reset, set while events wait to be taken.
  virtual HRESULT GetEventHandle(Event** handle) = 0;
};

class IBasicAudio : public IUnknown {
 public:
  // Hundredths of a decibel, -10000 (silence) to 0 (full); E_INVALIDARG outside.
  virtual HRESULT put_Volume(int32_t volume) = 0;
  virtual HRESULT get_Volume(int32_t* volume) = 0;
  // -10000 (left only) to 10000 (right only).
  virtual HRESULT put_Balance(int32_t balance) = 0;
  virtual HRESULT get_Balance(int32_t* balance) = 0;
};

class IBasicVideo : public IUnknown {
 public:
  virtual HRESULT get_SourceWidth(int32_t* width) = 0;
  virtual HRESULT get_SourceHeight(int32_t* height) = 0;
  virtual HRESULT get_AvgTimePerFrame(ReferenceTime* time) = 0;
};

inline constexpr int32_t OATRUE = -1;
inline constexpr int32_t OAFALSE = 0;

class IVideoWindow : public IUnknown {
 public:
  virtual HRESULT put_Caption(const WCHAR* caption) = 0;
  virtual HRESULT put_WindowStyle(int32_t style) = 0;
  virtual HRESULT put_Owner(WindowHandle owner) = 0;
  virtual HRESULT get_Owner(WindowHandle* owner) = 0;
  virtual HRESULT put_MessageDrain(WindowHandle drain) = 0;
  virtual HRESULT put_Visible(int32_t visible) = 0;
  virtual HRESULT get_Visible(int32_t* visible) = 0;
  virtual HRESULT SetWindowPosition(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
  virtual HRESULT GetWindowPosition(int32_t* x, int32_t* y, int32_t* w, int32_t* h) = 0;
  virtual HRESULT HideCursor(int32_t hide) = 0;
  virtual HRESULT IsCursorHidden(int32_t* hidden) = 0;
};

enum STREAM_TYPE : int32_t { STREAMTYPE_READ = 0, STREAMTYPE_WRITE = 1, STREAMTYPE_TRANSFORM = 2 };
enum STREAM_STATE : int32_t { STREAMSTATE_STOP = 0, STREAMSTATE_RUN = 1 };

class IMultiMediaStream : public IUnknown {
 public:
  virtual HRESULT GetState(STREAM_STATE* state) = 0;
  virtual HRESULT SetState(STREAM_STATE state) = 0;
  virtual HRESULT GetTime(ReferenceTime* time) = 0;
  virtual HRESULT GetDuration(ReferenceTime* duration) = 0;
  virtual HRESULT Seek(ReferenceTime time) = 0;
  // Manual reset, set when the graph's streams have all ended; the caller resets it.
  virtual HRESULT GetEndOfStreamEventHandle(Event** handle) = 0;
};

class IAMMultiMediaStream : public IMultiMediaStream {
 public:
  virtual HRESULT Initialize(STREAM_TYPE type, uint32_t flags, IGraphBuilder* graph) = 0;
  virtual HRESULT GetFilterGraph(IGraphBuilder** graph) = 0;
  virtual HRESULT AddMediaStream(IUnknown* streamObject, const GUID* purposeId, uint32_t flags,
                                 IUnknown** out) = 0;
};

class IDMOWrapperFilter : public IUnknown {
 public:
  virtual HRESULT Init(const CLSID& dmo, const GUID& category) = 0;
};

class IEnumDMO : public IUnknown {
 public:
  // names receive task-memory texts the caller frees.
  virtual HRESULT Next(uint32_t n, CLSID* clsids, WCHAR** names, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t n) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumDMO** out) = 0;
};

inline constexpr uint32_t CLSCTX_INPROC_SERVER = 1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 2;
inline constexpr uint32_t CLSCTX_ALL = 0x17;

// Creates one of the layer's classes (the filter graph, the multimedia stream, the effect
// wrapper); REGDB_E_CLASSNOTREG for others. Aggregation is not supported.
HRESULT coCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid, void** out);

}  // namespace platform
