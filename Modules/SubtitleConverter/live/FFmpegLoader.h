// FFmpeg, loaded the first time the media side needs it. A process that only
// reads and converts subtitle text files never maps FFmpeg's libraries, so
// it pays neither their start-up time nor their memory.
#ifndef FFMPEGLOADER_H
#define FFMPEGLOADER_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

// Every FFmpeg entry point the library calls, with the library that
// provides it. A new call needs one line here; its prototype comes from the
// FFmpeg headers, so a wrong type cannot slip through.
#define SC_FFMPEG_ENTRY_POINTS(X)                                                                                 \
    X(avutil, av_rescale)                                                                                         \
    X(avutil, av_log_set_level)                                                                                   \
    X(avutil, av_get_media_type_string)                                                                           \
    X(avutil, av_dict_set)                                                                                        \
    X(avutil, av_dict_free)                                                                                       \
    X(avcodec, av_packet_alloc)                                                                                   \
    X(avcodec, av_packet_free)                                                                                    \
    X(avcodec, av_packet_ref)                                                                                     \
    X(avcodec, av_packet_unref)                                                                                   \
    X(avcodec, avcodec_alloc_context3)                                                                            \
    X(avcodec, avcodec_free_context)                                                                              \
    X(avcodec, avcodec_find_decoder)                                                                              \
    X(avcodec, avcodec_open2)                                                                                     \
    X(avcodec, avcodec_parameters_to_context)                                                                     \
    X(avcodec, avcodec_get_name)                                                                                  \
    X(avformat, avformat_alloc_context)                                                                           \
    X(avformat, avformat_open_input)                                                                              \
    X(avformat, avformat_find_stream_info)                                                                        \
    X(avformat, avformat_close_input)                                                                             \
    X(avformat, av_read_frame)                                                                                    \
    X(avformat, av_seek_frame)

// The entry points, each member named after the FFmpeg function it calls.
struct FFmpegApi {
#define SC_FFMPEG_MEMBER(lib, name) decltype(&::name) name;
    SC_FFMPEG_ENTRY_POINTS(SC_FFMPEG_MEMBER)
#undef SC_FFMPEG_MEMBER
};

// The shared objects tried, by the major versions the library was built
// against: another major version has another binary interface.
struct FFmpegLibraryNames {
    const char* pszAvutil;
    const char* pszAvcodec;
    const char* pszAvformat;
};
__attribute__((visibility("hidden"))) FFmpegLibraryNames FFmpegSonames();

// Loads the three libraries and resolves every entry point into *pApi.
// Returns false, with the reason (dlerror's text) in pszError, when a
// library or an entry point is missing; what was loaded stays loaded.
__attribute__((visibility("hidden"))) bool LoadFFmpegLibraries(const FFmpegLibraryNames& names, FFmpegApi* pApi,
                                                               char* pszError, size_t nErrorCap);

// The process-wide FFmpeg, loaded by the first call from any thread that
// succeeds (later calls only read it; concurrent first calls load it once).
// Null when it could not be loaded. A missing library or entry point is
// final: every later call answers null at once. A load that failed for a
// passing reason (no free descriptor, no memory) is tried again by the next
// call.
__attribute__((visibility("hidden"))) const FFmpegApi* GetFFmpeg();
// Why the last load of FFmpeg failed (a load is tried first if none was),
// cut to fit pszError; empty when it is loaded.
__attribute__((visibility("hidden"))) void FFmpegLoadError(char* pszError, size_t nErrorCap);

#endif
