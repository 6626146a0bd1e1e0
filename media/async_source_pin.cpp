#include "media/async_source_pin.h"

#include <cstring>
#include <new>

#include "media/game_source_filter.h"
#include "media/sample_allocator.h"
#include "platform/media/guids.h"

using namespace platform;

namespace {

constexpr ReferenceTime kUnitsPerByte = 10000000;

AM_MEDIA_TYPE emptyType() {
  AM_MEDIA_TYPE mt;
  mt.bFixedSizeSamples = true;
  mt.lSampleSize = 1;
  return mt;
}

bool refusedType(HRESULT h) { return h == E_FAIL || h == VFW_E_TYPE_NOT_ACCEPTED || h == E_INVALIDARG; }

}  // namespace

SourcePinBase::SourcePinBase(SourceFilterBase* filter, KTCriticalSection* filterLock, const WCHAR* name,
                             PIN_DIRECTION direction)
    : name_(name), direction_(direction), filterLock_(filterLock), filter_(filter), connectionType_(emptyType()) {}

SourcePinBase::~SourcePinBase() {
  if (connected_) connected_->Release();
  MediaTypeValue::free(connectionType_);
}

uint32_t SourcePinBase::AddRef() { return filter_->AddRef(); }
uint32_t SourcePinBase::Release() { return filter_->Release(); }

HRESULT SourcePinBase::filterStopped() const {
  return filter_->state() == State_Stopped ? S_OK : VFW_E_NOT_STOPPED;
}

HRESULT SourcePinBase::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
  if (!receivePin) return E_POINTER;
  KTScopedLock guard(filterLock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (HRESULT h = filterStopped(); failed(h)) return h;
  const HRESULT h = agreeMediaType(receivePin, mt);
  if (failed(h)) breakConnect();
  return h;
}

HRESULT SourcePinBase::agreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
  if (mt && !(mt->majortype == GUID_NULL) && !(mt->formattype == GUID_NULL)) return attemptConnection(receivePin, *mt);
  HRESULT remembered = S_OK;
  for (int pass = 0; pass < 2; ++pass) {
    ComPtr<IEnumMediaTypes> types;
    const HRESULT h = pass == 0 ? receivePin->EnumMediaTypes(types.put()) : EnumMediaTypes(types.put());
    if (failed(h) || !types) continue;
    const HRESULT r = tryMediaTypes(receivePin, mt, types.get());
    if (r == S_OK) return S_OK;
    if (failed(r) && !refusedType(r) && remembered == S_OK) remembered = r;
  }
  return remembered != S_OK ? remembered : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT SourcePinBase::tryMediaTypes(IPin* receivePin, const AM_MEDIA_TYPE* mt, IEnumMediaTypes* types) {
  types->Reset();
  HRESULT remembered = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* candidate = nullptr;
    uint32_t fetched = 0;
    if (types->Next(1, &candidate, &fetched) != S_OK || fetched != 1 || !candidate) {
      MediaTypeValue::destroy(candidate);
      return remembered;
    }
    if (!mt || MediaTypeValue::matches(*candidate, *mt)) {
      const HRESULT h = attemptConnection(receivePin, *candidate);
      if (h == S_OK) {
        MediaTypeValue::destroy(candidate);
        return S_OK;
      }
      if (!refusedType(h) && remembered == VFW_E_NO_ACCEPTABLE_TYPES) remembered = h;
    }
    MediaTypeValue::destroy(candidate);
  }
}

HRESULT SourcePinBase::attemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt) {
  HRESULT h = checkConnect(receivePin);
  if (failed(h)) {
    breakConnect();
    return h;
  }
  h = checkMediaType(mt);
  if (h != S_OK) {
    breakConnect();
    return (h == S_FALSE || refusedType(h)) ? VFW_E_TYPE_NOT_ACCEPTED : h;
  }
  connected_ = receivePin;
  connected_->AddRef();
  h = setMediaType(mt);
  if (succeeded(h)) h = receivePin->ReceiveConnection(static_cast<IPin*>(this), &mt);
  if (succeeded(h)) {
    h = completeConnect(receivePin);
    if (succeeded(h)) return S_OK;
    receivePin->Disconnect();
  }
  breakConnect();
  connected_->Release();
  connected_ = nullptr;
  return h;
}

HRESULT SourcePinBase::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  KTScopedLock guard(filterLock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (HRESULT h = filterStopped(); failed(h)) return h;
  HRESULT h = checkConnect(connector);
  if (succeeded(h)) {
    h = checkMediaType(*mt);
    if (h != S_OK) h = (h == S_FALSE || refusedType(h)) ? VFW_E_TYPE_NOT_ACCEPTED : h;
  }
  if (succeeded(h)) {
    connected_ = connector;
    connected_->AddRef();
    h = setMediaType(*mt);
    if (succeeded(h)) h = completeConnect(connector);
    if (failed(h)) {
      connected_->Release();
      connected_ = nullptr;
    }
  }
  if (failed(h)) breakConnect();
  return h;
}

