/*
 * Implements the camera controller's API on one CCameraModule and the CCameraSource whose name
 * matches the device record's capability string. Public calls take the camera lock directly or
 * through SourceUse, reach the source through GetSource, which answers null once the module
 * reports it gone, and turn module results into JqIfMngResult codes through ChkErr. IsTargetStatus
 * polls the session and compares folder and file counts with those remembered from earlier calls.
 * Lists pin the picture named at each position so the reads that follow stay on it. Copies are
 * written to a hidden file beside the destination and renamed into place only when every announced
 * byte arrived.
 */
#include "viewer/sources/camera/RundleCtrl.h"

#include <fcntl.h>
#include "platform/fs/CardPath.h"
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/fs/DosAttributes.h"
#include "platform/fs/FileOps.h"
#include "platform/thread/Event.h"
#include "platform/thread/Waitable.h"
#include "viewer/sources/camera/AsyncScheduler.h"
#include "viewer/sources/camera/CameraClock.h"
#include "viewer/sources/camera/CameraModule.h"
#include "viewer/sources/camera/CameraSource.h"

namespace {

constexpr int kFormatRetries = 30;       // about a minute of "busy"
constexpr uint32_t kFormatRetryMs = 2000;
// Step of the wait in IsTargetStatus for a pending change to settle.
constexpr uint32_t kChangeWaitStepMs = 10;

// Camera work is one thread at a time; the source stays alive while in use (a
// removal the module reports meanwhile is deferred until it is released).
class SourceUse {
public:
    // The camera lock is taken before the source lock; the destructor body unlocks the source
    // before the lock_ member is released.
    explicit SourceUse(CCameraSource* source) : lock_(CameraMutex()), source_(source)
    {
        if (source_) source_->Lock();
    }
    ~SourceUse()
    {
        // The source may have been deleted while in use; it is unlocked only while still live.
        if (source_ && CDornObject::IsLive(source_)) source_->Unlock();
    }
    SourceUse(const SourceUse&) = delete;
    SourceUse& operator=(const SourceUse&) = delete;

private:
    std::lock_guard<CameraLock> lock_;
    CCameraSource* source_;
};

// Midnight on 1 January 1980, local time; tm_isdst -1 lets mktime decide on daylight saving.
// _ChangeFileStatus replaces earlier file times.
time_t BaseTime1980()
{
    struct tm t{};
    t.tm_year = 80;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Case-insensitive, locale-collating comparison of folder names.
bool SameFolderName(const std::string& a, const std::string& b)
{
    std::string la = a, lb = b;
    // tolower receives an unsigned char, so bytes above 127 are valid input.
    std::transform(la.begin(), la.end(), la.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(lb.begin(), lb.end(), lb.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Lowered first, then collated by the current locale: "DCIM" and "dcim" compare equal.
    return std::strcoll(la.c_str(), lb.c_str()) == 0;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    // An empty folder gives the bare name and a trailing slash is not doubled: "/tmp/" and "a.jpg"
    // give "/tmp/a.jpg".
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string TempNameFor(const std::string& folder, const std::string& name)
{
    // "a.jpg" in "/tmp" gives "/tmp/.a.jpg.lumora-part": hidden by the dot and in the same folder
    // as the destination it is later renamed to.
    return JoinPath(folder, "." + name + ".lumora-part");
}

int64_t CalendarTime(const DornItemDate& date)
{
    int64_t time = 0;
    // A date that is no calendar date gives the current time.
    return CameraCalendarTime(date, &time) ? time : static_cast<int64_t>(::time(nullptr));
}

// Pins the picture just named at a place of a list for the reads that follow,
// so that a change delivered between them cannot mix two pictures' facts.
class ListPin {
public:
    // The pin in force before is kept and restored by the destructor, so nested pins unwind in
    // order.
    ListPin(CCameraSource* source, const CameraPicturePin& pin) : source_(source), before_(source->SetPin(pin)) {}
    ~ListPin()
    {
        // When the source was deleted meanwhile, nothing is restored.
        if (CDornObject::IsLive(source_)) source_->SetPin(before_);
    }
    ListPin(const ListPin&) = delete;
    ListPin& operator=(const ListPin&) = delete;

private:
    CCameraSource* source_;
    std::optional<CameraPicturePin> before_;
};

}  // namespace

RundlePicturePin::RundlePicturePin(CRundleCtrl& controller, int32_t folder, int32_t file,
                                   const CameraPictureKey& key)
    : lock_(CameraMutex())
{
    source_ = controller.GetSource();
    if (!source_) return;
    CameraPicturePin pin;
    pin.folder = folder;
    pin.file = file;
    pin.key = key;
    previous_ = std::make_unique<std::optional<CameraPicturePin>>(source_->SetPin(pin));
}

RundlePicturePin::~RundlePicturePin()
{
    if (source_ && previous_ && CDornObject::IsLive(source_)) source_->SetPin(std::move(*previous_));
}

CRundleCtrl::CRundleCtrl(const RundleDeviceRecord& record) : device_(record), baseTime_(BaseTime1980())
{
    // Both fields are cut at their last byte so they are terminated strings.
    device_.Name[sizeof(device_.Name) - 1] = '\0';
    device_.Capability[sizeof(device_.Capability) - 1] = '\0';
}

CRundleCtrl::~CRundleCtrl()
{
    Close();
}

CCameraSource* CRundleCtrl::GetSource() const
{
    // Null when there is no module or source, the module flagged the source gone, or the wrapper
    // was deleted.
    if (!module_ || !source_ || module_->IsSourceGone() || !CDornObject::IsLive(source_)) return nullptr;
    return source_;
}

void CRundleCtrl::DropSource()
{
    // Forgets the stored pointer once the module flags the source gone.
    if (module_ && module_->IsSourceGone()) source_ = nullptr;
}

// ---- connection -----------------------------------------------------------------

JqIfMngResult CRundleCtrl::Initialize()
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    // An earlier module is closed and deleted first, so Initialize also serves to reconnect.
    if (module_) {
        module_->CloseModule();
        delete module_;
        module_ = nullptr;
        source_ = nullptr;
    }
    module_ = new CCameraModule(device_.Name);
    const int32_t opened = module_->InitModule();
    if (opened != 0) {
        delete module_;
        module_ = nullptr;
        // A module already in use by another program gives Code107; any other failure gives
        // NoAnswer.
        return opened == DORN_R_IN_USE ? JqIfMngResult_Code107 : JqIfMngResult_NoAnswer;
    }
    const JqIfMngResult r = InitSource();
    if (r != 0) {
        module_->CloseModule();
        delete module_;
        module_ = nullptr;
        return r;
    }
    // Lets the first status 1 that IsTargetStatus sees be reported once as Module135.
    firstStatus_ = 0;
    // With reset and quiet the current counts become the baseline and no change is reported.
    return IsChkExistFile(0, true, true);
}

JqIfMngResult CRundleCtrl::InitSource()
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    // The list is copied because RemoveChild changes the module's children.
    const std::vector<CDornObjectRef> sources = module_->GetChildren();
    for (const CDornObjectRef& ref : sources) {
        auto* source = dynamic_cast<CCameraSource*>(ref.Get());
        if (!source || !CDornObject::IsLive(source)) continue;
        std::string name;
        if (source->GetText9(name) != 0) continue;
        // Only the first source whose name matches is tried; its failure ends the search.
        if (!plat::equalsIgnoreAsciiCase(name, device_.Capability)) continue;
        source_ = source;
        module_->ClearSourceGone();
        int32_t r;
        {
            SourceUse use(source);
            r = source->OpenSource();
        }
        if (r == 0) return 0;
        // A source that failed to open is removed from the module, which deletes it.
        if (CDornObject::IsLive(source)) module_->RemoveChild(source);
        source_ = nullptr;
        // A module that opens the camera's session only when its contents are
        // first read learns here that another program holds the camera.
        if (r == DORN_R_IN_USE) return JqIfMngResult_Code107;
        const JqIfMngResult mapped = ChkErr(r);
        // A result ChkErr does not know becomes NoAnswer here.
        return mapped == JqIfMngResult_Failed ? JqIfMngResult_NoAnswer : mapped;
    }
    return JqIfMngResult_NoAnswer;
}

void CRundleCtrl::Close()
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    if (!module_) return;
    // Pending scheduler work is drained before the module closes; the empty folder name then
    // clears the remembered folder name.
    if (CAsyncScheduler::GetScheduler()->HasWork()) DrainScheduler();
    IsTargetStatus(std::string());
    module_->CloseModule();
    delete module_;
    module_ = nullptr;
    source_ = nullptr;
    copyTemp_.clear();
    copyFinal_.clear();
}

bool CRundleCtrl::IsSessionCheck(int32_t* lost)
{
    *lost = 0;
    DropSource();
    CCameraSource* source = GetSource();
    // With no usable source the session counts as unanswered.
    const int32_t code = source ? source->GetConnectionError() : DORN_R_NO_ANSWER;
    if (code == 0) return true;
    switch (code) {
    // Lost gives NoCard, no answer gives NoPower, no medium gives NotOurs; other codes go through
    // ChkErr.
    case DORN_E_LOST: *lost = JqIfMngResult_StatusNoCard; break;
    case DORN_R_NO_ANSWER: *lost = JqIfMngResult_StatusNoPower; break;
    case DORN_R_NO_MEDIUM: *lost = JqIfMngResult_StatusNotOurs; break;
    default: *lost = ChkErr(code); break;
    }
    return false;
}

JqIfMngResult CRundleCtrl::IsTargetStatus(std::string folderName)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    int32_t lost = 0;
    if (!IsSessionCheck(&lost)) return lost;
    CCameraSource* source = GetSource();
    int32_t id = 0;
    bool changed = false;
    {
        SourceUse use(source);
        const int32_t state = source->GetStatus();
        // Status 101 is answered as NoPower; the first status 1 after Initialize is answered once
        // as Module135, later ones go on to the folder check.
        if (state == 101) return JqIfMngResult_StatusNoPower;
        if (state == 1 && !firstStatus_) {
            firstStatus_ = 1;
            return JqIfMngResult_Module135;
        }
        // The folder number is 0 when the name is empty or not found; a new name or no folder
        // clears the change mark, of folder 1 when there is no number.
        changed = IsChkFolder(folderName, &id);
        if (changed || id == 0) source->ClearChangeMark(id ? id : 1);
    }
    // The first SourceUse has ended, so the source is not locked while the scheduler drains; it is
    // fetched again because draining can remove it.
    if (CAsyncScheduler::GetScheduler()->HasWork()) DrainScheduler();
    if (!IsSessionCheck(&lost)) return lost;
    source = GetSource();
    SourceUse use(source);
    const int32_t folder = id ? id : 1;
    // Without a pending change only the counts are compared.
    if (!source->IsChangePending(folder)) return IsChkExistFile(id, changed, false);
    if (!IsSessionCheck(&lost)) return lost;
    // A change counts as settled 180 ms after it was marked.
    const uint32_t start = CameraTickCount();
    // Waits in 10 ms steps until the change is complete or CameraWaitLimit passes; a compare that
    // finds nothing new still reports FilesChanged.
    while (!source->IsStatusChangeComplete(folder) && CameraTickCount() - start <= CameraWaitLimit())
        CameraSleep(kChangeWaitStepMs);
    const JqIfMngResult r = IsChkExistFile(id, changed, false);
    return r == 0 ? JqIfMngResult_StatusFilesChanged : r;
}

