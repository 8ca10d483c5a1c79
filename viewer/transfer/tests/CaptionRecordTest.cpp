/*
 * Builds raw caption blocks as sequences of datasets and checks that CCaptionRecord reads its
 * caption and keywords back, and that edits come out as bytes a fresh CCaptionRecord parses again.
 * Edits go through SetCaption and AddKeyword, and each result is checked with a round trip: feed
 * Bytes() into a second record and Parse() it. The datasets helper splits a block into (record,
 * dataset, data) triples, so the tests can compare the exact layout. That layout includes where
 * the UTF-8 character set record goes and which texts change encoding.
 */
#include "viewer/transfer/CaptionRecord.h"

#include <gtest/gtest.h>
#include <tuple>

namespace {

void dataset(std::vector<uint8_t>& b, uint8_t rec, uint8_t num, const std::string& text) {
    // Each dataset is the 0x1C marker, the record and dataset numbers, and a two-byte big-endian
    // length, followed by the text; "A day out" gets the length bytes 0x00 0x09.
    b.insert(b.end(), {0x1C, rec, num, static_cast<uint8_t>(text.size() >> 8), static_cast<uint8_t>(text.size())});
    b.insert(b.end(), text.begin(), text.end());
}

TEST(CaptionRecord, ParsesCaptionAndKeywords) {
    std::vector<uint8_t> b;
    dataset(b, 2, 25, "sea");
    dataset(b, 2, 120, "A day out");
    dataset(b, 2, 25, "sun");
    // An empty keyword dataset is skipped when parsing, so only three keywords are listed and the
    // later "sand" moves to index 2.
    dataset(b, 2, 25, "");
    dataset(b, 2, 25, "sand");
    CCaptionRecord r;
    ASSERT_TRUE(r.SetData(b.data(), b.size()));
    ASSERT_TRUE(r.Parse());
    EXPECT_EQ("A day out", r.Caption());
    EXPECT_EQ((std::vector<std::string>{"sea", "sun", "sand"}), r.Keywords());
    EXPECT_EQ(3, r.GetKeywordCount());
    char buf[8];
    // The keyword index counts from zero, and the return value is the number of bytes copied,
    // without a terminator; that is why the check builds the string from exactly 3 bytes.
    EXPECT_EQ(3, r.GetKeyword(buf, sizeof buf, 1));
    EXPECT_EQ("sun", std::string(buf, 3));
    EXPECT_EQ(4, r.GetKeywordLength(2));
}

TEST(CaptionRecord, EmptyAndCaptionlessBlocks) {
    CCaptionRecord fresh;
    EXPECT_FALSE(fresh.Parse());
    // A record that was never given data reports -1 rather than 0 keywords.
    EXPECT_EQ(-1, fresh.GetKeywordCount());
    EXPECT_EQ(-1, fresh.GetKeywordLength(0));

    std::vector<uint8_t> b;
    dataset(b, 2, 25, "k");
    CCaptionRecord r;
    r.SetData(b.data(), b.size());
    ASSERT_TRUE(r.Parse());
    EXPECT_TRUE(r.Caption().empty());
    EXPECT_EQ(1, r.GetKeywordCount());
}

TEST(CaptionRecord, SetCaptionReplacesOrAddsAndCutsToTheIimLimit) {
    std::vector<uint8_t> b;
    dataset(b, 2, 25, "k");
    CCaptionRecord r;
    r.SetData(b.data(), b.size());
    ASSERT_TRUE(r.SetCaption("first", 5));
    ASSERT_TRUE(r.SetCaption("second", 6));
    CCaptionRecord back;
    back.SetData(r.Bytes().data(), r.Bytes().size());
    ASSERT_TRUE(back.Parse());
    EXPECT_EQ("second", back.Caption());

    // A long caption (shooting text with a long comment) is cut, never wrapped.
    std::string longText(40000, 'x');
    // The two bytes sit at offsets 1999 and 2000, so a cut at 2000 bytes would split the
    // character; the whole character is dropped instead, leaving 1999 bytes.
    longText.replace(1999, 2, "\xC3\xA9");  // a two-byte character across the limit
    ASSERT_TRUE(r.SetCaption(longText.data(), longText.size()));
    EXPECT_EQ(1999u, r.Caption().size());
    CCaptionRecord again;
    again.SetData(r.Bytes().data(), r.Bytes().size());
    ASSERT_TRUE(again.Parse());
    EXPECT_EQ(1999u, again.Caption().size());
}

TEST(CaptionRecord, NothingIsWrittenWhereNoReaderFindsIt) {
    // A dataset header that claims more bytes than the block holds.
    const std::vector<uint8_t> damaged = {0x1C, 2, 25, 0x00, 0x10, 's', 'h'};
    CCaptionRecord r;
    ASSERT_TRUE(r.SetData(damaged.data(), damaged.size()));
    r.Parse();
    EXPECT_FALSE(r.SetCaption("caption", 7));
    EXPECT_FALSE(r.AddKeyword("sea", 3));
    // Both refused edits leave the block exactly as it was given.
    EXPECT_EQ(damaged, r.Bytes());
    EXPECT_TRUE(r.Caption().empty());
}

TEST(CaptionRecord, AddKeywordAppendsADataset) {
    CCaptionRecord r;
    EXPECT_FALSE(r.AddKeyword(nullptr, 0));
    ASSERT_TRUE(r.AddKeyword("sea", 3));
    // The 100-byte keyword is accepted, but only its first 64 bytes are stored, as the read-back
    // below shows.
    ASSERT_TRUE(r.AddKeyword(std::string(100, 'k').c_str(), 100));
    EXPECT_EQ(2, r.GetKeywordCount());
    EXPECT_TRUE(r.HasKeyword("sea"));
    CCaptionRecord back;
    back.SetData(r.Bytes().data(), r.Bytes().size());
    ASSERT_TRUE(back.Parse());
    EXPECT_EQ((std::vector<std::string>{"sea", std::string(64, 'k')}), back.Keywords());
}

}  // namespace

