// The reference count and query of an object that answers for one interface (and IUnknown):
// enumerators, the reference clock, the multimedia stream.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/media/guids.h"

namespace platform {

template <class Interface>
class SimpleObject : public Interface {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || answers(iid)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~SimpleObject() = default;
  // Whether the object answers for iid (besides IUnknown).
  virtual bool answers(const IID& iid) const = 0;

 private:
  std::atomic<uint32_t> count_{1};
};

}  // namespace platform
