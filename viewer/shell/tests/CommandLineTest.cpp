/*
 * Tests how the viewer reads what it is started with. Raw text, a code and a folder go to
 * ClassifyCommandLine, which gives a mode, a drive or module index and a record. An argument list
 * goes to RawCommandLine, which joins it into such text, and to ParseShellCommand, which takes out
 * flags and a file to open. FormatLang fills a language text with arguments.
 */
#include "viewer/shell/CommandLine.h"
#include "viewer/shell/common/TextFormat.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the input text, the code and the expected mode. The expected index, name
// and capability are checked only when the mode is 2 or 3.
struct Case {
    const char* raw;
    int code;
    int mode;
    int index;
    const char* name;
    const char* capability;
};

// E: gives 4, F: 5 and Z: 25, so drive indexes count from A at 0. A module gives 26 and a name
// below the given folder. Each row with mode -1 is input that must be refused.
const Case kCases[] = {
    {"", 8, 0, 0, "", ""},
    {"   ", 8, 0, 0, "", ""},
    {"-FromWakely", 8, 1, 0, "", ""},
    {"-FROMWAKELY", 8, 1, 0, "", ""},
    {"-FromWakely ", 8, 1, 0, "", ""},                 // trailing blank is not a malformed mode 3
    {"-FromWakely -e:", 8, 3, 4, "E:", ""},
    {"-fromwakely -Z:", 8, 3, 25, "Z:", ""},
    {"-FromWakely -W310.kx3 -Model", 8, 3, 26, "/cf/Vorel/DornMods/W310.kx3", "Model"},
    {"-FromWakely -Halden7_Mod.kx3 -Halden 7S", 9, 3, 26, "/cf/Vorel/DornMods/Halden7_Mod.kx3", "Halden 7S"},
    {"-FromWakely -1:", 8, -1, 0, "", ""},              // not a drive letter
    {"-FromWakely -ee", 8, -1, 0, "", ""},              // two characters without the colon
    {"-FromWakely W310.kx3", 8, -1, 0, "", ""},         // no "-"
    {"-FromWakely -W310.kx3-Model", 8, -1, 0, "", ""},  // module part without a blank
    {"-FromWakely -W310.kx3 -", 8, -1, 0, "", ""},      // no capability
    // A module name that leaves the module folder is never loaded.
    {"-FromWakely -../../../../tmp/probe/evil.so x -Cap", 8, -1, 0, "", ""},
    {"-FromWakely -/tmp/evil.so x -Cap", 8, -1, 0, "", ""},
    {"-FromWakely -sub/W310.kx3 x -Cap", 8, -1, 0, "", ""},
    {"-FromWakely -.. x -Cap", 8, -1, 0, "", ""},
    {"-FromAutoPlay E:\\", 9, 2, 4, "E:", ""},
    {"-fromautoplay f:\\", 9, 2, 5, "F:", ""},
    {"-FromAutoPlay E:\\", 8, -1, 0, "", ""},           // AutoPlay exists only on code 9
    {"-FromAutoPlay 1:", 9, -1, 0, "", ""},
    {"-FromAutoPlay", 9, -1, 0, "", ""},                // no colon
    {"-FromAutoPlay:", 9, -1, 0, "", ""},               // the colon names no drive
    {"picture.jpg", 8, -1, 0, "", ""},
    {"-Embedding", 8, -1, 0, "", ""},
};

}  // namespace

TEST(CommandLine, Classification)
{
    for (const Case& c : kCases) {
        // Each row uses "/cf" as the folder, so a module name is expected as "/cf/Vorel/DornMods/"
        // followed by the module.
        const CommandLineTarget t = ClassifyCommandLine(c.raw, c.code, "/cf");
        EXPECT_EQ(t.mode, c.mode) << "\"" << c.raw << "\" code " << c.code;
        // Rows with other modes carry zeros and empty texts that are never compared.
        if (t.mode == 2 || t.mode == 3) {
            EXPECT_EQ(t.index, c.index) << c.raw;
            EXPECT_STREQ(t.record.Name, c.name) << c.raw;
            EXPECT_STREQ(t.record.Capability, c.capability) << c.raw;
        }
    }
}

TEST(CommandLine, TextsThatDoNotFitTheRecordAreRefused)
{
    const std::string longModule(300, 'm');
    // Boundaries: a 259-character capability is accepted and 260 is refused, and a long module or
    // a 250-character folder makes the joined name too long. Each of these gives mode -1 rather
    // than a cut-off record.
    EXPECT_EQ(ClassifyCommandLine("-FromWakely -" + longModule + " -Model", 8, "/cf").mode, -1);
    EXPECT_EQ(ClassifyCommandLine("-FromWakely -a.kx3 -" + std::string(260, 'c'), 8, "/cf").mode, -1);
    EXPECT_EQ(ClassifyCommandLine("-FromWakely -a.kx3 -" + std::string(259, 'c'), 8, "/cf").mode, 3);
    EXPECT_EQ(ClassifyCommandLine("-FromWakely -a.kx3 -M", 8, std::string(250, 'd')).mode, -1);
}

TEST(CommandLine, RawTextAndShellCommand)
{
    // The arguments are joined with one blank between them, and an empty list gives empty text.
    EXPECT_EQ(RawCommandLine({"-FromAutoPlay", "E:\\"}), "-FromAutoPlay E:\\");
    EXPECT_EQ(RawCommandLine({}), "");
    const ShellCommand a = ParseShellCommand({"-FromAutoPlay", "E:\\"});
    EXPECT_EQ(a.fileToOpen, "E:\\");
    EXPECT_FALSE(a.embedding);
    const ShellCommand b = ParseShellCommand({"/Embedding"});
    EXPECT_TRUE(b.embedding);
    EXPECT_TRUE(ParseShellCommand({"-automation"}).automation);
    // After -FromWakely, "-e:" names a drive, not a file, so no file is opened.
    EXPECT_EQ(ParseShellCommand({"-FromWakely", "-e:"}).fileToOpen, "");
}

TEST(TextFormat, PlacesTakeArgumentsAsTheyAre)
{
    // Arguments are put in as they are and never read again as formats: "%s %n" comes out
    // unchanged, "%%" gives "%", and a lone "%" at the end stays.
    EXPECT_EQ(FormatLang("%s is not installed.", {std::string("Lumora 4")}), "Lumora 4 is not installed.");
    EXPECT_EQ(FormatLang("%d left, 100%%", {int64_t(7)}), "7 left, 100%");
    EXPECT_EQ(FormatLang("a %s b %s", {std::string("%s %n"), std::string("%d")}), "a %s %n b %d");
    EXPECT_EQ(FormatLang("trailing %", {}), "trailing %");
}
