#include "outside/imagefile/EighthDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace jqfl {
namespace {

constexpr int kMaxDimension = 65500;  // libjpeg refuses larger pictures

// The coefficients in the order the stream codes them, as places in a block
// stored row by row.
constexpr std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A Huffman table. Short codes are looked up in a table of their first 11
// bits; where the coded value's extra bits fit in those bits too, the entry
// gives the value whole. Longer codes are read against the canonical code
// limits.
class HuffmanTable {
public:
    struct Entry {
        int16_t value = 0;     // the extra bits extended, where `total` is set
        uint8_t symbol = 0;
        uint8_t lengths = 0;   // code length (low 4 bits) and code plus extra bits (high 4); 0 when longer
        int codeLength() const { return lengths & 15; }
        int total() const { return lengths >> 4; }
    };
    static constexpr int kFastBits = 11;

    // False for a table libjpeg would refuse or that this reader does not
    // take (too many symbols, overfull code space, a DC category above 15).
    bool build(const uint8_t* counts, const uint8_t* symbols, size_t symbolCount, bool dc) {
        size_t total = 0;
        for (int l = 0; l < 16; ++l) total += counts[l];
        if (total > 256 || total > symbolCount) return false;
        symbols_.assign(symbols, symbols + total);
        skip_.clear();  // a table defined again is walked afresh
        if (dc)
            for (uint8_t s : symbols_)
                if (s > 15) return false;
        fast_.fill(Entry{});
        int longest = 0;
        for (int l = 1; l <= 16; ++l)
            if (counts[l - 1]) longest = l;
        uint32_t code = 0;
        size_t k = 0;
        for (int length = 1; length <= 16; ++length) {
            // no code may be all ones: the codes of each length must leave one over
            if (length <= longest && code + counts[length - 1] >= (1u << length)) return false;
            const int count = counts[length - 1];
            valueOffset_[length] = static_cast<int>(k) - static_cast<int>(code);
            fillFast(length, code, count, k, dc);
            code += static_cast<uint32_t>(count);
            k += static_cast<size_t>(count);
            maxCode_[length] = count ? static_cast<int32_t>(code) - 1 : -1;
            code <<= 1;
        }
        return true;
    }
    bool defined() const { return !symbols_.empty(); }

    // The count of extra bits a symbol carries: a DC symbol is its category;
    // an AC symbol's low four bits are.
    static int extraBits(int symbol, bool dc) { return dc ? symbol : symbol & 15; }

    const Entry& fast(uint32_t bits) const { return fast_[bits >> (32 - kFastBits)]; }

    // Walking an AC table without the values: for the first kSkipBits bits,
    // the whole codes (with their extra bits) they hold, read in one step, or
    // where the first code fits but its extra bits do not, that code with them.
    // An entry gives the bits those codes take and how far they move along
    // the block: the move itself (at most 64), or kEndsBlock plus the move
    // when the last code ends the block, or kNoCode where not even a code
    // fits. So a single sum with the place in the block tells all three apart.
    static constexpr int kSkipBits = 13;
    static constexpr int kEndsBlock = 128, kNoCode = 255;
    struct Skip {
        uint16_t packed;
        int bits() const { return packed & 31; }  // at most 16 of code and 15 extra
        int advance() const { return packed >> 5; }
    };
    Skip skip(uint32_t bits) const { return Skip{skip_[bits >> (32 - kSkipBits)]}; }
    // Made when a scan first walks the table.
    void buildSkip() {
        if (!skip_.empty()) return;
        skip_.assign(size_t{1} << kSkipBits, 0);
        for (uint32_t i = 0; i < (1u << kSkipBits); ++i) {
            int used = 0, advance = 0;
            bool ends = false;
            while (advance < 64) {
                const Entry& e = fast_[((i << used) & ((1u << kSkipBits) - 1)) >> (kSkipBits - kFastBits)];
                const int length = e.codeLength(), extra = e.symbol & 15, run = e.symbol >> 4;
                if (!length || used + length > kSkipBits) break;
                if (used + length + extra > kSkipBits) {
                    // the extra bits run past the table's bits: the first code alone
                    if (used == 0) used = length + extra, advance = run + 1;
                    break;
                }
                used += length + extra;
                if (extra == 0 && run != 15) {
                    ends = true;
                    break;
                }
                advance += extra ? run + 1 : 16;
            }
            const int move = used == 0 ? kNoCode : ends ? kEndsBlock + advance : std::min(advance, 64);
            skip_[i] = static_cast<uint16_t>(used | move << 5);
        }
    }

