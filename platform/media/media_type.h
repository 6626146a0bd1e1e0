// Media types as pins agree on them, and the value operations on them: free, deep copy, copy
// into, a task-memory copy and its destruction, and the pattern match used when pins connect.
#pragma once

#include <cstdint>

#include "platform/media/com.h"
#include "platform/media/guids.h"

namespace platform {

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  bool bFixedSizeSamples = true;
  bool bTemporalCompression = false;
  uint32_t lSampleSize = 1;
  GUID formattype;
  IUnknown* pUnk = nullptr;
  uint32_t cbFormat = 0;
  uint8_t* pbFormat = nullptr;  // task memory
};

namespace MediaTypeValue {
// Frees the format block (cbFormat 0) and releases pUnk.
void free(AM_MEDIA_TYPE& mt);
// A deep copy into a fresh record: E_OUTOFMEMORY leaves out with no format block.
HRESULT copy(AM_MEDIA_TYPE& out, const AM_MEDIA_TYPE& in);
// Replaces out's contents with a copy of in; nothing when both are the same record.
HRESULT assign(AM_MEDIA_TYPE& out, const AM_MEDIA_TYPE& in);
// A task-memory record holding a deep copy; null when memory runs out.
AM_MEDIA_TYPE* create(const AM_MEDIA_TYPE& in);
// Frees such a record and its contents.
void destroy(AM_MEDIA_TYPE* mt);
// majortype and subtype match when equal or GUID_NULL in the pattern; a GUID_NULL formattype in
// the pattern matches any format, otherwise formattype, cbFormat and the bytes must be equal.
bool matches(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& pattern);
}  // namespace MediaTypeValue

// Owns a media type's contents for a scope.
class ScopedMediaType {
 public:
  ScopedMediaType() = default;
  ~ScopedMediaType() { MediaTypeValue::free(mt); }
  ScopedMediaType(const ScopedMediaType&) = delete;
  ScopedMediaType& operator=(const ScopedMediaType&) = delete;
  AM_MEDIA_TYPE mt;
};

}  // namespace platform
