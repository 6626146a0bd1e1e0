#include "platform/media/acm.h"

#include "platform/media/vorbis_driver.h"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>

namespace platform {

struct AcmDriverIdRecord {
  AcmDriverProc proc;
  void* module;
  bool removed = false;
};

struct AcmDriverRecord {
  std::shared_ptr<AcmDriverIdRecord> id;
  uintptr_t instance;
};

struct AcmStreamRecord {
  std::shared_ptr<AcmDriverIdRecord> id;
  uintptr_t instance;
  bool ownsInstance;  // opened for this stream alone
  WaveFormat source;
  WaveFormat destination;
  AcmDriverStream driverStream;
};

namespace {

struct Registry {
  std::mutex lock;
  // Added drivers, the latest first; the PCM converter last.
  std::list<std::shared_ptr<AcmDriverIdRecord>> drivers;
  Registry() {
    drivers.push_back(std::make_shared<AcmDriverIdRecord>(AcmDriverIdRecord{&pcmConverterDriverProc, nullptr}));
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

// "vorbis.acm" is in the module table from the start, as a module that is always loaded.
const bool vorbisModuleRegistered = (registerVorbisModule(), true);

std::vector<std::shared_ptr<AcmDriverIdRecord>> driversInOrder() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return {r.drivers.begin(), r.drivers.end()};
}

intptr_t send(const AcmDriverIdRecord& id, uintptr_t instance, uint32_t message, intptr_t p1 = 0, intptr_t p2 = 0) {
  return id.proc(instance, const_cast<AcmDriverIdRecord*>(&id), message, p1, p2);
}

}  // namespace

bool applyPcmSuggestion(const AcmFormatSuggestRequest& r, WAVEFORMATEX& d) {
  if ((r.flags & ACM_FORMATSUGGESTF_WFORMATTAG) && r.destination->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (r.flags & ACM_FORMATSUGGESTF_NCHANNELS) d.nChannels = r.destination->nChannels;
  if (r.flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) d.nSamplesPerSec = r.destination->nSamplesPerSec;
  if (r.flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) d.wBitsPerSample = r.destination->wBitsPerSample;
  d.wFormatTag = WAVE_FORMAT_PCM;
  d.cbSize = 0;
  d.nBlockAlign = static_cast<uint16_t>(d.nChannels * (d.wBitsPerSample / 8));
  d.nAvgBytesPerSec = d.nSamplesPerSec * d.nBlockAlign;
  return true;
}

MMRESULT acmMetrics(void*, uint32_t metric, void* value) {
  if (!value) return MMSYSERR_INVALPARAM;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
  size_t largest = sizeof(WAVEFORMATEX);
  for (const auto& d : driversInOrder()) {
    largest = std::max<size_t>(largest, static_cast<size_t>(send(*d, 0, kAcmDriverMaxFormatSize)));
  }
  *static_cast<uint32_t*>(value) = static_cast<uint32_t>(largest);
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination, uint32_t size,
                          uint32_t flags) {
  if (!source || !destination || size < sizeof(WAVEFORMATEX)) return MMSYSERR_INVALPARAM;
  AcmFormatSuggestRequest request{source, destination, size, flags};
  if (driver) return static_cast<MMRESULT>(send(*driver->id, driver->instance, kAcmDriverFormatSuggest,
                                                reinterpret_cast<intptr_t>(&request)));
  for (const auto& d : driversInOrder()) {
    if (static_cast<MMRESULT>(send(*d, 0, kAcmDriverFormatSuggest, reinterpret_cast<intptr_t>(&request))) ==
        MMSYSERR_NOERROR) {
      return MMSYSERR_NOERROR;
    }
  }
  return ACMERR_NOTPOSSIBLE;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void*, uintptr_t, uintptr_t, uint32_t) {
  if (!stream || !source || !destination) return MMSYSERR_INVALPARAM;
  *stream = nullptr;
  auto tryDriver = [&](const std::shared_ptr<AcmDriverIdRecord>& id, uintptr_t instance, bool owns) -> bool {
    auto record = std::make_unique<AcmStreamRecord>();
    record->id = id;
    record->instance = instance;
    record->ownsInstance = owns;
    record->source = WaveFormat::copyOf(*source);
    record->destination = WaveFormat::copyOf(*destination);
    record->driverStream = AcmDriverStream{record->source.get(), record->destination.get(), 0};
    if (static_cast<MMRESULT>(send(*id, instance, kAcmDriverStreamOpen,
                                   reinterpret_cast<intptr_t>(&record->driverStream))) != MMSYSERR_NOERROR) {
      return false;
    }
    *stream = record.release();
    return true;
  };
  if (driver) return tryDriver(driver->id, driver->instance, false) ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
  for (const auto& d : driversInOrder()) {
    const uintptr_t instance = static_cast<uintptr_t>(send(*d, 0, kAcmDriverOpen));
    if (instance == 0) continue;
    if (tryDriver(d, instance, true)) return MMSYSERR_NOERROR;
    send(*d, instance, kAcmDriverClose);
  }
  return ACMERR_NOTPOSSIBLE;
}

MMRESULT acmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!output) return MMSYSERR_INVALPARAM;
  AcmStreamSizeRequest request{input, 0, flags};
  const auto result = static_cast<MMRESULT>(send(*stream->id, stream->instance, kAcmDriverStreamSize,
                                                 reinterpret_cast<intptr_t>(&stream->driverStream),
                                                 reinterpret_cast<intptr_t>(&request)));
  if (result == MMSYSERR_NOERROR) *output = request.output;
  return result;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  AcmConvertRequest request{header, flags};
  const auto result = static_cast<MMRESULT>(send(*stream->id, stream->instance, kAcmDriverStreamConvert,
                                                 reinterpret_cast<intptr_t>(&stream->driverStream),
                                                 reinterpret_cast<intptr_t>(&request)));
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return result;
}

MMRESULT acmStreamClose(HACMSTREAM stream, uint32_t) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  std::unique_ptr<AcmStreamRecord> record(stream);
  send(*record->id, record->instance, kAcmDriverStreamClose, reinterpret_cast<intptr_t>(&record->driverStream));
  if (record->ownsInstance) send(*record->id, record->instance, kAcmDriverClose);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverAddA(HACMDRIVERID* id, void* module, intptr_t proc, uint32_t, uint32_t flags) {
  if (!id) return MMSYSERR_INVALPARAM;
  *id = nullptr;
  if ((flags & 0x7) != ACM_DRIVERADDF_FUNCTION || proc == 0) return MMSYSERR_INVALFLAG;
  auto record = std::make_shared<AcmDriverIdRecord>(AcmDriverIdRecord{reinterpret_cast<AcmDriverProc>(proc), module});
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.drivers.push_front(record);
  *id = record.get();
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverOpen(HACMDRIVER* driver, HACMDRIVERID id, uint32_t) {
  if (!driver) return MMSYSERR_INVALPARAM;
  *driver = nullptr;
  std::shared_ptr<AcmDriverIdRecord> found;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& d : r.drivers) {
      if (d.get() == id) found = d;
    }
  }
  if (!found) return MMSYSERR_INVALHANDLE;
  const uintptr_t instance = static_cast<uintptr_t>(send(*found, 0, kAcmDriverOpen));
  if (instance == 0) return MMSYSERR_ERROR;
  *driver = new AcmDriverRecord{found, instance};
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverClose(HACMDRIVER driver, uint32_t) {
  if (!driver) return MMSYSERR_INVALHANDLE;
  std::unique_ptr<AcmDriverRecord> record(driver);
  send(*record->id, record->instance, kAcmDriverClose);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverRemove(HACMDRIVERID id, uint32_t) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.drivers.begin(); it != r.drivers.end(); ++it) {
    // The PCM converter stays.
    if (it->get() == id && std::next(it) != r.drivers.end()) {
      (*it)->removed = true;
      r.drivers.erase(it);
      return MMSYSERR_NOERROR;
    }
  }
  return MMSYSERR_INVALHANDLE;
}

}  // namespace platform