    // The next symbol from `bits` (left-aligned, at least 16 valid), its code
    // read a bit at a time against the canonical limits; the code's length in
    // `*length`; -1 for a code the table does not hold.
    int decode(uint32_t bits, int* length) const {
        for (int l = 1; l <= 16; ++l) {
            const int32_t code = static_cast<int32_t>(bits >> (32 - l));
            if (code <= maxCode_[l]) {
                *length = l;
                return symbols_[static_cast<size_t>(code + valueOffset_[l])];
            }
        }
        return -1;
    }

private:
    // Entries for the `count` codes of `length` bits from `first` (symbols
    // from `symbol`) that fit the fast table; with the value whole where the
    // extra bits fit as well.
    void fillFast(int length, uint32_t first, int count, size_t symbol, bool dc) {
        if (length > kFastBits) return;
        for (int n = 0; n < count; ++n) {
            const uint8_t sym = symbols_[symbol + static_cast<size_t>(n)];
            const int extra = extraBits(sym, dc);
            const uint32_t code = first + static_cast<uint32_t>(n);
            const int spare = kFastBits - length;
            for (uint32_t fill = 0; fill < (1u << spare); ++fill) {
                Entry e;
                e.symbol = sym;
                e.lengths = static_cast<uint8_t>(length);
                if (length + extra <= kFastBits) {
                    int value = static_cast<int>(fill >> (spare - extra));
                    if (extra && value < (1 << (extra - 1))) value -= (1 << extra) - 1;
                    e.value = static_cast<int16_t>(value);
                    e.lengths = static_cast<uint8_t>(length | (length + extra) << 4);
                }
                fast_[(code << spare) | fill] = e;
            }
        }
    }

    std::array<Entry, 1 << kFastBits> fast_{};
    std::array<int32_t, 17> maxCode_{};
    std::array<int, 17> valueOffset_{};
    std::vector<uint8_t> symbols_;
    std::vector<uint16_t> skip_;
};

// The bits of one scan's entropy-coded data, stuffed zeros removed; stops at
// any marker, which the caller then reads.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t at, size_t end) : data_(data), at_(at), end_(end) {}