void CRundleCtrl::SetWinTitle(const std::string& first, const std::string& second)
{
    if (module_) module_->SetWinTitle(first, second);
}

int32_t CRundleCtrl::GetFolderNum()
{
    CCameraSource* source = GetSource();
    if (!source) return 0;
    SourceUse use(source);
    int32_t count = 0;
    source->GetFolderNum(&count);
    return count;
}

bool CRundleCtrl::IsChkFolder(const std::string& folderName, int32_t* folderId)
{
    bool changed;
    if (folderName.empty()) {
        *folderId = 0;
        // An empty name is a change only when a folder name was remembered.
        changed = !currentFolderName_.empty();
    } else {
        const int32_t id = SearchFolderId(folderName);
        *folderId = id <= 0 || id > 900 ? 0 : id;
        changed = currentFolderName_.empty() || !SameFolderName(currentFolderName_, folderName);
    }
    if (changed) currentFolderName_ = folderName;
    return changed;
}

JqIfMngResult CRundleCtrl::IsChkExistFile(int32_t folderId, bool reset, bool quiet)
{
    JqIfMngResult result = 0;
    // reset forgets the folder and file count, so the next count is not reported as a change.
    if (reset) {
        lastFolderId_ = 0;
        fileCount_ = 0;
    }
    const int32_t n = GetFolderNum();
    // quiet takes the new folder count without reporting it.
    if (n != folderCount_ && !quiet) result = JqIfMngResult_StatusFoldersChanged;
    folderCount_ = n;
    int32_t total = 0;
    int32_t counted = 0;
    if (CCameraSource* source = GetSource()) {
        SourceUse use(source);
        counted = source->GetTotalFileNum(&total);
    }
    // A failed total is reported as that failure; a total of 0 as NotOurs, both only while the
    // session holds.
    if (counted != 0 || total == 0) {
        int32_t lost = 0;
        if (!IsSessionCheck(&lost)) return lost;
        // A count that failed is that failure, not a camera without pictures.
        return counted != 0 ? ChkErr(counted) : JqIfMngResult_StatusNotOurs;
    }
    if (folderId != 0) {
        const int32_t c = GetFileNum(folderId);
        // Say the remembered count is 12 and the folder now holds 11: FilesChanged, or BothChanged
        // when the folder count moved too.
        if (!reset && !quiet && c != fileCount_)
            result = result == JqIfMngResult_StatusFoldersChanged ? JqIfMngResult_StatusBothChanged
                                                                  : JqIfMngResult_StatusFilesChanged;
        lastFolderId_ = folderId;
        fileCount_ = c;
    }
    return result;
}

