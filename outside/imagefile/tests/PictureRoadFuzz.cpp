// Drives the library through its one entry point the way the viewer does with a
// picture on a card: it opens the file by its path, reads the info, reads the
// thumbnail in a box and the whole picture, reads every tag, then turns the
// picture, writes a caption and saves a copy, which it opens again. Every read
// gets a buffer of exactly the size the library's own info asks for, so a read
// that writes one byte more than it said is caught by the address sanitizer.
//
// Pictures whose info asks for more than 16 MiB are opened and their tags read,
// but no pixels (the viewer's own bound for a read is 64 MiB): the library
// bounds what it decodes itself (a header may claim any size), the fuzzer only
// keeps each run short, as a decode of tens of megapixels takes seconds under
// the sanitizers. As in the viewer, a view whose read fails is not read again.
//
// A JPEG from a camera is larger than the head the library opens it from and
// reads the rest of when the pixels are needed; some inputs are made so by
// bytes after the picture's end, which decoders pass over.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "outside/imagefile/JqFileLib.h"

namespace {

constexpr uint64_t kMostPictureBytes = 16ull << 20;

// One folder for the whole run, holding the input file and its saved copy; kept
// in plain storage, which outlives the handler that removes it at exit.
char gScratch[4096];

void removeScratch() {
    const std::string folder = gScratch;
    ::unlink((folder + "/picture").c_str());
    ::unlink((folder + "/copy").c_str());
    ::rmdir(folder.c_str());
}

std::string scratchFolder() {
    if (!gScratch[0]) {
        const char* tmp = std::getenv("TMPDIR");
        const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/jqfl-road-XXXXXX";
        if (pattern.size() >= sizeof gScratch) std::abort();
        pattern.copy(gScratch, pattern.size());
        if (!::mkdtemp(gScratch)) std::abort();
        std::atexit(removeScratch);
    }
    return gScratch;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The input as a file, followed by `padding` zero bytes.
bool writeFile(const std::string& path, const uint8_t* data, size_t size, size_t padding) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const std::vector<uint8_t> zeros(64 * 1024);
    bool ok = writeAll(fd, data, size);
    for (size_t left = padding; ok && left > 0; left -= std::min(left, zeros.size()))
        ok = writeAll(fd, zeros.data(), std::min(left, zeros.size()));
    return ::close(fd) == 0 && ok;
}

// More than the head the library opens a JPEG from.
constexpr size_t kLongerThanHead = 300 * 1024;

bool isJpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// The choices a run makes (turn, thumbnail source, box) come from the input,
// so that each seed replays the same road.
uint32_t hashOf(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

struct Info {
    int32_t width = 0, height = 0, depth = 0, model = 0, orientation = 1;
};

// Bytes of a read of the whole view, as the header says the library delivers
// it: one grey sample or three colour ones of `depth` bytes each.
uint64_t bytesOf(const Info& info) {
    if (info.width <= 0 || info.height <= 0 || info.depth <= 0) return 0;
    const uint64_t channels = info.model == JQFL_MODEL_GREY ? 1 : 3;
    return channels * static_cast<uint64_t>(info.depth) * static_cast<uint64_t>(info.width) *
           static_cast<uint64_t>(info.height);
}

class Road {
public:
    explicit Road(uint32_t fileId) : id_(fileId) {}

    bool info(bool sub, Info& out) {
        JqflImageInfoBlock b{sizeof b, id_, 0, 0, 0, 0, 0, 0};
        if (Jqfl_Entry(sub ? JQFL_GET_SUB_IMAGE_INFO : JQFL_GET_IMAGE_INFO, &b) != JQFL_OK) return false;
        out = Info{b.width, b.height, b.depth, b.colorModel, b.orientation};
        return true;
    }

    bool setInfo(bool sub, int32_t width, int32_t height, const Info& was, int32_t orientation) {
        JqflImageInfoBlock b{sizeof b, id_, 0, width, height, was.depth, was.model, orientation};
        return Jqfl_Entry(sub ? JQFL_SET_SUB_IMAGE_INFO : JQFL_SET_IMAGE_INFO, &b) == JQFL_OK;
    }

    // A rectangle of the view into a buffer of exactly the bytes it holds.
    bool read(bool sub, const Info& info, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        const Info part{right - left, bottom - top, info.depth, info.model, 1};
        const uint64_t bytes = bytesOf(part);
        if (bytes == 0 || bytes > kMostPictureBytes) return false;
        std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
        JqflRectBlock b{sizeof b, id_, 0, left, top, right, bottom, static_cast<uint32_t>(bytes), pixels.data()};
        if (Jqfl_Entry(sub ? JQFL_READ_SUB_IMAGE : JQFL_READ_IMAGE, &b) != JQFL_OK) return false;
        if (b.bufferSize != bytes) std::abort();  // it says it filled another size than the one asked
        return true;
    }

    // The viewer's order: a corner first, so that a picture too large or
    // damaged is refused before the whole buffer is taken, then all of it.
    void readView(bool sub) {
        Info view;
        if (info(sub, view) && read(sub, view, 0, 0, 1, 1)) read(sub, view, 0, 0, view.width, view.height);
    }

    void readTags() {
        JqflTagListBlock count{sizeof count, id_, 0, nullptr};
        if (Jqfl_Entry(JQFL_GET_TAG_LIST, &count) != JQFL_OK || count.count == 0) return;
        std::vector<JqflTagEntry> list(count.count);
        JqflTagListBlock b{sizeof b, id_, count.count, list.data()};
        if (Jqfl_Entry(JQFL_GET_TAG_LIST, &b) != JQFL_OK) return;
        for (uint32_t i = 0; i < b.count && i < list.size(); ++i) {
            JqflTagBlock ask{sizeof ask, id_, list[i].tag, 0, 0, 0, nullptr};
            if (Jqfl_Entry(JQFL_GET_TAG, &ask) != JQFL_OK || ask.bufferSize == 0) continue;
            std::vector<uint8_t> value(ask.bufferSize);
            JqflTagBlock tag{sizeof tag, id_, list[i].tag, 0, 0, ask.bufferSize, value.data()};
            Jqfl_Entry(JQFL_GET_TAG, &tag);
        }
    }

    void option(uint32_t which, uint32_t value) {
        const JqflOptionEntry entry{sizeof entry, {which, value, 0}};
        JqflOptionsBlock b{sizeof b, id_, 1, &entry};
        Jqfl_Entry(JQFL_SET_OPTIONS, &b);
    }

    void setCaption() {
        // An IIM block: record version, then a caption.
        static const uint8_t kIptc[] = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x02, 0x78, 0x00,
                                        0x07, 'c',  'a',  'p',  't',  'i',  'o',  'n'};
        JqflTagBlock b{sizeof b, id_, JQFL_TAG_IPTC, 1, sizeof kIptc, sizeof kIptc, const_cast<uint8_t*>(kIptc)};
        Jqfl_Entry(JQFL_SET_TAG, &b);
    }

    bool save(uint32_t format, const std::string& path) {
        JqflSaveBlock b{sizeof b, id_, 1, format, 2, path.c_str(), 0, nullptr, nullptr};
        return Jqfl_Entry(JQFL_SAVE_FILE, &b) == JQFL_OK;
    }

private:
    uint32_t id_;
};

// Fits a picture into a box keeping its proportions, never enlarging it.
void fitInBox(int32_t width, int32_t height, int32_t boxW, int32_t boxH, int32_t* outW, int32_t* outH) {
    if (width <= boxW && height <= boxH) {
        *outW = width;
        *outH = height;
        return;
    }
    if (int64_t{width} * boxH >= int64_t{height} * boxW) {
        *outW = boxW;
        *outH = static_cast<int32_t>(std::max<int64_t>(1, int64_t{height} * boxW / width));
    } else {
        *outH = boxH;
        *outW = static_cast<int32_t>(std::max<int64_t>(1, int64_t{width} * boxH / height));
    }
}

bool openFile(const std::string& path, uint32_t* id) {
    JqflOpenBlock b{sizeof b, 0, 1, path.c_str(), 0};
    if (Jqfl_Entry(JQFL_OPEN, &b) != JQFL_OK) return false;
    *id = b.fileId;
    return true;
}

void closeFile(uint32_t id) {
    JqflOpenBlock b{sizeof b, id, 0, nullptr, 0};
    Jqfl_Entry(JQFL_CLOSE, &b);
}

// What the browser and the viewer do with a picture they show.
void show(Road& road, uint32_t choice) {
    road.option(JQFL_OPTION_SUB_IMAGE_SOURCE, choice & 1);
    road.readTags();
    Info info;
    if (!road.info(false, info) || bytesOf(info) > kMostPictureBytes) return;
    Info sub;
    if (road.info(true, sub) && sub.width > 0 && sub.height > 0) {
        int32_t w = 0, h = 0;
        fitInBox(sub.width, sub.height, 160, 120, &w, &h);
        if (road.setInfo(true, w, h, sub, 1)) road.readView(true);
    }
    road.readView(false);
}

// What the transfer does with a picture it copies: turned, perhaps made
// smaller, with a caption, saved as its own kind of file.
void copy(Road& road, uint32_t fileType, uint32_t choice, const std::string& target) {
    static const int32_t kOrientation[4] = {1, 8, 3, 6};
    road.option(JQFL_OPTION_SAVE_SYNC, 0);
    const uint32_t format = fileType == JQFL_TYPE_TIFF ? JQFL_TYPE_TIFF : JQFL_TYPE_JPEG;
    // Untouched first: the copy keeps the file's own bytes around the caption.
    road.setCaption();
    road.save(format, target);
    Info info;
    if (!road.info(false, info) || bytesOf(info) > kMostPictureBytes) return;
    const int32_t orientation = kOrientation[(choice >> 1) & 3];
    if (!road.setInfo(false, info.width, info.height, info, orientation) || !road.info(false, info)) return;
    if ((choice & 8) && info.width > 64 && info.height > 0) {
        int32_t w = 0, h = 0;
        fitInBox(info.width, info.height, 64, 64, &w, &h);
        if (!road.setInfo(false, w, h, info, orientation)) return;
    }
    road.readView(false);
    road.save(format, target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string picture = scratchFolder() + "/picture";
    const std::string target = scratchFolder() + "/copy";
    const uint32_t choice = hashOf(data, size);
    const size_t padding = isJpeg(data, size) && (choice & 16) && size < kLongerThanHead ? kLongerThanHead - size : 0;
    if (!writeFile(picture, data, size, padding)) return 0;

    JqflInitBlock init{sizeof init, 0x2000000, 0x40000000, {}};
    if (Jqfl_Entry(JQFL_INITIALIZE, &init) != JQFL_OK) return 0;
    uint32_t id = 0;
    if (openFile(picture, &id)) {
        JqflFileTypeBlock type{sizeof type, id, 0};
        Jqfl_Entry(JQFL_GET_FILE_TYPE, &type);
        JqflInfoWordsBlock words{sizeof words, id, 0, {}};
        Jqfl_Entry(JQFL_GET_INFO_WORDS, &words);
        Road road(id);
        show(road, choice);
        copy(road, type.type, choice, target);
        closeFile(id);
        // The copy is what the catalog and the browser see next.
        if (openFile(target, &id)) {
            Road again(id);
            show(again, choice);
            closeFile(id);
        }
    }
    ::unlink(target.c_str());
    Jqfl_Entry(JQFL_TERMINATE, nullptr);
    return 0;
}
