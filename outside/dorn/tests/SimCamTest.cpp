// The simulated camera on its own: configuration, header bytes, thumbnails, and
// the connect sequence as a module must answer it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "outside/dorn/SimCam.h"
#include "outside/dorn/SimCamConfig.h"
#include "outside/dorn/SimCamPictures.h"
#include "outside/tiff/TiffBlock.h"

namespace fs = std::filesystem;

namespace {

// Makes a fresh directory under the system temp folder for one test and deletes the whole tree
// when the object goes out of scope, so files are removed even when an ASSERT leaves the test
// early.
struct TempDir {
    TempDir()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is kept in a writable
        // std::string and passed through data().
        std::string pattern = (fs::temp_directory_path() / "simcamXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// Writes the text byte for byte; binary mode keeps every "\n" in the config text as a single
// newline.
void Write(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(SimCamConfig, ReadsKeysAndTakesRootFromTheFilesFolderThroughALink)
{
    TempDir dir;
    fs::create_directories(dir.path / "cam" / "card");
    // Besides the expected keys, the file has a comment line, an unknown key and one hex value;
    // the read still has to succeed.
    Write(dir.path / "cam" / "SimCam.conf",
          "# comment\nroot = card\nmodel=Snapwren270\nbusy_format=3\nopen_result=150\nunknown=1\nno_answer=0x14\n");
    fs::create_directories(dir.path / "mods");
    // The config is reached through a symlink in another folder, so this checks that a relative
    // root is resolved against the folder of the real file, not the link's.
    fs::create_symlink(dir.path / "cam" / "SimCam.conf", dir.path / "mods" / "W310.kx3.conf");
    SimCamConfig config;
    ASSERT_TRUE(ReadSimCamConfig((dir.path / "mods" / "W310.kx3.conf").string(), config));
    // Compared against the canonical path because root comes back fully resolved: cam/card, not
    // mods/card.
    EXPECT_EQ(fs::path(config.root), fs::canonical(dir.path / "cam" / "card"));
    EXPECT_EQ(config.model, "Snapwren270");
    EXPECT_EQ(config.busyFormat, 3u);
    EXPECT_EQ(config.openResult, 150);
    // 0x14 must be read as hexadecimal, which gives 20.
    EXPECT_EQ(config.noAnswer, 20u);
    SimCamConfig missing;
    // A missing file makes the read return false.
    EXPECT_FALSE(ReadSimCamConfig((dir.path / "none.conf").string(), missing));
}

TEST(SimCamPictures, HeaderIsTheJpegStartThroughItsAppSegmentsAndFrameHeader)
{
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xDB, 0x00, 0x03, 0x01};
    // Only the start and the first app segment are kept; the segment after it is dropped, and two
    // closing bytes are appended.
    EXPECT_EQ(HeaderOf(jpeg), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xD9}));
    // A segment longer than the file ends the walk there.
    const std::vector<uint8_t> cut = {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 0xAA};
    // The app segment claims 0x1000 bytes in a 7-byte file, so only the start and the two closing
    // bytes remain.
    EXPECT_EQ(HeaderOf(cut), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
    const std::vector<uint8_t> other = {'M', 'M', 0, 42};
    // A four-byte input that does not start like a JPEG comes back exactly as given.
    EXPECT_EQ(HeaderOf(other), other);
    // The frame header (the picture's size) comes along; the tables before it do not.
    const std::vector<uint8_t> framed = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xDB, 0x00, 0x03, 0x01,
                                         0xFF, 0xC0, 0x00, 0x08, 0x08, 0x01, 0x90, 0x02, 0x80, 0x03, 0xFF, 0xDA};
    // The segment between the app segment and the frame header is skipped, but the frame header
    // itself is copied whole.
    EXPECT_EQ(HeaderOf(framed), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xC0,
                                                      0x00, 0x08, 0x08, 0x01, 0x90, 0x02, 0x80, 0x03, 0xFF, 0xD9}));
}

