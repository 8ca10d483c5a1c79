/*
 * Tests the shooting-data text built from a picture record, and FormatLang. FakeText returns real
 * formats, the separator and the line end for the ids it lists, and "<id>" for every other id.
 * Each expected line therefore shows which label and which coded word was chosen. Lines splits the
 * built text so that single lines can be checked by position.
 */
#include "viewer/browser/PictureInfoText.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// Label and value texts are "<id>"; formats, separator and line end are real.
std::string FakeText(uint32_t id) {
    static const std::map<uint32_t, std::string> formats = {
        {0, ""}, {62425, ": "}, {62572, "\n"}, {62566, "-"}, {62428, "%.3f KB (%d bytes)"},
        {62429, "%.1f MB (%d bytes)"}, {62432, "%d x %d"}, {62434, "%.0f/%.0f"}, {62437, "%d bits"},
        {62474, "%.1f mm"}, {62478, "+%.1f"}, {62479, "%.1f"}, {62513, "%.1f"}, {62514, "%.1f"},
        {62565, "%.0f"}, {62569, " s"},
    };
    auto it = formats.find(id);
    // An unlisted id comes back as its number in brackets: 62427 gives "<62427>".
    return it != formats.end() ? it->second : "<" + std::to_string(id) + ">";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n', and a final newline does not add an empty last line.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

PictureRecord Record(uint32_t size) {
    PictureRecord r;
    r.name = "IMG_0001.JPG";
    r.size = size;
    // A ShotInfo is needed; without one the built text stays empty.
    r.shotInfo = std::make_unique<ShotInfo>();
    return r;
}

}  // namespace

TEST(PictureInfoText, FileSizeSwitchesToMegabytesAtOneMebibyte) {
    // 1048575 / 1024 = 1023.999 with "%.3f KB"; 1048576 is exactly one mebibyte, so it switches to
    // "%.1f MB" and shows 1.0.
    for (auto [size, expected] : {std::pair<uint32_t, const char*>{1048575, "<62427>: 1023.999 KB (1048575 bytes)"},
                                  {1048576, "<62427>: 1.0 MB (1048576 bytes)"}}) {
        PictureRecord r = Record(size);
        std::string text;
        BuildPictureInfoText(text, &r, false, FakeText);
        // at() throws when there is no second line, instead of reading past the end.
        EXPECT_EQ(Lines(text).at(1), expected);
    }
}

TEST(PictureInfoText, LinesCarryValuesPlaceholdersAndCodedWords) {
    PictureRecord r = Record(10);
    // The seconds 7.6 come out as 08 below, so the time is rounded, not cut off.
    r.shotInfo->dateTime = JqCalendar{32, 2004, 3, 9, 14, 5, 7.6};
    r.shotInfo->exposureTime = "1/125";
    r.shotInfo->hasExposureBias = 1;   // exactly 0.0
    r.shotInfo->meteringMode = 255;    // not in the table: empty, not the placeholder
    r.shotInfo->exposureProgram = 2;
    r.shotInfo->maker80081 = 16;
    r.shotInfo->maker80083Text = "text of the group";
    std::string text;
    BuildPictureInfoText(text, &r, false, FakeText);
    const auto lines = Lines(text);
    // A full record gives 33 lines, as many as LoadShootingDataLabels loads.
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], "<62426>: IMG_0001.JPG");
    EXPECT_EQ(lines[2], "<62430>: 2004/03/09 14:05:08");
    // "-" is the text of 62566, shown for values that are absent.
    EXPECT_EQ(lines[3], "<62431>: -");
    EXPECT_EQ(lines[5], "<62435>: -");
    EXPECT_EQ(lines[6], "<62438>: <62568>");
    // An unknown metering mode leaves the value empty after the ": " separator.
    EXPECT_EQ(lines[11], "<62454>: ");
    EXPECT_EQ(lines[12], "<62462>: <62465>");
    // The exposure string is kept as given, and the text of 62569 appends " s".
    EXPECT_EQ(lines[15], "<62475>: 1/125 s");
    EXPECT_EQ(lines[17], "<62477>: <62480>");
    EXPECT_EQ(lines[19], "<62493>: text of the group");
    EXPECT_EQ(lines[28], "<62539>: -");
    EXPECT_EQ(lines[29], "<62545>: <62557>");
}