namespace {

// The block as (record, dataset, data) triples, in order.
std::vector<std::tuple<int, int, std::string>> datasets(const std::vector<uint8_t>& b) {
    std::vector<std::tuple<int, int, std::string>> out;
    // The walk reads whole 5-byte headers only and does not check the 0x1C marker; a trailing
    // piece shorter than a header is ignored.
    for (size_t i = 0; i + 5 <= b.size();) {
        const size_t n = (size_t{b[i + 3]} << 8) | b[i + 4];
        out.emplace_back(b[i + 1], b[i + 2], std::string(b.begin() + i + 5, b.begin() + i + 5 + n));
        i += 5 + n;
    }
    return out;
}

const std::string kUtf8 = "\x1B%G";

// UTF-8 texts go under a record that says UTF-8, placed in front of the
// application record; texts the block held in Latin-1 come over into UTF-8;
// a block that names another set its texts use is never given UTF-8.
TEST(CaptionRecord, UnicodeTextsAreWrittenUnderAUtf8CharacterSetRecord) {
    using D = std::vector<std::tuple<int, int, std::string>>;
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        bool accepted;
        D after;
    };
    std::vector<uint8_t> none, plain, utf8Set, latinSet, latinNoSet, otherSet, otherSetAscii, envelope;
    dataset(plain, 2, 25, "sea");
    dataset(utf8Set, 1, 90, kUtf8);
    dataset(utf8Set, 2, 25, "b\xC3\xA9ta");
    dataset(latinSet, 1, 90, "\x1B-A");
    dataset(latinSet, 2, 25, "b\xE9ta");
    dataset(latinNoSet, 2, 0, std::string("\x00\x04", 2));
    dataset(latinNoSet, 2, 25, "b\xE9ta");
    dataset(otherSet, 1, 90, "\x1B$B");
    dataset(otherSet, 2, 25, "\x30\x21\xA4\xA2");
    dataset(otherSetAscii, 1, 90, "\x1B$B");
    dataset(otherSetAscii, 2, 25, "sea");
    dataset(envelope, 1, 0, std::string("\x00\x04", 2));
    dataset(envelope, 2, 25, "sea");
    const std::string cafe = "Caf\xC3\xA9";
    // Only "another set in use" is refused, because its text is not ASCII under a set other than
    // UTF-8; with ASCII texts the same set record is replaced by the UTF-8 one.
    const Case cases[] = {
        {"no block", none, true, D{{1, 90, kUtf8}, {2, 120, cafe}}},
        {"ASCII block", plain, true, D{{1, 90, kUtf8}, {2, 25, "sea"}, {2, 120, cafe}}},
        {"UTF-8 already", utf8Set, true, D{{1, 90, kUtf8}, {2, 25, "b\xC3\xA9ta"}, {2, 120, cafe}}},
        {"Latin-1 named", latinSet, true, D{{1, 90, kUtf8}, {2, 25, "b\xC3\xA9ta"}, {2, 120, cafe}}},
        {"Latin-1 unnamed", latinNoSet, true,
         D{{1, 90, kUtf8}, {2, 0, std::string("\x00\x04", 2)}, {2, 25, "b\xC3\xA9ta"}, {2, 120, cafe}}},
        {"another set in use", otherSet, false, datasets(otherSet)},
        {"another set, ASCII texts", otherSetAscii, true, D{{1, 90, kUtf8}, {2, 25, "sea"}, {2, 120, cafe}}},
        {"envelope record kept in front", envelope, true,
         D{{1, 0, std::string("\x00\x04", 2)}, {1, 90, kUtf8}, {2, 25, "sea"}, {2, 120, cafe}}},
    };
    for (const Case& c : cases) {
        CCaptionRecord r;
        if (!c.block.empty()) {
            r.SetData(c.block.data(), c.block.size());
            r.Parse();
        }
        // A refused caption must leave the block byte for byte as it was, which the next check
        // compares against datasets(otherSet).
        EXPECT_EQ(c.accepted, r.SetCaption(cafe.data(), cafe.size())) << c.what;
        EXPECT_EQ(c.after, datasets(r.Bytes())) << c.what;
    }