    // At least `n` (<= 32) bits in the buffer; false where the data ends first.
    bool need(int n) {
        if (count_ < n) refill();
        return count_ >= n;
    }
    // The next 32 bits, left-aligned (zeros past the data's end).
    uint32_t peek() const { return static_cast<uint32_t>(bits_ >> 32); }
    int count() const { return count_; }
    void drop(int n) {
        bits_ <<= n;
        count_ -= n;
    }
    uint32_t take(int n) {
        const uint32_t v = n ? static_cast<uint32_t>(bits_ >> (64 - n)) : 0;
        drop(n);
        return v;
    }
    // Whether the data has been read to `end` but for the last byte's padding.
    bool atEnd() {
        refill();
        return at_ == end_ && count_ < 8;
    }
    // Passes the restart marker `n` standing right after the data read, with
    // only padding left; the bits start afresh.
    bool restart(int n) {
        refill();
        if (count_ >= 8 || at_ + 1 >= end_ || data_[at_] != 0xFF || data_[at_ + 1] != 0xD0 + (n & 7)) return false;
        at_ += 2;
        bits_ = 0;
        count_ = 0;
        return true;
    }

private:
    // Loads whole bytes while they fit, up to a marker or the data's end:
    // eight at a time where none of them is 0xFF, else those before the
    // first 0xFF at once.
    [[gnu::always_inline]] void refill() {
        if (count_ <= 56 && at_ + 8 <= end_) {
            uint64_t word;
            std::memcpy(&word, data_ + at_, 8);
            const uint64_t inverted = ~word;  // a 0xFF byte becomes a zero byte
            const uint64_t zeros = (inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull;
            const int room = (64 - count_) / 8;
            // the lowest bit set marks the first zero byte exactly
            const int bytes = zeros ? std::min(room, __builtin_ctzll(zeros) / 8) : room;
            if (bytes > 0) {
                word = __builtin_bswap64(word) >> (64 - 8 * bytes) << (64 - 8 * bytes);
                bits_ |= word >> count_;
                count_ += 8 * bytes;
                at_ += static_cast<size_t>(bytes);
            }
            if (bytes == room) return;
        }
        while (count_ <= 56 && at_ < end_) {
            const uint8_t byte = data_[at_];
            if (byte == 0xFF) {
                if (at_ + 1 >= end_ || data_[at_ + 1] != 0x00) return;  // a marker
                at_ += 2;
            } else {
                ++at_;
            }
            bits_ |= static_cast<uint64_t>(byte) << (56 - count_);
            count_ += 8;
        }
    }

    const uint8_t* data_;
    size_t at_, end_;
    uint64_t bits_ = 0;  // left-aligned
    int count_ = 0;
};

// Reads the next code of `table` with its extra bits: the symbol, and the
// extra bits extended to a value. False at a code the table does not hold or
// where the data ends first.
[[gnu::always_inline]] inline bool nextCode(BitReader& bits, const HuffmanTable& table, bool dc, int* symbol, int* value) {
    if (bits.count() < 32) bits.need(32);
    const HuffmanTable::Entry& e = table.fast(bits.peek());
    if (e.total() && e.total() <= bits.count()) {
        bits.drop(e.total());
        *symbol = e.symbol;
        *value = e.value;
        return true;
    }
    int length = e.codeLength();
    if (length) {
        *symbol = e.symbol;
    } else {
        *symbol = table.decode(bits.peek(), &length);
        if (*symbol < 0) return false;
    }
    if (length > bits.count()) return false;
    bits.drop(length);
    const int extra = HuffmanTable::extraBits(*symbol, dc);
    *value = 0;
    if (extra) {
        if (!bits.need(extra)) return false;
        *value = static_cast<int>(bits.take(extra));
        if (*value < (1 << (extra - 1))) *value -= (1 << extra) - 1;
    }
    return true;
}

struct Component {
    int id = 0;
    int h = 1, v = 1;        // sampling factors
    int scaled = 1;          // pixels across a block at an eighth of the size: 1, or 2 for 4:2:0 chroma
    int quantTable = 0;
    std::array<int, 64> quant{};  // row by row, latched at the component's first scan
    bool latched = false;
    int precision = -1;      // bits still to come of its DC values (libjpeg's coef_bits), -1 before any
    int blocksAcross = 0, blocksDown = 0;  // the grid the MCUs cover
    // Zeroed only for a progressive file: a sequential scan writes every
    // block of the grid itself.
    std::vector<int16_t, UninitialisedAllocator<int16_t>> dc;  // one a block, rows of blocks (one pixel a block)
    PixelBytes pixels;  // two by two a block (components decoded at 2x2)
};

// libjpeg's one-pixel inverse DCT's range limit: values far outside 0..255
// wrap, as its table does.
constexpr std::array<uint8_t, 1024> kRangeLimit = [] {
    std::array<uint8_t, 1024> limit{};
    for (int i = 0; i < 1024; ++i)
        limit[static_cast<size_t>(i)] = static_cast<uint8_t>(i < 128 ? 128 + i : i < 512 ? 255 : i < 896 ? 0 : i - 896);
    return limit;
}();
inline uint8_t rangeLimit(int value) { return kRangeLimit[static_cast<size_t>(value & 1023)]; }

// libjpeg's one-pixel inverse DCT: the DC value dequantized, over eight, rounded.
inline uint8_t blockPixel(int16_t coef, int quant) { return rangeLimit((coef * quant + 4) >> 3); }

// The rows and columns of a block whose coefficients libjpeg's two-by-two
// inverse DCT reads; no other coefficient changes its pixels.
constexpr std::array<int, 5> kTwoByTwoLines = {0, 1, 3, 5, 7};

// libjpeg's two-by-two inverse DCT (jidctred's), which reads the coefficients
// of `kTwoByTwoLines` only. `z` holds the block dequantized.
void inverseDct2x2(const int32_t* z, uint8_t* out, size_t stride) {
    // In 32 bits: with every coefficient within kTwoByTwoLimit (2048) the
    // first pass gives at most 21442 and the second sums stay below 2^31.
    constexpr int kConstBits = 13, kPass1Bits = 2;
    constexpr int32_t k0720959822 = 5906, k0850430095 = 6967, k1272758580 = 10426, k3624509785 = 29692;
    const auto descale = [](int32_t x, int n) { return (x + (int32_t{1} << (n - 1))) >> n; };
    int32_t work[2][5];
    for (size_t i = 0; i < kTwoByTwoLines.size(); ++i) {
        const int32_t* c = z + kTwoByTwoLines[i];
        const int32_t even = c[0] * (int32_t{1} << (kConstBits + 2));
        const int32_t odd = c[56] * -k0720959822 + c[40] * k0850430095 + c[24] * -k1272758580 + c[8] * k3624509785;
        work[0][i] = descale(even + odd, kConstBits - kPass1Bits + 2);
        work[1][i] = descale(even - odd, kConstBits - kPass1Bits + 2);
    }
    for (int row = 0; row < 2; ++row) {
        const int32_t* w = work[row];  // places 0, 1, 3, 5, 7
        const int32_t even = w[0] * (int32_t{1} << (kConstBits + 2));
        const int32_t odd = w[4] * -k0720959822 + w[3] * k0850430095 + w[2] * -k1272758580 + w[1] * k3624509785;
        constexpr int shift = kConstBits + kPass1Bits + 3 + 2;
        out[row * stride] = rangeLimit(descale(even + odd, shift));
        out[row * stride + 1] = rangeLimit(descale(even - odd, shift));
    }
}

// The places (row by row) of the coefficients libjpeg's two-by-two inverse
// DCT reads.
constexpr std::array<bool, 64> kTwoByTwoReads = [] {
    std::array<bool, 64> reads{};
    for (int r : kTwoByTwoLines)
        for (int c : kTwoByTwoLines) reads[static_cast<size_t>(r * 8 + c)] = true;
    return reads;
}();
// libjpeg's vector form of that transform keeps dequantized coefficients and
// its first pass's results in 16 bits; within this bound neither overflows,
// so it and the one here agree. Real pictures stay far inside it.
constexpr int32_t kTwoByTwoLimit = 2048;

class EighthDecoder {
public:
    EighthDecoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool run(DcColour colour, Raster& out) {
        if (!readSegments()) return false;
        const size_t wanted = colour == DcColour::Grey ? 1 : 3;
        if (components_.size() != wanted || out.width != (width_ + 7) / 8 || out.height != (height_ + 7) / 8 ||
            out.channels != static_cast<int>(wanted))
            return false;
        writePixels(colour, out);
        return true;
    }

private:
    uint16_t word(size_t at) const { return static_cast<uint16_t>(data_[at] << 8 | data_[at + 1]); }

