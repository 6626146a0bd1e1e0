// Interface ids, class ids and media-type GUIDs of the media layer. CLSID_AsyncReader is the
// source filter's published class id; the others are the layer's own.
#pragma once

#include "platform/media/com.h"

namespace platform {

// The layer's own ids: one family, told apart by the last field.
constexpr GUID layerGuid(uint16_t kind, uint16_t n) {
  return GUID{0x6B744D45u, 0x4449, 0x4100, {uint8_t(kind >> 8), uint8_t(kind), 0x6B, 0x74, 0, 0, uint8_t(n >> 8), uint8_t(n)}};
}

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersist = layerGuid(1, 1);
inline constexpr IID IID_IMediaFilter = layerGuid(1, 2);
inline constexpr IID IID_IBaseFilter = layerGuid(1, 3);
inline constexpr IID IID_IPin = layerGuid(1, 4);
inline constexpr IID IID_IEnumPins = layerGuid(1, 5);
inline constexpr IID IID_IEnumMediaTypes = layerGuid(1, 6);
inline constexpr IID IID_IAsyncReader = layerGuid(1, 7);
inline constexpr IID IID_IMediaSample = layerGuid(1, 8);
inline constexpr IID IID_IMediaSample2 = layerGuid(1, 9);
inline constexpr IID IID_IMemAllocator = layerGuid(1, 10);
inline constexpr IID IID_IMemAllocatorCallbackTemp = layerGuid(1, 11);
inline constexpr IID IID_IMemAllocatorNotifyCallbackTemp = layerGuid(1, 12);
inline constexpr IID IID_IQualityControl = layerGuid(1, 13);
inline constexpr IID IID_IAMovieSetup = layerGuid(1, 14);
inline constexpr IID IID_IReferenceClock = layerGuid(1, 15);
inline constexpr IID IID_IMediaEventSink = layerGuid(1, 16);
inline constexpr IID IID_IFilterGraph = layerGuid(1, 17);
inline constexpr IID IID_IGraphBuilder = layerGuid(1, 18);
inline constexpr IID IID_IMediaControl = layerGuid(1, 19);
inline constexpr IID IID_IMediaSeeking = layerGuid(1, 20);
inline constexpr IID IID_IMediaEvent = layerGuid(1, 21);
inline constexpr IID IID_IMediaEventEx = layerGuid(1, 22);
inline constexpr IID IID_IBasicAudio = layerGuid(1, 23);
inline constexpr IID IID_IBasicVideo = layerGuid(1, 24);
inline constexpr IID IID_IVideoWindow = layerGuid(1, 25);
inline constexpr IID IID_IMultiMediaStream = layerGuid(1, 26);
inline constexpr IID IID_IAMMultiMediaStream = layerGuid(1, 27);
inline constexpr IID IID_IDMOWrapperFilter = layerGuid(1, 28);
inline constexpr IID IID_IEnumDMO = layerGuid(1, 29);
inline constexpr IID IID_IMediaStream = layerGuid(1, 30);

inline constexpr CLSID CLSID_AsyncReader{0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_FilterGraph = layerGuid(2, 1);
inline constexpr CLSID CLSID_AMMultiMediaStream = layerGuid(2, 2);
inline constexpr CLSID CLSID_DMOWrapperFilter = layerGuid(2, 3);
inline constexpr CLSID CLSID_WaveParser = layerGuid(2, 4);
inline constexpr CLSID CLSID_MediaSplitter = layerGuid(2, 5);
inline constexpr CLSID CLSID_AudioRenderer = layerGuid(2, 6);
inline constexpr CLSID CLSID_VideoRenderer = layerGuid(2, 7);

inline constexpr GUID MEDIATYPE_Stream = layerGuid(3, 1);
inline constexpr GUID MEDIATYPE_Audio = layerGuid(3, 2);
inline constexpr GUID MEDIATYPE_Video = layerGuid(3, 3);

inline constexpr GUID MEDIASUBTYPE_MPEG1System = layerGuid(4, 1);
inline constexpr GUID MEDIASUBTYPE_MPEG1Audio = layerGuid(4, 2);
inline constexpr GUID MEDIASUBTYPE_MPEG1Video = layerGuid(4, 3);
inline constexpr GUID MEDIASUBTYPE_MPEG1VideoCD = layerGuid(4, 4);
inline constexpr GUID MEDIASUBTYPE_Avi = layerGuid(4, 5);
inline constexpr GUID MEDIASUBTYPE_QTMovie = layerGuid(4, 6);
inline constexpr GUID MEDIASUBTYPE_WAVE = layerGuid(4, 7);
inline constexpr GUID MEDIASUBTYPE_PCM = layerGuid(4, 8);
inline constexpr GUID MEDIASUBTYPE_RGB24 = layerGuid(4, 9);

inline constexpr GUID FORMAT_WaveFormatEx = layerGuid(5, 1);
inline constexpr GUID FORMAT_VideoInfo = layerGuid(5, 2);

inline constexpr GUID DMOCATEGORY_AUDIO_EFFECT = layerGuid(6, 1);
inline constexpr GUID MSPID_PrimaryAudio = layerGuid(6, 2);
inline constexpr GUID MSPID_PrimaryVideo = layerGuid(6, 3);

}  // namespace platform