JqIfMngResult CRundleCtrl::ChkErr(int32_t moduleResult)
{
    // Results not listed become Failed; 0 stays 0.
    switch (moduleResult) {
    case 0: return 0;
    case -255: return JqIfMngResult_ModuleNotLoaded;
    case -254:
    case -253: return JqIfMngResult_ModuleMinus253;
    case -252: return JqIfMngResult_NoMemory;
    case -241: return JqIfMngResult_NotFound;
    case -239:
    case -238:
    case -237:
    case -236:
    case -235: return JqIfMngResult_ModuleMinus235;
    case -122: return JqIfMngResult_ConnectionLost;
    case -118: return JqIfMngResult_NoMemory;
    case -116: return JqIfMngResult_ModuleMinus116;
    case 132: return JqIfMngResult_EmptyFolder;
    case 134:
    case 142: return JqIfMngResult_NoAnswer;
    case 135:
    case 147: return JqIfMngResult_Module135;
    case 141: return JqIfMngResult_Module141;
    case 200: return JqIfMngResult_NoMedium;
    default: return JqIfMngResult_Failed;
    }
}

// ---- folders ----------------------------------------------------------------------

JqIfMngResult CRundleCtrl::GetFolderList(std::vector<std::string>& names, std::vector<int32_t>& numbers)
{
    names.clear();
    numbers.clear();
    const int32_t n = GetFolderNum();
    // No folders and no source both answer EmptyFolder.
    if (n == 0) return JqIfMngResult_EmptyFolder;
    CCameraSource* source = GetSource();
    if (!source) return JqIfMngResult_EmptyFolder;
    SourceUse use(source);
    for (int32_t i = 1; i <= n; ++i) {
        std::string name;
        // A failed name empties both outputs, so a partial list is never returned; a folder's
        // number is its position from 1.
        const JqIfMngResult r = ChkErr(source->GetFolderName(i, name));
        if (r != 0) {
            names.clear();
            numbers.clear();
            return r;
        }
        names.push_back(name);
        numbers.push_back(i);
    }
    return names.empty() ? JqIfMngResult_EmptyFolder : 0;
}

