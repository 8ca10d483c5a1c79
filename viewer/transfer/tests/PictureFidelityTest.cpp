// Pictures made by the tests (ImageMagick, exiftool), each put through the
// transfer's picture processing: caption and keywords, a quarter turn, a
// smaller copy. exiftool compares every tag before and after: only the tags the
// operation must change may differ, and no warning may appear that the picture
// did not have.
#include "viewer/transfer/PictureProcessing.h"

#include "viewer/sources/tests/LibraryFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// The JPEG library (which keeps thread-local state) is loaded with the program,
// not only later through the image-file library, so the leak checker can walk
// its threads' storage.
extern "C" {
#include <jpeglib.h>
}
[[maybe_unused]] static const auto kJpegLoadedForFidelity = &jpeg_std_error;

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// "[Group] Tag" -> value, from exiftool -a -G1 -s; tags that only describe the
// file on disk (name, dates, size) are left out.
std::map<std::string, std::string> tagsOf(const fs::path& p) {
    std::map<std::string, std::string> out;
    const std::string text = run("exiftool -a -u -G1 -s -n " + q(p) + " 2>/dev/null");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string l = text.substr(start, end - start);
        start = end + 1;
        // "[Group]   Tag   : value"
        const size_t close = l.find(']');
        const size_t colon = l.find(" : ");
        if (l.empty() || l[0] != '[' || close == std::string::npos || colon == std::string::npos || colon < close)
            continue;
        const std::string group = l.substr(1, close - 1);
        const size_t tagStart = l.find_first_not_of(' ', close + 1);
        const std::string tag = l.substr(tagStart, l.find(' ', tagStart) - tagStart);
        if (group == "System" || group == "ExifTool") continue;
        std::string key = "[" + group + "] " + tag;
        while (out.count(key)) key += "+";  // a tag repeated in one group
        out[key] = l.substr(colon + 3);
    }
    return out;
}

// The tags an operation may change: the rest must come through as they were.
bool mayDiffer(const std::string& key, const std::set<std::string>& allowed) {
    for (const std::string& a : allowed) {
        if (a.back() == '*' ? key.compare(0, a.size() - 1, a, 0, a.size() - 1) == 0 : key == a) return true;
    }
    return false;
}

std::string differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after, const std::set<std::string>& allowed) {
    std::string out;
    for (const auto& [k, v] : before) {
        if (mayDiffer(k, allowed)) continue;
        auto it = after.find(k);
        if (it == after.end()) out += "lost " + k + "\n";
        else if (it->second != v) out += "changed " + k + ": " + v + " -> " + it->second + "\n";
    }
    for (const auto& [k, v] : after) {
        if (mayDiffer(k, allowed) || before.count(k)) continue;
        out += "new " + k + ": " + v + "\n";
    }
    return out;
}

// A big-endian EXIF structure whose maker note (of a maker no library knows) is
// a directory with values at offsets from the structure's start, as many
// cameras write them: only a note left where it stands keeps them readable.
std::string exifWithUnknownMakerNote() {
    std::string t;
    auto u16 = [&t](uint32_t v) { t += static_cast<char>(v >> 8), t += static_cast<char>(v); };
    auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count) { u16(tag), u16(type), u32(count); };
    const std::string make("Testmaker\0", 10), firmware("Firmware 1.23\0", 14);
    const uint32_t makeAt = 8 + 2 + 3 * 12 + 4, exifAt = makeAt + 10, noteAt = exifAt + 2 + 2 * 12 + 4;
    const uint32_t noteDir = 2 + 3 * 12 + 4, noteSize = noteDir + 14 + 12 + 8;
    t = std::string("MM\0*", 4);
    u32(8);
    u16(3);
    entry(0x010F, 2, 10), u32(makeAt);
    entry(0x0112, 3, 1), u16(6), u16(0);
    entry(0x8769, 4, 1), u32(exifAt);
    u32(0);
    t += make;
    u16(2);
    entry(0x9000, 7, 4), t += "0230";
    entry(0x927C, 7, noteSize), u32(noteAt);
    u32(0);
    u16(3);
    entry(1, 2, 14), u32(noteAt + noteDir);
    entry(2, 3, 6), u32(noteAt + noteDir + 14);
    entry(3, 5, 1), u32(noteAt + noteDir + 26);
    u32(0);
    t += firmware;
    for (uint32_t v = 1; v <= 6; ++v) u16(v);
    u32(355), u32(113);
    return t;
}

