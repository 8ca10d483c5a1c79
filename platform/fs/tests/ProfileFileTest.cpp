/*
 * Tests the INI helpers: single-key writes that edit a file in place, single-key string and
 * integer reads with defaults, a snapshot that reads the file once for many keys, and text built
 * in memory. Each test gets its own temporary root from the fixture and works on one file under
 * it. The tests are where the section and key matching rules are pinned down: case is ignored,
 * blanks are trimmed, and the first match wins. They also pin down which names are refused and
 * what a failed write leaves behind.
 */
#include "platform/fs/FaultPoint.h"
#include "platform/fs/ProfileFile.h"
#include "platform/fs/tests/FsTestUtil.h"
#include "platform/testing/TempRoot.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace plat {
namespace {
namespace fs = std::filesystem;
using fstest::readText;
using fstest::writeText;

// root is declared before ini, so it is built first and root.path() is ready when ini is
// initialized.
class ProfileFileTest : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
    fs::path ini = root.path() / "tmp" / "vorelq1";
};

// The file does not exist yet. Each write appends a new section at the end of the file and a new
// key at the end of its section.
TEST_F(ProfileFileTest, WritesAQueueFileFromNothing) {
    ASSERT_TRUE(writeProfileString(ini, "General", "TotalItems", "2"));
    ASSERT_TRUE(writeProfileString(ini, "Item", "Source1", "/pics/a.jpg"));
    ASSERT_TRUE(writeProfileString(ini, "Item", "Owner1", "0"));
    // A null value writes no line; the owner after it is still written.
    ASSERT_TRUE(writeProfileString(ini, "Item", "Source2", std::nullopt));
    ASSERT_TRUE(writeProfileString(ini, "Item", "Owner2", "-1"));
    // Section and key match whatever their case, so this replaces 2 with 3 in place and keeps the
    // spelling first written.
    ASSERT_TRUE(writeProfileString(ini, "general", "TOTALITEMS", "3"));
    EXPECT_EQ(readText(ini), "[General]\nTotalItems=3\n[Item]\nSource1=/pics/a.jpg\nOwner1=0\nOwner2=-1\n");
}

// Lines the parser does not understand (the comment, the garbage line, the line with no key)
// survive untouched. New lines take the file's \r\n ending.
TEST_F(ProfileFileTest, EditsKeepOtherLinesAndLineEnds) {
    writeText(ini,
              "; queue\r\n"
              "garbage line\r\n"
              "[General]\r\n"
              "TotalItems = 1 \r\n"
              "\r\n"
              "[Item]\r\n"
              "Source1=x\r\n"
              "=no key\r\n"
              "\r\n"
              "[Other]\r\n"
              "k=v");
    // The new key goes after the last non-blank line of [Item], before the blank line that
    // separates the sections.
    ASSERT_TRUE(writeProfileString(ini, "item", "Owner1", "1"));
    // The whole line is rewritten, so the blanks around the name and value of TotalItems are
    // dropped.
    ASSERT_TRUE(writeProfileString(ini, "GENERAL", "totalitems", "2"));
    // An empty value still writes a line, unlike a null value. The unterminated last line k=v gets
    // a line end before [New].
    ASSERT_TRUE(writeProfileString(ini, "New", "a", ""));
    EXPECT_EQ(readText(ini),
              "; queue\r\n"
              "garbage line\r\n"
              "[General]\r\n"
              "TotalItems=2\r\n"
              "\r\n"
              "[Item]\r\n"
              "Source1=x\r\n"
              "=no key\r\n"
              "Owner1=1\r\n"
              "\r\n"
              "[Other]\r\n"
              "k=v\r\n"
              "[New]\r\n"
              "a=\r\n");
    // A null value deletes an existing key, matched without regard to case.
    ASSERT_TRUE(writeProfileString(ini, "Item", "SOURCE1", std::nullopt));
    EXPECT_EQ(readProfileString(ini, "Item", "Source1", "gone"), "gone");
    EXPECT_EQ(readProfileInt(ini, "Item", "Owner1", 7), 1);
}