    // Reads the markers in order until the pixels' coefficients are whole: the
    // DC values of a progressive file, the one scan of a sequential one.
    bool readSegments() {
        if (size_ < 4 || data_[0] != 0xFF || data_[1] != 0xD8) return false;
        size_t at = 2;
        while (at + 4 <= size_) {
            if (data_[at] != 0xFF) return false;
            const uint8_t marker = data_[at + 1];
            if (marker == 0xD9) return false;  // the end before the coefficients are whole
            const size_t length = word(at + 2);
            if (length < 2 || length > size_ - at - 2) return false;
            const uint8_t* body = data_ + at + 4;
            const size_t bodyLength = length - 2;
            const size_t next = at + 2 + length;
            bool ok = true;
            if (marker == 0xDB) ok = readQuantTables(body, bodyLength);
            else if (marker == 0xC4) ok = readHuffmanTables(body, bodyLength);
            else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) ok = readFrame(body, bodyLength, marker == 0xC2);
            else if (marker == 0xDD) {
                ok = bodyLength == 2;
                if (ok) restartInterval_ = word(at + 4);
            } else if (marker == 0xDA) {
                size_t end = 0;
                if (!readScan(body, bodyLength, next, &end)) return false;
                scanned_ = true;
                if (complete()) return true;
                at = end;
                continue;
            } else if (!(marker >= 0xE0 && marker <= 0xEF) && marker != 0xFE) {
                return false;  // another frame type, a DNL, anything unusual
            } else if ((marker == 0xE0 || marker == 0xEE) && scanned_) {
                return false;  // libjpeg reads these even between scans, and may warn
            }
            if (!ok) return false;
            at = next;
        }
        return false;
    }

    bool readQuantTables(const uint8_t* p, size_t n) {
        while (n > 0) {
            const int precision = p[0] >> 4, id = p[0] & 15;
            const size_t tableBytes = precision ? 128 : 64;
            if (precision > 1 || id > 3 || n < 1 + tableBytes) return false;
            for (int k = 0; k < 64; ++k)
                quant_[id][kZigzag[k]] = precision ? (p[1 + 2 * k] << 8 | p[2 + 2 * k]) : p[1 + k];
            quantDefined_[id] = true;
            p += 1 + tableBytes;
            n -= 1 + tableBytes;
        }
        return true;
    }

    bool readHuffmanTables(const uint8_t* p, size_t n) {
        while (n > 0) {
            if (n < 17) return false;
            const int tableClass = p[0] >> 4, id = p[0] & 15;
            if (tableClass > 1 || id > 3) return false;
            size_t total = 0;
            for (int l = 0; l < 16; ++l) total += p[1 + l];
            if (total > 256 || n < 17 + total) return false;
            HuffmanTable& table = tableClass == 0 ? dcTables_[id] : acTables_[id];
            if (!table.build(p + 1, p + 17, total, tableClass == 0)) return false;
            p += 17 + total;
            n -= 17 + total;
        }
        return true;
    }

    bool readFrame(const uint8_t* p, size_t n, bool progressive) {
        if (!components_.empty() || n < 6 || p[0] != 8) return false;
        height_ = p[1] << 8 | p[2];
        width_ = p[3] << 8 | p[4];
        const int count = p[5];
        if (height_ == 0 || width_ == 0 || height_ > kMaxDimension || width_ > kMaxDimension) return false;
        if ((count != 1 && count != 3) || n != 6 + 3 * static_cast<size_t>(count)) return false;
        progressive_ = progressive;
        for (int c = 0; c < count; ++c) {
            const uint8_t* q = p + 6 + 3 * c;
            for (const Component& other : components_)
                if (other.id == q[0]) return false;
            Component comp;
            comp.id = q[0];
            comp.h = q[1] >> 4;
            comp.v = q[1] & 15;
            comp.quantTable = q[2];
            if (q[2] > 3) return false;
            components_.push_back(std::move(comp));
        }
        return layOut();
    }

