/*
 * Decodes the first video frame of a clip, read from a path or from bytes in memory, into an 8-bit
 * RGB Raster, making every library call through the ClipLibraries function table. Both
 * firstClipFrame overloads open an AVFormatContext and pass it to decodeFirstFrame. That function
 * checks the stream's stated size against the raster limits, feeds packets of the best video
 * stream to a one-thread decoder and turns the first frame it gets into RGB with toRgb. The memory
 * overload serves the demuxer through readMemory and seekMemory over a MemoryInput cursor, which
 * must outlive the format context. The unique_ptr deleters free each library object.
 */
#include "outside/imagefile/Clip.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "outside/imagefile/ClipLibraries.h"
#include "outside/imagefile/JqFileLib.h"

namespace jqfl {

namespace {

// A clip whose first frame needs more packets than this is not read.
constexpr int kMaxPackets = 2000;
// Size of the av_malloc'd buffer given to avio_alloc_context; IoFree releases it together with the
// context.
constexpr int kIoBufferBytes = 64 * 1024;

using Ff = ClipLibraries;

// Each deleter keeps the function table, since freeing also goes through it.
struct FormatCloser {
    const Ff* ff;
    void operator()(AVFormatContext* f) const { ff->avformat_close_input(&f); }
};
struct CodecCloser {
    const Ff* ff;
    void operator()(AVCodecContext* c) const { ff->avcodec_free_context(&c); }
};
struct PacketFree {
    const Ff* ff;
    void operator()(AVPacket* p) const { ff->av_packet_free(&p); }
};
struct FrameFree {
    const Ff* ff;
    void operator()(AVFrame* f) const { ff->av_frame_free(&f); }
};
struct ScaleFree {
    const Ff* ff;
    void operator()(SwsContext* s) const { ff->sws_freeContext(s); }
};
struct IoFree {
    const Ff* ff;
    void operator()(AVIOContext* io) const {
        // The buffer is freed through io->buffer before the context, and only when the context
        // exists.
        if (io) ff->av_freep(&io->buffer);
        ff->avio_context_free(&io);
    }
};

// Bytes held in memory as the demuxer's input.
struct MemoryInput {
    const uint8_t* data;
    size_t size;
    // Read cursor; readMemory and seekMemory keep it between 0 and size.
    size_t pos;
};

int readMemory(void* opaque, uint8_t* buffer, int wanted) {
    auto* in = static_cast<MemoryInput*>(opaque);
    // At the end the callback reports AVERROR_EOF rather than a zero-byte read.
    if (in->pos >= in->size) return AVERROR_EOF;
    // Example: size 100, pos 90, wanted 65536 gives take 10 and pos 100, so the next call returns
    // EOF.
    const size_t take = std::min(static_cast<size_t>(wanted), in->size - in->pos);
    std::memcpy(buffer, in->data + in->pos, take);
    in->pos += take;
    return static_cast<int>(take);
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(opaque);
    // AVSEEK_SIZE asks for the total length, and the cursor does not move.
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(in->size);
    int64_t base = 0;
    // AVSEEK_FORCE is masked off so a forced seek is not refused by the default case.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(in->pos); break;
    case SEEK_END: base = static_cast<int64_t>(in->size); break;
    default: return -1;
    }
    // The target must lie in 0..size. Comparing offset against base avoids computing an
    // overflowing sum: with size 100 and pos 90, SEEK_CUR with offset 20 or -95 is refused.
    if (offset > static_cast<int64_t>(in->size) - base || offset < -base) return -1;
    in->pos = static_cast<size_t>(base + offset);
    return static_cast<int64_t>(in->pos);
}

// RGB of the decoded frame, at its own size.
int32_t toRgb(const Ff& ff, const AVFrame& frame, Raster& out) {
    // The frame's own size is checked before a scaler or buffer is made, because it can differ
    // from the stream parameters checked earlier.
    if (const int32_t rc = rasterCheck(frame.width, frame.height, 3, 1)) return rc;
    std::unique_ptr<SwsContext, ScaleFree> scale(
        ff.sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
                          frame.height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr),
        ScaleFree{&ff});
    if (!scale) return JQFL_UNSUPPORTED;
    Raster rgb;
    if (!allocateRaster(rgb, frame.width, frame.height, 3, 1)) return JQFL_NO_MEMORY;
    uint8_t* planes[4] = {rgb.data.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(rgb.rowBytes()), 0, 0, 0};
    // sws_scale returns the rows written, and anything short of the full height counts as a
    // failure.
    if (ff.sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != frame.height)
        return JQFL_UNSUPPORTED;
    // out is only replaced once the whole frame is converted.
    out = std::move(rgb);
    return JQFL_OK;
}

