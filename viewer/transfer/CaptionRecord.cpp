/*
 * Keeps the caption and keywords of an IPTC-style record block, and rewrites the block so that it
 * declares UTF-8 before any non-ASCII text is stored. Each tag carries the record number in its
 * high byte and the dataset number in its low byte. DeclareUtf8 rebuilds the block: it puts a
 * UTF-8 character set dataset ahead of the first dataset past record 1 and turns Latin-1 texts
 * into UTF-8. When it converts texts, it clears and refills the cached caption and keywords
 * through Parse. SetCaption and AddKeyword cut their input at a character boundary, declare UTF-8
 * when needed, write the dataset, then check that it can be found again; if not, they restore the
 * earlier bytes and fail.
 */
#include "viewer/transfer/CaptionRecord.h"

#include <algorithm>
#include <cstring>

// Cuts at most maxBytes bytes without splitting a UTF-8 character, stepping back while the byte at
// the cut is a continuation byte. For example, "aé" (61 C3 A9) with maxBytes 2 lands on A9, steps
// back to C3, and returns "a". text[n] is in range because the text is longer than maxBytes.
std::string CutAtCharacter(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

namespace {

bool isAscii(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t c) { return c < 0x80; });
}

bool isAscii(const std::string& s) { return isAscii(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Lead bytes C2–DF take one continuation byte, E0–EF take two and F0–F4 take three; any other byte
// at 0x80 or above fails, as does a sequence running past n.
bool isUtf8(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        size_t more = 0;
        if (c < 0x80) more = 0;
        else if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if ((c & 0xF0) == 0xE0) more = 2;
        else if (c >= 0xF0 && c <= 0xF4) more = 3;
        else return false;
        if (more > n - i - 1) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// The ISO 2022 designations of UTF-8 a 1:90 record may hold.
bool namesUtf8(const uint8_t* p, size_t n) {
    const std::string v(reinterpret_cast<const char*>(p), n);
    return v == "\x1B%G" || v == "\x1B%/G" || v == "\x1B%/H" || v == "\x1B%/I";
}

// ISO 8859-1 as the right half of a G1, G2 or G3 set.
bool namesLatin1(const uint8_t* p, size_t n) {
    const std::string v(reinterpret_cast<const char*>(p), n);
    return v == "\x1B-A" || v == "\x1B.A" || v == "\x1B/A";
}

// Each byte at 0x80 or above becomes two bytes, e.g. 0xE9 becomes C3 A9.
std::string latin1ToUtf8(const uint8_t* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i]);
        } else {
            out += static_cast<char>(0xC0 | (p[i] >> 6));
            out += static_cast<char>(0x80 | (p[i] & 0x3F));
        }
    }
    return out;
}

// Application-record datasets that hold binary data rather than text.
bool isBinaryDataset(uint16_t tag) {
    // Every dataset outside record 2 counts as binary, as do datasets 0, 150, 200, 201 and 202 of
    // record 2.
    const uint16_t number = tag & 0xFF;
    return (tag >> 8) != 2 || number == 0 || number == 150 || number == 200 || number == 201 || number == 202;
}

// The same bytes as the first designation namesUtf8 accepts, so a block written here is recognised
// on the next call.
constexpr uint8_t kUtf8Designation[] = {0x1B, '%', 'G'};

}  // namespace

