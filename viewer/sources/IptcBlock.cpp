/*
 * CIptcBlock keeps one raw IPTC block in a byte vector and walks it with scan, which every reader
 * and writer shares. Find and FindNext step a cursor over the datasets of one tag, and List
 * enumerates them all. Replace, Add and Insert build a new vector and swap it in, so a refused or
 * failed change leaves the old block in place. hasBlock_ separates an empty block set by SetData
 * from no block at all. Replace and Insert put the cursor back at the start because offsets move.
 */
#include "viewer/sources/IptcBlock.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CIptcBlock::SetData(const uint8_t* bytes, size_t size) {
    // Every call clears first, so a refused block leaves no block at all (GetSize then gives -1).
    // A null pointer with size 0 gives an empty block that is present.
    block_.clear();
    hasBlock_ = false;
    cursor_ = 0;
    cursorLength_ = 0;
    if ((!bytes && size > 0) || size > kMaxBlock)
        return false;
    try {
        block_.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    hasBlock_ = true;
    return true;
}

int32_t CIptcBlock::GetData(uint8_t* buffer, size_t capacity) const {
    if (!buffer || capacity < block_.size())
        return -1;
    std::copy(block_.begin(), block_.end(), buffer);
    return static_cast<int32_t>(block_.size());
}

int32_t CIptcBlock::GetSize() const {
    return hasBlock_ ? static_cast<int32_t>(block_.size()) : -1;
}

// Example: 1C 02 19 00 03 'a' 'b' 'c' is tag 0x0219 = 537 with length 3, and its data starts 5
// bytes after the 0x1C. With 1C 02 78 80 02 01 00, two length bytes follow, so the length is 256
// and the header is 7 bytes.
bool CIptcBlock::scan(size_t pos, uint16_t tag, Dataset* found, bool* readToEnd) const {
    const size_t size = block_.size();
    const uint8_t* b = block_.data();
    if (readToEnd) *readToEnd = false;
    while (pos < size) {
        if (b[pos] != 0x1C) {
            ++pos;  // stray byte between datasets
            continue;
        }
        if (size - pos < 5)
            return false;
        // Record and dataset number read as one big-endian tag.
        const uint16_t t = static_cast<uint16_t>((b[pos + 1] << 8) | b[pos + 2]);
        size_t length = (size_t{b[pos + 3]} << 8) | b[pos + 4];
        size_t header = 5;
        if (length & 0x8000) {
            const size_t n = length & 0x7FFF;
            // Only 1 to 4 length bytes fit the size_t arithmetic here, and they must lie inside
            // the block.
            if (n < 1 || n > 4 || size - pos - 5 < n)
                return false;  // a length field we cannot read ends the scan
            length = 0;
            for (size_t i = 0; i < n; ++i)
                length = (length << 8) | b[pos + 5 + i];
            header += n;
        }
        // A dataset whose data runs past the block stops the walk; it is not skipped.
        if (length > size - pos - header)
            return false;  // data running past the block ends the scan
        // With found null this never returns true, so the call only walks the block and sets
        // readToEnd.
        if (found && t == tag) {
            *found = Dataset{pos, pos + header, length};
            return true;
        }
        pos += header + length;
    }
    if (readToEnd) *readToEnd = true;
    return false;
}

int32_t CIptcBlock::Find(uint16_t tag, uint8_t* buffer, size_t capacity) {
    Dataset d;
    if (!hasBlock_ || !scan(0, tag, &d)) {
        cursor_ = block_.size();
        cursorLength_ = 0;
        return -1;
    }
    cursor_ = d.data;
    cursorLength_ = d.length;
    // Only min(capacity, length) bytes are copied, but the full length is returned so a caller can
    // see that the data was cut short.
    if (buffer)
        std::memcpy(buffer, block_.data() + d.data, std::min(capacity, d.length));
    return static_cast<int32_t>(d.length);
}

int32_t CIptcBlock::FindNext(uint16_t tag) {
    Dataset d;
    // The search starts right after the current dataset's data. After a failed Find the cursor
    // sits at the end, so this fails too.
    if (!hasBlock_ || cursor_ >= block_.size() || !scan(cursor_ + cursorLength_, tag, &d)) {
        cursor_ = block_.size();
        cursorLength_ = 0;
        return -1;
    }
    cursor_ = d.data;
    cursorLength_ = d.length;
    return static_cast<int32_t>(d.length);
}

const uint8_t* CIptcBlock::Cursor() const {
    return cursor_ < block_.size() ? block_.data() + cursor_ : nullptr;
}

