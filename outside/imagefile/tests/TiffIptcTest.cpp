// A TIFF's IPTC block where other programs leave it: in tag 33723 as stored,
// with every four bytes reversed, cut short beside a whole copy among the
// Photoshop resources (tag 34377), or damaged. The block read is the whole one
// that holds every record; a new block goes into each copy that held the block
// read, and a copy that differs or a damaged block with nothing whole beside it
// is never written over.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outside/imagefile/Metadata.h"
#include "outside/imagefile/TiffDirectory.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes dataset(uint8_t record, uint8_t number, const std::string& text) {
    Bytes d = {0x1C, record, number, 0, static_cast<uint8_t>(text.size())};
    d.insert(d.end(), text.begin(), text.end());
    return d;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes resource(uint16_t id, const Bytes& data) {
    Bytes r = {'8', 'B', 'I', 'M', static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0};
    const uint32_t n = static_cast<uint32_t>(data.size());
    r = r + Bytes{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                  static_cast<uint8_t>(n)} + data;
    if (n & 1) r.push_back(0);
    return r;
}

Bytes reversedInFours(Bytes b) {
    for (size_t i = 0; i + 4 <= b.size(); i += 4) std::reverse(b.begin() + i, b.begin() + i + 4);
    return b;
}

// A little-endian TIFF whose first directory holds only the given entries.
Bytes tiffWith(const Bytes* entry, const Bytes* resources) {
    const Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x00, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    Bytes out;
    const jqfl::TiffEntryValue iptc{7, entry ? static_cast<uint32_t>(entry->size()) : 0, entry ? *entry : Bytes{}};
    const jqfl::TiffEntryValue photoshop{1, resources ? static_cast<uint32_t>(resources->size()) : 0,
                                         resources ? *resources : Bytes{}};
    std::vector<jqfl::TiffEntryChange> changes;
    if (entry) changes.push_back({33723, &iptc});
    if (resources) changes.push_back({34377, &photoshop});
    EXPECT_TRUE(jqfl::tiffWithIfd0Entries(file.data(), file.size(), changes, &out));
    return out;
}

Bytes entryOf(const Bytes& tiff, uint16_t tag) {
    jqfl::TiffEntryValue v;
    return jqfl::tiffIfd0Entry(tiff.data(), tiff.size(), tag, &v) ? v.bytes : Bytes{};
}

TEST(TiffIptc, TheWholeBlockIsReadAndEveryCopyThatHeldItIsWritten) {
    const Bytes charset = dataset(1, 90, "\x1B%G");
    const Bytes whole = charset + dataset(2, 25, "harbour") + dataset(2, 80, "Someone");
    const Bytes other = dataset(2, 25, "elsewhere");
    const Bytes otherResource = resource(0x03ED, Bytes(16, 7));
    const Bytes digest = resource(0x0425, Bytes(16, 1));
    const Bytes damaged = whole + Bytes{0x1C, 2, 120, 0, 40, 'c'};
    const Bytes odd = charset + dataset(2, 25, "harbou");  // 19 bytes: stored as LONG with one byte of padding
    struct Case {
        const char* name;
        Bytes entry;           // empty: no tag 33723
        Bytes iptcResource;    // empty: no IPTC among the resources
        Bytes read;            // the block the library takes
        bool resourceWritten;  // the Photoshop copy takes the new block
    } cases[] = {
        {"entry alone", whole, {}, whole, false},
        {"entry reversed in fours", reversedInFours(odd + Bytes{0}), {}, odd, false},
        {"entry cut between datasets", charset, whole, whole, true},
        {"entry cut within a dataset", Bytes(whole.begin(), whole.begin() + 12), whole, whole, true},
        {"no entry", {}, whole, whole, true},
        {"a copy that differs", whole, other, whole, false},
        {"damaged, with nothing whole beside it", damaged, {}, damaged, false},
        {"damaged, beside a copy that differs", damaged, other, damaged, false},
    };
    const Bytes caption = whole + dataset(2, 120, "Cafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes resources = otherResource + (c.iptcResource.empty() ? Bytes{} : resource(0x0404, c.iptcResource)) + digest;
        const Bytes tiff = tiffWith(c.entry.empty() ? nullptr : &c.entry, &resources);
        jqfl::Metadata meta;
        meta.readTiffIptc(tiff.data(), tiff.size(), entryOf(tiff, 33723));
        EXPECT_EQ(c.read, meta.iptc());

        // Unchanged, the file stays as it is.
        Bytes out;
        ASSERT_TRUE(meta.tiffWithIptc(tiff.data(), tiff.size(), &out));
        EXPECT_EQ(tiff, out);

        ASSERT_TRUE(meta.set(33723, 1, caption.data(), caption.size()));
        ASSERT_TRUE(meta.tiffWithIptc(tiff.data(), tiff.size(), &out));
        const Bytes entry = entryOf(out, 33723);  // a new entry is LONG, padded to whole longs
        EXPECT_EQ(caption, Bytes(entry.begin(), entry.begin() + std::min(entry.size(), caption.size())));
        EXPECT_LT(entry.size() - caption.size(), 4u);
        const Bytes written = otherResource + resource(0x0404, caption);  // the stale digest goes
        EXPECT_EQ(c.resourceWritten ? written : resources, entryOf(out, 34377));
        // every byte of the old file stays where it was but the header's pointer
        EXPECT_TRUE(std::equal(tiff.begin() + 8, tiff.end(), out.begin() + 8));
    }
}

}  // namespace