int32_t decodeFirstFrame(const Ff& ff, AVFormatContext* format, Raster& out) {
    if (ff.avformat_find_stream_info(format, nullptr) < 0) return JQFL_UNSUPPORTED;
    const AVCodec* codec = nullptr;
    const int stream = ff.av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return JQFL_UNSUPPORTED;
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    // the picture limits before the decoder allocates anything
    if (parameters->width > 0 && parameters->height > 0 &&
        rasterBytes(parameters->width, parameters->height, 3, 1) == 0)
        return JQFL_TOO_LARGE;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(ff.avcodec_alloc_context3(codec), CodecCloser{&ff});
    if (!decoder || ff.avcodec_parameters_to_context(decoder.get(), parameters) < 0) return JQFL_NO_MEMORY;
    decoder->thread_count = 1;
    if (ff.avcodec_open2(decoder.get(), codec, nullptr) < 0) return JQFL_UNSUPPORTED;
    std::unique_ptr<AVPacket, PacketFree> packet(ff.av_packet_alloc(), PacketFree{&ff});
    std::unique_ptr<AVFrame, FrameFree> frame(ff.av_frame_alloc(), FrameFree{&ff});
    if (!packet || !frame) return JQFL_NO_MEMORY;
    bool flushed = false;
    for (int packets = 0; packets < kMaxPackets;) {
        // A pending frame is taken first; EAGAIN means the decoder needs another packet. After the
        // flush no more input can come, so EAGAIN or any other code ends the search.
        const int received = ff.avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) return toRgb(ff, *frame, out);
        if (received != AVERROR(EAGAIN) || flushed) return JQFL_UNSUPPORTED;
        const int read = ff.av_read_frame(format, packet.get());
        if (read < 0) {
            ff.avcodec_send_packet(decoder.get(), nullptr);   // the frames the decoder still holds
            flushed = true;
            continue;
        }
        if (packet->stream_index == stream) {
            ++packets;
            const int sent = ff.avcodec_send_packet(decoder.get(), packet.get());
            // A packet the decoder rejects as invalid data is skipped and reading goes on, while
            // other send errors end the decode.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                ff.av_packet_unref(packet.get());
                return JQFL_UNSUPPORTED;
            }
        }
        // Each packet is unreferenced before the same AVPacket is reused for the next read.
        ff.av_packet_unref(packet.get());
    }
    // Reached after kMaxPackets video packets produced no frame.
    return JQFL_UNSUPPORTED;
}

}  // namespace

bool isClip(const uint8_t* head, size_t size) {
    // A box starts with a 4-byte size, so its type is compared at offset 4.
    if (size < 12) return false;
    for (const char* type : {"ftyp", "moov", "mdat", "wide", "free", "skip"})
        if (std::memcmp(head + 4, type, 4) == 0) return true;
    return false;
}

int32_t firstClipFrame(const std::string& path, Raster& out) {
    const Ff* ff = ClipLibraries::get();
    if (!ff) return JQFL_UNSUPPORTED;
    AVFormatContext* opened = nullptr;
    // On failure the library frees what it allocated, so nothing is left to close.
    if (ff->avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return JQFL_UNSUPPORTED;
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened, FormatCloser{ff});
    return decodeFirstFrame(*ff, format.get(), out);
}

int32_t firstClipFrame(const uint8_t* data, size_t size, Raster& out) {
    const Ff* ff = ClipLibraries::get();
    if (!ff) return JQFL_UNSUPPORTED;
    MemoryInput input{data, size, 0};
    auto* buffer = static_cast<uint8_t*>(ff->av_malloc(kIoBufferBytes));
    if (!buffer) return JQFL_NO_MEMORY;
    std::unique_ptr<AVIOContext, IoFree> io(
        ff->avio_alloc_context(buffer, kIoBufferBytes, 0, &input, &readMemory, nullptr, &seekMemory), IoFree{ff});
    if (!io) {
        // The context was never made, so the deleter cannot free the buffer and it is freed here.
        ff->av_free(buffer);
        return JQFL_NO_MEMORY;
    }
    AVFormatContext* opened = ff->avformat_alloc_context();
    // io still owns the buffer, so returning here frees both.
    if (!opened) return JQFL_NO_MEMORY;
    opened->pb = io.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // With AVFMT_FLAG_CUSTOM_IO set, io stays owned by its unique_ptr and outlives the format.
    if (ff->avformat_open_input(&opened, nullptr, nullptr, nullptr) < 0) return JQFL_UNSUPPORTED;   // frees opened
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened, FormatCloser{ff});
    const int32_t rc = decodeFirstFrame(*ff, format.get(), out);
    format.reset();   // before the input it reads from
    return rc;
}

}  // namespace jqfl
