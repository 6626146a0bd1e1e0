#include "platform/media/media_type.h"

#include <cstring>
#include <new>

namespace platform::MediaTypeValue {

void free(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) coTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (IUnknown* unk = mt.pUnk) {
    mt.pUnk = nullptr;
    unk->Release();
  }
}

HRESULT copy(AM_MEDIA_TYPE& out, const AM_MEDIA_TYPE& in) {
  out = in;
  if (in.cbFormat != 0) {
    out.pbFormat = static_cast<uint8_t*>(coTaskMemAlloc(in.cbFormat));
    if (!out.pbFormat) {
      out.cbFormat = 0;
      out.pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(out.pbFormat, in.pbFormat, in.cbFormat);
  } else {
    out.pbFormat = nullptr;
  }
  if (out.pUnk) out.pUnk->AddRef();
  return S_OK;
}

HRESULT assign(AM_MEDIA_TYPE& out, const AM_MEDIA_TYPE& in) {
  if (&out == &in) return S_OK;
  free(out);
  return copy(out, in);
}

AM_MEDIA_TYPE* create(const AM_MEDIA_TYPE& in) {
  void* block = coTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
  if (!block) return nullptr;
  auto* mt = new (block) AM_MEDIA_TYPE;
  if (failed(copy(*mt, in))) {
    destroy(mt);
    return nullptr;
  }
  return mt;
}

void destroy(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  free(*mt);
  mt->~AM_MEDIA_TYPE();
  coTaskMemFree(mt);
}

bool matches(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& pattern) {
  if (!(pattern.majortype == GUID_NULL) && !(pattern.majortype == mt.majortype)) return false;
  if (!(pattern.subtype == GUID_NULL) && !(pattern.subtype == mt.subtype)) return false;
  if (pattern.formattype == GUID_NULL) return true;
  if (!(pattern.formattype == mt.formattype) || pattern.cbFormat != mt.cbFormat) return false;
  return pattern.cbFormat == 0 || std::memcmp(pattern.pbFormat, mt.pbFormat, pattern.cbFormat) == 0;
}

}  // namespace platform::MediaTypeValue
