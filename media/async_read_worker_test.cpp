#include "media/async_read_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "media/game_file_stream.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

using namespace platform;

namespace {

std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char(i * 13 + 1);
  return s;
}

// A memory stream whose reads can be held at a gate, and which can deliver fewer bytes than
// asked (as a damaged file does).
class GatedStream final : public ReaderStream {
 public:
  explicit GatedStream(std::string bytes) : bytes_(std::move(bytes)), inner_(data(), bytes_.size(), GameFileStream::kNoRate) {}
  HRESULT setPointer(int64_t p) override { return inner_.setPointer(p); }
  HRESULT read(uint8_t* buffer, int32_t length, bool aligned, int32_t* actual) override {
    reading.set();
    waitForSingleObject(gate, kInfinite);
    const HRESULT h = inner_.read(buffer, length - shortBy, aligned, actual);
    ++reads;
    return h;
  }
  int64_t size(int64_t* available) override { return inner_.size(available); }
  int32_t alignment() override { return 1; }
  void lock() override { inner_.lock(); }
  void unlock() override { inner_.unlock(); }

  Event gate{true, true};
  Event reading{true, false};
  std::atomic<int32_t> shortBy{0};
  std::atomic<int> reads{0};

 private:
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }
  std::string bytes_;
  GameFileStream inner_;
};

class AsyncReadWorkerTest : public testing::Test {
 protected:
  AsyncReadRequest* request(int64_t position, int32_t length, uintptr_t user) {
    buffers_.push_back(std::make_unique<uint8_t[]>(size_t(std::max(length, 1))));
    return new AsyncReadRequest{worker_.get(), &stream_, position, true, length, buffers_.back().get(), nullptr, user};
  }
  struct Collected {
    HRESULT status;
    int32_t actual;
    uintptr_t user;
  };
  Collected next(uint32_t ms = 10000) {
    Collected c{};
    IMediaSample* context = nullptr;
    c.status = worker_->waitForNext(ms, &context, &c.user, &c.actual);
    return c;
  }

  const std::string bytes_ = pattern(10000);
  GatedStream stream_{bytes_};
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::unique_ptr<AsyncReadWorker> worker_ = std::make_unique<AsyncReadWorker>(&stream_);
};

TEST_F(AsyncReadWorkerTest, PerformsQueuedRequestsInOrder) {
  ASSERT_EQ(worker_->request(request(0, 100, 1)), S_OK);
  ASSERT_EQ(worker_->request(request(5000, 200, 2)), S_OK);
  Collected a = next(), b = next();
  EXPECT_EQ(a.status, S_OK);
  EXPECT_EQ(a.user, 1u);
  EXPECT_EQ(a.actual, 100);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffers_[1].get()), 200), bytes_.substr(5000, 200));
  EXPECT_EQ(b.user, 2u);
}

TEST_F(AsyncReadWorkerTest, ShortReadsAreGoodOnlyAtTheStreamsEnd) {
  const struct {
    int64_t position;
    int32_t length;
    int32_t shortBy;
    HRESULT status;
    int32_t actual;
  } cases[] = {
      {10000 - 100, 4096, 0, S_OK, 100},  // ends at the length
      {0, 4096, 0, S_OK, 4096},
      {0, 4096, 10, E_FAIL, 4086},        // short elsewhere
      {10000, 100, 0, S_OK, 0},           // at exactly the length
      {10001, 100, 0, E_FAIL, 0},         // beyond it: nothing read
  };
  for (const auto& c : cases) {
    stream_.shortBy = c.shortBy;
    ASSERT_EQ(worker_->request(request(c.position, c.length, 7)), S_OK);
    const Collected got = next();
    EXPECT_EQ(got.status, c.status) << c.position << " " << c.length;
    EXPECT_EQ(got.actual, c.actual) << c.position << " " << c.length;
  }
}

TEST_F(AsyncReadWorkerTest, WaitForNextWithNothingCompletedTimesOutAtOnce) {
  EXPECT_EQ(next(0).status, VFW_E_TIMEOUT);
}

