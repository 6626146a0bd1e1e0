#include "foundation/kt_atomic_file.h"

#include "platform/error/last_error.h"
#include "platform/files/file_info.h"

KTAtomicFile::KTAtomicFile(const KTString& path) : path_(path), temporary_(path) { temporary_.append(".tmp"); }

KTAtomicFile::~KTAtomicFile() { discard(); }

bool KTAtomicFile::open() {
  discard();
  pending_ = file_.open(temporary_, 1);
  return pending_;
}

bool KTAtomicFile::putOnDisk() {
  if (!pending_) return false;
  if (onDisk_) return true;
  const bool synced = file_.sync();
  file_.close();
  if (!synced) {
    const uint32_t failure = platform::lastError();
    discard();
    platform::setLastError(failure);
    return false;
  }
  onDisk_ = true;
  return true;
}

bool KTAtomicFile::commit(bool flushFolder) {
  if (!putOnDisk()) return false;
  if (!platform::replaceFile(temporary_.view(), path_.view(), flushFolder)) {
    const uint32_t failure = platform::lastError();
    discard();
    platform::setLastError(failure);
    return false;
  }
  pending_ = false;
  onDisk_ = false;
  return true;
}

void KTAtomicFile::discard() {
  file_.close();
  if (pending_) platform::deleteFile(temporary_.view());
  pending_ = false;
  onDisk_ = false;
}
