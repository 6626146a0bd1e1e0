// The media layer's object model: result codes, GUIDs, reference-counted interfaces with query
// by interface id, task memory and the counted per-thread initialise. The result values are the
// ones the callers compare against and show.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

using HRESULT = int32_t;
// Media times and byte positions of the reader: 100-ns units.
using ReferenceTime = int64_t;
// Wide text of pin and filter names (UTF-16).
using WCHAR = char16_t;

constexpr HRESULT hr(uint32_t value) { return static_cast<HRESULT>(value); }
inline bool succeeded(HRESULT h) { return h >= 0; }
inline bool failed(HRESULT h) { return h < 0; }
inline HRESULT hresultFromWin32(uint32_t error) {
  return error == 0 ? 0 : hr((error & 0xFFFFu) | 0x80070000u);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
inline constexpr HRESULT E_POINTER = hr(0x80004003);
inline constexpr HRESULT E_ABORT = hr(0x80004004);
inline constexpr HRESULT E_FAIL = hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hr(0x80070057);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
inline constexpr HRESULT OLE_S_FIRST = 0x00040000;

inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
inline constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270;
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = hr(0x80040200);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = hr(0x80040203);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = hr(0x80040204);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = hr(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = hr(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = hr(0x80040209);
inline constexpr HRESULT VFW_E_BADALIGN = hr(0x8004020E);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = hr(0x8004020F);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = hr(0x80040210);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = hr(0x80040211);
inline constexpr HRESULT VFW_E_SIZENOTSET = hr(0x80040212);
inline constexpr HRESULT VFW_E_NO_CLOCK = hr(0x80040213);
inline constexpr HRESULT VFW_E_NOT_FOUND = hr(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = hr(0x80040218);
inline constexpr HRESULT VFW_E_NOT_STOPPED = hr(0x80040224);
inline constexpr HRESULT VFW_E_WRONG_STATE = hr(0x80040227);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = hr(0x8004022A);
inline constexpr HRESULT VFW_E_TIMEOUT = hr(0x8004022E);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = hr(0x8004022F);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = hr(0x80040249);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = hr(0x80040251);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = hr(0x8004025F);
inline constexpr HRESULT VFW_E_NO_TRANSPORT = hr(0x80040266);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = hr(0x8004027A);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = hr(0x80040265);

struct GUID {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;

inline constexpr GUID GUID_NULL{};
inline constexpr GUID CLSID_NULL{};

// Every interface of the layer. Objects are freed by their last Release.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// An owning interface pointer: one reference while it holds one.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference on p.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Adopts a reference the caller already owns.
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Gives up the reference to the caller.
  T* detach() { return std::exchange(p_, nullptr); }
  // For out parameters: releases what is held and gives the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Queries another interface of the held object; an empty pointer when it has none.
  template <class U>
  ComPtr<U> as(const IID& iid) const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(iid, out.putVoid());
    return out;
  }

 private:
  T* p_ = nullptr;
};

// Task memory: blocks that cross an interface and are freed by the receiver.
void* coTaskMemAlloc(size_t size);
void coTaskMemFree(void* block);

// Per-thread initialise: the first call on a thread gives S_OK, further ones S_FALSE; each must
// be matched by coUninitialize. Nothing else depends on it.
HRESULT coInitialize();
void coUninitialize();

// Interlocked reference count of the layer's own objects: max(count, 1) as the Parts' objects
// report it is left to them; this one reports the count.
class RefCount {
 public:
  uint32_t add() { return ++count_; }
  uint32_t release() { return --count_; }
  uint32_t value() const { return count_.load(); }

 private:
  std::atomic<uint32_t> count_{1};
};

// Wide-text helpers for pin and filter names.
std::u16string toWide(std::string_view utf8);
// Copies text into out (room characters with the terminator), cut when longer; empty for null.
void copyWide(WCHAR* out, size_t room, const WCHAR* text);

}  // namespace platform