TEST_F(AsyncReadWorkerTest, FlushHandsQueuedRequestsBackUnperformed) {
  stream_.gate.reset();
  ASSERT_EQ(worker_->request(request(0, 10, 1)), S_OK);
  waitForSingleObject(stream_.reading, kInfinite);  // the first request is being read
  for (uintptr_t u = 2; u <= 4; ++u) ASSERT_EQ(worker_->request(request(0, 10, u)), S_OK);

  std::atomic<bool> flushed{false};
  auto flusher = Thread::start(
      [&] {
        worker_->beginFlush();
        flushed = true;
        return 0u;
      },
      true);
  // The flush waits for the read in progress.
  EXPECT_EQ(waitForSingleObject(*flusher, 50), kWaitTimeout);
  EXPECT_FALSE(flushed);
  stream_.gate.set();
  flusher->join();

  std::vector<uintptr_t> timedOut;
  bool performed = false;
  for (int i = 0; i < 4; ++i) {
    const Collected c = next();
    if (c.status == VFW_E_TIMEOUT) {
      EXPECT_EQ(c.actual, 0);
      timedOut.push_back(c.user);
    } else {
      EXPECT_EQ(c.user, 1u);
      EXPECT_EQ(c.status, S_OK);
      performed = true;
    }
  }
  EXPECT_TRUE(performed);
  EXPECT_EQ(timedOut, (std::vector<uintptr_t>{2, 3, 4}));
  EXPECT_EQ(stream_.reads, 1);
  // Nothing is left: the flush makes WaitForNext return at once.
  EXPECT_EQ(next(kInfinite).status, VFW_E_WRONG_STATE);
  AsyncReadRequest* refused = request(0, 10, 9);
  EXPECT_EQ(worker_->request(refused), VFW_E_WRONG_STATE);
  delete refused;

  worker_->endFlush();
  ASSERT_EQ(worker_->request(request(0, 10, 10)), S_OK);
  EXPECT_EQ(next().user, 10u);
}

TEST_F(AsyncReadWorkerTest, SynchronousReadsRunOnTheCallersThread) {
  std::string out(300, 0);
  EXPECT_EQ(worker_->syncRead(9800, 300, reinterpret_cast<uint8_t*>(out.data())), S_FALSE);
  EXPECT_EQ(out.substr(0, 200), bytes_.substr(9800));
  int32_t actual = 0;
  EXPECT_EQ(worker_->syncReadAligned(10, 20, reinterpret_cast<uint8_t*>(out.data()), &actual, nullptr), S_OK);
  EXPECT_EQ(actual, 20);
  EXPECT_EQ(out.substr(0, 20), bytes_.substr(10, 20));
}

TEST_F(AsyncReadWorkerTest, DestroyingWithRequestsQueuedFreesThem) {
  stream_.gate.reset();
  ASSERT_EQ(worker_->request(request(0, 10, 1)), S_OK);
  waitForSingleObject(stream_.reading, kInfinite);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(worker_->request(request(0, 10, 2)), S_OK);
  auto releaser = Thread::start(
      [&] {
        platform::sleep(20);
        stream_.gate.set();
        return 0u;
      },
      true);
  worker_.reset();  // flushes, waits for the read in progress, joins the thread; ASan sees leaks
  releaser->join();
  EXPECT_EQ(stream_.reads, 1);
}

TEST_F(AsyncReadWorkerTest, ManyReadersShareOneWorker) {
  constexpr int kThreads = 4, kEach = 50;
  std::atomic<int> good{0};
  std::vector<std::shared_ptr<Thread>> threads;
  // Each thread reads synchronously while requests flow through the I/O thread.
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(Thread::start(
        [&, t] {
          std::string out(64, 0);
          for (int i = 0; i < kEach; ++i) {
            const int64_t at = (t * 997 + i * 61) % 9000;
            if (worker_->syncRead(at, 64, reinterpret_cast<uint8_t*>(out.data())) == S_OK &&
                out == bytes_.substr(size_t(at), 64)) {
              ++good;
            }
          }
          return 0u;
        },
        true));
  }
  for (int i = 0; i < kEach; ++i) ASSERT_EQ(worker_->request(request(i * 100, 100, uintptr_t(i))), S_OK);
  for (int i = 0; i < kEach; ++i) EXPECT_EQ(next().status, S_OK);
  for (auto& t : threads) t->join();
  EXPECT_EQ(good, kThreads * kEach);
}

}  // namespace
