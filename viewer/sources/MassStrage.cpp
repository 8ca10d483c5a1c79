/*
 * Answers the viewer's questions about a picture card in a drive. It counts the card's picture
 * folders and files and watches those counts between polls to report changes. It also lists a
 * folder's picture files with their attributes, changes attributes, copies files out with
 * progress, and formats removable drives. IsTargetStatus keeps its baseline across calls in
 * watchedRoot_, currentFolder_ and the seen counts. Each _ChkFolderFile scan changes the object's
 * folder path through SetFolderPath and leaves it at kPictureRoot. The drive formatter is
 * process-wide and set through SetDriveFormatter.
 */
#include "viewer/sources/MassStrage.h"

#include <filesystem>
#include <set>

#include "platform/fs/CardPath.h"
#include "platform/fs/DriveMap.h"
#include "platform/fs/FileOps.h"
#include "platform/thread/Timing.h"
#include "viewer/sources/CardPaths.h"
#include "viewer/sources/JqIfMngResult.h"

namespace {

// Guards g_formatter. FormatDrive copies it under the lock and calls the copy outside it, so a
// long format never blocks SetDriveFormatter.
std::mutex g_formatLock;
DriveFormatter g_formatter;

// Pause between confirming scans; together with kMaxQuietRounds it bounds the wait in
// IsTargetStatus at about 10 seconds of pauses.
constexpr uint32_t kQuietPauseMs = 2000;
constexpr int kMaxQuietRounds = 5;  // a card that keeps changing is reported anyway

// Compares case-blind in ASCII, so "e:/dcim/a.jpg" matches "E:/DCIM/A.JPG".
bool nameInList(const std::string& path, const std::vector<std::string>& list) {
    for (const std::string& n : list)
        if (plat::equalsIgnoreAsciiCase(n, path)) return true;
    return false;
}

// Only write-protection and denied access get their own code; every other failure becomes the
// general one.
int32_t resultOfCopy(const plat::FsResult& r) {
    switch (r.code) {
    case plat::FsError::Ok: return JqIfMngResult_NoError;
    case plat::FsError::WriteProtected:
    case plat::FsError::AccessDenied: return JqIfMngResult_WriteProtected;
    default: return JqIfMngResult_Failed;
    }
}

}  // namespace

void CMassStrage::SetDriveFormatter(DriveFormatter formatter) {
    std::lock_guard<std::mutex> g(g_formatLock);
    g_formatter = std::move(formatter);
}

int32_t CMassStrage::_ChkFolderFile(int32_t* folderCount, int32_t* fileCount, int32_t* hasPictures) {
    *folderCount = 0;
    *fileCount = 0;
    *hasPictures = 0;
    // 0 means there is no card to read; all three counts stay 0.
    if (!IsInputCFCard())
        return 0;
    if (!HasHiddenMarker())
        return 1;  // a card of another kind
    // the older flat folder
    SetFolderPath(kOlderFolder);
    std::filesystem::path older;
    // The older folder counts as one folder. Its files are counted only when it is the shown
    // folder; otherwise a single picture test is enough to set hasPictures.
    if (ResolveCardPath(FolderPath(), &older) && plat::folderExists(older)) {
        *folderCount = 1;
        if (currentFolder_ == kOlderFolder) {
            *fileCount = GetDCFFileCount(kOlderFolder, "");
            *hasPictures = *fileCount != 0;
        } else {
            *hasPictures |= IsDCFFile(kOlderFolder, "") ? 1 : 0;
        }
    }
    // the DCF folders
    SetFolderPath(kPictureRoot);
    std::vector<std::string> folders;
    ListDCFFolders(folders);
    *folderCount += static_cast<int32_t>(folders.size());
    for (const std::string& f : folders) {
        // Only the shown folder's files are counted, so fileCount is that folder's count, not the
        // card's. Other folders are probed with IsDCFFile only until a picture is found.
        if (plat::equalsIgnoreAsciiCase(f, currentFolder_)) {
            *fileCount = GetDCFFileCount(kPictureRoot, f);
            *hasPictures |= *fileCount != 0;
        } else if (!*hasPictures) {
            *hasPictures |= IsDCFFile(kPictureRoot, f) ? 1 : 0;
        }
    }
    return 1;
}

