#include "media/game_source_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "media/sample_allocator.h"
#include "platform/media/guids.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

using namespace platform;

namespace {

std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char(i * 5 + 3);
  return s;
}

// The receiving side of a connection: an input pin that asks for the reader (or not) when the
// source pin offers the connection.
class FakeInputPin final : public IPin {
 public:
  explicit FakeInputPin(bool queriesReader) : queriesReader_(queriesReader) {}
  ~FakeInputPin() {
    if (reader) reader->Release();
    if (peer) peer->Release();
  }
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IPin || iid == IID_IUnknown) {
      *out = static_cast<IPin*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++count; }
  uint32_t Release() override { return --count; }
  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override {
    received = *mt;
    received.pbFormat = nullptr;
    received.pUnk = nullptr;
    if (queriesReader_) {
      void* r = nullptr;
      if (failed(connector->QueryInterface(IID_IAsyncReader, &r))) return E_FAIL;
      reader = static_cast<IAsyncReader*>(r);
    }
    peer = connector;
    peer->AddRef();
    return S_OK;
  }
  HRESULT Disconnect() override {
    ++disconnects;
    if (reader) reader->Release();
    if (peer) peer->Release();
    reader = nullptr;
    peer = nullptr;
    return S_OK;
  }
  HRESULT ConnectedTo(IPin**) override { return E_NOTIMPL; }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT QueryDirection(PIN_DIRECTION* dir) override {
    *dir = direction;
    return S_OK;
  }
  HRESULT QueryId(WCHAR**) override { return E_NOTIMPL; }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT QueryInternalConnections(IPin**, uint32_t*) override { return E_NOTIMPL; }
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT NewSegment(ReferenceTime, ReferenceTime, double) override { return S_OK; }

  std::atomic<uint32_t> count{1};
  IAsyncReader* reader = nullptr;
  IPin* peer = nullptr;
  AM_MEDIA_TYPE received;
  int disconnects = 0;
  PIN_DIRECTION direction = PINDIR_INPUT;

 private:
  bool queriesReader_;
};

class SourceFilterTest : public testing::Test {
 protected:
  void SetUp() override {
    stream_.setSubtype(MEDIASUBTYPE_WAVE);
    HRESULT h = E_FAIL;
    filter_ = new GameSourceFilter(&stream_, &h);
    ASSERT_EQ(h, S_OK);
    filter_->AddRef();
    ASSERT_EQ(filter_->FindPin(u"Output", pin_.put()), S_OK);
  }
  void TearDown() override {
    if (input_.peer) input_.peer->Disconnect();
    input_.Disconnect();
    pin_.reset();
    EXPECT_EQ(filter_->referenceCount(), 1u);
    delete filter_;
  }

  const std::string bytes_ = pattern(20000);
  GameFileStream stream_{reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size(), GameFileStream::kNoRate};
  GameSourceFilter* filter_ = nullptr;
  ComPtr<IPin> pin_;
  FakeInputPin input_{true};
};