    // The sampling taken: a single component (one block an MCU whatever its
    // factors), or luma 1x1, 2x1 or 2x2 beside two chroma components 1x1.
    bool layOut() {
        if (components_.size() == 1) {
            components_[0].h = components_[0].v = 1;
        } else {
            const Component& luma = components_[0];
            const bool shapeTaken = (luma.h == 1 && luma.v == 1) || (luma.h == 2 && luma.v == 1) || (luma.h == 2 && luma.v == 2);
            if (!shapeTaken) return false;
            for (size_t c = 1; c < components_.size(); ++c)
                if (components_[c].h != 1 || components_[c].v != 1) return false;
        }
        maxH_ = components_[0].h;
        maxV_ = components_[0].v;
        mcusAcross_ = (width_ + 8 * maxH_ - 1) / (8 * maxH_);
        mcusDown_ = (height_ + 8 * maxV_ - 1) / (8 * maxV_);
        for (Component& comp : components_) {
            // libjpeg widens a subsampled component's reduced inverse DCT as far
            // as it halves in both directions: 4:2:0 chroma gets two by two
            comp.scaled = comp.h < maxH_ && comp.v < maxV_ ? 2 : 1;
            if (comp.scaled == 2 && progressive_) return false;  // needs the AC scans
            comp.blocksAcross = mcusAcross_ * comp.h;
            comp.blocksDown = mcusDown_ * comp.v;
            const size_t blocks = static_cast<size_t>(comp.blocksAcross) * static_cast<size_t>(comp.blocksDown);
            // a progressive file's DC values are refined in place, and a scan of
            // one component leaves the blocks only an MCU has as they were
            if (comp.scaled == 2)
                comp.pixels.resize(blocks * 4);
            else if (progressive_)
                comp.dc.assign(blocks, 0);
            else
                comp.dc.resize(blocks);
        }
        return true;
    }

    bool complete() const {
        if (!progressive_) return sequentialDone_;
        for (const Component& c : components_)
            if (c.precision != 0) return false;
        return !components_.empty();
    }

    // One scan: its header, then its entropy-coded data from `dataStart`;
    // `*end` is where the data ends (at the next marker).
    bool readScan(const uint8_t* p, size_t n, size_t dataStart, size_t* end) {
        if (components_.empty() || n < 4) return false;
        const size_t count = p[0];
        if (count < 1 || count > components_.size() || n != 4 + 2 * count) return false;
        const int ss = p[1 + 2 * count], se = p[2 + 2 * count];
        const int ah = p[3 + 2 * count] >> 4, al = p[3 + 2 * count] & 15;
        if (progressive_ && ss != 0) {  // AC coefficients: not needed
            *end = endOfEntropyData(data_, size_, dataStart);
            return true;
        }
        if (progressive_ ? (se != 0 || al > 13 || (ah != 0 && al != ah - 1)) : (ss != 0 || se != 63 || ah || al))
            return false;
        // a sequential file is taken in one scan of every component
        if (!progressive_ && count != components_.size()) return false;
        std::vector<Component*> inScan;
        for (size_t i = 0; i < count; ++i) {
            Component* comp = nullptr;
            for (Component& c : components_)
                if (c.id == p[1 + 2 * i]) comp = &c;
            if (!comp || std::find(inScan.begin(), inScan.end(), comp) != inScan.end()) return false;
            // each scan refines what the scans before left, as libjpeg expects
            if (progressive_ && ah != (comp->precision < 0 ? 0 : comp->precision)) return false;
            const int dcTable = p[2 + 2 * i] >> 4, acTable = p[2 + 2 * i] & 15;
            if (dcTable > 3 || (ah == 0 && !dcTables_[dcTable].defined())) return false;
            if (!progressive_ && (acTable > 3 || !acTables_[acTable].defined())) return false;
            if (!comp->latched) {
                if (!quantDefined_[comp->quantTable]) return false;
                comp->quant = quant_[comp->quantTable];
                // libjpeg keeps the multipliers in 16 signed bits
                for (int q : comp->quant)
                    if (q > 32767) return false;
                comp->latched = true;
            }
            // the AC codes of a component of one pixel a block are walked
            if (!progressive_ && comp->scaled == 1) acTables_[acTable].buildSkip();
            inScan.push_back(comp);
            dcTable_[inScan.size() - 1] = &dcTables_[dcTable];
            // a DC scan of a progressive file names an AC table it never uses
            acTable_[inScan.size() - 1] = progressive_ ? nullptr : &acTables_[acTable];
        }
        // A sequential file's scan is taken only where the end-of-image marker
        // closes the file, as libjpeg reads it without a word: its data are read
        // up to that marker, and the reader stopping at any other marker leaves
        // it short of the end.
        if (!progressive_ && (!endsWithEndMarker(data_, size_) || size_ < dataStart + 2)) return false;
        *end = progressive_ ? endOfEntropyData(data_, size_, dataStart) : size_ - 2;
        BitReader bits(data_, dataStart, *end);
        if (progressive_) {
            if (!decodeDcScan(bits, inScan, ah, al)) return false;
            for (Component* comp : inScan) comp->precision = al;
            return true;
        }
        if (!decodeSequential(bits, inScan)) return false;
        sequentialDone_ = true;
        return true;
    }