int32_t CMassStrage::IsTargetStatus(const std::string& root, const std::string& folder) {
    bool changed = false;
    // 1-2: first call, or the shown folder changed
    if (watchedRoot_.empty()) {
        folderCountSeen_ = 0;
        fileCountSeen_ = 0;
        watchedRoot_ = root;
        SetRoot(root);
        changed = true;
    } else if (!folder.empty() && folder != currentFolder_) {
        currentFolder_ = folder;
        fileCountSeen_ = 0;
        changed = true;
    } else if (folder.empty() && !currentFolder_.empty()) {
        currentFolder_.clear();
        fileCountSeen_ = 0;
        changed = true;
    }
    // 3: scan
    int32_t folders = 0, files = 0, has = 0;
    const int32_t inserted = _ChkFolderFile(&folders, &files, &has);
    // No card gives StatusNoCard, and a card without the marker or pictures gives StatusNotOurs;
    // either becomes StatusNoPower when the power is off.
    if (!inserted || !has) {
        const int32_t status = inserted ? JqIfMngResult_StatusNotOurs : JqIfMngResult_StatusNoCard;
        return IsPowerOn() ? status : JqIfMngResult_StatusNoPower;
    }
    // 4
    if (folderCountSeen_ == 0)
        folderCountSeen_ = folders;
    // After a change of root or folder, this scan's file count becomes the baseline, so the change
    // alone is not reported.
    if (changed)
        fileCountSeen_ = files;
    // 5
    int32_t result = JqIfMngResult_NoError;
    // Folder changes are reported only while the access flag is 1; otherwise only the shown
    // folder's file count is compared. Example: a baseline of 3 folders and 10 files, then a scan
    // of 3 and 12, gives StatusFilesChanged.
    if (folders != folderCountSeen_ && GetAccessFlag() == 1)
        result = JqIfMngResult_StatusFoldersChanged;
    else if (files != fileCountSeen_)
        result = JqIfMngResult_StatusFilesChanged;
    else
        return JqIfMngResult_NoError;
    // 6: wait until two scans agree (bounded; a card pulled out meanwhile is reported as such)
    for (int round = 0; round < kMaxQuietRounds; ++round) {
        // The sleep_ hook, when set, replaces the real pause.
        if (sleep_) sleep_(kQuietPauseMs); else plat::sleepMs(kQuietPauseMs);
        // The baseline moves forward before each rescan, so a card pulled out meanwhile leaves the
        // latest figures behind.
        folderCountSeen_ = folders;
        fileCountSeen_ = files;
        int32_t f2 = 0, n2 = 0, h2 = 0;
        if (!_ChkFolderFile(&f2, &n2, &h2))
            return IsPowerOn() ? JqIfMngResult_StatusNoCard : JqIfMngResult_StatusNoPower;
        if (f2 == folders && n2 == files)
            break;
        folders = f2;
        files = n2;
    }
    folderCountSeen_ = folders;
    fileCountSeen_ = files;
    return result;
}

namespace {

// Upper-cased picture names that more than one file of a case-sensitive card
// folder answers to. Those files keep the names they have on the card: under
// the upper-cased name every access would reach the same one of them.
std::set<std::string> namesClashingInCase(const std::vector<plat::DirEntry>& entries) {
    // seen holds each checked picture name once; a failed second insert marks that name as
    // clashing.
    std::set<std::string> seen, clashing;
    for (const plat::DirEntry& e : entries) {
        if (!e.isFile) continue;
        std::string name = e.name;
        // IsDCFFileName gets a copy, and that copy is what is compared, while e.name keeps the
        // card's spelling.
        if (CDCIMFolder::IsDCFFileName(name) && !seen.insert(name).second) clashing.insert(name);
    }
    return clashing;
}

}  // namespace

int32_t CMassStrage::ListDCFFileNames(std::vector<std::string>& list, const std::string& folderPath,
                                      const plat::Event* abort) const {
    std::filesystem::path folder;
    std::vector<plat::DirEntry> entries;
    // A folder that cannot be resolved or listed yields no names and no error. list is appended
    // to, not cleared first.
    if (!ResolveCardPath(folderPath, &folder) || !plat::listFolder(folder, &entries, backend()))
        return JqIfMngResult_NoError;
    const std::set<std::string> clashing = namesClashingInCase(entries);
    for (const plat::DirEntry& e : entries) {
        // On abort the whole list is cleared, including entries the caller put in before.
        if (plat::isSignalled(abort)) {
            list.clear();
            return JqIfMngResult_Cancelled;
        }
        if (!e.isFile)  // pipes, devices and links are never pictures
            continue;
        std::string name = e.name;
        if (IsDCFFileName(name))
            list.push_back(clashing.count(name) ? e.name : name);
    }
    return JqIfMngResult_NoError;
}

