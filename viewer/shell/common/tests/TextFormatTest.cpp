// The one formatter of language texts: its rules, and every text the viewer
// fills, in every language it ships, taking the arguments the program passes
// (a text that did not would show only its arguments).
#include "viewer/shell/common/TextFormat.h"

#include "platform/lang/LangSource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

struct Case {
    const char* format;
    std::vector<FormatArg> args;
    std::string expected;
};

TEST(TextFormat, PlacesAreCheckedAgainstTheArguments)
{
    const std::string longPath = "/media/card/" + std::string(2000, 'd') + "/IMG_0001.JPG";
    const Case cases[] = {
        {"%s and %d", {std::string("a"), int64_t(2)}, "a and 2"},
        {"%.1f KB (%d bytes)", {1.25, int64_t(1280)}, "1.2 KB (1280 bytes)"},
        {"[%-4s|%3d]", {std::string("ab"), int64_t(7)}, "[ab  |  7]"},
        {"%x %c", {int64_t(255), int64_t('A')}, "ff A"},
        // A text argument goes in whole, never read as a format, and never cut.
        {"\"%s\"", {std::string("%s%n%d")}, "\"%s%n%d\""},
        {"%s", {longPath}, longPath},
        // A text that names nothing stands as it is, whatever the program passes.
        {"The camera module could not be loaded.", {std::string("Lumora 4")},
         "The camera module could not be loaded."},
        {"100%% done, 5%", {}, "100% done, 5%"},
        {"", {int64_t(1)}, ""},
        // Places that do not agree with the arguments: the arguments alone.
        {"%d files", {std::string("3")}, "3"},
        {"%s and %s", {std::string("a")}, "a"},
        {"%s", {std::string("a"), int64_t(2), 0.5}, "a 2 0.5"},
        {"%*d", {int64_t(5)}, "5"},
        {"%1000d", {int64_t(5)}, "5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatLang(c.format, c.args), c.expected) << c.format;
}

plat::lang::LanguageTable ParseLanguage(const char* language)
{
    const std::string path = std::string(VOREL_LANG_SOURCES) + "/LumoraLang/" + language + ".txt";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    plat::lang::LanguageTables tables;
    std::string error;
    EXPECT_TRUE(plat::lang::ParseLangSource(text.str(), path, &tables, &error)) << error;
    return tables.empty() ? plat::lang::LanguageTable{} : tables.begin()->second;
}

TEST(TextFormat, TextsTheViewerFillsTakeTheirArguments)
{
    const std::string name("\x01name\x01");   // stands out in any language's text
    const int64_t count = 731;
    struct Filled {
        uint32_t id;
        std::vector<FormatArg> args;
    };
    const Filled filled[] = {
        {61604, {name}},               // not installed (start-up)
        {61662, {name}},               // the help file is missing
        {61635, {name}}, {61636, {name}},   // removing a folder
        {61680, {name}}, {61683, {name}},   // save refusals
        {61684, {name}}, {61679, {name}},   // the save job's destination
        {61650, {name}}, {61653, {name}},   // overwrite questions
        {61622, {name}}, {61691, {name}}, {61699, {name}},   // the settings sheet
        {62240, {count}}, {62242, {count}}, {62243, {count}},   // pictures remaining
        {62217, {count}},              // transfer: files left
        {62219, {name, count}},        // transfer: file and percent
    };
    for (const char* language : {"USA", "JPN", "FRN", "GER", "SPN"}) {
        const plat::lang::LanguageTable table = ParseLanguage(language);
        for (const Filled& f : filled) {
            const auto text = table.strings.find(f.id);
            ASSERT_NE(text, table.strings.end()) << language << " " << f.id;
            const std::string out = FormatLang(text->second, f.args);
            std::string argsAlone;   // what a text whose places disagree would show
            for (const FormatArg& a : f.args) {
                const std::string shown =
                    std::holds_alternative<std::string>(a) ? std::get<std::string>(a) : std::to_string(count);
                EXPECT_NE(out.find(shown), std::string::npos) << language << " " << f.id << ": " << out;
                argsAlone += (argsAlone.empty() ? "" : " ") + shown;
            }
            EXPECT_GT(out.size(), argsAlone.size()) << language << " " << f.id << ": " << out;
        }
        // The camera module's error is formatted with the program's name but names nothing.
        const std::string moduleError = table.strings.at(61607);
        EXPECT_EQ(FormatLang(moduleError, {name}), moduleError) << language;
    }
}

}  // namespace