    // an ASCII caption needs no record; a Unicode keyword does, once
    CCaptionRecord r;
    ASSERT_TRUE(r.SetCaption("plain", 5));
    EXPECT_EQ((D{{2, 120, "plain"}}), datasets(r.Bytes()));
    // Although the keyword comes after the caption, the UTF-8 record is placed at the front, and
    // the second Unicode keyword adds no second record.
    ASSERT_TRUE(r.AddKeyword("\xC3\xA9t\xC3\xA9", 5));
    ASSERT_TRUE(r.AddKeyword("h\xC3\xA4", 3));
    EXPECT_EQ((D{{1, 90, kUtf8}, {2, 120, "plain"}, {2, 25, "\xC3\xA9t\xC3\xA9"}, {2, 25, "h\xC3\xA4"}}),
              datasets(r.Bytes()));

    // a keyword the block held in Latin-1 is not added a second time
    CCaptionRecord latin;
    latin.SetData(latinNoSet.data(), latinNoSet.size());
    latin.Parse();
    // Once converted to UTF-8, the Latin-1 keyword equals the one being added, so it is not
    // appended; the block still gains the UTF-8 record.
    ASSERT_TRUE(latin.AddKeyword("b\xC3\xA9ta", 5));
    EXPECT_EQ((D{{1, 90, kUtf8}, {2, 0, std::string("\x00\x04", 2)}, {2, 25, "b\xC3\xA9ta"}}), datasets(latin.Bytes()));
}

}  // namespace