TEST(PictureInfoText, CameraMovieKeepsOnlyTheFileLines) {
    PictureRecord r = Record(10);
    r.movie = 1;
    std::string text;
    // True for a camera source: a movie there keeps only the 6 file lines.
    BuildPictureInfoText(text, &r, true, FakeText);
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3].substr(0, 8), "<62435>:");
    text.clear();
    BuildPictureInfoText(text, &r, false, FakeText);   // a movie on a card shows everything
    EXPECT_EQ(Lines(text).size(), 33u);
    text.clear();
    r.shotInfo.reset();
    BuildPictureInfoText(text, &r, false, FakeText);
    EXPECT_TRUE(text.empty());
}

TEST(PictureInfoText, FormattersMapTheirTablesAndNothingElse) {
    EXPECT_EQ(FormatMakerTag80094(0, FakeText), "<62544>");
    EXPECT_EQ(FormatMakerTag80094(4, FakeText), "<62540>");
    EXPECT_EQ(FormatMakerTag80082(0x3002, FakeText), "<62500>");
    EXPECT_EQ(FormatExposureProgram(8, FakeText), "<62471>");
    // Codes outside a table give an empty string, never a placeholder.
    EXPECT_EQ(FormatExposureProgram(9, FakeText), "");
    EXPECT_EQ(FormatMeteringMode(-2, FakeText), "");
    // 2048 / 1024 = 2.0.
    EXPECT_DOUBLE_EQ(BytesToKilobytes(2048), 2.0);
}

TEST(PictureInfoText, LabelsStopAtAMissingText) {
    std::vector<std::string> labels;
    // Returns 1 when every label text is found; each label is its text followed by ": ".
    EXPECT_EQ(LoadShootingDataLabels(labels, FakeText), 1);
    ASSERT_EQ(labels.size(), 33u);
    EXPECT_EQ(labels[32], "<62564>: ");
    // Id 62476 has no text, so loading stops there, returns 0 and keeps only the 16 labels before
    // it.
    auto missing = [](uint32_t id) { return id == 62476 ? std::string() : FakeText(id); };
    EXPECT_EQ(LoadShootingDataLabels(labels, missing), 0);
    EXPECT_EQ(labels.size(), 16u);
}

TEST(LangFormat, FormatsThatDoNotFitTheArgumentsAreNotUsed) {
    EXPECT_EQ(FormatLang("%d x %d", {int64_t(3), int64_t(4)}), "3 x 4");
    // "%%" prints one percent sign; printf rounds 2.25 to "2.2".
    EXPECT_EQ(FormatLang("100%% %.1f", {2.25}), "100% 2.2");
    // A format whose conversions do not match the arguments is dropped and the arguments alone are
    // printed: %s with a double gives "1.5".
    EXPECT_EQ(FormatLang("%s crashes", {1.5}), "1.5");
    // Too few arguments, and %n, also fall back to the bare argument.
    EXPECT_EQ(FormatLang("%d %d", {int64_t(1)}), "1");
    EXPECT_EQ(FormatLang("%n", {int64_t(1)}), "1");
    // %ld takes the full 64-bit value: 2^40 = 1099511627776.
    EXPECT_EQ(FormatLang("%ld", {int64_t(1) << 40}), "1099511627776");
    // a precision of millions would have printf build gigabytes first
    EXPECT_EQ(FormatLang("%7.444444444E", {2.5}), "2.5");
    // A huge field width is refused like the huge precision above.
    EXPECT_EQ(FormatLang("%444444444d", {int64_t(7)}), "7");
}