TEST_F(SourceFilterTest, ExposesItsInterfacesAndOneOutputPin) {
  CLSID clsid;
  EXPECT_EQ(filter_->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_AsyncReader);
  for (const IID& iid : {IID_IBaseFilter, IID_IMediaFilter, IID_IPersist, IID_IAMovieSetup, IID_IUnknown}) {
    ComPtr<IUnknown> unk;
    EXPECT_EQ(filter_->QueryInterface(iid, unk.putVoid()), S_OK);
  }
  ComPtr<IUnknown> none;
  EXPECT_EQ(filter_->QueryInterface(IID_IPin, none.putVoid()), E_NOINTERFACE);
  ComPtr<IPin> missing;
  EXPECT_EQ(filter_->FindPin(u"output", missing.put()), VFW_E_NOT_FOUND);

  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter_->EnumPins(pins.put()), S_OK);
  IPin* got[2] = {};
  uint32_t fetched = 0;
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], pin_.get());
  got[0]->Release();
  EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
  EXPECT_EQ(pins->Skip(1), S_FALSE);
  pins->Reset();
  EXPECT_EQ(pins->Skip(1), S_OK);

  PIN_INFO info;
  ASSERT_EQ(pin_->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Output");
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  info.pFilter->Release();

  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(pin_->EnumMediaTypes(types.put()), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  EXPECT_EQ(types->Next(1, &mt, &fetched), S_OK);
  ASSERT_NE(mt, nullptr);
  EXPECT_TRUE(mt->majortype == MEDIATYPE_Stream);
  EXPECT_TRUE(mt->subtype == MEDIASUBTYPE_WAVE);
  MediaTypeValue::destroy(mt);
  EXPECT_EQ(types->Next(1, &mt, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(SourceFilterTest, ChecksTheMajorTypeAndTheSubtype) {
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = MEDIASUBTYPE_WAVE;
  EXPECT_EQ(pin_->QueryAccept(&mt), S_OK);
  mt.subtype = MEDIASUBTYPE_Avi;
  EXPECT_EQ(pin_->QueryAccept(&mt), S_FALSE);
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_WAVE;
  EXPECT_EQ(pin_->QueryAccept(&mt), S_FALSE);
}

TEST_F(SourceFilterTest, ConnectsOnlyToAPeerThatPullsThroughTheReader) {
  FakeInputPin pusher(false);
  EXPECT_EQ(pin_->Connect(&pusher, nullptr), VFW_E_NO_TRANSPORT);
  ComPtr<IPin> peer;
  EXPECT_EQ(pin_->ConnectedTo(peer.put()), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(pusher.disconnects, 1);
  pusher.Disconnect();

  FakeInputPin sameDirection(true);
  sameDirection.direction = PINDIR_OUTPUT;
  EXPECT_EQ(pin_->Connect(&sameDirection, nullptr), VFW_E_INVALID_DIRECTION);

  ASSERT_EQ(filter_->Run(0), S_OK);
  EXPECT_EQ(pin_->Connect(&input_, nullptr), VFW_E_NOT_STOPPED);
  ASSERT_EQ(filter_->Stop(), S_OK);

  ASSERT_EQ(pin_->Connect(&input_, nullptr), S_OK);
  EXPECT_TRUE(input_.received.subtype == MEDIASUBTYPE_WAVE);
  EXPECT_EQ(pin_->ConnectedTo(peer.put()), S_OK);
  EXPECT_EQ(peer.get(), &input_);
  EXPECT_EQ(pin_->Connect(&input_, nullptr), VFW_E_ALREADY_CONNECTED);
  ScopedMediaType connection;
  EXPECT_EQ(pin_->ConnectionMediaType(&connection.mt), S_OK);
  EXPECT_TRUE(connection.mt.majortype == MEDIATYPE_Stream);

  ASSERT_EQ(filter_->Pause(), S_OK);
  EXPECT_EQ(pin_->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(filter_->Stop(), S_OK);
}

TEST_F(SourceFilterTest, ReadsThroughRequestsCutToTheStreamsEnd) {
  ASSERT_EQ(pin_->Connect(&input_, nullptr), S_OK);
  IAsyncReader* reader = input_.reader;
  int64_t total = 0, available = -1;
  EXPECT_EQ(reader->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 20000);

  ALLOCATOR_PROPERTIES props;
  props.cBuffers = 2;
  props.cbBuffer = 4096;
  props.cbAlign = 0;
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(reader->RequestAllocator(nullptr, &props, allocator.put()), S_OK);
  EXPECT_EQ(props.cbAlign, 1);
  ASSERT_EQ(allocator->Commit(), S_OK);

  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  // Ends 10 bytes past the stream.
  ReferenceTime start = (20000 - 90) * 10000000LL, stop = (20000 + 10) * 10000000LL;
  sample->SetTime(&start, &stop);
  ASSERT_EQ(reader->Request(sample, 42), S_OK);
  IMediaSample* back = nullptr;
  uintptr_t user = 0;
  ASSERT_EQ(reader->WaitForNext(10000, &back, &user), S_OK);
  EXPECT_EQ(back, sample);
  EXPECT_EQ(user, 42u);
  EXPECT_EQ(back->GetActualDataLength(), 90);
  ReferenceTime s2 = 0, e2 = 0;
  back->GetTime(&s2, &e2);
  EXPECT_EQ(e2, 20000 * 10000000LL);
  uint8_t* data = nullptr;
  back->GetPointer(&data);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 90), bytes_.substr(20000 - 90));

  start = 100 * 10000000LL;
  stop = 164 * 10000000LL;
  back->SetTime(&start, &stop);
  EXPECT_EQ(reader->SyncReadAligned(back), S_OK);
  EXPECT_EQ(back->GetActualDataLength(), 64);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 64), bytes_.substr(100, 64));
  back->Release();

  std::string direct(10, 0);
  EXPECT_EQ(reader->SyncRead(5, 10, reinterpret_cast<uint8_t*>(direct.data())), S_OK);
  EXPECT_EQ(direct, bytes_.substr(5, 10));
  allocator->Decommit();
}

TEST(SampleAllocatorTest, AlignsBufferSizesAndRefusesBadAlignments) {
  SampleAllocator* a = SampleAllocator::create();
  ALLOCATOR_PROPERTIES want, got;
  want.cBuffers = 1;
  want.cbBuffer = 100;
  const struct {
    int32_t align;
    HRESULT result;
    int32_t size;
  } cases[] = {{0, VFW_E_BADALIGN, 0}, {3, S_OK, 102}, {1, S_OK, 100}, {16, S_OK, 112}, {65537, VFW_E_BADALIGN, 0}};
  for (const auto& c : cases) {
    want.cbAlign = c.align;
    EXPECT_EQ(a->SetProperties(&want, &got), c.result) << c.align;
    EXPECT_EQ(got.cbBuffer, c.size) << c.align;
  }
  a->Release();
}

TEST(SampleAllocatorTest, GetBufferWaitsForAReleasedSampleUnlessToldNotTo) {
  SampleAllocator* a = SampleAllocator::create();
  ALLOCATOR_PROPERTIES want, got;
  want.cBuffers = 1;
  want.cbBuffer = 64;
  want.cbAlign = 1;
  ASSERT_EQ(a->SetProperties(&want, &got), S_OK);
  IMediaSample* s = nullptr;
  EXPECT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(a->Commit(), S_OK);
  EXPECT_EQ(a->SetProperties(&want, &got), VFW_E_ALREADY_COMMITTED);
  ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  IMediaSample* second = nullptr;
  EXPECT_EQ(a->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  std::atomic<bool> gotOne{false};
  auto waiter = Thread::start(
      [&] {
        IMediaSample* w = nullptr;
        const HRESULT h = a->GetBuffer(&w, nullptr, nullptr, 0);
        gotOne = h == S_OK;
        if (w) w->Release();
        return 0u;
      },
      true);
  EXPECT_EQ(waitForSingleObject(*waiter, 50), kWaitTimeout);
  EXPECT_FALSE(gotOne);
  s->Release();
  waiter->join();
  EXPECT_TRUE(gotOne);

  // Decommit with a sample out waits for it; the waiters are told the allocator is gone.
  ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  a->Decommit();
  EXPECT_EQ(a->GetBuffer(&second, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  s->Release();
  a->Release();
}

TEST(BufferSampleTest, KeepsTimesFlagsTypeAndProperties) {
  SampleAllocator* a = SampleAllocator::create();
  ALLOCATOR_PROPERTIES want, got;
  want.cBuffers = 1;
  want.cbBuffer = 32;
  want.cbAlign = 1;
  a->SetProperties(&want, &got);
  a->Commit();
  IMediaSample* s = nullptr;
  ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  ReferenceTime start = 5, stop = 9;
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  start = 5;
  EXPECT_EQ(s->SetTime(&start, nullptr), S_OK);
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(stop, 6);
  stop = 9;
  s->SetTime(&start, &stop);
  EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(s->SetActualDataLength(33), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(32), S_OK);
  EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
  s->SetSyncPoint(true);
  EXPECT_EQ(s->IsSyncPoint(), S_OK);
  int64_t ms = 0, me = 0;
  EXPECT_EQ(s->GetMediaTime(&ms, &me), VFW_E_MEDIA_TIME_NOT_SET);
  ms = 100;
  me = 250;
  s->SetMediaTime(&ms, &me);
  EXPECT_EQ(s->GetMediaTime(&ms, &me), S_OK);
  EXPECT_EQ(me, 250);

  AM_MEDIA_TYPE* mt = nullptr;
  EXPECT_EQ(s->GetMediaType(&mt), S_FALSE);
  AM_MEDIA_TYPE audio;
  audio.majortype = MEDIATYPE_Audio;
  s->SetMediaType(&audio);
  ASSERT_EQ(s->GetMediaType(&mt), S_OK);
  EXPECT_TRUE(mt->majortype == MEDIATYPE_Audio);
  MediaTypeValue::destroy(mt);

  auto* s2 = static_cast<IMediaSample2*>(s);
  AM_SAMPLE2_PROPERTIES p{};
  ASSERT_EQ(s2->GetProperties(sizeof p, reinterpret_cast<uint8_t*>(&p)), S_OK);
  EXPECT_EQ(p.cbData, sizeof p);
  EXPECT_EQ(p.lActual, 32);
  EXPECT_EQ(p.tStart, 5);
  EXPECT_EQ(p.cbBuffer, 32);
  EXPECT_TRUE(p.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
  p.lActual = 10;
  EXPECT_EQ(s2->SetProperties(sizeof p, reinterpret_cast<uint8_t*>(&p)), S_OK);
  EXPECT_EQ(s->GetActualDataLength(), 10);
  p.cbBuffer = 31;
  EXPECT_EQ(s2->SetProperties(sizeof p, reinterpret_cast<uint8_t*>(&p)), E_INVALIDARG);
  EXPECT_EQ(s2->SetProperties(sizeof p + 1, reinterpret_cast<uint8_t*>(&p)), E_INVALIDARG);
  EXPECT_EQ(s2->SetProperties(3, nullptr), S_OK);

  // The last Release clears the sample and gives it back.
  s->Release();
  int32_t free = 0;
  a->GetFreeCount(&free);
  EXPECT_EQ(free, 1);
  ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(s->GetMediaType(&mt), S_FALSE);
  s->Release();
  a->Decommit();
  a->Release();
}

}  // namespace