// Puts an EXIF segment right behind the start of a JPEG file.
void insertExif(const fs::path& jpeg, const std::string& tiff) {
    std::ifstream in(jpeg, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    const size_t len = body.size() + 2;
    bytes.insert(2, std::string{'\xFF', '\xE1', static_cast<char>(len >> 8), static_cast<char>(len & 0xFF)} + body);
    std::ofstream(jpeg, std::ios::binary | std::ios::trunc) << bytes;
}

class PictureFidelity : public ::testing::Test {
protected:
    LibraryRoot root;
    fs::path in = root.folder("in");
    fs::path work = root.folder("work");

    // A picture with detail (so every encoder has something to keep).
    fs::path make(const std::string& name, const std::string& convertArgs, const std::string& exiftoolArgs = {}) {
        const fs::path p = in / name;
        EXPECT_TRUE(sh("convert -size 480x320 plasma:fractal -seed 7 " + convertArgs + " " + q(p))) << name;
        if (!exiftoolArgs.empty()) {
            EXPECT_TRUE(sh("exiftool -q -q -overwrite_original " + exiftoolArgs + " " + q(p))) << name;
        }
        return p;
    }

    ProcessOutcome process(const fs::path& source, int turns, uint32_t size, bool caption,
                           std::vector<std::string> keywords = {}) {
        fs::remove_all(work);
        fs::create_directories(work);
        ProcessRequest r;
        r.source = source.string();
        r.workFolder = work.string();
        r.name = source.filename().string();
        r.quarterTurns = turns;
        r.imageSize = size;
        r.writeCaption = caption;
        r.caption = "Caf\xC3\xA9 on the quay";
        r.keywords = std::move(keywords);
        return ProcessPicture(r);
    }
};

const std::string kCafe = "Caf\xC3\xA9 on the quay";
const std::set<std::string> kCaptionTags = {"[IPTC] Caption-Abstract", "[IPTC] Keywords*",
                                            "[IPTC] CodedCharacterSet", "[File] CurrentIPTCDigest",
                                            "[Photoshop] IPTCDigest"};

// Caption and keywords change the IPTC block alone: JPEGs and TIFFs of every
// layout (big- and little-endian, alpha, LZW, Zip, 16 bits, a turn in the tag)
// keep every other tag, their pixels, alpha and compression, and other programs
// read the texts as written.
TEST_F(PictureFidelity, CaptionAndKeywordsChangeOnlyTheIptcBlock) {
    const std::string iptc = "-IPTC:Keywords=harbour -IPTC:By-line=Someone -IPTC:City=Tromso";
    const std::string exif = "-Make=Testmaker -Model='T 1' -Software='Some Editor 3' -Artist=Someone "
                             "-DateTimeOriginal='2020:01:02 03:04:05' -ExposureTime=0.01 -FNumber=4";
    struct Case {
        const char* name;
        std::string convertArgs, exiftoolArgs;
    } cases[] = {
        {"jpeg.jpg", "-quality 90", exif + " -ExifVersion=0230 " + iptc},
        {"jfif-exif-comment-xmp-icc.jpg", "-quality 90",
         "-Make=Testmaker -Orientation#=1 -Comment=hello -XMP:Title=quay '-icc_profile<=/usr/share/color/icc/sRGB.icc'"},
        {"ii-lzw-rgba.tif", "-alpha set -channel A -fx 'i/w' +channel -compress LZW -define tiff:endian=lsb",
         exif + " " + iptc},
        {"mm-rgb.tif", "-compress None -define tiff:endian=msb", exif + " " + iptc},
        {"mm-no-iptc.tif", "-compress LZW -define tiff:endian=msb", exif},
        {"ii-16bit-zip-turned.tif", "-depth 16 -compress Zip", exif + " -Orientation#=6 " + iptc},
        {"cmyk.tif", "-colorspace CMYK -compress LZW", exif + " " + iptc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = make(c.name, c.convertArgs, c.exiftoolArgs);
        const auto before = tagsOf(source);
        ASSERT_FALSE(before.empty());
        if (std::string(c.name).rfind("mm-", 0) == 0) {
            ASSERT_EQ("Big-endian (Motorola, MM)\n", run("exiftool -s3 -ExifByteOrder " + q(source)));
        }
        const ProcessOutcome out = process(source, 0, 0, true, {"b\xC3\xA9ta", "harbour"});
        ASSERT_EQ(ProcessOutcome::kDone, out.kind) << out.code;
        EXPECT_TRUE(out.captionWritten);
        const auto after = tagsOf(out.workCopy);
        EXPECT_EQ("", differences(before, after, kCaptionTags));
        EXPECT_EQ(kCafe, after.count("[IPTC] Caption-Abstract") ? after.at("[IPTC] Caption-Abstract") : "");
        EXPECT_EQ("UTF8\n", run("exiftool -s3 -IPTC:CodedCharacterSet " + q(out.workCopy)));
        const std::string keywords = run("exiftool -s3 -sep , -IPTC:Keywords " + q(out.workCopy));
        EXPECT_NE(std::string::npos, keywords.find("b\xC3\xA9ta")) << keywords;
        // the same pixels (alpha and 16 bits included)
        EXPECT_EQ("0", run("compare -metric AE " + q(source) + " " + q(out.workCopy) + " null: 2>&1")) << c.name;
    }
}

// A turned or smaller copy is a new JPEG: it keeps the camera's maker note
// whole (every tag, its values readable), its XMP and colour profile; only the
// size, the orientation and the old thumbnail go, with no new warning.
TEST_F(PictureFidelity, TurnedAndSmallerCopiesKeepTheMakerNoteWhole) {
    const std::set<std::string> newPixels = {
        "[File] ImageWidth", "[File] ImageHeight", "[File] EncodingProcess", "[File] YCbCrSubSampling",
        "[File] BitsPerSample", "[File] ColorComponents", "[Composite] ImageSize", "[Composite] Megapixels",
        "[Composite] ThumbnailImage", "[IFD0] Orientation", "[ExifIFD] ExifImageWidth", "[ExifIFD] ExifImageHeight",
        "[IFD0] ImageWidth", "[IFD0] ImageHeight",
        "[IFD1] *", "[XMP-tiff] Orientation", "[JFIF] *", "[File] CurrentIPTCDigest", "[Photoshop] IPTCDigest",
        "[IPTC] *"};
    ASSERT_TRUE(sh("convert -size 32x24 xc:gray " + q(in / "thumb-src.jpg")));
    // The maker notes come from pictures Exiv2 wrote in two makers' layouts
    // (viewer/sources/tests/pictures), carried by exiftool into larger pictures.
    const std::string notes = SOURCES_TEST_PICTURES;
    struct Case {
        const char* name;
        fs::path source;
    };
    std::vector<Case> cases = {
        {"maker note 1", make("note1.jpg", "-quality 90", "-TagsFromFile '" + notes + "/canon-makernote.jpg' -all:all")},
        {"maker note 2", make("note2.jpg", "-quality 90", "-TagsFromFile '" + notes + "/nikon-makernote.jpg' -all:all")},
        {"thumbnail, XMP, profile, turned tag",
         make("thumb.jpg", "-quality 92",
              "-Make=Testmaker -Model=T1 -ExifVersion=0230 -Orientation#=6 -ExifImageWidth=480 -ExifImageHeight=320 "
              "-IFD0:ImageWidth=480 -IFD0:ImageHeight=320 "
              "-XMP:Title=quay -XMP-tiff:Orientation#=6 '-icc_profile<=/usr/share/color/icc/sRGB.icc' "
              "'-ThumbnailImage<=" + (in / "thumb-src.jpg").string() + "'")},
    };
    const fs::path unknown = make("unknown-note.jpg", "-quality 90");
    insertExif(unknown, exifWithUnknownMakerNote());
    ASSERT_EQ("Firmware 1.23\n", run("exiftool -u -s3 -MakerUnknown:Unknown_0x0001 " + q(unknown)));
    cases.push_back({"a maker note no library knows", unknown});
    for (const Case& c : cases) {
        const fs::path& source = c.source;
        const auto before = tagsOf(source);
        ASSERT_TRUE(before.count("[IFD0] Make")) << c.name;
        for (const auto& [turns, size] : std::vector<std::pair<int, uint32_t>>{{1, 0}, {0, 3}, {3, 3}}) {
            SCOPED_TRACE(std::string(c.name) + " turns " + std::to_string(turns) + " size " + std::to_string(size));
            const ProcessOutcome out = process(source, turns, size, false);
            ASSERT_EQ(ProcessOutcome::kDone, out.kind) << out.code;
            const auto after = tagsOf(out.workCopy);
            EXPECT_EQ("", differences(before, after, newPixels));
            const std::string warnings = run("exiftool -a -s3 -Warning -Error " + q(out.workCopy) + " 2>&1");
            EXPECT_EQ(run("exiftool -a -s3 -Warning -Error " + q(source) + " 2>&1"), warnings);
            // what tells the size says the new one
            for (const std::string dimension : {"Width", "Height"})
                for (const char* key : {"[ExifIFD] ExifImage", "[IFD0] Image"})
                    if (after.count(key + dimension)) {
                        EXPECT_EQ(after.at("[File] Image" + dimension), after.at(key + dimension)) << key;
                    }
            if (turns % 2 || before.count("[IFD0] Orientation")) {
                const std::string o = after.count("[IFD0] Orientation") ? after.at("[IFD0] Orientation") : "1";
                EXPECT_EQ("1", o);
            }
        }
    }
}

// A caption text that came out empty (the picture's information could not be
// read) leaves the caption the picture has.
TEST_F(PictureFidelity, AnEmptyCaptionTextLeavesTheCaptionThePictureHas) {
    for (const char* name : {"kept.jpg", "kept.tif"}) {
        SCOPED_TRACE(name);
        const fs::path source = make(name, "", "-Make=Testmaker -ExifVersion=0230 -IPTC:Caption-Abstract=harbour");
        fs::remove_all(work);
        fs::create_directories(work);
        ProcessRequest r;
        r.source = source.string();
        r.workFolder = work.string();
        r.name = source.filename().string();
        r.writeCaption = true;
        r.keywords = {"sea"};
        const ProcessOutcome out = ProcessPicture(r);
        ASSERT_EQ(ProcessOutcome::kDone, out.kind) << out.code;
        EXPECT_EQ("harbour\n", run("exiftool -s3 -IPTC:Caption-Abstract " + q(out.workCopy)));
        EXPECT_EQ("sea\n", run("exiftool -s3 -IPTC:Keywords " + q(out.workCopy)));
    }
}

// A TIFF turned in the browser and transferred at its own size is turned as
// it is stored: its alpha channel and other extra samples, its lossless
// compression, its depth, palette and inks stay, its bits keep their order in
// each byte, the meaning of its colours (white point, primaries, reference
// codes, transfer curves) and its page number stay, and its pixels are the
// picture's turned (the file's own turn or mirror tag counted too), whether it
// is stored in strips or tiles, interleaved or in planes.
TEST_F(PictureFidelity, ATurnedTiffKeepsItsAlphaCompressionAndDepth) {
    const std::string exif = "-Make=Testmaker -ExifVersion=0230";
    const std::string alpha = " -alpha set -channel A -fx 'i/w' +channel ";
    const std::string tiles = " -define tiff:tile-geometry=128x128 ";
    const std::string reversedBits = " -define tiff:fill-order=lsb ";
    const std::string colours = " '-WhitePoint=0.3127 0.329' '-PrimaryChromaticities=0.64 0.33 0.3 0.6 0.15 0.06' "
                                "'-ReferenceBlackWhite=0 255 0 255 0 255' '-PageNumber=2 5'";
    std::string curves = " '-TransferFunction=";  // three curves of 256 entries, for 8-bit RGB
    for (int i = 0; i < 768; ++i) curves += std::to_string(i % 256 * 257) + (i < 767 ? " " : "'");
    struct Case {
        const char* name;
        std::string convertArgs, exiftoolArgs;
    } cases[] = {
        {"ii-lzw-rgba.tif", "-depth 8" + alpha + "-compress LZW -define tiff:endian=lsb" + reversedBits,
         exif + colours + curves},
        {"mm-zip-rgba-16bit.tif", "-depth 16 -alpha set -channel A -fx 'j/h' +channel -compress Zip "
                                  "-define tiff:endian=msb", exif + " -Orientation#=6" + colours},
        {"tiled-lzw-rgba.tif", "-depth 8" + alpha + "-compress LZW" + tiles, exif},
        {"mm-tiled-zip-rgba-16bit-mirrored.tif", "-depth 16" + alpha + "-compress Zip -define tiff:endian=msb" + tiles,
         exif + " -Orientation#=5"},
        {"planar-zip-rgba.tif", "-depth 8" + alpha + "-interlace Plane -compress Zip", exif},
        {"tiled-planar-lzw-rgba.tif", "-depth 8" + alpha + "-interlace Plane -compress LZW" + tiles, exif},
        {"palette-4bit-lzw.tif", "-colors 16 -type Palette -compress LZW" + reversedBits, exif + " '-PageNumber=0 1'"},
        {"palette-8bit-packbits.tif", "-colors 200 -type Palette -compress RLE", exif},
        {"cmyk-lzw.tif", "-depth 8 -colorspace CMYK -compress LZW", exif},
        {"grey-alpha-zip-16bit.tif", "-depth 16 -colorspace Gray" + alpha + "-compress Zip", exif},
        {"bilevel-group4.tif", "-monochrome -compress Group4" + reversedBits, exif + " -Orientation#=3"},
        {"float-zip.tif", "-depth 32 -define quantum:format=floating-point -compress Zip", exif},
        {"rgba-20bit-zip.tif", "-depth 20" + alpha + "-compress Zip", exif},
    };
    const std::string storage = "exiftool -s3 -SamplesPerPixel -BitsPerSample -Compression -ExtraSamples "
                                "-PhotometricInterpretation -SampleFormat -InkSet -FillOrder ";
    const std::string meaning = "exiftool -s -n -WhitePoint -PrimaryChromaticities -ReferenceBlackWhite -PageNumber ";
    const std::string transfer = "exiftool -b -TransferFunction ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = make(c.name, c.convertArgs, c.exiftoolArgs);
        const ProcessOutcome out = process(source, 1, 0, false);
        ASSERT_EQ(ProcessOutcome::kDone, out.kind) << out.code;
        EXPECT_EQ(run(storage + q(source)), run(storage + q(out.workCopy)));
        EXPECT_EQ(run(meaning + q(source)), run(meaning + q(out.workCopy)));
        EXPECT_EQ(run(transfer + q(source)), run(transfer + q(out.workCopy)));
        const fs::path expected = in / (std::string("expected-") + c.name);
        ASSERT_TRUE(sh("convert " + q(source) + " -auto-orient -rotate 90 " + q(expected)));
        EXPECT_EQ("0", run("compare -metric AE " + q(expected) + " " + q(out.workCopy) + " null: 2>&1"));
        EXPECT_EQ("Horizontal (normal)\n", run("exiftool -s3 -Orientation " + q(out.workCopy)));
    }
}

// A TIFF whose samples only make sense through a colour conversion (YCbCr
// here) is not converted to be turned, which would change its samples and
// their depth: it keeps every sample and byte of its pixels and its
// compression, and its orientation tag takes the turn on top of its own turn
// or mirror.
TEST_F(PictureFidelity, ATurnedTiffThatCannotBeTurnedAsStoredIsTurnedByItsTag) {
    const std::string ycbcr = "-colorspace YCbCr -compress LZW";
    struct Case {
        const char* name;
        std::string exiftoolArgs;
        const char* orientation;
    } cases[] = {
        {"ycbcr.tif", "-Make=Testmaker", "Rotate 90 CW"},
        {"mm-ycbcr-turned.tif", "-Make=Testmaker -Orientation#=6", "Rotate 180"},
        {"ycbcr-mirrored.tif", "-Make=Testmaker -Orientation#=2", "Mirror horizontal and rotate 90 CW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string endian = c.name[0] == 'm' ? " -define tiff:endian=msb" : " -define tiff:endian=lsb";
        const fs::path source = make(c.name, ycbcr + endian, c.exiftoolArgs);
        const ProcessOutcome out = process(source, 1, 0, true);
        ASSERT_EQ(ProcessOutcome::kDone, out.kind) << out.code;
        EXPECT_TRUE(out.captionWritten);
        EXPECT_EQ(c.orientation + std::string("\n"), run("exiftool -s3 -Orientation " + q(out.workCopy)));
        EXPECT_EQ(kCafe + "\n", run("exiftool -s3 -IPTC:Caption-Abstract " + q(out.workCopy)));
        // Every byte of the card's file stays where it was, but the header's
        // pointer to the first directory.
        const std::string length = std::to_string(fs::file_size(source) - 8);
        EXPECT_EQ("same\n", run("cmp -i 8 -n " + length + " " + q(source) + " " + q(out.workCopy) + " && echo same"));
        const fs::path expected = in / (std::string("expected-") + c.name);
        const fs::path shown = in / (std::string("shown-") + c.name);
        ASSERT_TRUE(sh("convert " + q(source) + " -auto-orient -rotate 90 " + q(expected)));
        ASSERT_TRUE(sh("convert " + q(out.workCopy) + " -auto-orient " + q(shown)));
        EXPECT_EQ("0", run("compare -metric AE " + q(expected) + " " + q(shown) + " null: 2>&1"));
    }
}

// A turned TIFF whose samples libtiff cannot read in full (a damaged strip)
// is not written again with the damaged rows lost: the card's bytes stay and
// the orientation tag takes the turn.
TEST_F(PictureFidelity, ATurnedTiffWithADamagedStripKeepsTheCardsBytes) {
    const fs::path source = make("damaged.tif", "-depth 8 -alpha set -compress LZW", "-Make=Testmaker");
    {
        std::fstream f(source, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(fs::file_size(source) / 2));
        f << std::string(256, '\xFF');
    }
    const ProcessOutcome out = process(source, 1, 0, false);
    ASSERT_EQ(ProcessOutcome::kDone, out.kind) << out.code;
    EXPECT_EQ("Rotate 90 CW\n", run("exiftool -s3 -Orientation " + q(out.workCopy)));
    const std::string length = std::to_string(fs::file_size(source) - 8);
    EXPECT_EQ("same\n", run("cmp -i 8 -n " + length + " " + q(source) + " " + q(out.workCopy) + " && echo same"));
}

// A rewritten picture keeps the card's file date, as a plain copy does.
TEST_F(PictureFidelity, ARewrittenPictureKeepsItsFileDate) {
    for (const char* name : {"dated.jpg", "dated.tif"}) {
        SCOPED_TRACE(name);
        const fs::path source = make(name, "", "-Make=Testmaker -ExifVersion=0230");
        ASSERT_TRUE(sh("touch -d '2019-06-07 08:09:10' " + q(source)));
        struct stat was {};
        ASSERT_EQ(0, ::stat(source.c_str(), &was));
        for (const auto& [turns, size] : std::vector<std::pair<int, uint32_t>>{{0, 0}, {1, 0}, {0, 2}}) {
            const ProcessOutcome out = process(source, turns, size, true);
            ASSERT_EQ(ProcessOutcome::kDone, out.kind) << out.code;
            struct stat now {};
            ASSERT_EQ(0, ::stat(out.workCopy.c_str(), &now));
            EXPECT_EQ(was.st_mtime, now.st_mtime) << out.workCopy;
        }
    }
}

}  // namespace

namespace {

// The first directory's offset, from the file's header in its own byte order.
uint32_t firstDirectoryAt(const fs::path& tiff) {
    std::ifstream in(tiff, std::ios::binary);
    unsigned char h[8] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    return h[0] == 'M' ? (uint32_t{h[4]} << 24) | (uint32_t{h[5]} << 16) | (uint32_t{h[6]} << 8) | h[7]
                       : (uint32_t{h[7]} << 24) | (uint32_t{h[6]} << 16) | (uint32_t{h[5]} << 8) | h[4];
}

// The records of one IPTC copy ("IPTC": tag 33723 or a JPEG's block; "IPTC2":
// a TIFF's Photoshop resources), tag -> value.
std::map<std::string, std::string> iptcRecords(const std::map<std::string, std::string>& tags, const std::string& group) {
    std::map<std::string, std::string> out;
    const std::string prefix = "[" + group + "] ";
    for (const auto& [k, v] : tags)
        if (k.compare(0, prefix.size(), prefix) == 0) out[k.substr(prefix.size())] = v;
    return out;
}

std::map<std::string, std::string> withoutIptc(std::map<std::string, std::string> tags) {
    for (auto it = tags.begin(); it != tags.end();)
        it = it->first.rfind("[IPTC", 0) == 0 ? tags.erase(it) : std::next(it);
    return tags;
}

// The caption goes into pictures of every layout other programs write: a
// TIFF whose directory lies behind its pixels (ImageMagick, which cuts the
// block in tag 33723 short and keeps it whole among its Photoshop resources),
// a big-endian TIFF whose LONG-typed block libtiff rewrote (every four bytes
// reversed), one whose block holds only the character set. The block's other
// records stay, in every copy of the block the picture has; EXIF, XMP, colour
// profile and pixels stay as they were.
TEST_F(PictureFidelity, TheCaptionGoesIntoTiffsOfEveryLayout) {
    const std::string exif = "-Make=Testmaker -Model='T 1' -Artist=Someone '-DateTimeOriginal=2020:01:02 03:04:05'";
    const std::string records = "-IPTC:Keywords=harbour -IPTC:By-line=Someone -IPTC:City=Tromso";
    const std::string xmpIcc = "-XMP:Title=quay '-icc_profile<=/usr/share/color/icc/sRGB.icc'";
    // ImageMagick's TIFF of a JPEG carrying the tags given; libtiff's own tool
    // then adds IFD0 text tags (ImageMagick drops them), rewriting the directory
    // behind the pixels again.
    auto fromJpeg = [&](const std::string& name, const std::string& tags, const std::string& endian) {
        const fs::path jpeg = make(name + ".jpg", "-quality 92", "-IPTC:CodedCharacterSet=UTF8 " + tags);
        const fs::path tiff = in / name;
        EXPECT_TRUE(sh("convert " + q(jpeg) + " -compress LZW -define tiff:endian=" + endian + " " + q(tiff)));
        EXPECT_TRUE(sh("tiffset -s 271 Testmaker " + q(tiff) + " && tiffset -s 315 Someone " + q(tiff)));
        return tiff;
    };
    // A TIFF with every tag, its directory then rewritten by libtiff.
    auto rewritten = [&](const std::string& name, const std::string& convertArgs) {
        const fs::path tiff = make(name, convertArgs, exif + " " + records + " " + xmpIcc);
        EXPECT_TRUE(sh("tiffset -s 305 'Some Editor 3' " + q(tiff)));
        return tiff;
    };
    const std::string kFloatSamples = "-depth 32 -define quantum:format=floating-point -compress LZW";
    struct Case {
        const char* name;
        fs::path source;
        bool directoryBehindPixels;
    } cases[] = {
        {"ordinary TIFF", make("ordinary.tif", "-depth 8 -compress None", exif + " " + records + " " + xmpIcc), false},
        {"directory behind the pixels", fromJpeg("behind.tif", records + " " + xmpIcc, "lsb"), true},
        {"big-endian, rewritten by libtiff", rewritten("big-endian.tif", "-depth 8 -define tiff:endian=msb"), true},
        {"big-endian, directory behind the pixels", fromJpeg("big-behind.tif", records + " " + xmpIcc, "msb"), true},
        {"a block of the character set alone", fromJpeg("charset.tif", xmpIcc, "lsb"), true},
        {"a whole block of the character set alone",
         make("charset-whole.tif", "-depth 8", exif + " -IPTC:CodedCharacterSet=UTF8 " + xmpIcc), false},
        {"JPEG", make("photo.jpg", "-quality 90", exif + " -ExifVersion=0230 " + records + " " + xmpIcc), false},
        // Layouts the library opens but cannot show: the block needs no pixels.
        {"CMYK", make("cmyk.tif", "-colorspace CMYK -depth 8 -compress None", exif + " " + records + " " + xmpIcc),
         false},
        {"32-bit float grey", make("grey-float.tif", "-colorspace gray " + kFloatSamples, exif + " " + records + " " + xmpIcc),
         false},
        {"32-bit float RGB", make("rgb-float.tif", kFloatSamples, exif + " " + records + " " + xmpIcc), false},
    };
    const std::string readBack = "exiftool -a -G1 -s -IPTC:All -EXIF:All -XMP:All -ICC_Profile:All ";
    auto tagsRead = [&](const fs::path& p) {
        std::map<std::string, std::string> out;
        std::istringstream lines(run(readBack + q(p)));
        for (std::string l; std::getline(lines, l);) {
            const size_t close = l.find(']'), colon = l.find(" : ");
            if (l.empty() || l[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
            const size_t tagStart = l.find_first_not_of(' ', close + 1);
            std::string key = l.substr(0, close + 1) + " " + l.substr(tagStart, l.find(' ', tagStart) - tagStart);
            while (out.count(key)) key += "+";
            out[key] = l.substr(colon + 3);
        }
        return out;
    };
    auto pixels = [](const fs::path& p) { return run("convert " + q(p) + " -depth 8 rgb:- | md5sum"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path& source = c.source;
        if (c.directoryBehindPixels) {
            ASSERT_GT(firstDirectoryAt(source), fs::file_size(source) / 2);
        }
        const auto before = tagsRead(source);
        ASSERT_EQ("Testmaker", before.count("[IFD0] Make") ? before.at("[IFD0] Make") : "");
        ASSERT_EQ("sRGB", before.count("[ICC_Profile] ProfileDescription") ? before.at("[ICC_Profile] ProfileDescription") : "");
        // the whole block, wherever the picture keeps it
        std::map<std::string, std::string> expected = iptcRecords(before, "IPTC2");
        for (const auto& [k, v] : iptcRecords(before, "IPTC")) expected.emplace(k, v);
        expected["Caption-Abstract"] = kCafe;
        expected["CodedCharacterSet"] = "UTF8";

        const ProcessOutcome out = process(source, 0, 0, true);
        ASSERT_EQ(ProcessOutcome::kDone, out.kind) << out.code;
        EXPECT_TRUE(out.captionWritten);
        const auto after = tagsRead(out.workCopy);
        EXPECT_EQ(expected, iptcRecords(after, "IPTC"));
        if (!iptcRecords(after, "IPTC2").empty()) {
            EXPECT_EQ(expected, iptcRecords(after, "IPTC2"));
        }
        EXPECT_EQ(withoutIptc(before), withoutIptc(after));
        EXPECT_EQ(pixels(source), pixels(out.workCopy));
    }
}

}  // namespace