// TopKey lies before any section, so it belongs to none. Only the first section of a name is
// searched, so Late in the second one reads as the default. Brackets, keys and values are trimmed
// of spaces and tabs, and the first Dup wins.
TEST_F(ProfileFileTest, ReadsStringsWithDefaults) {
    writeText(ini,
              "TopKey=before any section\n"
              "[ General ]\n"
              "  TotalItems=3 \n"
              "Source1 =  /a b/c.jpg\t\n"
              "Empty=\n"
              "Dup=first\n"
              "Dup=second\n"
              "[general]\n"
              "Late=second section\n");
    struct Case {
        const char* section;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"General", "TotalItems", "3"},     {"GENERAL", "source1", "/a b/c.jpg"},
        {"General", "Empty", ""},           {"General", "Dup", "first"},
        {"General", "Late", "default"},     {"General", "TopKey", "default"},
        {"Missing", "TotalItems", "default"}, {"General", "Missing", "default"},
    };
    // The key streamed after a failure names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(readProfileString(ini, c.section, c.key, "default"), c.want) << c.key;
    EXPECT_EQ(readProfileString(root.path() / "none.ini", "General", "TotalItems", "d"), "d");
    // A folder where the file should be reads as the default, like a missing file.
    EXPECT_EQ(readProfileString(root.path(), "General", "TotalItems", "d"), "d");  // a folder
}

// A present value is read as leading blanks, an optional sign, then digits up to the first
// non-digit. No digits gives 0, not the default, so "abc" reads 0 rather than 77. Values outside
// int32 are clamped: "99999999999" reads 2147483647.
TEST_F(ProfileFileTest, ReadsIntegersLikeTheQueueReaderNeeds) {
    struct Case {
        const char* value;
        int32_t want;
    };
    const Case cases[] = {
        {"3", 3},     {"3 ", 3},    {" 42abc", 42},  {"-1", -1},    {"+5", 5},         {"0", 0},
        {"abc", 0},   {"", 0},      {"-", 0},        {"- 1", 0},    {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},           {"-2147483648", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        // Each value is written over the same key before it is read, so one key serves every case.
        ASSERT_TRUE(writeProfileString(ini, "S", "k", c.value));
        EXPECT_EQ(readProfileInt(ini, "S", "k", 77), c.want) << '"' << c.value << '"';
    }
    // Only a missing key yields the default.
    EXPECT_EQ(readProfileInt(ini, "S", "missing", 1), 1);
    EXPECT_EQ(readProfileInt(ini, "S", "missing", -5), -5);
}

// Refused: an empty section or key, a ] or line break in a section, an = or line break in a key or
// a key starting with ; or [, and a \n or \r in a value.
TEST_F(ProfileFileTest, RefusesNamesThatWouldBreakTheFile) {
    ASSERT_TRUE(writeProfileString(ini, "S", "k", "v"));
    const std::string before = readText(ini);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"", "k", "v"},       {"S", "", "v"},         {"S]x", "k", "v"},   {"S\n[T]", "k", "v"},
        {"S", "k=1", "v"},    {"S", "k\nx", "v"},     {"S", "k", "v\nx=1"}, {"S", "k", "v\r"},
        {"S", ";k", "v"},     {"S", "[k]", "v"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writeProfileString(ini, c.section, c.key, c.value).code, FsError::InvalidArgument)
            << c.section << "/" << c.key;
    }
    // A refused write must leave the file byte for byte as it was.
    EXPECT_EQ(readText(ini), before);
}

