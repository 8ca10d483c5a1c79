/*
 * Reads profile bytes, brings a handle's transform up to date after its setters have run, and
 * stores user curves. PrepareTransform takes one of three paths: nothing changed, only the curve
 * tables changed, or a full rebuild. A full rebuild uses the handle's memory image for each side
 * when there is one, and otherwise reads the side's file through ReadProfileFile. The handle's
 * change flags are cleared only when a build succeeds, so a failed build is tried again on the
 * next Process call. SetUserCurves checks the arguments for every masked channel before it touches
 * any record.
 */
#include "Caravel/Tintara/TransformHandle.h"

#include "Caravel/Tintara/CurveTables.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tintara {

namespace {

// The deleter lets the unique_ptr close the file on every return path, the early error returns
// included.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Callers set errno to 0 before each step, so a nonzero value belongs to the call that just
// failed. The fallback keeps the result nonzero when the runtime sets no error number.
long ErrnoOr(long fallback)
{
    return errno != 0 ? long(errno) : fallback;
}

// The bytes of one side: the memory image when there is one, else the file.
long ProfileBytes(const AlignedBuffer<std::uint8_t>& image, const AlignedBuffer<std::uint8_t>& path,
                  AlignedBuffer<std::uint8_t>& read, const AlignedBuffer<std::uint8_t>*& bytes)
{
    if (!image.empty()) {
        bytes = &image;
        return kOk;
    }
    // With neither an image nor a path stored, an empty name reaches ReadProfileFile, so the open
    // fails and an unset side reports an error instead of 0.
    const char* name = path.empty() ? "" : reinterpret_cast<const char*>(path.data());
    bytes = &read;
    return ReadProfileFile(name, read);
}

} // namespace

long ReadProfileFile(const char* path, AlignedBuffer<std::uint8_t>& image)
{
    // The image is emptied first, so after any failure the caller never sees bytes from an earlier
    // read.
    image.Resize(0);
    std::error_code ec;
    // Status is asked through an error_code so that a missing path does not throw. A missing path
    // falls through to fopen and gives ENOENT; a folder gives EISDIR and any other non-regular
    // file gives EINVAL.
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return std::filesystem::is_directory(status) ? EISDIR : EINVAL;
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return ErrnoOr(ENOENT);
    errno = 0;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return ErrnoOr(EIO);
    const long size = std::ftell(file.get());
    if (size < 0)
        return ErrnoOr(EIO);
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        return ErrnoOr(EIO);
    // An empty file is returned as an empty image with 0, and the build rejects it later (the
    // empty-file test expects 9).
    if (size == 0)
        return kOk;
    if (long rc = image.Resize(std::size_t(size)); rc != kOk)
        return rc;
    errno = 0;
    // A short read leaves no partial image behind and reports errno, or EIO when errno is unset.
    if (std::fread(image.data(), 1, std::size_t(size), file.get()) != std::size_t(size)) {
        image.Resize(0);
        return ErrnoOr(EIO);
    }
    return kOk;
}

long PrepareTransform(TransformHandle& h)
{
    // nothing changed since the last conversion
    if (!h.profilesChanged && !h.curvesChanged)
        return kOk;
    // only the curve tables
    if (!h.profilesChanged) {
        // Only the bit sizes or user curves changed, so the profiles are not read again. This is
        // why a profile file removed after the first build does not matter here.
        const long rc = BuildCurveTables(h.transform, h.inputBits, h.outputBits, h.inputCurves, h.outputCurves);
        if (rc == kOk)
            h.curvesChanged = false;
        return rc;
    }
    // full rebuild from fresh profile bytes
    AlignedBuffer<std::uint8_t> inputRead;
    AlignedBuffer<std::uint8_t> outputRead;
    const AlignedBuffer<std::uint8_t>* input = nullptr;
    const AlignedBuffer<std::uint8_t>* output = nullptr;
    if (long rc = ProfileBytes(h.inputProfileImage, h.inputProfilePath, inputRead, input); rc != kOk)
        return rc;
    if (long rc = ProfileBytes(h.outputProfileImage, h.outputProfilePath, outputRead, output); rc != kOk)
        return rc;
    // If the build fails, both flags stay set, so every later call tries the full rebuild again.
    const long rc = BuildTransform(h.transform, input->data(), input->size(), output->data(), output->size(), h.intent,
                                   h.proofMode, h.inputBits, h.outputBits, h.inputCurves, h.outputCurves);
    if (rc == kOk)
        h.profilesChanged = h.curvesChanged = false;
    return rc;
}

// curves holds one pointer per set mask bit, in rising bit order.
long SetUserCurves(UserLutRecord* records, long inBits, long outBits, long mask, const unsigned short* const* curves,
                   long merge, bool* changed)
{
    if (inBits < 0 || inBits > 16 || outBits < 0 || outBits > 16 || mask < 1 || mask > 15)
        return kBadArgument;
    // a curve needs two entries and a non-zero range to be read
    int next = 0;
    // next moves on only for set bits. With mask 5, channel 0 takes curves[0] and channel 2 takes
    // curves[1]. A null pointer needs no bit sizes, so inBits 0 with no curve passes.
    for (int k = 0; k < 4; ++k)
        if ((mask & (1L << k)) && curves[next++] && (inBits < 1 || outBits < 1))
            return kBadArgument;
    bool differs = false;
    next = 0;
    for (int k = 0; k < 4; ++k) {
        if (!(mask & (1L << k)))
            continue;
        UserLutRecord& record = records[k];
        const unsigned short* values = curves[next++];
        // A change of merge mode alone counts as a change, even when the curve itself is kept.
        differs |= record.merge != merge;
        record.merge = merge;
        if (!values) {
            differs |= !record.curve.empty();
            record.curve.Resize(0);
            continue;
        }
        // The entry count is 2^inBits. For example, inBits 8 gives 256 entries of 2 bytes each,
        // 512 bytes in all.
        const std::size_t entries = std::size_t(1) << inBits;
        const std::size_t bytes = entries * sizeof(std::uint16_t);
        // compared with the copy held, so a caller's array changed in place is a change
        if (record.curve.size() == entries && record.inBits == inBits && record.outBits == outBits &&
            std::memcmp(record.curve.data(), values, bytes) == 0)
            continue;
        differs = true;
        // Earlier channels may already hold new curves, so a failure here is reported as a change.
        if (long rc = record.curve.Resize(entries); rc != kOk) {
            if (changed)
                *changed = true;
            return rc;
        }
        std::memcpy(record.curve.data(), values, bytes);
        record.inBits = inBits;
        record.outBits = outBits;
    }
    if (changed)
        *changed = differs;
    return kOk;
}

} // namespace tintara
