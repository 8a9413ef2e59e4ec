// The table of FFmpeg entry points that libsxconvert_ffmpeg.so hands out. The
// library is linked without FFmpeg and loads that module on first use (see
// util/ffmpeg_library.h), so conversions that need no codec never map it.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/crc.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

// Every function of the table, by its FFmpeg name.
#define SX_FFMPEG_FUNCTIONS(X)         \
    X(av_audio_fifo_alloc)             \
    X(av_audio_fifo_free)              \
    X(av_audio_fifo_read)              \
    X(av_audio_fifo_size)              \
    X(av_audio_fifo_write)             \
    X(av_channel_layout_default)       \
    X(av_channel_layout_uninit)        \
    X(av_crc)                          \
    X(av_crc_get_table)                \
    X(av_dict_free)                    \
    X(av_dict_set)                     \
    X(av_find_input_format)            \
    X(av_frame_alloc)                  \
    X(av_frame_free)                   \
    X(av_frame_get_buffer)             \
    X(av_frame_get_side_data)          \
    X(av_frame_make_writable)          \
    X(av_frame_unref)                  \
    X(av_free)                         \
    X(av_freep)                        \
    X(av_get_bytes_per_sample)         \
    X(av_interleaved_write_frame)      \
    X(av_malloc)                       \
    X(av_mallocz)                      \
    X(av_md5_alloc)                    \
    X(av_md5_final)                    \
    X(av_md5_init)                     \
    X(av_md5_update)                   \
    X(av_packet_alloc)                 \
    X(av_packet_free)                  \
    X(av_packet_ref)                   \
    X(av_packet_rescale_ts)            \
    X(av_packet_unref)                 \
    X(av_parser_close)                 \
    X(av_parser_init)                  \
    X(av_parser_parse2)                \
    X(av_read_frame)                   \
    X(av_sample_fmt_is_planar)         \
    X(av_version_info)                 \
    X(av_write_trailer)                \
    X(avcodec_alloc_context3)          \
    X(avcodec_find_decoder)            \
    X(avcodec_find_encoder)            \
    X(avcodec_find_encoder_by_name)    \
    X(avcodec_flush_buffers)           \
    X(avcodec_free_context)            \
    X(avcodec_open2)                   \
    X(avcodec_parameters_from_context) \
    X(avcodec_parameters_to_context)   \
    X(avcodec_receive_frame)           \
    X(avcodec_receive_packet)          \
    X(avcodec_send_frame)              \
    X(avcodec_send_packet)             \
    X(avcodec_version)                 \
    X(avformat_alloc_context)          \
    X(avformat_alloc_output_context2)  \
    X(avformat_close_input)            \
    X(avformat_free_context)           \
    X(avformat_new_stream)             \
    X(avformat_open_input)             \
    X(avformat_version)                \
    X(avformat_write_header)           \
    X(avio_alloc_context)              \
    X(avio_context_free)               \
    X(avio_tell)                       \
    X(avutil_version)                  \
    X(swr_alloc_set_opts2)             \
    X(swr_convert)                     \
    X(swr_free)                        \
    X(swr_get_out_samples)             \
    X(swr_init)

// The major versions of the FFmpeg headers both sides were built with: the
// structures they share are only the same when these agree.
constexpr uint32_t kFfmpegHeaderVersions =
    (uint32_t{LIBAVFORMAT_VERSION_MAJOR} << 24) | (uint32_t{LIBAVCODEC_VERSION_MAJOR} << 16) |
    (uint32_t{LIBAVUTIL_VERSION_MAJOR} << 8) | uint32_t{LIBSWRESAMPLE_VERSION_MAJOR};

struct FfmpegApi {
    uint32_t structSize;      // sizeof(FfmpegApi) on the module's side
    uint32_t headerVersions;  // kFfmpegHeaderVersions on the module's side
#define SX_FFMPEG_MEMBER(name) decltype(&::name) name;
    SX_FFMPEG_FUNCTIONS(SX_FFMPEG_MEMBER)
#undef SX_FFMPEG_MEMBER
};

// The module's file name and its one export, a function returning the table.
#if defined(_WIN32)
inline constexpr const char* kFfmpegModuleName = "sxconvert_ffmpeg.dll";
#else
inline constexpr const char* kFfmpegModuleName = "libsxconvert_ffmpeg.so";
#endif
inline constexpr const char* kFfmpegModuleEntry = "sxFfmpegApi";
extern "C" {
using FfmpegApiEntry = const FfmpegApi* (*)();
}
