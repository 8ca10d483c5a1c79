/*
 * Gives Qt a write-only, sequential device that gathers small writes in held_ and passes them to
 * the file descriptor in blocks of kBlock. The first failed or short write sets failed_ for good:
 * later writes return -1 and finish() returns false. finish() flushes, syncs, then compares the
 * size on disk with written_ before closing. open() resets the count and the failure, and close()
 * flushes whatever is still held.
 */
#include "platform/gdi/CountedFile.h"

#include "platform/fs/FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::gdi {
namespace {
// The PDF writer writes a few bytes at a time; they go to the disk in blocks.
constexpr size_t kBlock = 64 * 1024;
}  // namespace

CountedFile::CountedFile(std::string path) : path_(std::move(path)) {}

CountedFile::~CountedFile() { close(); }

bool CountedFile::open(OpenMode mode) {
    // A ReadOnly bit refuses ReadWrite too, and reopening an open file is refused.
    if (fd_ >= 0 || (mode & ReadOnly) != 0 || (mode & WriteOnly) == 0) return false;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    failed_ = false;
    written_ = 0;
    held_.clear();
    // Unbuffered keeps QIODevice from buffering, so held_ is the only buffer.
    return QIODevice::open(WriteOnly | Unbuffered);
}

void CountedFile::close() {
    if (fd_ < 0) return;
    // A failed flush marks the file but the descriptor is still closed.
    if (!writeHeld()) failed_ = true;
    if (::close(fd_) != 0) failed_ = true;
    fd_ = -1;
    QIODevice::close();
}

bool CountedFile::finish() {
    if (fd_ < 0) return false;
    bool ok = writeHeld() && ::fsync(fd_) == 0;
    struct stat st {};
    // Catches a disk that holds fewer bytes than written_ counted.
    ok = ok && ::fstat(fd_, &st) == 0 && st.st_size == written_;
    close();
    return ok && !failed_;
}

qint64 CountedFile::readData(char*, qint64) { return -1; }

qint64 CountedFile::writeData(const char* data, qint64 size) {
    if (fd_ < 0 || failed_ || size < 0) return -1;
    // With 100-byte writes, 656 are held (65600 bytes ≥ 65536) before one write of all 65600.
    // Until then size is reported as written, so a failure shows at a later write or at finish().
    held_.append(data, size_t(size));
    if (held_.size() >= kBlock && !writeHeld()) return -1;
    return size;
}

bool CountedFile::writeHeld() {
    if (failed_) return false;
    const bool ok = writeAll(held_.data(), held_.size());
    held_.clear();
    return ok;
}

bool CountedFile::writeAll(const char* data, size_t size) {
    // A write that fails or goes short leaves the file cut: it stays failed.
    if (!plat::writeAll(fd_, data, size)) {
        failed_ = true;
        return false;
    }
    // Counts only whole writes, which is what finish() compares against the size on disk.
    written_ += int64_t(size);
    return true;
}

}  // namespace plat::gdi