int32_t CRundleCtrl::SearchFolderId(const std::string& name)
{
    const int32_t n = GetFolderNum();
    CCameraSource* source = GetSource();
    if (!source) return JqIfMngResult_FolderNotFound;
    SourceUse use(source);
    for (int32_t i = 1; i <= n; ++i) {
        std::string folder;
        const int32_t r = source->GetFolderName(i, folder);
        if (r != 0) return ChkErr(r);
        // The first ASCII case-insensitive match wins; a failed read answers its ChkErr code.
        if (plat::equalsIgnoreAsciiCase(folder, name)) return i;
    }
    return JqIfMngResult_FolderNotFound;
}

bool CRundleCtrl::IsFolder(const std::string& name, int32_t* result)
{
    const int32_t id = SearchFolderId(name);
    if (id >= 1 && id <= 900) {
        *result = 0;
        return true;
    }
    *result = id <= 0 ? id : JqIfMngResult_FolderNotFound;
    return false;
}

int32_t CRundleCtrl::GetFileNum(int32_t folder)
{
    CCameraSource* source = GetSource();
    if (!source) return 0;
    SourceUse use(source);
    int32_t count = 0;
    source->GetFileNum(folder, &count);
    return count;
}

// ---- pictures by name -------------------------------------------------------------

bool CRundleCtrl::_ChkExtension(const std::string& name)
{
    // Only the last four characters are checked, case-insensitively: "a.JPG" passes, "a.jpeg" does
    // not.
    if (name.size() < 4) return false;
    const std::string ext = name.substr(name.size() - 4);
    for (const char* known : {".JPG", ".TIF", ".RWQ", ".MOV"})
        if (plat::equalsIgnoreAsciiCase(ext, known)) return true;
    return false;
}

