/*
 * Runs the deletion of the browser's selected pictures, or of a whole folder, on a job thread.
 * Start stores the folder and hands CJobThread the worker function, and Run waits for that worker
 * and posts the end to the dialog. Both workers first wait for the owner window, and return 0 at
 * once if the job is abandoned.
 */
#include "viewer/browser/RemoveJobs.h"

#include "platform/msg/Messaging.h"
#include "viewer/shell/common/ViewerMessages.h"

#include <algorithm>

CRemoveFileThread::CRemoveFileThread(BrowserItemList& items, std::list<std::string>& names, JobAccess& access)
    : items_(items), names_(names), access_(access) {}

CRemoveFileThread::~CRemoveFileThread() { Join(); }

// The folder is stored before the worker starts, so the worker reads it unchanged.
int32_t CRemoveFileThread::Start(const std::string& folder) {
    folder_ = folder;
    return CJobThread::Start([this] { return uint32_t(RemoveSelected()); });
}

uint32_t CRemoveFileThread::Run() {
    WaitForWorker(200);
    PostDone(0);   // the dialog ends on any outcome; the failure is read from the job
    return 0;
}

int32_t CRemoveFileThread::RemoveSelected() {
    if (!plat::waitForWindow(Owner(), &AbandonFlag())) return 0;
    int32_t result = 1;
    int32_t position = 0;
    for (BrowserItem& item : items_) {
        if (Cancelled()) break;
        if (!item.selected) continue;
        // Progress counts 10 for each selected item, whether or not it is deleted.
        position += 10;
        // Selected items that are not files are not deleted, but they are still marked removed and
        // dropped from names.
        if (access_.IsFile(folder_, item.fileName)) {
            const int32_t r = access_.DeleteFile(folder_, item.fileName);
            if (r != 0) {
                failedName_ = item.fileName;
                failed_.store(r);
                // The failing item is left unmarked, and the items after it are not touched.
                result = 0;
                break;
            }
        }
        item.removed.store(1);
        const auto it = std::find(names_.begin(), names_.end(), item.fileName);
        // Only the first matching name is removed.
        if (it != names_.end()) names_.erase(it);
        plat::postMessage(Owner(), UM_PROGRESS, uintptr_t(position), 0);
    }
    SignalDoneUnlessCancelled();
    return result;
}

CRemoveFolderThread::CRemoveFolderThread(plat::WindowHandle owner, JobAccess& access) : access_(access) {
    CJobThread::Setup(owner, plat::Event());
}

CRemoveFolderThread::~CRemoveFolderThread() { Join(); }

int32_t CRemoveFolderThread::Start(const std::string& folder) {
    folder_ = folder;
    return CJobThread::Start([this] { return uint32_t(RemoveFolder()); });
}

uint32_t CRemoveFolderThread::Run() {
    // What WaitForWorker returns becomes the dialog's end code, which RunRemoveFolderJob treats as
    // success only when it is 1.
    PostDone(WaitForWorker(100));
    return 0;
}

int32_t CRemoveFolderThread::RemoveFolder() {
    if (!plat::waitForWindow(Owner(), &AbandonFlag())) return 0;
    const int32_t r = access_.DeleteFolder(folder_);
    // Stored even when 0, so FailedResult is 0 after a delete that succeeded.
    failed_.store(r);
    return r == 0 ? 1 : 0;
}
