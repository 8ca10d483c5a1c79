// A picture's header as a camera module hands it over: the part of the file
// that tells its size, its shooting information and its thumbnail, read in
// parts (a camera reads a whole picture slowly, and the header is asked for
// every picture the browser shows).
#include "outside/dorn/SimCamPictures.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "outside/tiff/JpegMarkers.h"

namespace {

constexpr size_t kFirstRead = 256u << 10;    // a usual JPEG header whole, in one read
constexpr size_t kOtherHeader = 64u << 10;   // what stands for the header of another file
constexpr size_t kTiffBudget = 16u << 20;    // a TIFF's directories and values, at most

// A file read from its start as far as it is asked for, in parts of at least
// kFirstRead bytes and never past its end.
class Prefix {
public:
    Prefix(const PartReader& read, uint64_t fileSize) : read_(read), fileSize_(fileSize) {}

    // Whether the first `end` bytes are held, read on when needed; false past
    // the file's end, and (with failed()) when a read fails.
    bool Hold(uint64_t end)
    {
        if (end <= bytes_.size()) return true;
        if (end > fileSize_ || failed_ || ended_) return false;
        const uint64_t want = std::min<uint64_t>(std::max<uint64_t>(end, bytes_.size() + kFirstRead), fileSize_);
        const size_t at = bytes_.size();
        bytes_.resize(static_cast<size_t>(want));
        const int64_t got = read_(at, bytes_.data() + at, bytes_.size() - at);
        if (got < 0) failed_ = true;
        if (got <= 0 || static_cast<uint64_t>(got) < bytes_.size() - at) ended_ = true;  // the file is shorter
        bytes_.resize(at + static_cast<size_t>(std::max<int64_t>(got, 0)));
        return end <= bytes_.size();
    }

