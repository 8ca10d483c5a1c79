/*
 * Opens one picture through the image library, turns and scales it if asked, merges the caption
 * and keywords into its IPTC block, and saves the result as a work copy in the work folder. The
 * copy keeps the source's modification time, and takes the read-only and hidden attributes the
 * request asks for. A failure reported by the library travels as a LibraryError to a single catch
 * and comes back as kLibraryError with the library's code. Any other exception comes back as
 * kSkip. OpenFile closes the library file on every way out.
 */
#include "viewer/transfer/PictureProcessing.h"

#include "platform/fs/DosAttributes.h"
#include "platform/fs/FileOps.h"
#include "viewer/shell/common/ViewTables.h"
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/JqFileLib.h"
#include "viewer/transfer/CaptionRecord.h"

#include <cctype>
#include <exception>

namespace {

constexpr uint32_t kIptcTag = 33723;
constexpr uint32_t kBytesType = 1;
constexpr int32_t kNoLibrary = 6;

// Carries a nonzero library code out of the nested steps to ProcessPicture's catch.
struct LibraryError {
    int32_t code;
};

// Closes the library file however the processing ends.
struct OpenFile {
    std::unique_ptr<CJqFileLib> lib;
    // Runs on every return and on every exception, closing the file before the library is
    // terminated.
    ~OpenFile() {
        if (lib) {
            lib->CloseFile();
            lib->Terminate();
        }
    }
};

// Returns false on any library failure and sets *scaled only when the size was changed. For
// example, imageSize 2 gives a limit of 640: a picture whose long side is 3000 is fitted, while
// one whose long side is 600 is left as it is with scaled still false.
bool turnAndScale(CJqFileLib& lib, const ProcessRequest& r, bool* scaled) {
    int32_t w = 0, h = 0, depth = 0, model = 0;
    if (lib.GetImageInfo(&w, &h, &depth, &model) != 0) return false;
    const int32_t orientation = RotationToOrientation(r.quarterTurns);
    // Turn first and read the size again, so a quarter turn is fitted in turned coordinates.
    if (lib.SetImageInfo(w, h, depth, model, orientation) != 0) return false;
    if (lib.GetImageInfo(&w, &h, &depth, &model) != 0) return false;
    const int32_t limit = LongSideOf(r.imageSize);
    // A limit of 0 (imageSize 0 or an unknown value) means the picture is turned but never scaled.
    if (limit == 0 || std::max(w, h) < limit) return true;
    const PixelSize fit = FitToLongSide(w, h, limit);
    if (fit.width <= 0 || fit.height <= 0) return false;
    if (lib.SetImageInfo(fit.width, fit.height, depth, model, orientation) != 0) return false;
    *scaled = true;
    return true;
}

// Reads the picture's existing IPTC block, if it has one, into the record, changes it, and writes
// the whole block back. Any failure returns false, which ProcessPicture only records in
// captionWritten.
bool writeIptc(CJqFileLib& lib, const ProcessRequest& r) {
    CCaptionRecord record;
    uint32_t count = 0;
    if (lib.GetTagCount(&count) != 0) return false;
    std::vector<JqflTagEntry> tags(count);
    if (count && lib.GetTagList(tags.data(), count) != 0) return false;
    for (const JqflTagEntry& t : tags) {
        if (t.tag != kIptcTag) continue;
        // size starts as the listed byte size; GetTag may report fewer bytes, and the resize keeps
        // the smaller of the two so the buffer never grows.
        uint32_t type = 0, n = 0, size = t.byteSize;
        std::vector<uint8_t> bytes(size);
        if (lib.GetTag(kIptcTag, &type, &n, &size, bytes.data()) != 0) return false;
        bytes.resize(std::min<size_t>(size, bytes.size()));
        if (!record.SetData(bytes.data(), bytes.size()) || !record.Parse()) return false;
        break;
    }
    // An empty text (a picture whose information could not be read) never
    // replaces a caption the picture has.
    if (r.writeCaption && !r.caption.empty() && !record.SetCaption(r.caption.data(), r.caption.size())) return false;
    for (const std::string& k : r.keywords) {
        // A keyword already present in its cut form, at most kMaxKeyword characters, is not added
        // again.
        if (record.HasKeyword(CutAtCharacter(k, CCaptionRecord::kMaxKeyword))) continue;
        if (!record.AddKeyword(k.c_str(), k.size())) return false;
    }
    const int32_t size = record.GetSize();
    if (size < 0) return false;
    std::vector<uint8_t> block(static_cast<size_t>(size));
    // The block is written only when GetData fills exactly the size the record reported.
    if (record.GetData(block.data(), block.size()) != size) return false;
    return lib.SetTag(kIptcTag, kBytesType, static_cast<uint32_t>(size), block.data()) == 0;
}

// The library reports save progress in 32-bit counts; the transfer's routine takes 64-bit ones.
struct SaveProgress {
    CopyProgressProc progress;
    void* reference;
};
// Returns 0, so the save goes on, when the request gave no progress routine.
int32_t forwardProgress(uint32_t done, uint32_t total, void* reference) {
    auto* p = static_cast<SaveProgress*>(reference);
    return p->progress ? p->progress(done, total, p->reference) : 0;
}

// Example: "IMG_1.tif" becomes "IMG_1.JPG", and a name with no dot gets ".JPG" appended.
std::string jpegName(const std::string& name) {
    const auto dot = name.find_last_of('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".JPG";
}

}  // namespace

// Maps imageSize 1, 2 and 3 to long sides of 1024, 640 and 320; any other value, 0 included, gives
// 0, meaning no limit.
int32_t LongSideOf(uint32_t imageSize) {
    switch (imageSize) {
    case 1: return 1024;
    case 2: return 640;
    case 3: return 320;
    default: return 0;
    }
}

// Compares the end of the name without regard to case, so "a.jpg" matches ".JPG"; a name shorter
// than the extension never matches.
bool HasExtension(const std::string& name, const char* extension) {
    const std::string ext = extension;
    if (name.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i) {
        const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(name[name.size() - ext.size() + i])));
        if (a != std::toupper(static_cast<unsigned char>(ext[i]))) return false;
    }
    return true;
}

