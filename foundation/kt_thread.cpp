#include "foundation/kt_thread.h"

#include <cerrno>

#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"

namespace {

constexpr int kInvalidArgument = 22;  // EINVAL
// "引数が無効か、スタック サイズが不正\n"
constexpr char kInvalidArgumentText[] =
    "\x88\xf8\x90\x94\x82\xaa\x96\xb3\x8c\xf8\x82\xa9\x81\x41\x83\x58\x83\x5e\x83\x62\x83\x4e\x20"
    "\x83\x54\x83\x43\x83\x59\x82\xaa\x95\x73\x90\xb3\n";

}  // namespace

KTThread::~KTThread() {
  if (!handle_) return;
  if (handle_->stillActive()) handle_->terminate(0);
  handle_.reset();
}

platform::Thread* KTThread::start(Entry entry, void* argument, bool runNow) {
  if (handle_) return handle_.get();
  platform::Thread::Entry body;
  if (entry) {
    body = [entry, argument]() -> uint32_t {
      // Nothing leaves a thread of the program without its box; the thread then ends as usual.
      try {
        return entry(argument);
      } catch (...) {
        showErrorBox(nullptr, caughtErrorBoxText());
        return kErrorExitCode;
      }
    };
  }
  handle_ = platform::Thread::start(std::move(body), runNow);
  if (!handle_) {
    int code = errno;
    if (code == kInvalidArgument) throw KTErrorException(code, kInvalidArgumentText);
    throw KTErrorException(code, "");
  }
  id_ = handle_->id();
  return handle_.get();
}
