// FFmpeg's functions, taken from its libraries while something decodes or converts with them.
// The libraries and the hundred or so that they load in turn would be the largest part of a
// program's start, and of its memory, whether it played a movie or not: they are loaded when a
// decoder or a conversion first needs them, and unloaded a little after the last one is gone.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

#define KT_FFMPEG_FUNCTIONS(X)                                                                             \
  X(av_malloc) X(av_freep) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_frame_move_ref)    \
  X(av_rescale_q) X(av_log_set_level) X(av_channel_layout_default) X(av_channel_layout_uninit)          \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_packet_move_ref) X(avcodec_alloc_context3) \
  X(avcodec_parameters_to_context) X(avcodec_open2) X(avcodec_free_context) X(avcodec_flush_buffers)     \
  X(avcodec_send_packet) X(avcodec_receive_frame) X(avformat_alloc_context) X(avformat_open_input)       \
  X(avformat_find_stream_info) X(avformat_close_input) X(av_find_best_stream) X(av_read_frame)           \
  X(av_seek_frame) X(avio_alloc_context) X(avio_context_free) X(sws_getCachedContext) X(sws_scale)       \
  X(sws_freeContext) X(sws_isSupportedInput) X(swr_alloc_set_opts2) X(swr_init) X(swr_free)              \
  X(swr_get_out_samples) X(swr_convert) X(swr_close) X(av_buffer_create) X(avcodec_default_get_buffer2)    \
  X(avcodec_align_dimensions2) X(av_image_fill_linesizes) X(av_image_fill_plane_sizes) X(av_pix_fmt_desc_get)

struct FfmpegApi {
#define KT_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  KT_FFMPEG_FUNCTIONS(KT_FFMPEG_POINTER)
#undef KT_FFMPEG_POINTER
};

// The libraries stay loaded while a hold lives; everything FFmpeg made (contexts, frames,
// packets) must be freed before the hold that reached it goes.
using FfmpegHold = std::shared_ptr<const FfmpegApi>;

// A hold on the libraries (of the versions the program was built with), loading them when they
// are not; null when a library or a function is missing, with the reason in why. Any thread.
FfmpegHold holdFfmpeg(std::string* why = nullptr);

// Whether the libraries are loaded now.
bool ffmpegLoaded();

// How long the libraries stay after the last hold went, so that a sound replaced by the next
// one, or played again soon, finds them there. 2 s unless set.
void setFfmpegUnloadDelay(uint32_t ms);

}  // namespace platform