// The parts of a file a header read asked for.
struct CountedReads {
    // The whole simulated file, served by the reader below.
    std::vector<uint8_t> file;
    // Running total of bytes actually copied out, used to check how much of the file a header read
    // touched.
    uint64_t bytesRead = 0;
    // The returned reader captures this, so the CountedReads must outlive every use of it. A read
    // past the end returns 0, and one near the end is cut short: for a 10-byte file, offset 8 and
    // size 4 copy 2 bytes.
    PartReader reader()
    {
        return [this](uint64_t offset, uint8_t* into, size_t size) -> int64_t {
            if (offset >= file.size()) return 0;
            const size_t n = std::min<size_t>(size, file.size() - static_cast<size_t>(offset));
            std::memcpy(into, file.data() + offset, n);
            bytesRead += n;
            return static_cast<int64_t>(n);
        };
    }
};

// Metadata far larger than the first read (a colour profile, an editor's block):
// the header is read on to the frame header, and no further.
TEST(SimCamPictures, HeaderReadsOnToAFrameHeaderFarIntoTheFile)
{
    CountedReads card;
    card.file = {0xFF, 0xD8};
    for (int i = 0; i < 5; ++i) {
        // Each comment segment is 4 marker and length bytes plus 64998 filler bytes, 65002 in all;
        // five of them put the frame header about 325 KB into the file.
        card.file.insert(card.file.end(), {0xFF, 0xFE, 0xFD, 0xE8});  // a comment of 65,000 bytes
        card.file.insert(card.file.end(), 64998, static_cast<uint8_t>('a' + i));
    }
    const std::vector<uint8_t> frame = {0xFF, 0xC0, 0x00, 0x08, 0x08, 0x06, 0x40, 0x0A, 0x00, 0x03};
    card.file.insert(card.file.end(), frame.begin(), frame.end());
    card.file.insert(card.file.end(), {0xFF, 0xDA, 0x00, 0x02});
    // Four MiB of data after the scan start, so reading the whole file would clearly show in
    // bytesRead.
    card.file.insert(card.file.end(), 4u << 20, 0x55);  // the picture's data
    const std::vector<uint8_t> header = ReadHeader(card.reader(), card.file.size());
    // Start, five comments, frame header and end marker: 2 + 325010 + 10 + 2 = 325024 bytes at
    // least.
    ASSERT_GE(header.size(), 2 + 5 * 65002 + frame.size() + 2);
    // The frame header must be the last thing before the two closing bytes.
    EXPECT_EQ(std::vector<uint8_t>(header.end() - static_cast<std::ptrdiff_t>(frame.size() + 2), header.end() - 2), frame);
    // Less than 1 MiB read out of a file over 4 MiB shows the read stopped at the frame header.
    EXPECT_LT(card.bytesRead, 1u << 20);
    // the same file without its frame header: the header ends where the file does
    card.file.resize(2 + 5 * 65002);
    // With nothing left to stop at, the whole file is kept and the two closing bytes are added.
    EXPECT_EQ(HeaderOf(card.file).size(), card.file.size() + 2);
}

