/*
 * Runs the worker side of a drag-out copy and answers what the drag offers to targets.
 * DragCopyThreadProc walks the items in order, checks the cancel event before each one, copies
 * each selected picture into the work folder, and stops at the first non-zero result.
 * DragCopyState::Finish records that result, and Offered then turns the job into paths.
 * CImageDataObject's provider holds the shared state, so the state lives as long as the data
 * object.
 */
#include "viewer/browser/picture_viewer/DragCopy.h"

#include "platform/fs/DosAttributes.h"
#include "viewer/browser/JobAccess.h"

namespace fs = std::filesystem;

namespace {

// The copy in the work folder still shows its source.
bool CopyMatches(const fs::path& copy, const std::string& source) {
    // Any filesystem error counts as a mismatch, so the picture is copied afresh.
    std::error_code ec;
    if (!fs::is_regular_file(copy, ec)) return false;
    const auto copySize = fs::file_size(copy, ec);
    if (ec) return false;
    const auto sourceSize = fs::file_size(source, ec);
    if (ec || copySize != sourceSize) return false;
    const auto copyTime = fs::last_write_time(copy, ec);
    if (ec) return false;
    const auto sourceTime = fs::last_write_time(source, ec);
    return !ec && copyTime == sourceTime;
}

void MarkCopy(const fs::path& copy, bool hidden) {
    using plat::FileAttr::Hidden;
    using plat::FileAttr::ReadOnly;
    // Read-only and hidden are cleared first, then read-only is set, plus hidden only for a hidden
    // item. A kept copy therefore loses a hidden flag its picture no longer has.
    plat::changeDosAttributes(copy, 0, ReadOnly | Hidden);
    plat::changeDosAttributes(copy, ReadOnly | (hidden ? Hidden : 0u), 0);
}

int32_t CopyOne(const DragCopyJob& job, const DragItem& item) {
    if (!job.access->IsFile(job.folder, item.file)) return 0;  // gone: skipped silently
    std::string source;
    const int32_t found = job.access->GetFullPath(job.folder, item.file, &source);
    if (found != 0) return found;
    const fs::path copy = fs::path(job.workFolder) / item.file;
    if (!CopyMatches(copy, source)) {
        std::error_code ec;
        // An outdated copy is made writable and removed. Errors are ignored here, and CopyFile's
        // result decides.
        if (fs::exists(copy, ec)) {
            plat::changeDosAttributes(copy, 0, plat::FileAttr::ReadOnly | plat::FileAttr::Hidden);
            fs::remove(copy, ec);
        }
        const int32_t copied = job.access->CopyFile(source, copy.string());
        if (copied != 0) return copied;
        // The copy takes the source's modification time so CopyMatches keeps it on a later drag.
        // If setting the time fails, the copy is simply made again next time.
        fs::last_write_time(copy, fs::last_write_time(source, ec), ec);
    }
    MarkCopy(copy, item.hidden);
    return 0;
}

}  // namespace

int32_t DragCopyThreadProc(const DragCopyJob& job) {
    // Device checking is paused for the whole loop. A failure to resume replaces any other result,
    // a cancel included.
    job.access->SuspendDeviceCheck();
    int32_t result = 0;
    for (const DragItem& item : job.items) {
        // Cancel is tested with a zero wait before every item, selected or not. The pause waits on
        // the same event, so a cancel cuts it short.
        if (job.cancel.valid() && plat::waitFor(job.cancel, 0) == plat::kWaitSignalled) {
            result = kDragCancelled;
            break;
        }
        if (!item.selected) continue;
        if (job.pauseMs > 0 && job.cancel.valid() && plat::waitFor(job.cancel, job.pauseMs) == plat::kWaitSignalled) {
            result = kDragCancelled;
            break;
        }
        result = CopyOne(job, item);
        if (result != 0) break;
    }
    if (job.access->ResumeDeviceCheck() != 0) result = kDragDeviceCheck;
    return result;
}

std::vector<fs::path> DraggedPaths(const DragCopyJob& job) {
    std::vector<fs::path> paths;
    for (const DragItem& item : job.items)
        if (item.selected) paths.push_back(fs::path(job.workFolder) / item.file);
    return paths;
}

void DragCopyState::Finish(int32_t result) {
    ran_ = true;
    result_ = result;
}

std::vector<fs::path> DragCopyState::Offered() const {
    // Before the copy has run, the planned paths are offered as they are.
    if (!ran_) return DraggedPaths(job_);
    if (result_ != 0) return {};
    // Pictures that were gone are not offered.
    std::vector<fs::path> paths;
    std::error_code ec;
    for (const fs::path& p : DraggedPaths(job_))
        if (fs::exists(p, ec)) paths.push_back(p);
    return paths;
}

CImageDataObject::CImageDataObject(std::shared_ptr<const DragCopyState> state)
    : plat::FileDragData(Provider([state = std::move(state)] { return state->Offered(); })) {}