uint32_t FileTypeOfName(const std::string& name) {
    if (HasExtension(name, ".JPG")) return JQFL_TYPE_JPEG;
    if (HasExtension(name, ".TIF")) return JQFL_TYPE_TIFF;
    if (HasExtension(name, ".RWQ")) return JQFL_TYPE_RAW;
    return JQFL_TYPE_OTHER;
}

// Only a full-size save (imageSize 0) with maker80004 from 0 to 2 gets quality 1 to 3; for
// example, 1 gives 2. Every other case gives 2.
uint32_t SaveQuality(uint32_t imageSize, int32_t maker80004) {
    if (imageSize == 0 && maker80004 >= 0 && maker80004 <= 2) return static_cast<uint32_t>(maker80004) + 1;
    return 2;
}

ProcessOutcome ProcessPicture(ProcessRequest& r) {
    ProcessOutcome out;
    try {
        OpenFile file;
        int32_t code = 0;
        file.lib = CImageFileIf::OpenImageFile(r.source, &code);
        if (!file.lib) {
            out.kind = ProcessOutcome::kLibraryError;
            // A missing library with no code is reported as kNoLibrary, so the outcome never
            // carries 0 as an error.
            out.code = code ? code : kNoLibrary;
            return out;
        }
        if (const int32_t t = file.lib->GetFileType(); t != 0) throw LibraryError{t};
        // The work copy is scratch: the copies made from it are synced, and it
        // goes before the drive would write it.
        if (const int32_t t = file.lib->SyncSaves(false); t != 0) throw LibraryError{t};

        bool scaled = false;
        // A failed turn or scale skips the picture instead of reporting a library error.
        if ((r.imageSize != 0 || r.quarterTurns != 0) && !turnAndScale(*file.lib, r, &scaled)) {
            out.kind = ProcessOutcome::kSkip;
            return out;
        }
        if (r.writeCaption || !r.keywords.empty()) out.captionWritten = writeIptc(*file.lib, r);

        // A picture made smaller is always a JPEG (so the web copy can take it).
        if ((scaled || r.imageSize != 0) && !HasExtension(r.name, ".JPG")) r.name = jpegName(r.name);
        out.workCopy = r.workFolder + "/" + r.name;
        // Removed first, so the save never meets an existing file under that name.
        plat::removeFile(out.workCopy);   // a placeholder left by the thumbnail step
        const uint32_t format = FileTypeOfName(r.name);
        SaveProgress forward{r.progress, r.reference};
        const int32_t saved = file.lib->SaveFile(format, SaveQuality(r.imageSize, r.maker80004),
                                                 out.workCopy.c_str(), forwardProgress, &forward);
        // The partial output is removed before the error is reported.
        if (saved != 0) {
            plat::removeFile(out.workCopy);
            throw LibraryError{saved};
        }
        // A save that reports success but leaves no file counts as a write error.
        if (!plat::fileExists(out.workCopy)) throw LibraryError{JQFL_WRITE_ERROR};
        // A rewritten picture keeps the card's file date, as a plain copy does.
        plat::FileStatus source;
        // If the source's status cannot be read, the copy keeps the time the save gave it.
        if (plat::fileStatus(r.source, &source).ok()) plat::setModificationTime(out.workCopy, source.mtime);
        uint32_t bits = 0;
        if (r.readOnly) bits |= plat::FileAttr::ReadOnly;
        if (r.hidden) bits |= plat::FileAttr::Hidden;
        // Called only when at least one attribute was asked for; otherwise the attributes stay as
        // the save left them.
        if (bits) plat::changeDosAttributes(out.workCopy, bits, 0);
        return out;
    } catch (const LibraryError& e) {
        out.kind = ProcessOutcome::kLibraryError;
        out.code = e.code;
    } catch (const std::exception&) {
        out.kind = ProcessOutcome::kSkip;
    }
    return out;
}
