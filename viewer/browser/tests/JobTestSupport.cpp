/*
 * Test helpers for the browser's jobs: RecordingOwner receives the messages posted to its handle
 * and keeps them in arrival order, and FileJobAccess carries out the job access calls on real
 * files, failing or answering as its public fields say. A test creates the owner, which makes sure
 * one QApplication exists, and fills the failure maps and answer queues. It then calls waitForDone
 * before reading progress() and doneParam(). MakeTempDir and WriteFile prepare the files the jobs
 * work on.
 */
#include "viewer/browser/tests/JobTestSupport.h"

#include "viewer/browser/ImageBuffer.h"
#include "viewer/shell/common/ViewerMessages.h"

#include "platform/thread/Timing.h"

#include <QApplication>

#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
}  // namespace

void EnsureApplication() {
    // Static, because Qt requires argc and argv to stay valid for the application's whole
    // lifetime.
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    // Created once and never deleted; later calls find the instance and do nothing.
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

RecordingOwner::RecordingOwner() {
    EnsureApplication();
    receiver_ = std::make_unique<plat::MessageReceiver>([this](uint32_t m, plat::WParam w, plat::LParam l) {
        posted.push_back({m, w, l});
        return plat::LResult(0);
    });
}

bool RecordingOwner::waitForDone() {
    // 6000 rounds of at least 5 ms bound the wait at roughly 30 seconds. The event loop is served
    // each round so that delivered messages can reach posted.
    for (int i = 0; i < 6000; ++i) {
        QCoreApplication::processEvents();
        for (const auto& p : posted)
            if (p.message == UM_WORKER_DONE) return true;
        plat::sleepMs(5);
    }
    return false;
}

std::vector<uintptr_t> RecordingOwner::progress() const {
    std::vector<uintptr_t> out;
    for (const auto& p : posted)
        if (p.message == UM_PROGRESS) out.push_back(p.wParam);
    return out;
}

uintptr_t RecordingOwner::doneParam() const {
    for (const auto& p : posted)
        if (p.message == UM_WORKER_DONE) return p.wParam;
    // 999 means no done message was posted; when there are several, the first one wins.
    return 999;
}

bool FileJobAccess::IsFile(const std::string& folder, const std::string& file) {
    return fs::is_regular_file(fs::path(folder) / file);
}
int32_t FileJobAccess::GetFullPath(const std::string& folder, const std::string& file, std::string* path) {
    *path = (fs::path(folder) / file).string();
    return 0;
}
int32_t FileJobAccess::CopyFile(const std::string& sourcePath, const std::string& destination) {
    // Failures are keyed by the source's bare file name, so a name fails whatever folder it is in.
    const auto it = copyFailures.find(fs::path(sourcePath).filename().string());
    if (it != copyFailures.end()) {
        // The destination is left holding "part" so a test can check how a half-copied file is
        // handled.
        WriteFile(destination, "part");   // a failed copy that leaves a piece behind
        if (cardGoesOnFailure) fs::remove(sourcePath);
        return it->second;
    }
    std::error_code ec;
    fs::copy_file(sourcePath, destination, fs::copy_options::overwrite_existing, ec);
    // Any filesystem error becomes -5; an existing destination is overwritten rather than counted
    // as an error.
    return ec ? -5 : 0;
}
int32_t FileJobAccess::DeleteFile(const std::string& folder, const std::string& file) {
    const auto it = deleteFailures.find(file);
    if (it != deleteFailures.end()) return it->second;
    std::error_code ec;
    // fs::remove also returns false for a file that is not there, so a missing file yields -5.
    return fs::remove(fs::path(folder) / file, ec) ? 0 : -5;
}
int32_t FileJobAccess::DeleteFolder(const std::string& folder) {
    // A non-zero folderResult is returned without touching the disk.
    if (folderResult != 0) return folderResult;
    std::error_code ec;
    fs::remove_all(folder, ec);
    return ec ? -5 : 0;
}
int32_t FileJobAccess::GetThumbnail(const std::string& folder, const std::string& file,
                                    std::unique_ptr<PictureRecord>& record, int32_t side, int32_t orientation) {
    // Recorded before the failure checks, so failed calls are listed too.
    orientations.push_back(orientation);
    if (thumbFailures.count(file) || !IsFile(folder, file)) return -5;
    // Tiles are side wide and side/2 high; a side of 160 gives 160x80 pixels, 38400 zero bytes.
    ImageDescription d{side, side / 2, 1, 3};
    std::vector<uint8_t> pixels(size_t(side) * size_t(side / 2) * 3, 0);   // black
    CImageBuffer buffer;
    return MakePictureRecord(buffer, true, file, d, pixels.size(), pixels.data(), record) == 1 ? 0 : -1;
}
int FileJobAccess::Ask(plat::WindowHandle owner, const std::string& text, const std::string&, plat::MessageButtons,
                       plat::MessageIcon) {
    asked.push_back(text);
    askedOwners.push_back(owner);
    // An empty queue answers OK; otherwise each answer is used once, in order.
    if (answers.empty()) return plat::kAnswerOk;
    const int a = answers.front();
    answers.pop_front();
    return a;
}
OverwriteAnswer FileJobAccess::AskOverwrite(plat::WindowHandle, const std::string& file, bool severalFiles) {
    overwriteAsked.emplace_back(file, severalFiles);
    if (overwrites.empty()) return OverwriteAnswer::Cancel;
    const OverwriteAnswer a = overwrites.front();
    overwrites.pop_front();
    return a;
}

fs::path MakeTempDir(const std::string& tag) {
    // The process id keeps parallel test programs apart: tag "copy" in process 4321 gives
    // browser-copy-4321.
    const fs::path dir = fs::temp_directory_path() / ("browser-" + tag + "-" + std::to_string(::getpid()));
    // Clears what an earlier run in a process with the same id left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void WriteFile(const fs::path& path, const std::string& content) {
    // The temporary stream writes the bytes unchanged and closes at the end of the statement.
    std::ofstream(path, std::ios::binary) << content;
}
