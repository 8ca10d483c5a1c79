#include "viewer/browser/SaveJob.h"

#include "platform/fs/FileOps.h"
#include "platform/fs/Leftovers.h"
#include "platform/msg/Messaging.h"
#include "viewer/browser/LangFormat.h"
#include "viewer/browser/TargetGone.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/sources/JqIfMngResult.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
constexpr int32_t kResultOutOfMemory = -118;
constexpr int32_t kResultDeviceCheck = -114;
constexpr int32_t kResultSaveFailed = -91;
constexpr int32_t kResultWriteProtected = -90;
constexpr uint32_t kTextCannotBeWritten = 61679;   // names the picture
constexpr uint32_t kTextCannotBeRead = 61605;
}  // namespace

std::string NormaliseDestination(const std::string& folder) {
    std::string d = folder;
    if (d.empty() || d.back() != '/') d += '/';
    return d;
}

bool IsEmptyMountRoot(const std::string& folder) {
    struct stat self {}, parent {};
    const fs::path p = fs::path(folder).lexically_normal();
    std::string dir = p.string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (stat(dir.c_str(), &self) != 0 || stat((dir + "/..").c_str(), &parent) != 0) return false;
    const bool root = self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
    if (!root) return false;
    std::error_code ec;
    return fs::directory_iterator(dir, ec) == fs::directory_iterator() && !ec;
}

int32_t CopyThroughTemporary(JobAccess& access, const std::string& sourcePath, const std::string& target) {
    const fs::path t(target);
    // The suite's own temporary name: what a killed save leaves, the next run clears.
    const std::string temporary = plat::ownTemporaryPath(t).string();
    std::error_code ec;
    fs::remove(temporary, ec);
    int32_t r = access.CopyFile(sourcePath, temporary);
    if (r == 0) {
        fs::rename(temporary, target, ec);
        if (ec) r = kResultSaveFailed;
    }
    if (r != 0) fs::remove(temporary, ec);
    return r;
}

CPreductSaveThread::CPreductSaveThread(plat::WindowHandle view, BrowserItemList& items, JobAccess& access)
    : view_(view), items_(items), access_(access) {}

CPreductSaveThread::~CPreductSaveThread() { Join(); }

void CPreductSaveThread::Setup(plat::WindowHandle owner, plat::Event completion, int32_t* exitSlot) {
    CJobThread::Setup(owner, std::move(completion));
    exitSlot_ = exitSlot;
}

int32_t CPreductSaveThread::Start(const std::string& sourceFolder, const std::string& destinationFolder) {
    source_ = sourceFolder;
    destination_ = destinationFolder;
    if (CJobThread::Start([this] { return uint32_t(SaveSelected()); }) == 1) return 1;
    plat::postMessage(view_, UM_ERROR, uintptr_t(intptr_t(kResultOutOfMemory)), kResultOutOfMemory);
    return 0;
}

uint32_t CPreductSaveThread::Run() {
    const uint32_t code = WaitForWorker(200);
    if (exitSlot_) *exitSlot_ = int32_t(code);
    PostDone(code == 0 ? 1 : 0);
    return 0;
}

namespace {

// While the job asks the user something, its progress dialog stays where it
// waits to appear, so the question is never shown with the dialog over it.
class QuestionOnScreen {
public:
    explicit QuestionOnScreen(plat::WindowHandle dialog) : dialog_(dialog) {
        plat::postMessage(dialog_, UM_QUESTION_SHOWN, 1, 0);
    }
    ~QuestionOnScreen() { plat::postMessage(dialog_, UM_QUESTION_SHOWN, 0, 0); }
    QuestionOnScreen(const QuestionOnScreen&) = delete;
    QuestionOnScreen& operator=(const QuestionOnScreen&) = delete;

private:
    plat::WindowHandle dialog_;
};

}  // namespace

void CPreductSaveThread::Progress() { plat::postMessage(Owner(), UM_PROGRESS, uintptr_t(position_), 0); }

bool CPreductSaveThread::AskForRoom(uint32_t size, bool* shortage) {
    for (;;) {
        *shortage = access_.FreeSpace(destination_) < size;
        if (!*shortage || !IsEmptyMountRoot(destination_)) return true;
        const std::string text = FormatLang(LangText(61684), {destination_});
        const QuestionOnScreen question(Owner());
        if (access_.Ask(view_, text, {}, plat::MessageButtons::OkCancel, plat::MessageIcon::Stop) != plat::kAnswerOk)
            return false;
    }
}

