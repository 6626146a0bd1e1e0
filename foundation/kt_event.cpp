#include "foundation/kt_event.h"

KTEvent::~KTEvent() = default;

platform::Event* KTEvent::create(bool manualReset, bool initialState, const char* name) {
  if (!handle_) handle_ = platform::createEvent(manualReset, initialState, name);
  return handle_.get();
}

void KTEvent::close() { handle_.reset(); }

bool KTEvent::set() {
  if (!handle_) return false;
  handle_->set();
  return true;
}

bool KTEvent::reset() {
  if (!handle_) return false;
  handle_->reset();
  return true;
}

bool KTEvent::pulse() {
  if (!handle_) return false;
  handle_->pulse();
  return true;
}