HRESULT SourcePinBase::Disconnect() {
  KTScopedLock guard(filterLock_);
  if (HRESULT h = filterStopped(); failed(h)) return h;
  if (!connected_) return S_FALSE;
  breakConnect();
  connected_->Release();
  connected_ = nullptr;
  MediaTypeValue::free(connectionType_);
  connectionType_ = emptyType();
  return S_OK;
}

HRESULT SourcePinBase::ConnectedTo(IPin** out) {
  if (!out) return E_POINTER;
  *out = connected_;
  if (!connected_) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

HRESULT SourcePinBase::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  KTScopedLock guard(filterLock_);
  if (!connected_) {
    *mt = emptyType();
    return VFW_E_NOT_CONNECTED;
  }
  return MediaTypeValue::copy(*mt, connectionType_);
}

HRESULT SourcePinBase::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = filter_;
  filter_->AddRef();
  copyWide(info->achName, 128, name_.c_str());
  info->dir = direction_;
  return S_OK;
}

HRESULT SourcePinBase::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = direction_;
  return S_OK;
}

HRESULT SourcePinBase::QueryId(WCHAR** id) {
  if (!id) return E_POINTER;
  *id = static_cast<WCHAR*>(coTaskMemAlloc((name_.size() + 1) * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, name_.c_str(), (name_.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

HRESULT SourcePinBase::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  return checkMediaType(*mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT SourcePinBase::EnumMediaTypes(IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) MediaTypeEnumerator(this, 0);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT SourcePinBase::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
  segmentStart_ = start;
  segmentStop_ = stop;
  segmentRate_ = rate;
  return S_OK;
}

HRESULT SourcePinBase::SetSink(IQualityControl* sink) {
  KTScopedLock guard(filterLock_);
  qualitySink_ = sink;
  return S_OK;
}

HRESULT SourcePinBase::setMediaType(const AM_MEDIA_TYPE& mt) { return MediaTypeValue::assign(connectionType_, mt); }

HRESULT SourcePinBase::checkConnect(IPin* pin) {
  PIN_DIRECTION dir;
  if (HRESULT h = pin->QueryDirection(&dir); failed(h)) return h;
  return dir == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

AsyncSourcePin::AsyncSourcePin(SourceFilterBase* filter, KTCriticalSection* filterLock, AsyncReadWorker* worker,
                               const AM_MEDIA_TYPE* filterType)
    : SourcePinBase(filter, filterLock, u"Output", PINDIR_OUTPUT), worker_(worker), lock_(filterLock),
      filterType_(filterType) {}

HRESULT AsyncSourcePin::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IAsyncReader) {
    readerQueried_ = true;
    *out = static_cast<IAsyncReader*>(this);
  } else if (iid == IID_IPin || iid == IID_IUnknown) {
    *out = static_cast<IPin*>(this);
  } else if (iid == IID_IQualityControl) {
    *out = static_cast<IQualityControl*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT AsyncSourcePin::checkMediaType(const AM_MEDIA_TYPE& mt) {
  KTScopedLock guard(lock_);
  if (!(mt.majortype == filterType_->majortype)) return S_FALSE;
  return (filterType_->subtype == GUID_NULL || filterType_->subtype == mt.subtype) ? S_OK : S_FALSE;
}

HRESULT AsyncSourcePin::checkConnect(IPin* pin) {
  readerQueried_ = false;
  return SourcePinBase::checkConnect(pin);
}

HRESULT AsyncSourcePin::breakConnect() {
  readerQueried_ = false;
  return S_OK;
}

HRESULT AsyncSourcePin::completeConnect(IPin*) { return readerQueried_ ? S_OK : VFW_E_NO_TRANSPORT; }

HRESULT AsyncSourcePin::getMediaType(int32_t position, AM_MEDIA_TYPE& out) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  KTScopedLock guard(lock_);
  return MediaTypeValue::copy(out, *filterType_);
}

HRESULT AsyncSourcePin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) {
  if (!props || !actual) return E_POINTER;
  *actual = nullptr;
  const int32_t align = worker_->stream()->alignment();
  if (props->cbAlign == 0 || props->cbAlign % align != 0) props->cbAlign = align;
  ALLOCATOR_PROPERTIES got;
  if (preferred && succeeded(preferred->SetProperties(props, &got)) && got.cbAlign % align == 0) {
    preferred->AddRef();
    *actual = preferred;
    return S_OK;
  }
  SampleAllocator* made = SampleAllocator::create();
  if (!made) return E_OUTOFMEMORY;
  const HRESULT h = made->SetProperties(props, &got);
  if (failed(h)) {
    made->Release();
    return h;
  }
  if (got.cbAlign % align != 0) {
    made->Release();
    return VFW_E_BADALIGN;
  }
  *actual = made;
  return S_OK;
}

HRESULT AsyncSourcePin::clipRequest(IMediaSample* sample, int64_t& position, int32_t& length, uint8_t*& buffer) {
  ReferenceTime start = 0, stop = 0;
  if (HRESULT h = sample->GetTime(&start, &stop); failed(h)) return h;
  position = start / kUnitsPerByte;
  int64_t len = (stop - start) / kUnitsPerByte;
  const int32_t align = worker_->stream()->alignment();
  int64_t total = worker_->stream()->size(nullptr);
  if (position + len > total) {
    total = (total + align - 1) / align * align;
    if (position + len > total) {
      len = std::max<int64_t>(total - position, 0);
      stop = total * kUnitsPerByte;
      sample->SetTime(&start, &stop);
    }
  }
  length = int32_t(std::min<int64_t>(len, INT32_MAX));
  if (HRESULT h = sample->GetPointer(&buffer); failed(h)) return h;
  if (position % align != 0 || length % align != 0 || reinterpret_cast<uintptr_t>(buffer) % uint32_t(align) != 0) {
    return VFW_E_BADALIGN;
  }
  return S_OK;
}

HRESULT AsyncSourcePin::Request(IMediaSample* sample, uintptr_t user) {
  if (!sample) return E_POINTER;
  int64_t position = 0;
  int32_t length = 0;
  uint8_t* buffer = nullptr;
  if (HRESULT h = clipRequest(sample, position, length, buffer); failed(h)) return h;
  auto* r = new (std::nothrow) AsyncReadRequest{worker_, worker_->stream(), position, true, length, buffer, sample, user};
  if (!r) return E_OUTOFMEMORY;
  const HRESULT h = worker_->request(r);
  if (h == VFW_E_WRONG_STATE || h == E_OUTOFMEMORY) delete r;
  return h;
}

HRESULT AsyncSourcePin::WaitForNext(uint32_t ms, IMediaSample** sample, uintptr_t* user) {
  if (!sample || !user) return E_POINTER;
  int32_t actual = 0;
  const HRESULT h = worker_->waitForNext(ms, sample, user, &actual);
  if (succeeded(h) && *sample) (*sample)->SetActualDataLength(actual);
  return h;
}

HRESULT AsyncSourcePin::SyncReadAligned(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  int64_t position = 0;
  int32_t length = 0;
  uint8_t* buffer = nullptr;
  if (HRESULT h = clipRequest(sample, position, length, buffer); failed(h)) return h;
  int32_t actual = 0;
  const HRESULT h = worker_->syncReadAligned(position, length, buffer, &actual, sample);
  sample->SetActualDataLength(actual);
  return h;
}

HRESULT AsyncSourcePin::SyncRead(int64_t position, int32_t length, uint8_t* buffer) {
  if (!buffer) return E_POINTER;
  return worker_->syncRead(position, length, buffer);
}

HRESULT AsyncSourcePin::Length(int64_t* total, int64_t* available) {
  if (!total || !available) return E_POINTER;
  *total = worker_->stream()->size(available);
  return S_OK;
}

MediaTypeEnumerator::MediaTypeEnumerator(SourcePinBase* pin, int32_t position)
    : pin_(pin), position_(position), version_(pin->typeVersion()) {
  pin_->AddRef();
}

MediaTypeEnumerator::~MediaTypeEnumerator() { pin_->Release(); }

HRESULT MediaTypeEnumerator::Next(uint32_t n, AM_MEDIA_TYPE** types, uint32_t* fetched) {
  if (!types) return E_POINTER;
  if (pin_->typeVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  if (!fetched && n > 1) return E_INVALIDARG;
  uint32_t got = 0;
  while (got < n) {
    AM_MEDIA_TYPE mt;
    if (pin_->getMediaType(position_, mt) != S_OK) break;
    ++position_;
    void* block = coTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
    if (!block) {
      MediaTypeValue::free(mt);
      break;
    }
    types[got++] = new (block) AM_MEDIA_TYPE(mt);
  }
  if (fetched) *fetched = got;
  return got == n ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Skip(uint32_t n) {
  if (n == 0) return S_OK;
  if (pin_->typeVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  position_ += int32_t(n);
  AM_MEDIA_TYPE mt;
  const HRESULT h = pin_->getMediaType(position_ - 1, mt);
  if (h == S_OK) MediaTypeValue::free(mt);
  return h == S_OK ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Reset() {
  position_ = 0;
  version_ = pin_->typeVersion();
  return S_OK;
}

HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (pin_->typeVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  *out = new (std::nothrow) MediaTypeEnumerator(pin_, position_);
  return *out ? S_OK : E_OUTOFMEMORY;
}