    // Calls `block(bits, the block's Place in its MCU, block row, block
    // column, its DC prediction)` for every block of the scan in coding order,
    // passing restart markers (which start the predictions afresh); false as soon as a
    // block or a marker fails. Each MCU's blocks are laid out once
    // beforehand, and the bit reader is the loop's own, so that it lives in
    // registers.
    // A block's place in its MCU, with what decoding it takes.
    struct Place {
        Component* comp;
        const HuffmanTable* dc;
        const HuffmanTable* ac;
        size_t unit;  // the component's place in the scan (its DC prediction)
        int dx, dy;   // the block's place in the MCU
        int h, v;     // the component's blocks in an MCU
        int16_t* dcValues;  // a component of one pixel a block: its DC values
        uint8_t* pixels;    // a two-by-two one: its pixels
        size_t across;      // values (or pixels) in a row of either
    };

    template <typename Block>
    [[gnu::always_inline]] bool eachBlock(BitReader& reader, const std::vector<Component*>& comps, Block block) {
        std::array<Place, 10> plan{};
        size_t count = 0;
        // A scan of one component codes its own grid, one block an MCU, without
        // the blocks an MCU of all components would add at the edges.
        const bool single = comps.size() == 1;
        for (size_t i = 0; i < comps.size(); ++i) {
            const int h = single ? 1 : comps[i]->h, v = single ? 1 : comps[i]->v;
            for (int dy = 0; dy < v; ++dy)
                for (int dx = 0; dx < h; ++dx) {
                    if (count == plan.size()) return false;
                    Component& c = *comps[i];
                    const bool twoByTwo = c.scaled == 2;
                    plan[count++] = {&c, dcTable_[i], acTable_[i], i, dx, dy, h, v,
                                     twoByTwo ? nullptr : c.dc.data(), twoByTwo ? c.pixels.data() : nullptr,
                                     static_cast<size_t>(c.blocksAcross) * (twoByTwo ? 2 : 1)};
                }
        }
        const int across = single ? (((width_ * comps[0]->h + maxH_ - 1) / maxH_) + 7) / 8 : mcusAcross_;
        const int down = single ? (((height_ * comps[0]->v + maxV_ - 1) / maxV_) + 7) / 8 : mcusDown_;
        BitReader bits = reader;
        std::array<int, 4> predictor{};
        int restarts = 0;
        size_t mcu = 0;
        for (int my = 0; my < down; ++my) {
            for (int mx = 0; mx < across; ++mx, ++mcu) {
                if (restartInterval_ && mcu > 0 && mcu % restartInterval_ == 0) {
                    if (!bits.restart(restarts++)) return false;
                    predictor.fill(0);
                }
                for (size_t n = 0; n < count; ++n) {
                    const Place& p = plan[n];
                    const size_t row = static_cast<size_t>(my * p.v + p.dy), column = static_cast<size_t>(mx * p.h + p.dx);
                    if (!block(bits, p, row, column, predictor[p.unit])) return false;
                }
            }
        }
        return bits.atEnd();
    }

    // The next DC value through `table`, its difference added to `value`.
    [[gnu::always_inline]] static bool nextDc(BitReader& bits, const HuffmanTable& table, int& value, int* dc) {
        int symbol = 0, diff = 0;
        if (!nextCode(bits, table, true, &symbol, &diff)) return false;
        value += diff;
        if (value > (1 << 20) || value < -(1 << 20)) return false;  // no picture has such values
        *dc = value;
        return true;
    }

    bool decodeDcScan(BitReader& reader, const std::vector<Component*>& comps, int ah, int al) {
        return eachBlock(reader, comps, [&](BitReader& bits, const Place& p, size_t row, size_t column, int& prediction) {
            int16_t& coef = p.dcValues[row * p.across + column];
            if (ah != 0) {
                if (!bits.need(1)) return false;
                if (bits.take(1)) coef = static_cast<int16_t>(coef | (1 << al));
                return true;
            }
            int dc = 0;
            if (!nextDc(bits, *p.dc, prediction, &dc)) return false;
            coef = static_cast<int16_t>(static_cast<uint32_t>(dc) << al);
            return true;
        });
    }

