/*
 * Finds IFD0 of a classic TIFF and reads or changes its entries, always in the file's own byte
 * order. readIfd0 checks the header, picks the Order and checks that the directory's entries and
 * next-directory link lie inside the bytes; every public function starts from it. tiffIfd0Entry
 * copies out one entry's value. tiffWithIfd0Entries leaves the original bytes as they are, appends
 * the new values and a rebuilt directory, and points the header at that directory.
 * exifForNewPixels instead overwrites single numbers inside a copy of the bytes, so offsets, sizes
 * and layout stay the same.
 */
#include "outside/imagefile/TiffDirectory.h"

#include <algorithm>
#include <cstring>

namespace jqfl {

namespace {

// Reads and writes 16- and 32-bit integers in the file's byte order, which is big-endian for an
// "MM" header; the bytes 01 02 read as 0x0102 when big and 0x0201 when not.
struct Order {
    bool big = false;
    uint16_t u16(const uint8_t* p) const {
        return big ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    uint32_t u32(const uint8_t* p) const {
        return big ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                   : uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    }
    void put16(uint8_t* p, uint16_t v) const {
        if (big) p[0] = static_cast<uint8_t>(v >> 8), p[1] = static_cast<uint8_t>(v);
        else p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
    }
    void put32(uint8_t* p, uint32_t v) const {
        // Byte i holds bits 8*(3-i) and up, so with big set the top byte goes to p[0], and
        // otherwise to p[3].
        for (int i = 0; i < 4; ++i) p[big ? i : 3 - i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
    }
};

// Bytes per value for each TIFF field type; unknown types give 0, which every caller takes as a
// reason to refuse the entry or the change.
size_t typeSize(uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

struct Ifd0 {
    Order order;
    size_t offset = 0;  // of the entry count
    uint16_t count = 0;
};

bool readIfd0(const uint8_t* d, size_t n, Ifd0* ifd) {
    if (!d || n < 8) return false;
    if (d[0] == 'I' && d[1] == 'I') ifd->order.big = false;
    else if (d[0] == 'M' && d[1] == 'M') ifd->order.big = true;
    else return false;
    if (ifd->order.u16(d + 2) != 42) return false;  // BigTIFF and others: not this layout
    ifd->offset = ifd->order.u32(d + 4);
    // The n < 8 test above keeps n - 2 from wrapping; the offset must leave room to read the
    // two-byte entry count.
    if (ifd->offset < 8 || ifd->offset > n - 2) return false;
    ifd->count = ifd->order.u16(d + ifd->offset);
    // After the count come 12 bytes per entry and a 4-byte link to the next directory, all of
    // which must fit; a directory with no entries is refused.
    return ifd->count > 0 && size_t{ifd->count} * 12 + 4 <= n - ifd->offset - 2;
}

}  // namespace

bool tiffIfd0Entry(const uint8_t* d, size_t n, uint16_t tag, TiffEntryValue* value) {
    Ifd0 ifd;
    if (!readIfd0(d, n, &ifd)) return false;
    for (uint16_t i = 0; i < ifd.count; ++i) {
        const uint8_t* e = d + ifd.offset + 2 + size_t{i} * 12;
        if (ifd.order.u16(e) != tag) continue;
        const uint16_t type = ifd.order.u16(e + 2);
        const uint32_t count = ifd.order.u32(e + 4);
        const size_t unit = typeSize(type);
        // Caps a value at 2^30 bytes, so unit * count cannot overflow; a DOUBLE count of 2^28
        // passes (2^31 / 8 > 2^28 fails, 2^30 / 8 = 2^27 is the limit).
        if (unit == 0 || count > (1u << 30) / unit) return false;
        const size_t bytes = unit * count;
        const uint8_t* at = e + 8;
        // Values of four bytes or fewer sit in the entry's own last four bytes; longer ones are
        // found at the offset stored there.
        if (bytes > 4) {
            const size_t off = ifd.order.u32(e + 8);
            if (off > n || bytes > n - off) return false;
            at = d + off;
        }
        value->type = type;
        value->count = count;
        value->bytes.assign(at, at + bytes);
        return true;
    }
    return false;
}

bool tiffWithIfd0Entries(const uint8_t* d, size_t n, const std::vector<TiffEntryChange>& changes,
                         std::vector<uint8_t>* out) {
    Ifd0 ifd;
    if (!readIfd0(d, n, &ifd)) return false;
    // Every new value must be exactly type size times count bytes, or the entry written would lie
    // about its data.
    for (const TiffEntryChange& c : changes)
        if (c.value && (typeSize(c.value->type) == 0 || c.value->bytes.size() != typeSize(c.value->type) * c.value->count))
            return false;
    const auto changed = [&changes](uint16_t tag) {
        return std::any_of(changes.begin(), changes.end(), [tag](const TiffEntryChange& c) { return c.tag == tag; });
    };
    const Order& o = ifd.order;
    std::vector<uint8_t> file(d, d + n);
    auto pad = [&file] {
        if (file.size() & 1) file.push_back(0);  // values and directories start on a word
    };
    std::vector<std::vector<uint8_t>> entries;
    for (uint16_t i = 0; i < ifd.count; ++i) {
        const uint8_t* e = d + ifd.offset + 2 + size_t{i} * 12;
        // Existing entries for a changed tag are dropped; a non-null change adds its replacement
        // below, and a null one leaves the tag out.
        if (!changed(o.u16(e))) entries.emplace_back(e, e + 12);
    }
    for (const TiffEntryChange& c : changes) {
        if (!c.value) continue;
        std::vector<uint8_t> e(12, 0);
        o.put16(e.data(), c.tag);
        o.put16(e.data() + 2, c.value->type);
        o.put32(e.data() + 4, c.value->count);
        // An inline value is left-justified in the four bytes, and the rest stay zero.
        if (c.value->bytes.size() <= 4) {
            std::copy(c.value->bytes.begin(), c.value->bytes.end(), e.begin() + 8);
        } else {
            pad();
            // Keeps every appended offset within the 32 bits an entry can hold.
            if (file.size() + c.value->bytes.size() > 0xFFFFFFF0u) return false;
            o.put32(e.data() + 8, static_cast<uint32_t>(file.size()));
            file.insert(file.end(), c.value->bytes.begin(), c.value->bytes.end());
        }
        entries.push_back(std::move(e));
    }
    // readers expect the entries in ascending tag order
    std::stable_sort(entries.begin(), entries.end(), [&o](const auto& a, const auto& b) {
        return o.u16(a.data()) < o.u16(b.data());
    });
    pad();
    const size_t at = file.size();
    // An empty directory is refused because readIfd0 would reject the result.
    if (at + 6 + entries.size() * 12 > 0xFFFFFFF0u || entries.empty()) return false;
    file.resize(at + 2);
    o.put16(file.data() + at, static_cast<uint16_t>(entries.size()));
    for (const auto& e : entries) file.insert(file.end(), e.begin(), e.end());
    // the next directory (a thumbnail, further pages) stays linked behind the copy
    file.insert(file.end(), d + ifd.offset + 2 + size_t{ifd.count} * 12, d + ifd.offset + 2 + size_t{ifd.count} * 12 + 4);
    // Header bytes 4 to 7 now name the new directory; the old one stays in the file, no longer
    // referenced.
    o.put32(file.data() + 4, static_cast<uint32_t>(at));
    out->swap(file);
    return true;
}

bool tiffWithIfd0Entry(const uint8_t* d, size_t n, uint16_t tag, const TiffEntryValue* value,
                       std::vector<uint8_t>* out) {
    return tiffWithIfd0Entries(d, n, {TiffEntryChange{tag, value}}, out);
}

void reverseTiffValueOrder(TiffEntryValue* value) {
    // a rational is two numbers of four bytes, each turned on its own
    const uint16_t type = value->type;
    // RATIONAL and SRATIONAL are reversed per four-byte half, DOUBLE as eight bytes, and one-byte
    // types not at all.
    const size_t unit = type == 5 || type == 10 ? 4 : typeSize(type);
    if (unit < 2) return;
    for (size_t at = 0; at + unit <= value->bytes.size(); at += unit)
        std::reverse(value->bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     value->bytes.begin() + static_cast<std::ptrdiff_t>(at + unit));
}

bool exifForNewPixels(const uint8_t* d, size_t n, int width, int height, bool turned, std::vector<uint8_t>* out) {
    Ifd0 ifd;
    if (!readIfd0(d, n, &ifd) || width <= 0 || height <= 0) return false;
    const Order& o = ifd.order;
    std::vector<uint8_t> file(d, d + n);
    // Sets a SHORT or LONG entry holding one value; false when it cannot hold v.
    auto setNumber = [&](uint8_t* e, uint32_t v) {
        const uint16_t type = o.u16(e + 2);
        if (o.u32(e + 4) != 1) return false;
        if (type == 3 && v <= 0xFFFF) {
            o.put16(e + 8, static_cast<uint16_t>(v));
            return true;
        }
        if (type == 4) {
            o.put32(e + 8, v);
            return true;
        }
        return false;
    };
    size_t exifIfd = 0;
    for (uint16_t i = 0; i < ifd.count; ++i) {
        uint8_t* e = file.data() + ifd.offset + 2 + size_t{i} * 12;
        const uint16_t tag = o.u16(e);
        // Orientation (274) is reset only for turned pixels; 256 and 257 are ImageWidth and
        // ImageLength.
        if (tag == 274 && turned && !setNumber(e, 1)) return false;
        if (tag == 256 && !setNumber(e, static_cast<uint32_t>(width))) return false;
        if (tag == 257 && !setNumber(e, static_cast<uint32_t>(height))) return false;
        // 34665 holds the offset of the EXIF sub-directory, which is checked and walked after
        // IFD0.
        if (tag == 34665) exifIfd = o.u32(e + 8);
        if (tag == 33723) return false;  // an IPTC block here would go stale beside the APP13 one
    }
    if (exifIfd) {
        if (exifIfd < 8 || exifIfd > n - 2) return false;
        const uint16_t count = o.u16(d + exifIfd);
        if (size_t{count} * 12 > n - exifIfd - 2) return false;
        for (uint16_t i = 0; i < count; ++i) {
            uint8_t* e = file.data() + exifIfd + 2 + size_t{i} * 12;
            const uint16_t tag = o.u16(e);
            if (tag == 40962 && !setNumber(e, static_cast<uint32_t>(width))) return false;
            if (tag == 40963 && !setNumber(e, static_cast<uint32_t>(height))) return false;
        }
    }
    // Zeroing IFD0's next-directory link drops the thumbnail directory, whose picture still shows
    // the old turn.
    if (turned) o.put32(file.data() + ifd.offset + 2 + size_t{ifd.count} * 12, 0);
    out->swap(file);
    return true;
}

}  // namespace jqfl
