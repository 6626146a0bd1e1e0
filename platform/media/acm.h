// The audio compression manager: a registry of drivers that convert between wave formats,
// and streams that run one conversion. A built-in PCM converter is always there; other
// drivers are added as function drivers of a module ("vorbis.acm" with its "DriverProc").
#pragma once

#include <cstdint>

#include "platform/media/wave_format.h"

namespace platform {

using MMRESULT = uint32_t;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_BUSY = 513;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;

struct AcmDriverIdRecord;
struct AcmDriverRecord;
struct AcmStreamRecord;
using HACMDRIVERID = AcmDriverIdRecord*;
using HACMDRIVER = AcmDriverRecord*;
using HACMSTREAM = AcmStreamRecord*;

inline constexpr uint32_t ACM_METRIC_MAX_SIZE_FORMAT = 50;
inline constexpr uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x10000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_NCHANNELS = 0x20000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x40000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x80000;
inline constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0;
inline constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 1;
inline constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
inline constexpr uint32_t ACM_STREAMCONVERTF_START = 0x10;
inline constexpr uint32_t ACM_STREAMCONVERTF_END = 0x20;
inline constexpr uint32_t ACM_DRIVERADDF_FUNCTION = 0x3;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x10000;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x20000;

struct ACMSTREAMHEADER {
  uint32_t cbStruct = sizeof(ACMSTREAMHEADER);
  uint32_t fdwStatus = 0;
  uint8_t* pbSrc = nullptr;
  uint32_t cbSrcLength = 0;
  uint32_t cbSrcLengthUsed = 0;
  uint8_t* pbDst = nullptr;
  uint32_t cbDstLength = 0;
  uint32_t cbDstLengthUsed = 0;
};

// The driver protocol between the manager and a function driver. The driver's entry gets its
// instance (0 for the open message), the driver record, a message and two parameters.
using AcmDriverProc = intptr_t (*)(uintptr_t instance, HACMDRIVERID driver, uint32_t message, intptr_t p1,
                                   intptr_t p2);

enum AcmDriverMessage : uint32_t {
  kAcmDriverOpen = 1,         // -> a non-zero instance, 0 when refused
  kAcmDriverClose = 2,        // instance
  kAcmDriverMaxFormatSize = 3,  // -> the largest format record (bytes in memory) the driver uses
  kAcmDriverFormatSuggest = 4,  // p1 AcmFormatSuggestRequest* -> MMRESULT
  kAcmDriverStreamOpen = 5,   // p1 AcmDriverStream* -> MMRESULT (the driver sets its stream state)
  kAcmDriverStreamClose = 6,  // p1 AcmDriverStream*
  kAcmDriverStreamSize = 7,   // p1 AcmDriverStream*, p2 AcmStreamSizeRequest* -> MMRESULT
  kAcmDriverStreamConvert = 8,  // p1 AcmDriverStream*, p2 AcmConvertRequest* -> MMRESULT
};

struct AcmFormatSuggestRequest {
  const WAVEFORMATEX* source;
  WAVEFORMATEX* destination;  // in: the fields the flags name; out: the suggestion
  uint32_t destinationSize;
  uint32_t flags;
};

struct AcmDriverStream {
  const WAVEFORMATEX* source;
  const WAVEFORMATEX* destination;
  uintptr_t state = 0;  // the driver's own
};

struct AcmStreamSizeRequest {
  uint32_t input;
  uint32_t output;
  uint32_t flags;
};

struct AcmConvertRequest {
  ACMSTREAMHEADER* header;
  uint32_t flags;
};

// ACM_METRIC_MAX_SIZE_FORMAT: the largest format record of any driver.
MMRESULT acmMetrics(void* object, uint32_t metric, void* value);
MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination, uint32_t size,
                          uint32_t flags);
// driver null: the first driver, added ones before the PCM converter, that opens the pair.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, uintptr_t callback, uintptr_t instance,
                       uint32_t flags);
MMRESULT acmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
MMRESULT acmStreamClose(HACMSTREAM stream, uint32_t flags);

// Adds the function driver proc (of module) with ACM_DRIVERADDF_FUNCTION; the driver is local to
// the process and tried before the PCM converter, the latest added first.
MMRESULT acmDriverAddA(HACMDRIVERID* id, void* module, intptr_t proc, uint32_t priority, uint32_t flags);
MMRESULT acmDriverOpen(HACMDRIVER* driver, HACMDRIVERID id, uint32_t flags);
MMRESULT acmDriverClose(HACMDRIVER driver, uint32_t flags);
// Removes the driver; streams open on it keep working until they close.
MMRESULT acmDriverRemove(HACMDRIVERID id, uint32_t flags);

// For drivers that suggest PCM: takes into d the channels, rate and bits the request's flags
// name, and completes d as a PCM format (tag, block align, bytes per second, no extra bytes).
// False when the flags name a tag other than PCM.
bool applyPcmSuggestion(const AcmFormatSuggestRequest& request, WAVEFORMATEX& d);

// The PCM converter's entry (8- and 16-bit, any channel count to one or two and back, the same
// rate), always registered.
intptr_t pcmConverterDriverProc(uintptr_t instance, HACMDRIVERID driver, uint32_t message, intptr_t p1, intptr_t p2);

}  // namespace platform