int32_t CRundleCtrl::_SearchFileId(int32_t folder, const std::string& name)
{
    CCameraSource* source = GetSource();
    if (!source) return JqIfMngResult_NotFound;
    SourceUse use(source);
    const int32_t n = GetFileNum(folder);
    for (int32_t i = 1; i <= n; ++i) {
        std::string file;
        // A name that cannot be read is skipped; the first matching position is returned.
        if (source->GetFileName(folder, i, file) == 0 && plat::equalsIgnoreAsciiCase(file, name)) return i;
    }
    return JqIfMngResult_NotFound;
}

bool CRundleCtrl::IsFile(int32_t folder, const std::string& name)
{
    return _ChkExtension(name) && _SearchFileId(folder, name) > 0;
}

int32_t CRundleCtrl::IsExistFile(int32_t folder, const std::string& name)
{
    // 0 for an unknown extension, otherwise the position or NotFound.
    return _ChkExtension(name) ? _SearchFileId(folder, name) : 0;
}

// ---- lists ------------------------------------------------------------------------

int32_t CRundleCtrl::GetImgFileList(int32_t folder, std::vector<std::string>& names, std::vector<int32_t>& numbers,
                                    const plat::Event* cancel)
{
    names.clear();
    numbers.clear();
    CCameraSource* source = GetSource();
    if (!source) return JqIfMngResult_EmptyFolder;
    SourceUse use(source);
    const int32_t n = GetFileNum(folder);
    for (int32_t i = 1; i <= n; ++i) {
        auto fail = [&](int32_t r) {
            // Every failure empties both outputs, so callers never see a partial list.
            names.clear();
            numbers.clear();
            return r;
        };
        if (plat::isSignalled(cancel)) return fail(JqIfMngResult_Cancelled);
        std::string name;
        CameraPicturePin here;
        const int32_t r = source->GetFileName(folder, i, name, &here);
        if (r != 0) return fail(ChkErr(r));
        if (!_ChkExtension(name)) continue;
        // The picture named at position i is pinned while its facts are read, so name, size and
        // date belong to one picture even if positions shift.
        const ListPin same(source, here);
        int64_t time = 0;
        uint32_t size = 0;
        const JqIfMngResult info = GetFileInfo(folder, i, &time, &size);
        if (info != 0) return fail(info);
        // Pictures of size 0 are left out.
        if (size == 0) continue;
        names.push_back(name);
        numbers.push_back(i);
    }
    // The answer is the count of names, or EmptyFolder when none qualify.
    return names.empty() ? JqIfMngResult_EmptyFolder : static_cast<int32_t>(names.size());
}

int32_t CRundleCtrl::GetImgFileInfList(int32_t folder, FileInfoArray& entries, const plat::Event* cancel)
{
    return GetImgFileInfList(folder, entries, false, 0, cancel);
}

int32_t CRundleCtrl::GetImgFileInfList(int32_t folder, FileInfoArray& entries, bool isCheckHide, int32_t mode,
                                       const plat::Event* cancel)
{
    FreeFileInfoArray(entries);
    CCameraSource* source = GetSource();
    // Without a source the answer is an empty list, not an error.
    if (!source) return 0;
    SourceUse use(source);
    const int32_t n = GetFileNum(folder);
    for (int32_t i = 1; i <= n; ++i) {
        auto fail = [&](int32_t r) {
            FreeFileInfoArray(entries);
            return r;
        };
        if (plat::isSignalled(cancel)) return fail(JqIfMngResult_Cancelled);
        std::string name;
        CameraPicturePin here;
        const int32_t r = source->GetFileName(folder, i, name, &here);
        if (r != 0) return fail(ChkErr(r));
        if (!_ChkExtension(name)) continue;
        const ListPin same(source, here);
        int64_t time = 0;
        uint32_t size = 0;
        const JqIfMngResult info = GetFileInfo(folder, i, &time, &size);
        if (info != 0) return fail(info);
        if (size == 0) continue;
        const int32_t isProtected = source->IsReadOnly(folder, i);
        const int32_t isHidden = source->IsInVisible(folder, i);
        if (isCheckHide && isHidden) continue;
        // Mode 1 skips every picture, mode 3 keeps only protected ones, mode 4 only unprotected
        // ones; other modes keep all.
        if (mode == 1 || (mode == 3 && !isProtected) || (mode == 4 && isProtected)) continue;
        FileListEntry entry;
        entry.fileName = name;
        entry.fileId = i;
        entry.protect = isProtected ? 1 : 0;
        entry.hidden = isHidden ? 1 : 0;
        entry.time = time;
        entry.size = size;
        try {
            entries.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            // Running out of memory answers NoMemory with the list emptied.
            return fail(JqIfMngResult_NoMemory);
        }
    }
    return static_cast<int32_t>(entries.size());
}

