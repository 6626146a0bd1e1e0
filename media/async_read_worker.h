// AsyncReadWorker: the queue of read requests behind the source pin's reader, one I/O thread
// that performs them against the filter's stream, the list of completed requests the parser
// collects, synchronous reads on the caller's thread, and the flush that hands every queued
// request back unperformed.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/kt_critical_section.h"
#include "media/pointer_list.h"
#include "media/reader_stream.h"
#include "platform/media/interfaces.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"

class AsyncReadWorker;

struct AsyncReadRequest {
  AsyncReadWorker* worker = nullptr;
  ReaderStream* stream = nullptr;
  int64_t position = 0;
  bool aligned = true;     // false for an unaligned synchronous read
  int32_t length = 0;      // after completion: the bytes actually read
  uint8_t* buffer = nullptr;
  platform::IMediaSample* context = nullptr;
  uintptr_t user = 0;
  platform::HRESULT status = platform::VFW_E_TIMEOUT;  // until performed

  // Positions and reads under the stream's lock. A short read gives S_FALSE; a position the
  // stream refuses reads nothing and keeps the stream's result.
  platform::HRESULT complete();
};

class AsyncReadWorker {
 public:
  explicit AsyncReadWorker(ReaderStream* stream);
  // Flushes, stops and joins the I/O thread and frees every request left.
  ~AsyncReadWorker();
  AsyncReadWorker(const AsyncReadWorker&) = delete;
  AsyncReadWorker& operator=(const AsyncReadWorker&) = delete;

  // Queues a request (the worker owns it from now on): VFW_E_WRONG_STATE while flushing,
  // E_OUTOFMEMORY without a node, else the result of starting the I/O thread.
  platform::HRESULT request(AsyncReadRequest* request);
  platform::HRESULT startThread();
  // The next completed request: its status (a short read is S_OK when it ends at the stream's
  // end, E_FAIL otherwise), bytes read, context and user value. VFW_E_TIMEOUT after ms,
  // VFW_E_WRONG_STATE while a flush is on and nothing is left.
  platform::HRESULT waitForNext(uint32_t ms, platform::IMediaSample** context, uintptr_t* user, int32_t* actual);
  platform::HRESULT syncReadAligned(int64_t position, int32_t length, uint8_t* buffer, int32_t* actual,
                                    platform::IMediaSample* context);
  platform::HRESULT syncRead(int64_t position, int32_t length, uint8_t* buffer);
  // Hands every queued request back unperformed (VFW_E_TIMEOUT) and waits for those in progress.
  platform::HRESULT beginFlush();
  platform::HRESULT endFlush();

  ReaderStream* stream() const { return stream_; }

 private:
  uint32_t threadLoop();
  void processRequests();

  ReaderStream* stream_;
  KTCriticalSection listLock_;
  bool flushing_ = false;
  PointerList work_;
  PointerList done_;
  std::shared_ptr<platform::Event> workEvent_;
  std::shared_ptr<platform::Event> doneEvent_;
  int32_t inProgress_ = 0;
  bool flushWaiting_ = false;
  std::shared_ptr<platform::Event> allDoneEvent_;
  std::shared_ptr<platform::Event> stopEvent_;
  std::shared_ptr<platform::Thread> thread_;
};
