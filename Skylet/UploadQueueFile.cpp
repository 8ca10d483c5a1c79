/*
 * Writes and reads the INI queue file. Before the total is written, items are appended as raw
 * lines, with the section header put first when the file is empty; once writeTotalItems succeeds,
 * totalWritten_ switches addItem to per-key INI writes so later items land in FileParameters and
 * not after General. readItems reads everything from one snapshot of the file.
 */
#include "Skylet/UploadQueueFile.h"

#include "platform/fs/FileOps.h"
#include "platform/fs/ProfileFile.h"
#include "platform/sysroot/QueueFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace skylet {

namespace {
const char* const kFileSection = "FileParameters";
const char* const kGeneralSection = "General";
}  // namespace

bool UploadQueueFile::create(const std::filesystem::path& tempPath, UploadQueueFile* out) {
    if (tempPath.empty()) return false;
    // mkostemp replaces the six Xs with a unique suffix and creates the file exclusively; the
    // descriptor is closed at once because every later write goes through the path.
    std::string name = (tempPath / (std::string(plat::kQueueFilePrefix) + "XXXXXX")).string();
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    *out = UploadQueueFile(name);
    return true;
}

plat::FsResult UploadQueueFile::writeSource(int n, const std::optional<std::string>& source) const {
    std::optional<std::string_view> value;
    if (source) value = *source;
    return plat::writeProfileString(path_, kFileSection, "Source" + std::to_string(n), value);
}

plat::FsResult UploadQueueFile::writeOwner(int n, int32_t owner) const {
    return plat::writeProfileString(path_, kFileSection, "Owner" + std::to_string(n), std::to_string(owner));
}

plat::FsResult UploadQueueFile::writeTotalItems(int count) {
    const plat::FsResult r = plat::writeProfileString(path_, kGeneralSection, "TotalItems", std::to_string(count) + " ");
    // Only a successful write sets the flag; after a failure items keep going in as appended
    // lines.
    if (r) totalWritten_ = true;
    return r;
}

plat::FsResult UploadQueueFile::addItem(int n, const std::optional<std::string>& source, int32_t owner) {
    // A line break in the source would start a new key or section in the file, so it is refused
    // before anything is written.
    if (source && source->find_first_of("\r\n") != std::string::npos)
        return plat::FsResult::fail(plat::FsError::InvalidArgument);
    if (totalWritten_) {
        if (plat::FsResult r = writeSource(n, source); !r) return r;
        return writeOwner(n, owner);
    }
    // The same lines the INI writer would put at the end of the section.
    std::string lines;
    if (source) lines += "Source" + std::to_string(n) + "=" + *source + "\n";
    lines += "Owner" + std::to_string(n) + "=" + std::to_string(owner) + "\n";
    return appendLines(lines);
}

plat::FsResult UploadQueueFile::appendLines(const std::string& lines) const {
    std::error_code ec;
    // A size that cannot be read counts as non-empty, so no header is written in that case.
    const bool empty = std::filesystem::file_size(path_, ec) == 0 && !ec;
    return plat::appendToFile(path_, empty ? std::string("[") + kFileSection + "]\n" + lines : lines);
}

std::vector<QueueItem> UploadQueueFile::readItems(int count) const {
    const plat::ProfileSnapshot file(path_);
    if (count < 0) count = file.readInt(kGeneralSection, "TotalItems", 0);
    std::vector<QueueItem> items;
    for (int n = 1; n <= count && n <= INT16_MAX; ++n) {
        QueueItem item;
        item.source = file.readString(kFileSection, "Source" + std::to_string(n), "");
        // A missing Owner line reads as 1.
        item.owner = file.readInt(kFileSection, "Owner" + std::to_string(n), 1);
        if (!item.source.empty()) items.push_back(std::move(item));
    }
    return items;
}

// A file already gone counts as removed, so removing it twice still succeeds.
bool UploadQueueFile::remove() const { return std::remove(path_.c_str()) == 0 || errno == ENOENT; }

}  // namespace skylet
