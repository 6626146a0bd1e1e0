#include "platform/media/dmo.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/media/audio_effects.h"
#include "platform/media/layer_filter.h"
#include "platform/media/simple_object.h"

namespace platform {
namespace {

struct EffectEntry {
  std::u16string name;
  CLSID clsid;
  AudioEffectFactory factory;
};

std::mutex& effectLock() {
  static std::mutex m;
  return m;
}
// Installed from the start: the standard effects.
std::vector<EffectEntry>& effects() {
  static std::vector<EffectEntry> e = [] {
    std::vector<EffectEntry> standard;
    for (StandardEffect& s : standardAudioEffects()) standard.push_back(EffectEntry{toWide(s.name), s.clsid, std::move(s.factory)});
    return standard;
  }();
  return e;
}

class EffectEnumerator final : public SimpleObject<IEnumDMO> {
 public:
  EffectEnumerator(std::vector<EffectEntry> entries, size_t position) : entries_(std::move(entries)), position_(position) {}
  HRESULT Next(uint32_t n, CLSID* clsids, WCHAR** names, uint32_t* fetched) override {
    if (!clsids) return E_POINTER;
    if (!fetched && n > 1) return E_INVALIDARG;
    uint32_t got = 0;
    while (got < n && position_ < entries_.size()) {
      const EffectEntry& e = entries_[position_];
      if (names) {
        const size_t bytes = (e.name.size() + 1) * sizeof(WCHAR);
        names[got] = static_cast<WCHAR*>(coTaskMemAlloc(bytes));
        if (!names[got]) return E_OUTOFMEMORY;
        std::memcpy(names[got], e.name.c_str(), bytes);
      }
      clsids[got++] = e.clsid;
      ++position_;
    }
    if (fetched) *fetched = got;
    return got == n ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t n) override {
    if (entries_.size() - position_ < n) {
      position_ = entries_.size();
      return S_FALSE;
    }
    position_ += n;
    return S_OK;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumDMO** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) EffectEnumerator(entries_, position_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IEnumDMO; }
  std::vector<EffectEntry> entries_;
  size_t position_;
};

class DmoWrapperFilter final : public LayerFilter, public IDMOWrapperFilter {
 public:
  DmoWrapperFilter() : LayerFilter(CLSID_DMOWrapperFilter) {}
  HRESULT QueryInterface(const IID& iid, void** out) override { return LayerFilter::QueryInterface(iid, out); }
  uint32_t AddRef() override { return LayerFilter::AddRef(); }
  uint32_t Release() override { return LayerFilter::Release(); }

  HRESULT Init(const CLSID& dmo, const GUID& category) override {
    if (!(category == DMOCATEGORY_AUDIO_EFFECT)) return E_INVALIDARG;
    AudioEffectFactory factory;
    {
      std::lock_guard l(effectLock());
      for (const EffectEntry& e : effects()) {
        if (e.clsid == dmo) factory = e.factory;
      }
    }
    if (!factory) return REGDB_E_CLASSNOTREG;
    std::unique_ptr<AudioEffect> made = factory();
    if (!made) return E_FAIL;
    std::lock_guard l(lock_);
    effect_ = std::shared_ptr<AudioEffect>(std::move(made));
    return S_OK;
  }

  std::shared_ptr<AudioEffect> effect() {
    std::lock_guard l(lock_);
    return effect_;
  }

 protected:
  void* extraInterface(const IID& iid) override {
    return iid == IID_IDMOWrapperFilter ? static_cast<IDMOWrapperFilter*>(this) : nullptr;
  }

 private:
  std::shared_ptr<AudioEffect> effect_;
};

}  // namespace

void registerAudioEffect(const std::string& name, const CLSID& clsid, AudioEffectFactory factory) {
  std::lock_guard l(effectLock());
  for (EffectEntry& e : effects()) {
    if (e.clsid == clsid) {
      e = EffectEntry{toWide(name), clsid, std::move(factory)};
      return;
    }
  }
  effects().push_back(EffectEntry{toWide(name), clsid, std::move(factory)});
}

bool unregisterAudioEffect(const CLSID& clsid) {
  std::lock_guard l(effectLock());
  return std::erase_if(effects(), [&](const EffectEntry& e) { return e.clsid == clsid; }) > 0;
}

HRESULT DMOEnum(const GUID& category, uint32_t, uint32_t, const void*, uint32_t, const void*, IEnumDMO** enumerator) {
  if (!enumerator) return E_POINTER;
  std::vector<EffectEntry> list;
  if (category == DMOCATEGORY_AUDIO_EFFECT) {
    std::lock_guard l(effectLock());
    list = effects();
  }
  *enumerator = new (std::nothrow) EffectEnumerator(std::move(list), 0);
  return *enumerator ? S_OK : E_OUTOFMEMORY;
}

std::shared_ptr<AudioEffect> effectOfFilter(IBaseFilter* filter) {
  CLSID clsid;
  if (!filter || failed(filter->GetClassID(&clsid)) || !(clsid == CLSID_DMOWrapperFilter)) return nullptr;
  return static_cast<DmoWrapperFilter*>(static_cast<LayerFilter*>(filter))->effect();
}

HRESULT createDmoWrapperFilter(const IID& iid, void** out) {
  auto* f = new (std::nothrow) DmoWrapperFilter;
  if (!f) return E_OUTOFMEMORY;
  const HRESULT h = f->QueryInterface(iid, out);
  f->Release();
  return h;
}

}  // namespace platform