// A TIFF's directory at its end, past its pixels: the header is a small TIFF
// with the same directory, the values it names read where they lie.
TEST(SimCamPictures, HeaderOfATiffIsItsDirectoriesWhereverTheyLie)
{
    TempDir dir;
    const fs::path path = dir.path / "x.TIF";
    {
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_TRUE(tiff);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 600u);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 400u);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_MODEL, "Model written after the pixels");
        std::vector<uint8_t> row(600 * 3, 0x80);
        // 400 rows of 600 RGB pixels, 720000 bytes of pixel data in total.
        for (uint32_t y = 0; y < 400; ++y) ASSERT_GE(TIFFWriteScanline(tiff, row.data(), y, 0), 0);
        TIFFClose(tiff);  // libtiff writes the directory after the pixels
    }
    CountedReads card;
    std::ifstream in(path, std::ios::binary);
    card.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const tiffblock::TiffBlock original(card.file.data(), card.file.size());
    // The first directory offset is past all 720000 pixel bytes, so the directory really lies
    // after the pixels.
    ASSERT_GT(*original.firstIfd(), 600u * 400 * 3);
    const std::vector<uint8_t> header = ReadHeader(card.reader(), card.file.size());
    // The rebuilt header stays under 4 KiB although the file is larger than 720 KB.
    ASSERT_LT(header.size(), 4096u);
    // Fewer than half the file's bytes were read, so the pixels were skipped.
    EXPECT_LT(card.bytesRead, card.file.size() / 2);
    const tiffblock::TiffBlock copy(header.data(), header.size());
    ASSERT_TRUE(copy.valid());
    const auto ifd = copy.firstIfd();
    ASSERT_TRUE(ifd);
    const auto width = copy.find(*ifd, 256), model = copy.find(*ifd, 272);
    ASSERT_TRUE(width && model);
    // In a TIFF directory entry the value field starts 8 bytes in, and a single short value is
    // stored there directly.
    EXPECT_EQ(*copy.u16(width->at + 8), 600);
    const auto text = copy.valueOf(*model, 1);
    ASSERT_TRUE(text);
    // The length is 31 because libtiff stores the 30 characters plus a terminating NUL.
    EXPECT_EQ(copy.text(text->first, text->second), std::string_view("Model written after the pixels", 31));
    // Reading by path has to give the same bytes as reading through the part reader.
    EXPECT_EQ(ReadHeader(path.string()), header);
}

// SOI and an APP1 EXIF block (little-endian) whose DateTimeOriginal is the text.
std::vector<uint8_t> JpegStartWithExifDate(const char* text)
{
    // A fixed little-endian TIFF block of 44 bytes, followed by the 20 bytes of date text.
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0,
                                 1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
                                 1, 0, 0x03, 0x90, 2, 0, 20, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0};
    // Copies exactly 20 bytes, the 19 characters and the terminator, so the text must be a
    // full-length date string.
    tiff.insert(tiff.end(), text, text + 20);
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1};
    // The segment length counts its own two bytes and the six-byte Exif tag along with the TIFF
    // block: 44 + 20 + 8 = 72.
    const size_t length = tiff.size() + 8;
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    return out;
}

TEST(SimCamPictures, ExifDateOriginal)
{
    uint16_t date[6] = {};
    ASSERT_TRUE(ExifDateOf(JpegStartWithExifDate("2001:02:03 04:05:06"), date));
    EXPECT_EQ(std::vector<uint16_t>(date, date + 6), (std::vector<uint16_t>{2001, 2, 3, 4, 5, 6}));
    // A date of blanks in the right layout is rejected.
    EXPECT_FALSE(ExifDateOf(JpegStartWithExifDate("    :  :     :  :  "), date));
    std::vector<uint8_t> cut = JpegStartWithExifDate("2001:02:03 04:05:06");
    cut.resize(cut.size() - 10);  // the segment claims more than there is
    EXPECT_FALSE(ExifDateOf(cut, date));
    // Only a start and end marker, with no app segment, gives no date.
    EXPECT_FALSE(ExifDateOf({0xFF, 0xD8, 0xFF, 0xD9}, date));
}

TEST(SimCamPictures, ThumbnailOfSomethingThatIsNoJpegIsAGreyField)
{
    TempDir dir;
    Write(dir.path / "x.JPG", "not a picture");
    // The file cannot be decoded, so the thumbnail falls back to a plain field.
    const SimThumbnail t = MakeThumbnail((dir.path / "x.JPG").string());
    EXPECT_EQ(t.width, 8u);
    // Rows are padded to a multiple of 4 bytes, and the pixel buffer holds exactly rowBytes times
    // height.
    EXPECT_EQ(t.rowBytes % 4, 0u);
    EXPECT_EQ(t.pixels.size(), static_cast<size_t>(t.rowBytes) * t.height);
}