// Each pass injects ENOSPC at one step of the write, and every step must report NoSpace.
TEST_F(ProfileFileTest, FailedWriteLeavesTheOldFile) {
    ASSERT_TRUE(writeProfileString(ini, "General", "TotalItems", "1"));
    // A mode other than 0644 lets the later check show that the rewrite keeps it.
    chmod(ini.c_str(), 0600);
    for (FsStep step : {FsStep::CreateTemp, FsStep::WriteTarget, FsStep::SyncTarget, FsStep::RenameTarget}) {
        ScopedFsFault fault([step](FsStep s) { return s == step ? ENOSPC : 0; });
        FsResult r = writeProfileString(ini, "General", "TotalItems", "2");
        EXPECT_EQ(r.code, FsError::NoSpace);
    }
    EXPECT_EQ(readProfileInt(ini, "General", "TotalItems", 0), 1);
    // After the failed writes, the folder holds only the target file.
    EXPECT_EQ(fstest::namesIn(ini.parent_path()), std::vector<std::string>{"vorelq1"});
    struct stat st {};
    stat(ini.c_str(), &st);
    ASSERT_TRUE(writeProfileString(ini, "General", "TotalItems", "2"));
    stat(ini.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the mode survives the rewrite
    // The writer does not create missing folders.
    EXPECT_EQ(writeProfileString(root.path() / "no" / "such" / "q.ini", "S", "k", "v").code, FsError::NotFound);
}

// A reader of many keys reads the file once; every answer is the one the single
// reads give: first section of a name, first key in it, case, blanks, defaults.
TEST_F(ProfileFileTest, SnapshotAnswersAsTheSingleReads) {
    const fs::path file = root.path() / "tmp" / "snap.ini";
    fs::create_directories(file.parent_path());
    // Mixed \r\n and \n endings, a second section named fileparameters, a duplicate key in another
    // case, and "-7x" for the integer reader. The single reads are the expected answers.
    std::ofstream(file) << "; a comment\r\n[General]\nTotalItems=3 \n"
                           "[FileParameters]\n Source1 = /a b.jpg \nsource1=/second.jpg\nOwner1=-7x\n"
                           "garbage line\n[fileparameters]\nSource2=/later section.jpg\n"
                           "[Other]\nSource1=/other.jpg\n";
    const ProfileSnapshot snap(file);
    const std::pair<const char*, const char*> keys[] = {
        {"General", "TotalItems"}, {"FileParameters", "Source1"}, {"FILEPARAMETERS", "SOURCE1"},
        {"FileParameters", "Owner1"}, {"FileParameters", "Source2"}, {"Other", "Source1"},
        {"Missing", "Source1"}, {"General", "Missing"},
    };
    for (const auto& [section, key] : keys) {
        SCOPED_TRACE(std::string(section) + "/" + key);
        EXPECT_EQ(snap.readString(section, key, "none"), readProfileString(file, section, key, "none"));
        EXPECT_EQ(snap.readInt(section, key, 42), readProfileInt(file, section, key, 42));
    }
    // A snapshot of a missing file answers every key with its default.
    const ProfileSnapshot missing(root.path() / "tmp" / "no-such.ini");
    EXPECT_EQ(missing.readString("General", "TotalItems", "d"), "d");
    EXPECT_EQ(missing.readInt("General", "TotalItems", 5), 5);
}

// add() with no section yet fails. Keys and values follow the same refusal rules as the file
// writer, and text() ends lines with \n. The trailing blank of "1 " stays in the text but is
// trimmed when read back as 1.
TEST_F(ProfileFileTest, TextMadeInMemoryReadsBackAndRefusesWhatWouldBreakIt) {
    ProfileText text;
    EXPECT_FALSE(text.add("Source1", "/before/any/section.jpg"));
    ASSERT_TRUE(text.section("FileParameters"));
    ASSERT_TRUE(text.add("Source1", "/pics/a b.jpg"));
    const std::pair<const char*, const char*> refused[] = {
        {"", "x"}, {"Key=1", "x"}, {"[Key", "x"}, {";Key", "x"}, {"Ke\ny", "x"}, {"Key", "a\nb"}, {"Key", "a\rb"},
    };
    for (const auto& [key, value] : refused) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(text.add(key, value));
    }
    EXPECT_FALSE(text.section("Bad]"));
    EXPECT_FALSE(text.section(""));
    ASSERT_TRUE(text.section("General"));
    ASSERT_TRUE(text.add("TotalItems", "1 "));
    EXPECT_EQ(text.text(), "[FileParameters]\nSource1=/pics/a b.jpg\n[General]\nTotalItems=1 \n");
    writeText(ini, text.text());
    EXPECT_EQ(readProfileString(ini, "FileParameters", "Source1", ""), "/pics/a b.jpg");
    EXPECT_EQ(readProfileInt(ini, "General", "TotalItems", 0), 1);
}

}  // namespace
}  // namespace plat
