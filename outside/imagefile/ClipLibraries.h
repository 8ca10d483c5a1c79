#pragma once
// FFmpeg's libraries, opened the first time a clip is decoded rather than with
// this library: linked in, they pull well over a hundred shared libraries (their
// encoders, GPU and sound back ends) into every program that reads a picture,
// though nearly no card holds a clip. The headers give the declarations, so each
// entry below has the exact type of the function it stands for.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace jqfl {

// The functions the clip reader calls: (library, function).
#define JQFL_CLIP_FUNCTIONS(X)                   \
    X(Util, av_log_set_level)                    \
    X(Util, av_malloc)                           \
    X(Util, av_free)                             \
    X(Util, av_freep)                            \
    X(Util, av_frame_alloc)                      \
    X(Util, av_frame_free)                       \
    X(Codec, avcodec_alloc_context3)             \
    X(Codec, avcodec_free_context)               \
    X(Codec, avcodec_parameters_to_context)      \
    X(Codec, avcodec_open2)                      \
    X(Codec, avcodec_send_packet)                \
    X(Codec, avcodec_receive_frame)              \
    X(Codec, av_packet_alloc)                    \
    X(Codec, av_packet_free)                     \
    X(Codec, av_packet_unref)                    \
    X(Format, avformat_alloc_context)            \
    X(Format, avformat_open_input)               \
    X(Format, avformat_close_input)              \
    X(Format, avformat_find_stream_info)         \
    X(Format, av_find_best_stream)               \
    X(Format, av_read_frame)                     \
    X(Format, avio_alloc_context)                \
    X(Format, avio_context_free)                 \
    X(Scale, sws_getContext)                     \
    X(Scale, sws_scale)                          \
    X(Scale, sws_freeContext)

class ClipLibraries {
public:
    // The loaded libraries, or null when one of them or one of its functions
    // is missing (said once on standard error). Loaded once per process and
    // never unloaded: frames and contexts they made may outlive any caller.
    static const ClipLibraries* get();

#define JQFL_CLIP_MEMBER(library, name) decltype(&::name) name = nullptr;
    JQFL_CLIP_FUNCTIONS(JQFL_CLIP_MEMBER)
#undef JQFL_CLIP_MEMBER

private:
    ClipLibraries() = default;
    bool load();
};

}  // namespace jqfl