    // The AC codes of one block, only walked: the block's place is found.
    // Several codes a step, as long as they stay inside the block.
    [[gnu::always_inline]] static bool skipAc(BitReader& bits, const HuffmanTable& table) {
        int k = 1;  // the place of the next coefficient
        for (;;) {
            // a step takes at most 31 bits: with fewer left the scan is at its end
            if (bits.count() < 32 && !bits.need(32)) return skipSlowly(bits, table, k);
            const HuffmanTable::Skip step = table.skip(bits.peek());
            const int next = k + step.advance();
            if (next <= 63) {
                bits.drop(step.bits());
                k = next;
                continue;
            }
            if (next >= HuffmanTable::kEndsBlock && next - HuffmanTable::kEndsBlock <= 63) {
                bits.drop(step.bits());
                return true;
            }
            // a code longer than the table's bits, or the block's end without an
            // end-of-block code: one code by itself
            int end = 0;
            if (!skipOne(bits, table, &k, &end)) return false;
            if (end) return true;
        }
    }

    // The next AC code by itself: moves `*k` on, or sets `*end` where the
    // block ends. False past the block, where libjpeg goes on without a word,
    // but oddly.
    [[gnu::always_inline]] static bool skipOne(BitReader& bits, const HuffmanTable& table, int* k, int* end) {
        int symbol = 0, value = 0;
        if (!nextCode(bits, table, false, &symbol, &value)) return false;
        const int run = symbol >> 4;
        if ((symbol & 15) == 0 && run != 15) {
            *end = 1;  // end of block
            return true;
        }
        *k += (symbol & 15) ? run + 1 : 16;
        if (*k > 64) return false;
        *end = *k == 64;
        return true;
    }

    // The rest of a block one code at a time, at the scan's last bits.
    static bool skipSlowly(BitReader& bits, const HuffmanTable& table, int k) {
        for (int end = 0; !end;)
            if (!skipOne(bits, table, &k, &end)) return false;
        return true;
    }

    // The AC coefficients of one block, dequantized into `z` (row by row).
    // `*anyAc` tells whether one that libjpeg's two-by-two inverse DCT reads
    // is not zero; `*outside`, whether one is past what its vector form holds
    // in 16 bits (see `kTwoByTwoLimit`).
    [[gnu::always_inline]] static bool readAc(BitReader& bits, const HuffmanTable& table, const Component& comp,
                                              int32_t* z, bool* anyAc, bool* outside) {
        for (int k = 1; k < 64; ++k) {
            int symbol = 0, value = 0;
            if (!nextCode(bits, table, false, &symbol, &value)) return false;
            const int run = symbol >> 4;
            if (symbol & 15) {
                k += run;
                if (k > 63) return false;
                // stored whatever the place, which is cheaper than telling them apart
                const int at = kZigzag[k];
                const int32_t v = value * comp.quant[at];
                *outside |= static_cast<uint32_t>(v + kTwoByTwoLimit) > 2 * kTwoByTwoLimit;
                z[at] = v;
                *anyAc |= kTwoByTwoReads[at];
            } else {
                if (run != 15) break;
                k += 15;
                if (k > 63) return false;
            }
        }
        return true;
    }

    // One block of a 4:2:0 picture's chroma: two by two pixels.
    [[gnu::always_inline]] static bool twoByTwoBlock(BitReader& bits, const HuffmanTable& ac, const Component& comp,
                                                     int dc, uint8_t* out, size_t stride) {
        const int32_t z0 = static_cast<int16_t>(dc) * comp.quant[0];
        if (z0 > kTwoByTwoLimit || z0 < -kTwoByTwoLimit) return false;
        // Only the rows the transform reads are zeroed: coefficients stored
        // elsewhere are never read.
        std::array<int32_t, 64> z;
        for (int r : kTwoByTwoLines) std::memset(&z[static_cast<size_t>(r) * 8], 0, 8 * sizeof(int32_t));
        z[0] = z0;
        bool anyAc = false, outside = false;
        if (!readAc(bits, ac, comp, z.data(), &anyAc, &outside) || outside) return false;
        if (!anyAc) {
            // what the transform gives without AC terms, as libjpeg's shortcut does
            out[0] = out[1] = out[stride] = out[stride + 1] = rangeLimit((z0 + 4) >> 3);
            return true;
        }
        inverseDct2x2(z.data(), out, stride);
        return true;
    }