// What a module must do when the suite connects: report its source with event 0
// before it completes the idle request, and deliver it only from inside a call.
struct Probe {
    // Each event is stored as event * 100 + data, so the value 1 means event 0 with data 1.
    std::vector<uint32_t> events;
    std::vector<int32_t> completions;
    // Set when the idle request completes: true if at least one event had been delivered before
    // that.
    bool sourceSeenAtCompletion = false;
};
// Global because the callbacks receive no pointer to the probe; each test resets it before use.
Probe g_probe;

void OnEvent(void*, uint32_t event, uint32_t data)
{
    g_probe.events.push_back(event * 100 + data);
}

int32_t OnComplete(DornObjectRecord*, uint32_t command, uint32_t, uint32_t, uintptr_t, uintptr_t, int32_t result)
{
    if (command == DORN_CMD_IDLE) g_probe.sourceSeenAtCompletion = !g_probe.events.empty();
    g_probe.completions.push_back(result);
    return 0;
}

TEST(SimCamEntry, ConnectSequence)
{
    TempDir dir;
    fs::create_directories(dir.path / "card" / "DCIM" / "100TEST");
    Write(dir.path / "SimCam.conf", "root=card\nmodel=Snapwren310\n");
    // The config path is set process-wide before the open, which reads it.
    SimCamSetConfigPath((dir.path / "SimCam.conf").c_str());
    g_probe = Probe{};

    DornObjectRecord module{};
    ASSERT_EQ(SimCamEntry(nullptr, DORN_CMD_OPEN, 0, DORN_DT_POBJECT, reinterpret_cast<uintptr_t>(&module), nullptr, 0), 0);
    // Opening a record that is already open fails instead of opening it again.
    EXPECT_EQ(SimCamEntry(nullptr, DORN_CMD_OPEN, 0, DORN_DT_POBJECT, reinterpret_cast<uintptr_t>(&module), nullptr, 0),
              DORN_E_ALREADY_OPEN);
    uint32_t count = 0;
    ASSERT_EQ(SimCamEntry(&module, DORN_CMD_CAPCOUNT, 0, DORN_DT_PU32, reinterpret_cast<uintptr_t>(&count), nullptr, 0), 0);
    std::vector<DornCapRecord> caps(count);
    ASSERT_EQ(SimCamEntry(&module, DORN_CMD_CAPRECORDS, count, DORN_DT_PCAPRECORDS,
                          reinterpret_cast<uintptr_t>(caps.data()), nullptr, 0), 0);
    // Asking for more records than the count just reported is rejected with DORN_E_CHANGED.
    EXPECT_EQ(SimCamEntry(&module, DORN_CMD_CAPRECORDS, count + 1, DORN_DT_PCAPRECORDS,
                          reinterpret_cast<uintptr_t>(caps.data()), nullptr, 0), DORN_E_CHANGED);
    DornCallbackRecord events{reinterpret_cast<DornProc>(&OnEvent), nullptr};
    ASSERT_EQ(SimCamEntry(&module, DORN_CMD_SET, DORN_CAP_EVENT_CB, DORN_DT_PCALLBACK,
                          reinterpret_cast<uintptr_t>(&events), nullptr, 0), 0);

    // The idle request is only queued here; its completion, tagged 7, waits for a pump.
    ASSERT_EQ(SimCamEntry(&module, DORN_CMD_IDLE, 0, 0, 0, &OnComplete, 7), 0);
    EXPECT_TRUE(g_probe.completions.empty());  // not before a pump
    SimCamEntry(&module, DORN_CMD_PUMP, 0, 0, 0, nullptr, 0);
    // Exactly one completion, with result 0.
    ASSERT_EQ(g_probe.completions, (std::vector<int32_t>{0}));
    EXPECT_TRUE(g_probe.sourceSeenAtCompletion);
    EXPECT_EQ(g_probe.events, (std::vector<uint32_t>{1}));  // event 0, source 1

    // A request aborted in flight completes inside the abort, with "cancelled".
    uint32_t period = 0;
    // A GET with a completion callback stays pending until a pump or an abort.
    ASSERT_EQ(SimCamEntry(&module, DORN_CMD_GET, DORN_CAP_IDLE_PERIOD, DORN_DT_PU32,
                          reinterpret_cast<uintptr_t>(&period), &OnComplete, 8), 0);
    SimCamEntry(&module, DORN_CMD_ABORT, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(g_probe.completions.back(), DORN_E_CANCELLED);

    EXPECT_EQ(SimCamEntry(&module, DORN_CMD_CLOSE, 0, 0, 0, nullptr, 0), 0);
    // Once closed, the record answers DORN_E_NOT_OPEN.
    EXPECT_EQ(SimCamEntry(&module, DORN_CMD_CAPCOUNT, 0, DORN_DT_PU32, reinterpret_cast<uintptr_t>(&count), nullptr, 0),
              DORN_E_NOT_OPEN);
    SimCamSetConfigPath(nullptr);
}

TEST(SimCamEntry, SecondModuleOpenLeavesTheFirstAlone)
{
    TempDir dir;
    fs::create_directories(dir.path / "card" / "DCIM" / "100TEST");
    Write(dir.path / "SimCam.conf", "root=card\nmodel=Snapwren310\n");
    SimCamSetConfigPath((dir.path / "SimCam.conf").c_str());
    g_probe = Probe{};

    DornObjectRecord first{}, second{};
    ASSERT_EQ(SimCamEntry(nullptr, DORN_CMD_OPEN, 0, DORN_DT_POBJECT, reinterpret_cast<uintptr_t>(&first), nullptr, 0), 0);
    uint32_t period = 0;
    // The request is left pending on the first module while a second module is opened.
    ASSERT_EQ(SimCamEntry(&first, DORN_CMD_GET, DORN_CAP_IDLE_PERIOD, DORN_DT_PU32,
                          reinterpret_cast<uintptr_t>(&period), &OnComplete, 9), 0);
    // A second, separate record opens successfully even though the first is still open.
    ASSERT_EQ(SimCamEntry(nullptr, DORN_CMD_OPEN, 0, DORN_DT_POBJECT, reinterpret_cast<uintptr_t>(&second), nullptr, 0), 0);

    SimCamEntry(&first, DORN_CMD_PUMP, 0, 0, 0, nullptr, 0);
    // A second pump must not deliver the same completion again.
    SimCamEntry(&first, DORN_CMD_PUMP, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(g_probe.completions, (std::vector<int32_t>{0}));  // completed, exactly once
    // The pending GET still fills the caller's variable, with 500.
    EXPECT_EQ(period, 500u);
    uint32_t count = 0;
    // The first module still answers after the second open.
    EXPECT_EQ(SimCamEntry(&first, DORN_CMD_CAPCOUNT, 0, DORN_DT_PU32, reinterpret_cast<uintptr_t>(&count), nullptr, 0), 0);

    // Closing one module leaves the other open.
    EXPECT_EQ(SimCamEntry(&second, DORN_CMD_CLOSE, 0, 0, 0, nullptr, 0), 0);
    // Closing the second module takes effect for that record only.
    EXPECT_EQ(SimCamEntry(&second, DORN_CMD_CAPCOUNT, 0, DORN_DT_PU32, reinterpret_cast<uintptr_t>(&count), nullptr, 0),
              DORN_E_NOT_OPEN);
    // The first module still answers until it is closed itself.
    EXPECT_EQ(SimCamEntry(&first, DORN_CMD_CAPCOUNT, 0, DORN_DT_PU32, reinterpret_cast<uintptr_t>(&count), nullptr, 0), 0);
    EXPECT_EQ(SimCamEntry(&first, DORN_CMD_CLOSE, 0, 0, 0, nullptr, 0), 0);
    SimCamSetConfigPath(nullptr);
}

}  // namespace
