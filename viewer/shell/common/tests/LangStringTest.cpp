/*
 * Tests the language-text layer against tables parsed from an inline source. SetUp parses two
 * languages, 0x0409 and 0x0411, into tables_. Bind gives the shared TheLanguage() context a new
 * library built from those tables, with the chosen language id. Texts are read through
 * CLangString, LangText and LangInt, and menus through CLangMenu. CachedCount shows which reads
 * reached the shared cache, and TearDown unbinds so that the next test starts without a library.
 */
#include "viewer/shell/common/LangMenu.h"
#include "viewer/shell/common/LangString.h"
#include "viewer/shell/common/LanguageContext.h"

#include "platform/lang/LangSource.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr uint16_t kUsa = 0x0409;
constexpr uint16_t kJpn = 0x0411;

class LangStringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string source = "language 0x0409\n"
                             "0 \"text zero\"\n"
                             "61601 \"Not enough space\"\n"
                             "62202 \"9\"\n"
                             "62012 \"Lumora x\"\n"
                             "62300 \"\"\n"
                             "62301 \"" + std::string(600, 'a') + "\"\n"
                             "menu 147\n item 1 \"&Open\"\nend\n"
                             "language 0x0411\n"
                             "61601 \"空き容量が足りません\"\n"
                             "62301 \"" + Repeat("あ", 200) + "\"\n";
        plat::lang::LanguageTables tables;
        std::string error;
        ASSERT_TRUE(plat::lang::ParseLangSource(source, "fixture", &tables, &error)) << error;
        tables_ = tables;
        Bind(kUsa);
    }
    void TearDown() override { TheLanguage().Unbind(); }

    void Bind(uint16_t lang)
    {
        TheLanguage().Bind(std::make_unique<plat::lang::LanguageLibrary>(tables_), lang);
    }
    static std::string Repeat(const std::string& s, int n)
    {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    }
    plat::lang::LanguageTables tables_;
};

}  // namespace

TEST_F(LangStringTest, TextsAreReadOnceAndCached)
{
    CLangString a, b;
    EXPECT_TRUE(a.LoadLangString(61601));
    EXPECT_TRUE(b.LoadLangString(61601));
    EXPECT_EQ(b.Text(), "Not enough space");
    // Two objects that read the same id leave one cache entry between them.
    EXPECT_EQ(TheLanguage().CachedCount(), 1u);
}

TEST_F(LangStringTest, MissingAndEmptyEntriesAreNotFoundAndNotCached)
{
    CLangString s(61601);
    EXPECT_FALSE(s.LoadLangString(62300));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.LoadLangString(9999));
    // An id above 16 bits is not found; it is not reduced to 61601.
    EXPECT_FALSE(s.LoadLangString(0x10000 + 61601));  // ids are 16 bits
    EXPECT_EQ(TheLanguage().CachedCount(), 1u);  // only 61601
    TheLanguage().Unbind();
    // Once the library is unbound, even the cached 61601 cannot be loaded.
    EXPECT_FALSE(s.LoadLangString(61601));
}

// Id 0 stands for a value with no text of its own (picture information), so it
// reads as empty even where a language file holds a text 0.
TEST_F(LangStringTest, LangTextReadsTheLibraryAndIdZeroIsNoText)
{
    EXPECT_EQ(LangText(61601), "Not enough space");
    EXPECT_EQ(LangText(9999), "");
    EXPECT_EQ(LangText(0), "");
    // CLangString still reads the fixture's text 0, while LangText(0) gives an empty text.
    EXPECT_EQ(CLangString(0).Text(), "text zero");
    TheLanguage().Unbind();
    EXPECT_EQ(LangText(61601), "");
}

TEST_F(LangStringTest, LongTextsAreCutOnCharacterBoundary)
{
    // The 600-byte USA text is cut to 511 bytes, one byte per character.
    EXPECT_EQ(CLangString(62301).Text().size(), 511u);
    Bind(kJpn);
    const std::string jp = CLangString(62301).Text();
    EXPECT_EQ(jp.size(), 510u);  // 170 three-byte characters; the 171st would pass 511
    EXPECT_EQ(jp, Repeat("あ", 170));
}

TEST_F(LangStringTest, LanguageIdSelectsTheTable)
{
    Bind(kJpn);
    EXPECT_EQ(CLangString(61601).Text(), "空き容量が足りません");
    // The JPN table lacks 62012, and the read fails instead of taking the USA text. LanguageIndex
    // 0 is the table row whose id is 0x0411.
    EXPECT_FALSE(CLangString().LoadLangString(62012));
    EXPECT_EQ(TheLanguage().LanguageIndex(), 0);
}

TEST_F(LangStringTest, NumbersAndMenus)
{
    EXPECT_EQ(LangInt(62202), 9);
    // The text of 61601 is not a number and 4242 is missing, so both give 0.
    EXPECT_EQ(LangInt(61601), 0);
    EXPECT_EQ(LangInt(4242), 0);
    CLangMenu menu;
    ASSERT_TRUE(menu.LoadMenu(147));
    EXPECT_EQ(menu.GetMenu()->at(0).text, "&Open");
    EXPECT_FALSE(menu.LoadMenu(129));
}

TEST_F(LangStringTest, WorkersReadTextsConcurrently)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                // Id 62423 is not in the fixture and so is never cached. That leaves three cached
                // entries: 61601, 62012 and the 62202 read by every pass.
                CLangString s(61601 + static_cast<uint32_t>(i % 3) * 411);  // 61601, 62012, 62423
                (void)s;
                EXPECT_EQ(CLangString(62202).Text(), "9");
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(TheLanguage().CachedCount(), 3u);
}

TEST(LanguageTable, RowsAndLookup)
{
    EXPECT_EQ(FindLanguageRow("usa"), 1);
    // Codes match whatever their case. A code with no row, or an empty code, gives -1.
    EXPECT_EQ(FindLanguageRow("JPN"), 0);
    EXPECT_EQ(FindLanguageRow("Spn"), 4);
    EXPECT_EQ(FindLanguageRow("ITA"), -1);
    EXPECT_EQ(FindLanguageRow(""), -1);
    EXPECT_EQ(kLanguageTable[0].LangId(), 0x0411);
    EXPECT_EQ(kLanguageTable[1].LangId(), 0x0409);
    EXPECT_EQ(kLanguageTable[2].LangId(), 0x040C);
    EXPECT_EQ(kLanguageTable[3].LangId(), 0x0407);
    EXPECT_EQ(kLanguageTable[4].LangId(), 0x040A);
}

TEST(LanguageContextFiles, BindsTheInstalledLibrary)
{
    LanguageContext context;
    // Binds a language library installed on disk rather than the fixture. Binding fails for an
    // unknown library name and for row 7.
    ASSERT_TRUE(context.Bind("LumoraLang", FindLanguageRow("GER")));
    EXPECT_EQ(context.LangId(), 0x0407);
    EXPECT_EQ(context.LoadText(62101).value_or(""), "Lumora 4 Übertragung");
    EXPECT_FALSE(context.Bind("NoSuchLang", 1));
    EXPECT_FALSE(context.Bind("LumoraLang", 7));
}