    // The one scan of a sequential file: each block's DC value, then its AC
    // codes walked or, for 4:2:0 chroma, read into its two by two pixels.
    bool decodeSequential(BitReader& reader, const std::vector<Component*>& comps) {
        return eachBlock(reader, comps, [&](BitReader& bits, const Place& p, size_t row, size_t column, int& prediction)
                                            __attribute__((always_inline)) {
            int dc = 0;
            if (!nextDc(bits, *p.dc, prediction, &dc)) return false;
            if (p.dcValues) {
                p.dcValues[row * p.across + column] = static_cast<int16_t>(dc);
                return skipAc(bits, *p.ac);
            }
            return twoByTwoBlock(bits, *p.ac, *p.comp, dc, p.pixels + row * 2 * p.across + column * 2, p.across);
        });
    }

    // The component's samples of output row `y`, `width` of them: its plane
    // is at the output's size, or (4:2:2 chroma) half as wide, each sample
    // serving two pixels.
    void rowOf(const Component& comp, int y, int width, uint8_t* samples) const {
        if (comp.scaled == 2) {
            std::memcpy(samples, comp.pixels.data() + static_cast<size_t>(y) * comp.blocksAcross * 2,
                        static_cast<size_t>(width));
            return;
        }
        const int16_t* dc = comp.dc.data() + static_cast<size_t>(y) * comp.blocksAcross;
        const int quant = comp.quant[0];
        if (comp.h < maxH_) {
            for (int x = 0; x < width; ++x) samples[x] = blockPixel(dc[x / 2], quant);
        } else {
            for (int x = 0; x < width; ++x) samples[x] = blockPixel(dc[x], quant);
        }
    }

    void writePixels(DcColour colour, Raster& out) const {
        const size_t width = static_cast<size_t>(out.width);
        if (colour == DcColour::Grey) {
            for (int y = 0; y < out.height; ++y)
                rowOf(components_[0], y, out.width, out.data.data() + static_cast<size_t>(y) * out.rowBytes());
            return;
        }
        // libjpeg's YCbCr to RGB: the same fixed-point tables and rounding
        // (its merged upsampling of 4:2:2 computes the same sums)
        constexpr int kScale = 16;
        constexpr int32_t kHalf = 1 << (kScale - 1);
        const auto fix = [](double x) { return static_cast<int32_t>(x * (1 << kScale) + 0.5); };
        std::array<int, 256> crR{}, cbB{};
        std::array<int32_t, 256> crG{}, cbG{};
        for (int i = 0; i < 256; ++i) {
            const int x = i - 128;
            crR[i] = (fix(1.40200) * x + kHalf) >> kScale;
            cbB[i] = (fix(1.77200) * x + kHalf) >> kScale;
            crG[i] = -fix(0.71414) * x;
            cbG[i] = -fix(0.34414) * x + kHalf;
        }
        const auto limit = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
        std::vector<uint8_t> samples(3 * width);
        uint8_t *luma = samples.data(), *cb = luma + width, *cr = cb + width;
        for (int y = 0; y < out.height; ++y) {
            rowOf(components_[0], y, out.width, luma);
            rowOf(components_[1], y, out.width, cb);
            rowOf(components_[2], y, out.width, cr);
            uint8_t* row = out.data.data() + static_cast<size_t>(y) * out.rowBytes();
            for (size_t x = 0; x < width; ++x) {
                row[3 * x] = limit(luma[x] + crR[cr[x]]);
                row[3 * x + 1] = limit(luma[x] + ((cbG[cb[x]] + crG[cr[x]]) >> kScale));
                row[3 * x + 2] = limit(luma[x] + cbB[cb[x]]);
            }
        }
    }

    const uint8_t* data_;
    size_t size_;
    std::array<std::array<int, 64>, 4> quant_{};
    std::array<bool, 4> quantDefined_{};
    std::array<HuffmanTable, 4> dcTables_, acTables_;
    std::array<const HuffmanTable*, 4> dcTable_{}, acTable_{};  // the scan's, by place in it
    std::vector<Component> components_;
    int width_ = 0, height_ = 0;
    int maxH_ = 1, maxV_ = 1, mcusAcross_ = 0, mcusDown_ = 0;
    unsigned restartInterval_ = 0;
    bool progressive_ = false;
    bool sequentialDone_ = false;
    bool scanned_ = false;  // a scan has been read
};

}  // namespace

size_t endOfEntropyData(const uint8_t* data, size_t size, size_t at) {
    while (at + 1 < size) {
        if (data[at] != 0xFF) {
            const void* mark = std::memchr(data + at + 1, 0xFF, size - at - 1);
            at = mark ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - data) : size;
            continue;
        }
        const uint8_t next = data[at + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            at += 2;
        else if (next == 0xFF)
            ++at;
        else
            return at;
    }
    return size;
}

bool decodeEighth(const uint8_t* data, size_t size, DcColour colour, Raster& out) {
    if (!data) return false;
    return EighthDecoder(data, size).run(colour, out);
}

}  // namespace jqfl
