// The Ogg Vorbis driver of the compression manager: the built-in module "vorbis.acm" whose
// "DriverProc" decodes WAVE files of the Vorbis format tags (the data chunk holds an Ogg Vorbis
// stream) to 8- or 16-bit PCM with libvorbisfile over memory. The module is in the module table
// from the start; tests may remove it (unregisterBuiltinModule) and put it back.
#pragma once

#include <cstdint>

#include "platform/media/acm.h"

namespace platform {

inline constexpr char kVorbisModuleName[] = "vorbis.acm";

intptr_t vorbisDriverProc(uintptr_t instance, HACMDRIVERID driver, uint32_t message, intptr_t p1, intptr_t p2);

// Puts "vorbis.acm" with "DriverProc" into the module table (again).
void registerVorbisModule();

}  // namespace platform
