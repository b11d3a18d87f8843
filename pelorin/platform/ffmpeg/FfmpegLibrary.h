/*
 * Declares the table of FFmpeg function pointers and the list that it is generated from. The list
 * is expanded once here, to declare a pointer for each function, and once in the loader, to look
 * each one up by name, so the two cannot drift apart. FFmpeg's headers supply the types, constants
 * and signatures, while the calls go through the table and need no FFmpeg library at link time. A
 * caller fetches the table with api(), checks it for null and then calls through its members,
 * whose names equal FFmpeg's own.
 */
#pragma once

// The one place that sees FFmpeg's declarations: the libraries are opened at run time, and every caller
// reaches them through the table below, so the program runs (without movies) where they are missing.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "pelorin/platform/ffmpeg/FfmpegLoading.h"

#include <string>
#include <vector>

namespace pelorin::ffmpeg {

// Every function the program calls, by library. A user of a new function adds one line here.
#define PELORIN_FFMPEG_FUNCTIONS(X)                                                                             \
    X(avutil, avutil_version)                                                                                   \
    X(avutil, av_version_info)                                                                                  \
    X(avutil, av_strerror)                                                                                      \
    X(avutil, av_dict_set)                                                                                      \
    X(avutil, av_dict_free)                                                                                     \
    X(avutil, av_frame_alloc)                                                                                   \
    X(avutil, av_frame_free)                                                                                    \
    X(avutil, av_frame_unref)                                                                                   \
    X(avutil, av_frame_move_ref)                                                                                \
    X(avutil, av_frame_ref)                                                                                     \
    X(avutil, av_frame_clone)                                                                                   \
    X(avutil, av_display_rotation_get)                                                                          \
    X(avutil, av_log_set_level)                                                                                 \
    X(avutil, av_d2q)                                                                                           \
    X(avutil, av_opt_set)                                                                                       \
    X(avutil, av_opt_set_int)                                                                                   \
    X(avutil, av_frame_get_buffer)                                                                              \
    X(avutil, av_frame_make_writable)                                                                           \
    X(avutil, av_rescale_q)                                                                                     \
    X(avutil, av_channel_layout_default)                                                                        \
    X(avutil, av_channel_layout_copy)                                                                           \
    X(avutil, av_channel_layout_uninit)                                                                         \
    X(avutil, av_audio_fifo_alloc)                                                                              \
    X(avutil, av_audio_fifo_free)                                                                               \
    X(avutil, av_audio_fifo_size)                                                                               \
    X(avutil, av_audio_fifo_write)                                                                              \
    X(avutil, av_audio_fifo_read)                                                                               \
    X(avutil, av_samples_alloc_array_and_samples)                                                               \
    X(avutil, av_freep)                                                                                         \
    X(avutil, av_malloc)                                                                                        \
    X(avutil, av_dict_get)                                                                                      \
    X(avutil, av_rescale_q_rnd)                                                                                 \
    X(avutil, av_rescale_rnd)                                                                                   \
    X(avutil, av_rescale)                                                                                       \
    X(avutil, av_buffer_create)                                                                                 \
    X(avutil, av_buffer_pool_init)                                                                              \
    X(avutil, av_buffer_pool_get)                                                                               \
    X(avutil, av_buffer_pool_uninit)                                                                            \
    X(avutil, av_cpu_count)                                                                                     \
    X(swresample, swresample_version)                                                                           \
    X(swresample, swr_alloc_set_opts2)                                                                          \
    X(swresample, swr_init)                                                                                     \
    X(swresample, swr_free)                                                                                     \
    X(swresample, swr_get_out_samples)                                                                          \
    X(swresample, swr_convert)                                                                                  \
    X(swscale, swscale_version)                                                                                 \
    X(swscale, sws_getCachedContext)                                                                            \
    X(swscale, sws_scale)                                                                                       \
    X(swscale, sws_freeContext)                                                                                 \
    X(swscale, sws_setColorspaceDetails)                                                                        \
    X(swscale, sws_getCoefficients)                                                                             \
    X(swscale, sws_alloc_context)                                                                               \
    X(swscale, sws_init_context)                                                                                \
    X(swscale, sws_scale_frame)                                                                                 \
    X(avcodec, avcodec_version)                                                                                 \
    X(avcodec, avcodec_find_decoder)                                                                            \
    X(avcodec, avcodec_find_encoder)                                                                            \
    X(avcodec, avcodec_find_encoder_by_name)                                                                    \
    X(avcodec, avcodec_alloc_context3)                                                                          \
    X(avcodec, avcodec_free_context)                                                                            \
    X(avcodec, avcodec_parameters_to_context)                                                                   \
    X(avcodec, avcodec_open2)                                                                                   \
    X(avcodec, avcodec_send_packet)                                                                             \
    X(avcodec, avcodec_receive_frame)                                                                           \
    X(avcodec, avcodec_flush_buffers)                                                                           \
    X(avcodec, avcodec_parameters_from_context)                                                                 \
    X(avcodec, avcodec_parameters_copy)                                                                         \
    X(avcodec, avcodec_send_frame)                                                                              \
    X(avcodec, avcodec_receive_packet)                                                                          \
    X(avcodec, av_packet_rescale_ts)                                                                            \
    X(avcodec, av_packet_alloc)                                                                                 \
    X(avcodec, av_packet_free)                                                                                  \
    X(avcodec, av_packet_unref)                                                                                 \
    X(avcodec, av_packet_move_ref)                                                                              \
    X(avformat, avformat_version)                                                                               \
    X(avformat, avformat_open_input)                                                                            \
    X(avformat, avformat_close_input)                                                                           \
    X(avformat, avformat_alloc_context)                                                                         \
    X(avformat, av_find_input_format)                                                                           \
    X(avformat, avio_alloc_context)                                                                             \
    X(avformat, avio_context_free)                                                                              \
    X(avformat, avformat_index_get_entry)                                                                       \
    X(avformat, avformat_index_get_entries_count)                                                               \
    X(avformat, avio_size)                                                                                      \
    X(avformat, avformat_find_stream_info)                                                                      \
    X(avformat, av_find_best_stream)                                                                            \
    X(avformat, av_read_frame)                                                                                  \
    X(avformat, av_seek_frame)                                                                                  \
    X(avformat, avformat_seek_file)                                                                             \
    X(avformat, av_stream_get_side_data)                                                                        \
    X(avformat, avformat_alloc_output_context2)                                                                 \
    X(avformat, avformat_free_context)                                                                          \
    X(avformat, avformat_new_stream)                                                                            \
    X(avformat, avformat_write_header)                                                                          \
    X(avformat, av_interleaved_write_frame)                                                                     \
    X(avformat, av_write_trailer)                                                                               \
    X(avformat, avio_open)                                                                                      \
    X(avformat, avio_closep)

// Holds one pointer for each row of the list, null until the loader binds it. The table that api()
// returns is complete, because a single missing function fails the whole load, so callers need to
// test the table pointer but not its members. The price is that a new row is a requirement for
// every user of the table: a library that lacks the function makes all of FFmpeg unavailable, not
// just the feature that wanted it. Copies of the table stay usable, since the loader never closes
// the libraries.
struct Api {
// The member takes its type from FFmpeg's own declaration, so a call with wrong arguments fails to
// compile just as a direct call would. The `::` makes decltype look up the global function and not
// the member being declared under the same name. Since decltype does not evaluate its operand,
// naming the function here creates no reference for the linker to resolve. For av_frame_alloc the
// row becomes a pointer to a function that takes nothing and returns AVFrame*.
#define PELORIN_FFMPEG_MEMBER(lib, name) decltype(&::name) name = nullptr;
    // A row must name a function that the library exports. Macros and static inline functions such
    // as av_q2d have no symbol to look up; they are used straight from the headers and need no
    // row. The first column has to be the library that really holds the function, spelled as in
    // the loader's Lib enumeration: it picks the handle that is searched, and it appears in the
    // failure text.
    PELORIN_FFMPEG_FUNCTIONS(PELORIN_FFMPEG_MEMBER)
#undef PELORIN_FFMPEG_MEMBER
};

// The table, loaded once per process on first use; null when a library is missing, of another major
// version or lacks a function (the reason is kept in loadFailure()).
const Api* api();

// One load attempt from an explicit folder and library names, for tests in a child process: the names
// are tried in `folder` when given, else by name. Does not touch the process-wide table.
struct LoadResult {
    // Only to be used when `loaded` is true. Functions are bound in list order after all the
    // libraries have been opened and checked, so a failed attempt can leave the table partly
    // filled: if swr_init were missing, the avutil pointers and the two swresample ones listed
    // before it would be set, and swr_init and everything after it would be null. When a library
    // is missing or has another major version, no pointer is set at all.
    Api api;
    // Set as the very last step, once every library has passed its version check and every
    // function is bound. Because it starts out false, each early return of loadFrom() reports a
    // failed attempt without further work. api() turns false into a null table.
    bool loaded = false;
    // Empty after a successful load, otherwise the reason for the first thing that failed. A
    // missing library gives the file name and the system's reason. A wrong version reads like
    // "libavcodec.so.61 has version 60, expected 61". A missing function is reported under the
    // short library name from the list, as in "avcodec has no avcodec_open2", except for the
    // version functions, whose absence is noticed earlier and reported under the file name.
    std::string failure;
};
// Names are matched by position, in the order avutil, swresample, swscale, avcodec, avformat,
// which is the order libraryNames() returns. An empty folder means that each is looked up by name
// alone. Every call is a new attempt, but libraries opened by an earlier one stay in the process,
// and the dynamic linker hands back a library already loaded under the same name instead of
// searching again. An earlier load can therefore decide the result of a later one.
LoadResult loadFrom(const std::string& folder, const std::vector<std::string>& names);

// FFmpeg's text for an error code, at most 63 characters.
std::string errorText(int code);

} // namespace pelorin::ffmpeg
