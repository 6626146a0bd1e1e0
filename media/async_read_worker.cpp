#include "media/async_read_worker.h"

#include "platform/error/last_error.h"
#include "platform/sync/wait.h"

using namespace platform;

HRESULT AsyncReadRequest::complete() {
  stream->lock();
  status = stream->setPointer(position);
  if (status == S_OK) {
    int32_t actual = 0;
    status = stream->read(buffer, length, aligned, &actual);
    if (status == OLE_S_FIRST && context) {
      context->SetDiscontinuity(true);
      status = S_OK;
    }
    if (succeeded(status)) {
      status = actual != length ? S_FALSE : S_OK;
      length = actual;
    }
  } else {
    length = 0;
  }
  stream->unlock();
  return status;
}

AsyncReadWorker::AsyncReadWorker(ReaderStream* stream)
    : stream_(stream),
      workEvent_(createEvent(true, false)),
      doneEvent_(createEvent(true, false)),
      allDoneEvent_(createEvent(false, false)),
      stopEvent_(createEvent(true, false)) {}

AsyncReadWorker::~AsyncReadWorker() {
  beginFlush();
  stopEvent_->set();
  if (thread_) thread_->join();
  thread_.reset();
  while (void* r = done_.removeHead()) delete static_cast<AsyncReadRequest*>(r);
}

HRESULT AsyncReadWorker::request(AsyncReadRequest* request) {
  KTScopedLock guard(listLock_);
  if (flushing_) return VFW_E_WRONG_STATE;
  if (!work_.addTail(request)) return E_OUTOFMEMORY;
  workEvent_->set();
  return startThread();
}

HRESULT AsyncReadWorker::startThread() {
  KTScopedLock guard(listLock_);
  if (thread_) return S_OK;
  stopEvent_->reset();
  thread_ = Thread::start([this] { return threadLoop(); }, true);
  return thread_ ? S_OK : hresultFromWin32(lastError());
}

uint32_t AsyncReadWorker::threadLoop() {
  Waitable* objects[] = {stopEvent_.get(), workEvent_.get()};
  while (waitForMultipleObjects(objects, kInfinite) == kWaitObject0 + 1) processRequests();
  return 0;
}

void AsyncReadWorker::processRequests() {
  for (;;) {
    AsyncReadRequest* r;
    {
      KTScopedLock guard(listLock_);
      r = static_cast<AsyncReadRequest*>(work_.removeHead());
      if (work_.empty()) workEvent_->reset();
      if (!r) return;
      ++inProgress_;
    }
    r->complete();
    KTScopedLock guard(listLock_);
    if (!done_.addTail(r)) {
      // Without a node the request cannot be handed back; its caller sees a flush-like loss.
      delete r;
    } else {
      doneEvent_->set();
    }
    if (--inProgress_ == 0 && flushWaiting_) allDoneEvent_->set();
  }
}

HRESULT AsyncReadWorker::waitForNext(uint32_t ms, IMediaSample** context, uintptr_t* user, int32_t* actual) {
  if (context) *context = nullptr;
  if (user) *user = 0;
  if (actual) *actual = 0;
  AsyncReadRequest* r = nullptr;
  while (!r) {
    if (waitForSingleObject(*doneEvent_, ms) != kWaitObject0) return VFW_E_TIMEOUT;
    KTScopedLock guard(listLock_);
    r = static_cast<AsyncReadRequest*>(done_.removeHead());
    if (done_.empty() && (!flushing_ || flushWaiting_)) doneEvent_->reset();
    if (!r && flushing_ && !flushWaiting_) return VFW_E_WRONG_STATE;
  }
  HRESULT status = r->status;
  if (status == S_FALSE) status = r->position + r->length == stream_->size(nullptr) ? S_OK : E_FAIL;
  if (context) *context = r->context;
  if (user) *user = r->user;
  if (actual) *actual = r->length;
  delete r;
  return status;
}

HRESULT AsyncReadWorker::syncReadAligned(int64_t position, int32_t length, uint8_t* buffer, int32_t* actual,
                                         IMediaSample* context) {
  const int32_t align = stream_->alignment();
  if (position % align != 0 || length % align != 0 || reinterpret_cast<uintptr_t>(buffer) % uint32_t(align) != 0) {
    return VFW_E_BADALIGN;
  }
  AsyncReadRequest r{this, stream_, position, true, length, buffer, context, 0};
  const HRESULT status = r.complete();
  if (actual) *actual = r.length;
  return status;
}

HRESULT AsyncReadWorker::syncRead(int64_t position, int32_t length, uint8_t* buffer) {
  const int32_t align = stream_->alignment();
  if (position % align == 0 && length % align == 0 && reinterpret_cast<uintptr_t>(buffer) % uint32_t(align) == 0) {
    return syncReadAligned(position, length, buffer, nullptr, nullptr);
  }
  AsyncReadRequest r{this, stream_, position, false, length, buffer, nullptr, 0};
  return r.complete();
}

HRESULT AsyncReadWorker::beginFlush() {
  {
    KTScopedLock guard(listLock_);
    flushing_ = true;
    while (auto* r = static_cast<AsyncReadRequest*>(work_.removeHead())) {
      r->status = VFW_E_TIMEOUT;
      r->length = 0;
      if (!done_.addTail(r)) {
        delete r;
      } else {
        doneEvent_->set();
      }
    }
    workEvent_->reset();
    if (inProgress_ == 0) {
      doneEvent_->set();
      return S_OK;
    }
    flushWaiting_ = true;
  }
  for (;;) {
    waitForSingleObject(*allDoneEvent_, kInfinite);
    KTScopedLock guard(listLock_);
    if (inProgress_ == 0) {
      flushWaiting_ = false;
      doneEvent_->set();
      return S_OK;
    }
  }
}

HRESULT AsyncReadWorker::endFlush() {
  KTScopedLock guard(listLock_);
  flushing_ = false;
  if (done_.empty()) {
    doneEvent_->reset();
  } else {
    doneEvent_->set();
  }
  return S_OK;
}