// ---- attributes and files ---------------------------------------------------------

JqIfMngResult CRundleCtrl::GetFileInfo(int32_t folder, int32_t file, int64_t* time, uint32_t* size)
{
    *time = 0;
    *size = 0;
    // The outputs are zeroed first, so they read 0 after any failure.
    CCameraSource* source = GetSource();
    if (!source) return ChkErr(DORN_R_NO_ANSWER);
    SourceUse use(source);
    DornItemDate date{};
    uint32_t bytes = 0;
    const int32_t r = source->FileInfo(folder, file, &bytes, &date);
    if (r != 0) return ChkErr(r);
    *time = CalendarTime(date);
    *size = bytes;
    return 0;
}

JqIfMngResult CRundleCtrl::GetFileSize(int32_t folder, int32_t file, uint32_t* size)
{
    int64_t time = 0;
    return GetFileInfo(folder, file, &time, size);
}

JqIfMngResult CRundleCtrl::GetFileStatus(int32_t folder, int32_t file, int64_t* time, uint32_t* size,
                                         uint8_t* attribute)
{
    const JqIfMngResult r = GetFileInfo(folder, file, time, size);
    if (r != 0) return r;
    // A size of 0 counts as a missing picture.
    if (*size == 0) return JqIfMngResult_NotFound;
    *attribute = _GetAttribute(folder, file);
    return 0;
}

uint8_t CRundleCtrl::_GetAttribute(int32_t folder, int32_t file)
{
    CCameraSource* source = GetSource();
    if (!source) return 0;
    SourceUse use(source);
    uint8_t bits = 0;
    // Bit 1 is read-only, bit 2 hidden.
    if (source->IsReadOnly(folder, file)) bits |= 1;
    if (source->IsInVisible(folder, file)) bits |= 2;
    return bits;
}

JqIfMngResult CRundleCtrl::SetProtectStats(int32_t folder, int32_t file, bool protect)
{
    CCameraSource* source = GetSource();
    if (!source) return JqIfMngResult_AttributeFailed2;
    SourceUse use(source);
    // A picture that is no longer there is "not found", not a refused change.
    const int32_t r = source->SetReadOnlyStatus(folder, file, protect ? 1 : 0);
    return r == 0 ? 0 : r == DORN_E_NOT_FOUND ? JqIfMngResult_NotFound : JqIfMngResult_AttributeFailed2;
}

JqIfMngResult CRundleCtrl::SetHideStats(int32_t folder, int32_t file, bool flag)
{
    CCameraSource* source = GetSource();
    if (!source) return JqIfMngResult_AttributeFailed1;
    SourceUse use(source);
    const int32_t r = source->SetInVisibleStatus(folder, file, flag ? 1 : 0);
    return r == 0 ? 0 : r == DORN_E_NOT_FOUND ? JqIfMngResult_NotFound : JqIfMngResult_AttributeFailed1;
}

JqIfMngResult CRundleCtrl::DeleteImage(int32_t folder, int32_t file)
{
    CCameraSource* source = GetSource();
    if (!source) return ChkErr(DORN_R_NO_ANSWER);
    SourceUse use(source);
    // A protected picture cannot be deleted: its protection comes off first.
    // When the camera then refuses the delete the picture stays, and so must
    // the protection the user gave it (a camera that is gone is not asked).
    const bool wasProtected = source->GetConnectionError() == 0 && source->IsReadOnly(folder, file) != 0;
    // Protection is cleared whatever it was, and this call's result is ignored; the delete's
    // result decides.
    SetProtectStats(folder, file, false);
    const int32_t r = source->DeleteImage(folder, file);
    // Lowering the remembered count keeps the next status poll from reporting the program's own
    // delete as a change.
    if (r == 0 && fileCount_ > 0) --fileCount_;
    if (r != 0 && wasProtected && source->GetConnectionError() == 0) SetProtectStats(folder, file, true);
    return ChkErr(r);
}