bool CCaptionRecord::DeclareUtf8() {
    std::vector<Entry> entries;
    // A block that exists but cannot be split into datasets is left as it is and fails.
    if (GetSize() >= 0 && !List(&entries)) return false;  // a damaged block is not rewritten
    const Entry* charset = nullptr;
    bool textsAscii = true, textsUtf8 = true;
    for (const Entry& e : entries) {
        const uint8_t* p = Bytes().data() + e.data;
        // Only the first character set dataset decides the set; later ones are dropped in the
        // rebuild.
        if (e.tag == kCodedCharacterSet && !charset) charset = &e;
        if (isBinaryDataset(e.tag)) continue;
        textsAscii = textsAscii && isAscii(p, e.length);
        textsUtf8 = textsUtf8 && isUtf8(p, e.length);
    }
    const uint8_t* set = charset ? Bytes().data() + charset->data : nullptr;
    // A block already declaring UTF-8 needs no rewrite, whatever its texts hold.
    if (charset && namesUtf8(set, charset->length)) return true;
    // Latin-1 texts, named so or (not valid UTF-8) under no record, the way
    // other programs read a block that names no set.
    const bool fromLatin1 = !textsAscii && (charset ? namesLatin1(set, charset->length) : !textsUtf8);
    // A block naming some other set while holding non-ASCII text is not relabelled. All-ASCII
    // texts under any named set go on and get the UTF-8 declaration.
    if (charset && !textsAscii && !fromLatin1) return false;
    std::vector<uint8_t> out;
    bool declared = false;
    size_t pos = 0;
    auto putDataset = [&out](uint16_t tag, const uint8_t* data, size_t length) {
        CIptcBlock one;
        one.Add(tag, data, length);
        out.insert(out.end(), one.Bytes().begin(), one.Bytes().end());
    };
    for (const Entry& e : entries) {
        out.insert(out.end(), Bytes().begin() + static_cast<std::ptrdiff_t>(pos),
                   Bytes().begin() + static_cast<std::ptrdiff_t>(e.start));  // stray bytes stay
        pos = e.data + e.length;
        const uint8_t* p = Bytes().data() + e.data;
        // The declaration goes in front of the first dataset past record 1, so it stays in record
        // 1 ahead of the texts.
        if (!declared && (e.tag >> 8) > 1) {
            putDataset(kCodedCharacterSet, kUtf8Designation, sizeof kUtf8Designation);
            declared = true;
        }
        // pos has already moved past this dataset, so the old declaration is dropped and replaced
        // by the UTF-8 one, or just dropped if that is already written.
        if (e.tag == kCodedCharacterSet) {
            if (!declared) putDataset(kCodedCharacterSet, kUtf8Designation, sizeof kUtf8Designation);
            declared = true;
            continue;
        }
        if (fromLatin1 && !isBinaryDataset(e.tag) && !isAscii(p, e.length)) {
            const std::string text = latin1ToUtf8(p, e.length);
            putDataset(e.tag, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        } else {
            out.insert(out.end(), Bytes().begin() + static_cast<std::ptrdiff_t>(e.start),
                       Bytes().begin() + static_cast<std::ptrdiff_t>(pos));
        }
    }
    // Bytes after the last dataset are kept, and a block with no dataset past record 1 gets its
    // declaration at the end.
    out.insert(out.end(), Bytes().begin() + static_cast<std::ptrdiff_t>(pos), Bytes().end());
    if (!declared) putDataset(kCodedCharacterSet, kUtf8Designation, sizeof kUtf8Designation);
    if (out.size() > kMaxBlock || !SetData(out.data(), out.size())) return false;
    // The caches held Latin-1 bytes, so they are cleared and filled again from the converted
    // block, because Parse appends.
    if (fromLatin1) {
        caption_.clear();
        keywords_.clear();
        keywordCount_ = 0;
        Parse();
    }
    return true;
}

bool CCaptionRecord::CopyFoundData(uint8_t* buffer, size_t length) const {
    const uint8_t* data = Cursor();
    // Fails when there is no found dataset or when more bytes are asked for than it holds.
    if (!buffer || !data || length > foundLength_) return false;
    std::memcpy(buffer, data, length);
    return true;
}

bool CCaptionRecord::Parse() {
    if (GetSize() <= 0) return false;
    // A caption is cached only when present and non-empty; otherwise the earlier caption stays.
    int32_t size = Find(kCaption);
    if (size > 0) {
        foundLength_ = static_cast<size_t>(size);
        std::string text(foundLength_, '\0');
        if (CopyFoundData(reinterpret_cast<uint8_t*>(text.data()), text.size())) caption_ = text;
    }
    size = Find(kKeywords);
    // Walks every keyword dataset with Find and FindNext, skipping empty ones.
    while (size >= 0) {
        if (size > 0) {
            foundLength_ = static_cast<size_t>(size);
            std::string text(foundLength_, '\0');
            if (CopyFoundData(reinterpret_cast<uint8_t*>(text.data()), text.size())) {
                keywords_.push_back(text);
                ++keywordCount_;
            }
        }
        size = FindNext(kKeywords);
    }
    return true;
}

int32_t CCaptionRecord::CountDatasets(uint16_t tag) {
    int32_t n = 0;
    // Returns 0 when Find finds no dataset of this tag.
    for (int32_t size = Find(tag); size >= 0; size = FindNext(tag)) ++n;
    return n;
}

bool CCaptionRecord::Restore(const std::vector<uint8_t>& before) {
    // Always returns false, so callers can roll back and fail in one statement.
    SetData(before.data(), before.size());
    return false;
}

bool CCaptionRecord::SetCaption(const char* text, size_t length) {
    if (!text) return false;
    const std::string cut = CutAtCharacter(std::string(text, length), kMaxCaption);
    const auto* bytes = reinterpret_cast<const uint8_t*>(cut.data());
    const std::vector<uint8_t> before = Bytes();
    // An ASCII caption leaves the character set alone; a non-ASCII one fails if UTF-8 cannot be
    // declared.
    if (!isAscii(cut) && !DeclareUtf8()) return false;
    // Adds a new caption dataset only when there is none to replace.
    if (!Replace(kCaption, bytes, cut.size()) && !Add(kCaption, bytes, cut.size())) return false;
    // A dataset no reader would find (behind damaged bytes) is not written.
    if (Find(kCaption) != static_cast<int32_t>(cut.size())) return Restore(before);
    caption_ = cut;
    return true;
}

bool CCaptionRecord::AddKeyword(const char* text, size_t length) {
    if (!text) return false;
    const std::string cut = CutAtCharacter(std::string(text, length), kMaxKeyword);
    const std::vector<uint8_t> before = Bytes();
    if (!isAscii(cut) && !DeclareUtf8()) return false;
    // Checked after DeclareUtf8, since converting the cached keywords from Latin-1 can make the
    // new text match; a duplicate returns true without adding.
    if (HasKeyword(cut)) return true;  // a Latin-1 keyword it matched, now carried over
    const int32_t had = CountDatasets(kKeywords);
    if (!Add(kKeywords, reinterpret_cast<const uint8_t*>(cut.data()), cut.size())) return false;
    // The new keyword must be found as exactly one more dataset, or the block is restored.
    if (CountDatasets(kKeywords) != had + 1) return Restore(before);
    keywords_.push_back(cut);
    ++keywordCount_;
    return true;
}

int32_t CCaptionRecord::GetKeyword(char* buffer, size_t capacity, int32_t index) const {
    if (!buffer || index < 0 || static_cast<size_t>(index) >= keywords_.size()) return 0;
    const std::string& k = keywords_[static_cast<size_t>(index)];
    // Copies at most capacity bytes and adds no terminator; the return value is the number copied,
    // or 0 for a null buffer or a bad index.
    const size_t n = std::min(capacity, k.size());
    std::memcpy(buffer, k.data(), n);
    return static_cast<int32_t>(n);
}

int32_t CCaptionRecord::GetKeywordLength(int32_t index) const {
    // Returns -1 when there are no keywords, when the first keyword is empty, when the index is
    // out of range or when the selected keyword is empty.
    if (keywords_.empty() || keywords_.front().empty()) return -1;
    if (index < 0 || static_cast<size_t>(index) >= keywords_.size()) return -1;
    const std::string& k = keywords_[static_cast<size_t>(index)];
    return k.empty() ? -1 : static_cast<int32_t>(k.size());
}

// Zero keywords is reported as -1.
int32_t CCaptionRecord::GetKeywordCount() const { return keywordCount_ == 0 ? -1 : keywordCount_; }

bool CCaptionRecord::HasKeyword(const std::string& text) const {
    return std::find(keywords_.begin(), keywords_.end(), text) != keywords_.end();
}