void CIptcBlock::appendHeader(std::vector<uint8_t>& out, uint16_t tag, size_t length) {
    out.push_back(0x1C);
    out.push_back(static_cast<uint8_t>(tag >> 8));
    out.push_back(static_cast<uint8_t>(tag));
    // The short form takes 5 bytes. The extended form is 0x80 0x04 plus four length bytes, 9 bytes
    // in all, which is why the size checks allow 9 for a new header.
    if (length <= 0x7FFF) {
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
        return;
    }
    // extended length: four length bytes follow
    out.push_back(0x80);
    out.push_back(0x04);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(length >> shift));
}

bool CIptcBlock::Replace(uint16_t tag, const uint8_t* data, size_t length) {
    Dataset d;
    if (!hasBlock_ || (!data && length > 0) || !scan(0, tag, &d))
        return false;
    // This is an upper bound: the old header (d.data - d.start) and the old data go out, and the
    // largest 9-byte header plus the new data come in.
    const size_t newSize = block_.size() - (d.data - d.start) - d.length + 9 + length;
    if (length > kMaxBlock || newSize > kMaxBlock)
        return false;
    std::vector<uint8_t> out;
    try {
        out.reserve(newSize);
        // Bytes before the old 0x1C are kept, then the new dataset, then everything after the old
        // data.
        out.insert(out.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(d.start));
        appendHeader(out, tag, length);
        if (length) out.insert(out.end(), data, data + length);
        out.insert(out.end(), block_.begin() + static_cast<std::ptrdiff_t>(d.data + d.length), block_.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    block_.swap(out);
    cursor_ = 0;
    cursorLength_ = 0;
    return true;
}

bool CIptcBlock::Add(uint16_t tag, const uint8_t* data, size_t length) {
    if ((!data && length > 0) || length > kMaxBlock || block_.size() + length + 9 > kMaxBlock)
        return false;
    // A dataset appended behind damaged bytes would be out of every reader's
    // reach (the scan stops at the damage): refuse rather than report success.
    bool readToEnd = true;
    if (hasBlock_)
        scan(0, 0, nullptr, &readToEnd);
    if (!readToEnd)
        return false;
    Dataset d;
    // Keywords (2:25) may repeat; any other tag may appear only once.
    if (tag != kKeywords && hasBlock_ && scan(0, tag, &d))
        return false;
    try {
        std::vector<uint8_t> out(block_);
        appendHeader(out, tag, length);
        if (length) out.insert(out.end(), data, data + length);
        block_.swap(out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    hasBlock_ = true;
    return true;
}

bool CIptcBlock::List(std::vector<Entry>* out) const {
    out->clear();
    size_t pos = 0;
    while (true) {
        Dataset d;
        bool readToEnd = false;
        // the next dataset of any tag: scan for each tag would be quadratic, so
        // walk with the tag of the dataset found at pos
        while (pos < block_.size() && block_[pos] != 0x1C) ++pos;
        if (pos >= block_.size()) return true;
        if (block_.size() - pos < 5) return false;
        const uint16_t tag = static_cast<uint16_t>((block_[pos + 1] << 8) | block_[pos + 2]);
        // At pos there is a 0x1C, so scan either parses that very dataset or fails on it; the
        // start check guards that.
        if (!scan(pos, tag, &d, &readToEnd) || d.start != pos) return false;
        out->push_back(Entry{tag, d.start, d.data, d.length});
        pos = d.data + d.length;
    }
}

bool CIptcBlock::Insert(uint16_t tag, const uint8_t* data, size_t length) {
    if ((!data && length > 0) || length > kMaxBlock || block_.size() + length + 9 > kMaxBlock)
        return false;
    std::vector<Entry> entries;
    const bool whole = !hasBlock_ || List(&entries);
    size_t at = block_.size();
    bool placed = false;
    for (const Entry& e : entries) {
        // Only record numbers (high bytes) are compared. Example: inserting 2:120 into a block
        // holding 1:90, 2:25, 3:10 places it before 3:10; with no later record it goes at the end.
        if ((e.tag >> 8) > (tag >> 8)) {
            at = e.start;
            placed = true;
            break;
        }
    }
    // A later-record place found in front of the damage is still used.
    if (!placed && !whole)
        return false;  // behind damaged bytes no reader would find it
    try {
        std::vector<uint8_t> out(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(at));
        appendHeader(out, tag, length);
        if (length) out.insert(out.end(), data, data + length);
        out.insert(out.end(), block_.begin() + static_cast<std::ptrdiff_t>(at), block_.end());
        block_.swap(out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    hasBlock_ = true;
    cursor_ = 0;
    cursorLength_ = 0;
    return true;
}

void CIptcBlock::SwapBytes(uint8_t* bytes, size_t count) {
    // Reverses the bytes in place, turning a big-endian value into a little-endian one or back; a
    // null pointer does nothing.
    if (bytes) std::reverse(bytes, bytes + count);
}
