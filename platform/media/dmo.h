// Audio effects as the graph uses them: a registry of effects by name and class id, their
// enumeration (DMOEnum), and the wrapper filter that turns an effect into a filter of the graph,
// whose audio path then runs through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/interfaces.h"

namespace platform {

// Processes the graph's audio in place: interleaved 16-bit stereo at 44100 Hz.
class AudioEffect {
 public:
  virtual ~AudioEffect() = default;
  virtual void process(int16_t* frames, size_t count) = 0;
};

using AudioEffectFactory = std::function<std::unique_ptr<AudioEffect>()>;

// Registers (or replaces) an effect under its name (UTF-8) and class id, in enumeration order.
void registerAudioEffect(const std::string& name, const CLSID& clsid, AudioEffectFactory factory);
// Removes it again; false when none had that class id.
bool unregisterAudioEffect(const CLSID& clsid);

inline constexpr uint32_t DMO_ENUMF_INCLUDE_KEYED = 1;

// The registered effects of the category, in registration order.
HRESULT DMOEnum(const GUID& category, uint32_t flags, uint32_t inTypes, const void* in, uint32_t outTypes,
                const void* out, IEnumDMO** enumerator);

// The wrapper filter's effect once Init succeeded; null otherwise (for the graph).
std::shared_ptr<AudioEffect> effectOfFilter(IBaseFilter* filter);
HRESULT createDmoWrapperFilter(const IID& iid, void** out);

}  // namespace platform
