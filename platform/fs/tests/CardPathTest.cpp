/*
 * Tests that resolveCardPath maps a path with '/' or '\\' separators and any ASCII case onto the
 * names present under the card and keeps unfound parts as given. It also checks that any path
 * leaving the card is refused with EscapesRoot and the output left untouched, and it tests the
 * splitting and case-blind comparison helpers.
 */
#include "platform/fs/CardPath.h"
#include "platform/fs/tests/FsTestUtil.h"
#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>

namespace plat {
namespace {
namespace fs = std::filesystem;

class CardPathTest : public ::testing::Test {
protected:
    plat::testing::TempRoot tempRoot;
    fs::path card = tempRoot.path() / "card";
    // Each test starts from one picture under DCIM, a file under MISC and a file at the card's
    // top, named in mixed case.
    void SetUp() override {
        fstest::writeText(card / "DCIM" / "100ABCDE" / "IMG_0001.JPG", "x");
        fstest::writeText(card / "MISC" / "AUTPRINT.MRK", "x");
        fstest::writeText(card / "Vorel001.dsc", "x");
    }
};

TEST_F(CardPathTest, FindsNamesInAnyCase) {
    struct Case {
        const char* asked;
        const char* found;  // relative to the card
    };
    // From the first component not found on the card, the rest is kept as spelled:
    // "dcim/newdir/Sub" finds DCIM and keeps "newdir/Sub".
    const Case cases[] = {
        {"DCIM/100ABCDE/IMG_0001.JPG", "DCIM/100ABCDE/IMG_0001.JPG"},
        {"dcim/100abcde/img_0001.jpg", "DCIM/100ABCDE/IMG_0001.JPG"},
        {"\\DCIM\\100abcde\\Img_0001.Jpg", "DCIM/100ABCDE/IMG_0001.JPG"},
        {"/misc//./autprint.mrk", "MISC/AUTPRINT.MRK"},
        {"VOREL001.DSC", "Vorel001.dsc"},
        {"DCIM/101NEW/IMG_0002.JPG", "DCIM/101NEW/IMG_0002.JPG"},  // not there: kept as given
        {"dcim/newdir/Sub", "DCIM/newdir/Sub"},
        {"", ""},
    };
    for (const Case& c : cases) {
        fs::path out;
        ASSERT_TRUE(resolveCardPath(card, c.asked, &out)) << c.asked;
        // card / "" would add a trailing separator and compare unequal, so the empty path is
        // expected to resolve to the card itself.
        EXPECT_EQ(out, c.found[0] ? card / c.found : card) << c.asked;
    }
}

TEST_F(CardPathTest, ExactNameWinsOverOtherCase) {
    fstest::writeText(card / "dcim" / "x", "lower");
    fs::path out;
    ASSERT_TRUE(resolveCardPath(card, "dcim/x", &out));
    EXPECT_EQ(out, card / "dcim" / "x");
    ASSERT_TRUE(resolveCardPath(card, "Dcim", &out));
    // With both "dcim" and "DCIM" present, "Dcim" matches neither exactly and gets "DCIM", because
    // uppercase sorts before lowercase.
    EXPECT_EQ(out, card / "DCIM");  // the smallest of the case variants
}

TEST_F(CardPathTest, RefusesPathsLeavingTheCard) {
    fstest::writeText(tempRoot.path() / "secret" / "file", "s");
    fs::create_directory_symlink(tempRoot.path() / "secret", card / "OUT");
    fs::create_directory_symlink(card / "DCIM", card / "INSIDE");
    fs::create_symlink("../../secret/file", card / "MISC" / "rel");
    // Each of these is refused: any "..", even "DCIM\\..\\MISC" which would land back inside the
    // card, a link pointing outside found through another case ("out"), and a relative link that
    // climbs out ("misc/REL").
    const char* bad[] = {"..", "../secret", "DCIM/../../secret", "DCIM\\..\\MISC", "OUT/file", "out", "misc/REL"};
    for (const char* p : bad) {
        fs::path out = "unchanged";
        FsResult r = resolveCardPath(card, p, &out);
        EXPECT_EQ(r.code, FsError::EscapesRoot) << p;
        EXPECT_EQ(out, "unchanged") << p;
    }
    fs::path out;
    // A link that stays on the card is followed, and the result keeps the link's own name.
    ASSERT_TRUE(resolveCardPath(card, "inside/100abcde", &out));
    EXPECT_EQ(out, card / "INSIDE" / "100ABCDE");
}

TEST(CardPathSplit, SplitsOnBothSeparators) {
    // Empty components and "." are dropped, whichever separator surrounds them.
    EXPECT_EQ(splitPathComponents("\\DCIM/100A\\\\x.jpg/."), (std::vector<std::string>{"DCIM", "100A", "x.jpg"}));
    EXPECT_TRUE(splitPathComponents("/./").empty());
    EXPECT_TRUE(equalsIgnoreAsciiCase("Im01W200", "IM01w200"));
    EXPECT_FALSE(equalsIgnoreAsciiCase("IMG", "IMG_"));
    EXPECT_FALSE(equalsIgnoreAsciiCase("\xc3\xa9", "\xc3\x89"));  // only ASCII folds
    EXPECT_TRUE(startsWithIgnoreAsciiCase("-fromautoplay E:", "-FromAutoPlay"));
    // An empty prefix starts every string.
    EXPECT_TRUE(startsWithIgnoreAsciiCase("RegServer", ""));
    EXPECT_FALSE(startsWithIgnoreAsciiCase("-From", "-FromWakely"));
    EXPECT_TRUE(endsWithIgnoreAsciiCase("IMG_0001.jpg", ".JPG"));
    EXPECT_TRUE(endsWithIgnoreAsciiCase(".MOV", ".mov"));
    EXPECT_FALSE(endsWithIgnoreAsciiCase("MOV", ".MOV"));
    EXPECT_FALSE(endsWithIgnoreAsciiCase("IMG_0001.JPG.part", ".JPG"));
}

}  // namespace
}  // namespace plat
