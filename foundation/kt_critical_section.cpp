#include "foundation/kt_critical_section.h"

KTCriticalSection::~KTCriticalSection() = default;

void KTCriticalSection::lock() {
  holderCount_.fetch_add(1);
  section_.enter();
}

void KTCriticalSection::unlock() {
  if (!section_.heldByCurrentThread()) return;
  holderCount_.fetch_sub(1);
  section_.leave();
}

KTScopedLock::KTScopedLock(KTCriticalSection* section) : section_(section) {
  if (section_) section_->lock();
}

KTScopedLock::~KTScopedLock() {
  if (section_) section_->unlock();
}