    // `size` bytes at `offset`: from the start already held, else read where
    // they lie; false past the file's end and when a read fails (then nothing
    // more is read: a camera that failed once is not asked again).
    bool ReadAt(uint64_t offset, size_t size, std::vector<uint8_t>* into)
    {
        if (failed_ || offset > fileSize_ || size > fileSize_ - offset) return false;
        into->resize(size);
        if (offset + size <= bytes_.size()) {
            std::memcpy(into->data(), bytes_.data() + offset, size);
            return true;
        }
        const int64_t got = size == 0 ? 0 : read_(offset, into->data(), size);
        if (got < 0) failed_ = true;
        return got == static_cast<int64_t>(size);
    }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    bool Failed() const { return failed_; }

private:
    const PartReader& read_;
    const uint64_t fileSize_;
    std::vector<uint8_t> bytes_;
    bool failed_ = false;
    bool ended_ = false;
};

// SOI, the metadata segments and the frame header, then EOI. The APP segments
// and the comments editors put between them (EXIF may follow one), then the
// frame header: many pictures (phones' above all) carry no pixel size in their
// EXIF, and the frame header always does. The tables between them are of no
// use without the picture's data. A large colour profile or editor block can
// push the frame header far into the file: the walk reads on to it.
std::vector<uint8_t> JpegHeader(Prefix& file)
{
    std::vector<uint8_t> header{0xFF, 0xD8};
    uint64_t at = 2;
    while (file.Hold(at + 4) && file.Bytes()[at] == 0xFF) {
        const std::vector<uint8_t>& bytes = file.Bytes();
        const uint8_t marker = bytes[at + 1];
        const size_t length = (static_cast<size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
        if (marker == 0xDA || marker == 0xD9 || length < 2) break;
        const bool frame = jpegmarker::IsFrame(marker);
        if (frame || jpegmarker::IsMetadata(marker)) {
            if (!file.Hold(at + 2 + length)) break;
            const auto from = file.Bytes().begin() + static_cast<std::ptrdiff_t>(at);
            header.insert(header.end(), from, from + static_cast<std::ptrdiff_t>(2 + length));
        }
        if (frame) break;
        at += 2 + length;
    }
    if (file.Failed()) return {};
    header.push_back(0xFF);
    header.push_back(0xD9);
    return header;
}

// A TIFF's directories gathered into a small TIFF of their own, in the file's
// byte order: each directory's entries as they stand, their values copied
// after them and the entries pointed at the copies; the EXIF, GPS and
// interoperability directories the same way. The pixels' places (strip and
// tile offsets) are kept as numbers and name nothing in the copy: it tells
// the picture's size and information, not its pixels.
class CompactTiff {
public:
    explicit CompactTiff(Prefix& file) : file_(file) {}

    // The copy; empty when the file's first directory cannot be read.
    std::vector<uint8_t> Make()
    {
        if (!file_.Hold(8)) return {};
        const std::vector<uint8_t>& b = file_.Bytes();
        little_ = b[0] == 'I';
        if (Get16(&b[2]) != 42) return {};  // a BigTIFF is not read here
        out_.assign(b.begin(), b.begin() + 8);
        const uint32_t first = CopyIfd(Get32(&b[4]), 0);
        if (first == 0) return {};
        Put32(4, first);
        return out_;
    }

private:
    // The bytes of each value of a TIFF type; 0 for types the copy does not know.
    static size_t TypeSize(uint16_t type)
    {
        static constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        return type < sizeof kSizes ? kSizes[type] : 0;
    }

    static bool IsSubDirectory(uint16_t tag) { return tag == 0x8769 || tag == 0x8825 || tag == 0xA005; }

    uint16_t Get16(const uint8_t* p) const
    {
        return static_cast<uint16_t>(little_ ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
    }
    uint32_t Get32(const uint8_t* p) const
    {
        return little_ ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                       : uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    }
    void Put16(size_t at, uint16_t v)
    {
        out_[at + (little_ ? 0 : 1)] = static_cast<uint8_t>(v);
        out_[at + (little_ ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out_[at + static_cast<size_t>(little_ ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
    }

    // `size` bytes of the file at `offset`, within the copy's budget.
    bool ReadAt(uint64_t offset, size_t size, std::vector<uint8_t>* into)
    {
        return out_.size() + size <= kTiffBudget && file_.ReadAt(offset, size, into);
    }

    // Appends bytes at an even offset (TIFF values start on a word boundary);
    // their place in the copy.
    uint32_t Append(const std::vector<uint8_t>& bytes)
    {
        if (out_.size() % 2) out_.push_back(0);
        const size_t at = out_.size();
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return static_cast<uint32_t>(at);
    }

    // Copies the directory at `offset` and what it names; its place in the
    // copy, 0 when it cannot be read.
    uint32_t CopyIfd(uint32_t offset, int depth)
    {
        if (depth > 2 || offset < 8 || !seen_.insert(offset).second) return 0;
        std::vector<uint8_t> count;
        if (!ReadAt(offset, 2, &count)) return 0;
        const size_t n = Get16(count.data());
        std::vector<uint8_t> entries;
        if (n == 0 || n > 1000 || !ReadAt(offset + 2, n * 12, &entries)) return 0;
        // The entries are written first, with room for the next directory's
        // offset (none: later directories, the TIFF's own thumbnail among
        // them, are not needed); values and directories they name follow.
        std::vector<uint8_t> ifd(2 + n * 12 + 4, 0);
        std::copy(entries.begin(), entries.end(), ifd.begin() + 2);
        const uint32_t at = Append(ifd);
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* e = &entries[i * 12];
            if (!CopyEntry(e, at + 2 + kept * 12, depth)) continue;
            ++kept;
        }
        if (kept == 0) return 0;
        // entries left out leave their room at the end of the directory unused
        Put16(at, static_cast<uint16_t>(kept));
        Put32(at + 2 + kept * 12, 0);
        return at;
    }

    // Writes the entry `e` of the file at `to` in the copy, its value copied
    // and pointed at; false for an entry whose value cannot be read.
    bool CopyEntry(const uint8_t* e, size_t to, int depth)
    {
        std::copy(e, e + 12, out_.begin() + static_cast<std::ptrdiff_t>(to));
        const uint16_t tag = Get16(e), type = Get16(e + 2);
        const uint32_t count = Get32(e + 4), word = Get32(e + 8);
        if (IsSubDirectory(tag)) {
            if (count != 1 || (type != 4 && type != 13)) return false;
            const uint32_t sub = CopyIfd(word, depth + 1);
            if (sub == 0) return false;
            Put32(to + 8, sub);
            return true;
        }
        const size_t unit = TypeSize(type);
        if (unit == 0 || count > kTiffBudget / unit) return false;  // (also keeps `bytes` from overflowing)
        const size_t bytes = size_t{count} * unit;
        if (bytes <= 4) return true;  // the value lies in the entry itself
        std::vector<uint8_t> value;
        if (!ReadAt(word, bytes, &value)) return false;
        Put32(to + 8, Append(value));
        return true;
    }

    Prefix& file_;
    bool little_ = true;
    std::vector<uint8_t> out_;
    std::set<uint32_t> seen_;
};

bool IsTiff(const std::vector<uint8_t>& b)
{
    return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                             (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
}

}  // namespace

std::vector<uint8_t> ReadHeader(const PartReader& read, uint64_t fileSize)
{
    Prefix file(read, fileSize);
    file.Hold(std::min<uint64_t>(kFirstRead, fileSize));
    if (file.Failed()) return {};
    const std::vector<uint8_t>& start = file.Bytes();
    if (start.size() >= 4 && start[0] == 0xFF && start[1] == 0xD8) return JpegHeader(file);
    if (IsTiff(start)) {
        std::vector<uint8_t> tiff = CompactTiff(file).Make();
        if (!tiff.empty()) return tiff;
        if (file.Failed()) return {};
    }
    return std::vector<uint8_t>(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(std::min(start.size(), kOtherHeader)));
}

std::vector<uint8_t> ReadHeader(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto size = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    const PartReader read = [&in](uint64_t offset, uint8_t* into, size_t count) -> int64_t {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
        return in.bad() ? -1 : static_cast<int64_t>(in.gcount());
    };
    return ReadHeader(read, size);
}

std::vector<uint8_t> HeaderOf(std::vector<uint8_t> bytes)
{
    const PartReader read = [&bytes](uint64_t offset, uint8_t* into, size_t count) -> int64_t {
        if (offset >= bytes.size()) return 0;
        const size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(offset));
        std::memcpy(into, bytes.data() + offset, n);
        return static_cast<int64_t>(n);
    };
    return ReadHeader(read, bytes.size());
}