JqIfMngResult CRundleCtrl::DeleteFolder(int32_t folder)
{
    CCameraSource* source = GetSource();
    if (!source) return ChkErr(DORN_R_NO_ANSWER);
    SourceUse use(source);
    const int32_t r = source->DeleteFolder(folder, true);
    // Same for the folder count.
    if (r == 0 && folderCount_ > 0) --folderCount_;
    return ChkErr(r);
}

JqIfMngResult CRundleCtrl::FormatCFCard()
{
    CCameraSource* source = GetSource();
    if (!source) return ChkErr(DORN_R_NO_ANSWER);
    SourceUse use(source);
    int32_t r = source->FormatCFCard();
    // A busy camera is asked again every two seconds, for about a minute.
    for (int attempt = 0; r == DORN_R_FORMAT_BUSY && attempt < kFormatRetries; ++attempt) {
        CameraSleep(kFormatRetryMs);
        r = source->FormatCFCard();
    }
    return ChkErr(r);
}

// ---- copying ----------------------------------------------------------------------

bool CRundleCtrl::IsSafeFileName(const std::string& name)
{
    // Empty, "." and ".." are refused, and so is any slash, backslash or NUL, so the name is a
    // single path component.
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

JqIfMngResult CRundleCtrl::GetImageFile(int32_t folder, int32_t file, const std::string& name,
                                        const std::string& folderPath, bool attr, bool stepwise)
{
    int64_t time = 0;
    uint32_t size = 0;
    JqIfMngResult r = GetFileInfo(folder, file, &time, &size);
    if (r != 0) return r;
    if (size == 0) return JqIfMngResult_NotFound;
    // The attribute is read before the copy starts.
    const uint8_t attribute = attr ? _GetAttribute(folder, file) : 0;
    // The camera names the file: it must stay inside the destination folder.
    if (!IsSafeFileName(name)) return JqIfMngResult_Failed;
    CCameraSource* source = GetSource();
    if (!source) return ChkErr(DORN_R_NO_ANSWER);
    SourceUse use(source);
    const std::string destination = JoinPath(folderPath, name);
    const std::string temp = TempNameFor(folderPath, name);
    // The camera writes into the temporary file; a failed start removes it.
    const int32_t started = source->StartSavingImage(folder, file, temp);
    if (started != 0) {
        plat::removeFile(temp);
        return ChkErr(started);
    }
    // Kept for FinishCopy, which renames or removes the file; a stepwise caller polls SavingImage
    // until it answers true, and file time and attributes are set only here in the blocking path.
    copyTemp_ = temp;
    copyFinal_ = destination;
    copyDropped_ = false;
    if (stepwise) return 0;
    uint32_t done = 0, total = 0;
    int32_t result = 0;
    while (!SavingImage(&done, &total, &result)) std::this_thread::yield();
    r = result;
    if (r == 0) _ChangeFileStatus(destination, time, attribute);
    return r;
}

JqIfMngResult CRundleCtrl::GetImageFileCallBack(int32_t folder, int32_t file, const std::string& name,
                                                const std::string& folderPath)
{
    return GetImageFile(folder, file, name, folderPath, false, true);
}

void CRundleCtrl::DropCopy()
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    // Only marks the copy; it keeps running, and FinishCopy turns its success into Cancelled and
    // removes the temporary file.
    if (!copyTemp_.empty()) copyDropped_ = true;
}

JqIfMngResult CRundleCtrl::FinishCopy(int32_t moduleResult)
{
    JqIfMngResult r = ChkErr(moduleResult);
    // With no copy pending the result is only mapped.
    if (copyTemp_.empty()) return r;
    if (copyDropped_ && r == 0) r = JqIfMngResult_Cancelled;
    copyDropped_ = false;
    // A failed rename gives ModuleMinus235; any failure removes the temporary file.
    if (r == 0 && !plat::renameReplace(copyTemp_, copyFinal_)) r = JqIfMngResult_ModuleMinus235;
    if (r != 0) plat::removeFile(copyTemp_);
    copyTemp_.clear();
    copyFinal_.clear();
    return r;
}