CPreductSaveThread::Step CPreductSaveThread::AskAboutTarget(const BrowserItem& item, const std::string& target,
                                                            bool several) {
    std::error_code ec;
    if (!fs::exists(target, ec) || overwriteAll.load()) return Step::Next;
    OverwriteAnswer answer;
    {
        const QuestionOnScreen question(Owner());
        answer = access_.AskOverwrite(view_, item.fileName, several);
    }
    switch (answer) {
    case OverwriteAnswer::OverwriteAll: overwriteAll.store(1); return Step::Next;
    case OverwriteAnswer::Skip: skipThisFile.store(1); return Step::Next;
    case OverwriteAnswer::Overwrite: return Step::Next;
    case OverwriteAnswer::Cancel: break;
    }
    if (Completion().valid()) Completion().set();
    return Step::Stop;
}

CPreductSaveThread::Step CPreductSaveThread::SourceMissing(int32_t* result) {
    const int32_t last = access_.LastResult();
    if (JobFoundTargetGone(access_, last)) {
        // Not asked here: the job ends with the code, and the main window tells
        // it over the browser, which closes only once that box is answered.
        *result = last;
        if (Completion().valid()) Completion().set();
        return Step::Stop;
    }
    const QuestionOnScreen question(Owner());
    if (last != 0) {
        access_.Ask(view_, LangText(uint32_t(GetErrorStringID(last, 1))), {}, plat::MessageButtons::Ok,
                    plat::MessageIcon::Exclamation);
        if (Completion().valid()) Completion().set();
        return Step::Stop;
    }
    if (access_.Ask(view_, LangText(61648), {}, plat::MessageButtons::OkCancel, plat::MessageIcon::Exclamation) !=
        plat::kAnswerOk) {
        if (Completion().valid()) Completion().set();
        return Step::Stop;
    }
    Progress();
    return Step::Next;
}

CPreductSaveThread::Step CPreductSaveThread::CopyOne(const BrowserItem& item, const std::string& target,
                                                     bool shortage, int32_t* result, PendingBox* pending) {
    if (!access_.IsFile(source_, item.fileName)) return SourceMissing(result);
    std::string path;
    int32_t r = access_.GetFullPath(source_, item.fileName, &path);
    const bool copied = r == 0;
    if (copied) r = CopyThroughTemporary(access_, path, target);
    if (r == 0) {
        Progress();
        return Step::Next;
    }
    CopyFailed(item, copied ? path : std::string(), shortage, r, result, pending);
    return Step::Stop;
}

void CPreductSaveThread::CopyFailed(const BrowserItem& item, const std::string& path, bool shortage, int32_t r,
                                    int32_t* result, PendingBox* pending) {
    if (r == kResultWriteProtected) {
        *pending = {kTextCannotBeWritten, item.fileName};
        return;
    }
    if (shortage) {
        *result = kResultSaveFailed;   // the room was found short before the copy
        return;
    }
    if (!access_.IsFile(source_, item.fileName)) {
        *result = r;   // the card went away during the copy
        return;
    }
    if (path.empty() || access_.SessionLost() != 0) {
        // No copy was made to judge, or the camera is gone (the main window tells that).
        *result = kResultSaveFailed;
        return;
    }
    // The picture is still listed, and the copy's code does not say which end
    // failed: a picture that cannot be read again is the card's fault, not the
    // destination's, and the card stays open.
    uint64_t size = 0;
    if (!plat::readThrough(path, &size)) {
        *pending = {kTextCannotBeRead, item.fileName};
        return;
    }
    if (access_.FreeSpace(destination_) < size)
        *result = kResultSaveFailed;   // the destination filled up
    else
        *pending = {kTextCannotBeWritten, item.fileName};
}

int32_t CPreductSaveThread::SaveSelected() {
    if (!plat::waitForWindow(Owner(), &AbandonFlag())) return 0;
    const bool several = SelectedCount(items_) > 1;
    destination_ = NormaliseDestination(destination_);
    access_.SuspendDeviceCheck();
    int32_t result = 0;
    PendingBox pending;
    for (BrowserItem& item : items_) {
        if (Cancelled()) break;
        if (!item.selected) continue;
        position_ += 10;
        const std::string target = destination_ + item.fileName;
        bool shortage = false;
        if (!AskForRoom(item.record ? item.record->size : 0, &shortage)) break;
        if (AskAboutTarget(item, target, several) == Step::Stop) break;
        if (skipThisFile.exchange(0)) {
            Progress();
            continue;
        }
        if (CopyOne(item, target, shortage, &result, &pending) == Step::Stop) break;
    }
    if (pending.textId != 0) {
        const QuestionOnScreen question(Owner());
        // A picture that cannot be read is the source's message, as a missing one is.
        const plat::MessageIcon icon =
            pending.textId == kTextCannotBeRead ? plat::MessageIcon::Exclamation : plat::MessageIcon::Stop;
        access_.Ask(view_, FormatLang(LangText(pending.textId), {pending.file}), {}, plat::MessageButtons::Ok, icon);
    }
    SignalDoneUnlessCancelled();
    // A target that went is closed by the main window: nothing is left to check.
    if (JobFoundTargetGone(access_, result)) return result;
    if (access_.ResumeDeviceCheck() != 0) result = kResultDeviceCheck;
    return result;
}