int32_t CMassStrage::listEntries(const std::string& folderPath, FileInfoArray& array, bool skipHidden, int32_t mode,
                                 const std::vector<std::string>* nameList, const plat::Event* abort) const {
    // The array is emptied first, so it holds only this folder's entries, or nothing after an
    // early return.
    FreeFileInfoArray(array);
    std::filesystem::path folder;
    std::vector<plat::DirEntry> entries;
    if (!ResolveCardPath(folderPath, &folder) || !plat::listFolder(folder, &entries, backend()))
        return JqIfMngResult_NoError;
    const std::string folderName = LastCardComponent(folderPath);
    // Allocation failures in the set or the array end the listing with an empty array and
    // NoMemory.
    try {
        const std::set<std::string> clashing = namesClashingInCase(entries);
        for (const plat::DirEntry& e : entries) {
            if (plat::isSignalled(abort)) {
                FreeFileInfoArray(array);
                return JqIfMngResult_Cancelled;  // a silent cancel, not "no pictures"
            }
            if (!e.isFile)  // pipes, devices and links are never pictures
                continue;
            std::string name = e.name;
            if (!IsDCFFileName(name))
                continue;
            const bool readOnly = e.attributes.has(plat::FileAttr::ReadOnly);
            const bool hidden = e.attributes.has(plat::FileAttr::Hidden);
            if (skipHidden && hidden)
                continue;
            // Filters apply only with a name list. Mode 1 keeps listed files, 2 unlisted ones, 3
            // read-only ones and 4 writable ones; any other mode keeps all. Modes 3 and 4 test the
            // attribute, not the list.
            if (nameList) {
                const bool listed = nameInList(JoinCardPath(folderPath, name), *nameList);
                if ((mode == 1 && !listed) || (mode == 2 && listed) || (mode == 3 && !readOnly) ||
                    (mode == 4 && readOnly))
                    continue;
            }
            FileListEntry entry;
            entry.folderName = folderName;
            entry.fileName = clashing.count(name) ? e.name : name;
            entry.protect = readOnly ? 1 : 0;
            entry.hidden = hidden ? 1 : 0;
            entry.time = e.mtime;
            // Sizes above 32 bits are clamped: a 5 GiB movie is recorded as 4294967295.
            entry.size = e.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(e.size);
            array.push_back(std::move(entry));
        }
    } catch (const std::bad_alloc&) {
        FreeFileInfoArray(array);
        return JqIfMngResult_NoMemory;
    }
    return JqIfMngResult_NoError;
}

int32_t CMassStrage::ListFiles(const std::string& folderPath, FileInfoArray& array, const plat::Event* abort) const {
    // No filtering: hidden files are included, with mode 0 and no list.
    return listEntries(folderPath, array, false, 0, nullptr, abort);
}

int32_t CMassStrage::ListFilesFiltered(const std::string& folderPath, FileInfoArray& array, bool skipHidden,
                                       int32_t mode, const std::vector<std::string>& nameList,
                                       const plat::Event* abort) const {
    return listEntries(folderPath, array, skipHidden, mode, &nameList, abort);
}

int32_t CMassStrage::SetFileAttribute(const std::string& path, bool set, uint32_t bits) const {
    std::filesystem::path file;
    plat::FileStatus st;
    if (!ResolveCardPath(path, &file) || !plat::fileStatus(file, &st, backend()))
        return JqIfMngResult_NotFound;
    // Bits outside Settable are dropped. With set the bits are added, otherwise they are removed;
    // all other attributes stay as they were.
    const uint32_t settable = bits & plat::FileAttr::Settable;
    const plat::FsResult r = plat::changeDosAttributes(file, set ? settable : 0, set ? 0 : settable, backend());
    return r ? JqIfMngResult_NoError : JqIfMngResult_Failed;
}

int32_t CMassStrage::CopyCallBack(const std::string& source, const std::string& destination,
                                  CopyProgressProc progress, void* reference, plat::Durability durability) const {
    std::filesystem::path src;
    if (!ResolveCardPath(source, &src) || !plat::fileExists(src))
        return JqIfMngResult_NotFound;
    int32_t last = 0;
    const plat::FsResult r = plat::copyFileChunked(
        src, destination,
        [&](uint64_t done, uint64_t total) {
            // A non-zero reply from progress stops the copy and becomes the result; for example, a
            // callback returning -96 makes CopyCallBack return -96. Without a callback the copy
            // runs to the end.
            last = progress ? progress(done, total, reference) : 0;
            return last == 0;
        },
        plat::kCopyChunk, true, durability);
    // A stopped copy returns the callback's own code rather than a failure code.
    if (r.code == plat::FsError::Stopped)
        return last;
    return resultOfCopy(r);
}

int32_t CMassStrage::FormatDrive(int32_t drive) {
    if (drive < 0 || drive > 25)
        return JqIfMngResult_FormatFailed;
    // drive 0 is 'A' and 4 is 'E'; out-of-range numbers fail before any drive is touched.
    const char letter = static_cast<char>('A' + drive);
    // only a removable medium is ever formatted
    if (plat::DriveMap().driveType(letter) != plat::DriveType::Removable)
        return JqIfMngResult_FormatFailed;
    DriveFormatter formatter;
    {
        std::lock_guard<std::mutex> g(g_formatLock);
        formatter = g_formatter;
    }
    if (!formatter || formatter(letter) != 0)
        return JqIfMngResult_FormatFailed;
    // The card is read again at its root, and a format that left the hidden marker counts as a
    // failure.
    SetRoot(std::string{letter, ':'});
    return HasHiddenMarker() ? JqIfMngResult_FormatFailed : JqIfMngResult_NoError;
}

int32_t CMassStrage::GetAccessFlag() {
    // lock_ makes each read and write of accessFlag_ exclusive; IsTargetStatus reads the flag
    // through here.
    std::lock_guard<plat::CriticalSection> g(lock_);
    return accessFlag_;
}

void CMassStrage::SetAccessFlag(int32_t value) {
    std::lock_guard<plat::CriticalSection> g(lock_);
    accessFlag_ = value;
}
