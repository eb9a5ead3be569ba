#pragma once
// FFmpeg's functions, found when the first video is opened rather than when the program starts.
// FFmpeg's libraries bring over a hundred more with their codecs: linked into the program, loading
// them took a tenth of a second of every start, and the game starts itself twice (its heap settings
// need a second start), before a video is ever shown.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace plat {

// The functions the decoder calls, by the library that exports them.
// clang-format off
#define PLAT_FFMPEG_AVUTIL(X)    \
    X(av_malloc)                 \
    X(av_free)                   \
    X(av_freep)                  \
    X(av_frame_alloc)            \
    X(av_frame_free)             \
    X(av_frame_unref)            \
    X(av_rescale_q)              \
    X(av_rescale_q_rnd)          \
    X(av_channel_layout_default) \
    X(av_channel_layout_uninit)  \
    X(av_pix_fmt_desc_get)
#define PLAT_FFMPEG_SWRESAMPLE(X) \
    X(swr_alloc_set_opts2)        \
    X(swr_init)                   \
    X(swr_free)                   \
    X(swr_get_out_samples)        \
    X(swr_convert)
#define PLAT_FFMPEG_SWSCALE(X) \
    X(sws_getCachedContext)    \
    X(sws_scale)               \
    X(sws_freeContext)
#define PLAT_FFMPEG_AVCODEC(X)       \
    X(avcodec_find_decoder)          \
    X(avcodec_alloc_context3)        \
    X(avcodec_free_context)          \
    X(avcodec_parameters_to_context) \
    X(avcodec_open2)                 \
    X(avcodec_send_packet)           \
    X(avcodec_receive_frame)         \
    X(avcodec_flush_buffers)         \
    X(av_packet_alloc)               \
    X(av_packet_free)                \
    X(av_packet_unref)
#define PLAT_FFMPEG_AVFORMAT(X)  \
    X(avio_alloc_context)        \
    X(avio_context_free)         \
    X(avformat_alloc_context)    \
    X(avformat_open_input)       \
    X(avformat_close_input)      \
    X(avformat_find_stream_info) \
    X(av_find_best_stream)       \
    X(av_read_frame)             \
    X(av_seek_frame)             \
    X(av_index_search_timestamp) \
    X(avformat_index_get_entry)
// clang-format on

struct FFmpegLibrary {
#define PLAT_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
    PLAT_FFMPEG_AVUTIL(PLAT_FFMPEG_MEMBER)
    PLAT_FFMPEG_SWRESAMPLE(PLAT_FFMPEG_MEMBER)
    PLAT_FFMPEG_SWSCALE(PLAT_FFMPEG_MEMBER)
    PLAT_FFMPEG_AVCODEC(PLAT_FFMPEG_MEMBER)
    PLAT_FFMPEG_AVFORMAT(PLAT_FFMPEG_MEMBER)
#undef PLAT_FFMPEG_MEMBER
    // Empty when every library loaded and every function was found; else what failed.
    std::string error;
};

// FFmpeg, loaded by the first call from any thread; the libraries stay loaded for the program's life.
const FFmpegLibrary& LoadFFmpeg();

} // namespace plat