bool CRundleCtrl::SavingImage(uint32_t* done, uint32_t* total, int32_t* result)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    *done = 0;
    *total = 0;
    DropSource();
    CCameraSource* source = GetSource();
    // A source that vanished mid-copy ends it as NoAnswer.
    if (!source) {
        *result = FinishCopy(DORN_R_NO_ANSWER);
        return true;
    }
    int32_t moduleResult = 0;
    bool end;
    {
        SourceUse use(source);
        end = source->SavingImage(done, total, &moduleResult);
    }
    if (!end) {
        *result = 0;
        return false;
    }
    // Every byte the camera announced must have arrived.
    if (moduleResult == 0 && *total != 0 && *done != *total) moduleResult = DORN_E_WRITE;
    *result = FinishCopy(moduleResult);
    return true;
}

int32_t CRundleCtrl::_GetImageFileHeader(int32_t folder, int32_t file, std::vector<uint8_t>& header)
{
    CCameraSource* source = GetSource();
    if (!source) return DORN_R_NO_ANSWER;
    SourceUse use(source);
    return source->ReadHeader(folder, file, header);
}

JqIfMngResult CRundleCtrl::GetImageFileHeader(int32_t folder, int32_t file, const std::string& name,
                                              const std::string& folderPath, bool attr)
{
    int64_t time = 0;
    uint32_t size = 0;
    const JqIfMngResult r = GetFileInfo(folder, file, &time, &size);
    if (r != 0) return r;
    if (size == 0) return JqIfMngResult_NotFound;
    const uint8_t attribute = attr ? _GetAttribute(folder, file) : 0;
    if (!IsSafeFileName(name)) return JqIfMngResult_Failed;
    std::vector<uint8_t> header;
    // The result is not used: an empty header is taken as the failure and answers NotFound.
    _GetImageFileHeader(folder, file, header);
    if (header.empty()) return JqIfMngResult_NotFound;
    const std::string path = JoinPath(folderPath, name);
    const std::string temp = TempNameFor(folderPath, name);
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) return JqIfMngResult_ModuleMinus235;
    const size_t written = std::fwrite(header.data(), 1, header.size(), out);
    const int closed = std::fclose(out);
    // Writing, closing and renaming must all succeed, otherwise the temporary file is removed.
    if (written != header.size() || closed != 0 || !plat::renameReplace(temp, path)) {
        plat::removeFile(temp);
        return JqIfMngResult_ModuleMinus235;
    }
    _ChangeFileStatus(path, time, attribute);
    return 0;
}

JqIfMngResult CRundleCtrl::GetImageFileHeader(int32_t folder, int32_t file, const std::string& name,
                                              const std::string& folderPath)
{
    return GetImageFileHeader(folder, file, name, folderPath, false);
}

uint32_t CRundleCtrl::ColourCodeOf(uint32_t colourModel)
{
    // Models 0 and 1 share a code; unlisted models up to 14 give 32, and higher ones give 0.
    switch (colourModel) {
    case 0:
    case 1: return 2;
    case 4: return 34;
    case 5: return 36;
    case 6: return 35;
    default: return colourModel <= 14 ? 32 : 0;
    }
}

JqIfMngResult CRundleCtrl::GetThumbImage(int32_t folder, int32_t file, RundleThumbDescription* description,
                                         std::vector<uint8_t>& pixels)
{
    *description = RundleThumbDescription{};
    pixels.clear();
    CCameraSource* source = GetSource();
    if (!source) return ChkErr(DORN_R_NO_ANSWER);
    SourceUse use(source);
    CameraThumbnail thumbnail;
    const int32_t r = source->ReadThumbnail(folder, file, thumbnail);
    if (r != 0) return ChkErr(r);
    description->width = thumbnail.width;
    description->height = thumbnail.height;
    description->size = thumbnail.size;
    description->colourCode = ColourCodeOf(thumbnail.colourModel);
    description->one = 1;
    description->rowBytes = thumbnail.rowBytes;
    pixels = std::move(thumbnail.pixels);
    return 0;
}

void CRundleCtrl::_ChangeFileStatus(const std::string& path, int64_t time, uint8_t attribute)
{
    // A time before 1980 is replaced by the current time.
    if (time < static_cast<int64_t>(baseTime_)) time = static_cast<int64_t>(::time(nullptr));
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the modification time is set, to whole
    // seconds.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time);
    times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    // Only the platform's read-only and hidden bits are kept; when none remain the attributes are
    // not touched.
    const uint32_t bits = attribute & (plat::FileAttr::ReadOnly | plat::FileAttr::Hidden);
    if (bits) plat::changeDosAttributes(path, bits, 0);
}
