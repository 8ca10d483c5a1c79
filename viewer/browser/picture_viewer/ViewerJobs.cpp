/*
 * Opens the browser's selected pictures and reloads shown ones with new rotations, on worker
 * threads. ViewerThreadProc walks the selected items with device checking suspended. For each,
 * OpenOnePicture checks the work folder, memory and the picture. It then copies the file read-only
 * for an outside program, or passes it to an open viewer of the same title, or loads a new viewer
 * through the host. ViewerLoadResult maps loader codes onto the viewer's failure codes.
 */
#include "viewer/browser/picture_viewer/ViewerJobs.h"

#include "platform/fs/DosAttributes.h"
#include "platform/proc/Process.h"
#include "viewer/browser/ImageBuffer.h"
#include "viewer/browser/JobAccess.h"
#include "viewer/browser/picture_viewer/ViewerGeometry.h"
#include "viewer/shell/common/FolderTools.h"
#include "viewer/sources/JqFileLib.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kOpenWithDesktop = "/usr/bin/xdg-open";

bool IsPlainFile(const std::string& path) {
    std::error_code ec;
    // Any existing path that is not a folder passes; an empty path fails.
    return !path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
}

bool IsExecutable(const std::string& path) { return IsPlainFile(path) && ::access(path.c_str(), X_OK) == 0; }

// The program that opens a file: the file itself when it is a program, else the desktop's opener.
std::string AssociatedProgram(const std::string& file) {
    // A program file opens itself. Anything else goes through the desktop opener, or gets an empty
    // string when that opener is missing.
    if (IsExecutable(file)) return file;
    return IsExecutable(kOpenWithDesktop) ? kOpenWithDesktop : std::string();
}

// The free share from AvailableMemory (0 to 1) must exceed the floor.
bool CheckMemory(ViewerOpenHost& host) { return host.AvailableMemory() > kViewerMemoryFloor; }

// Movies and, when asked, still pictures go to an outside program through a
// read-only copy in the work folder.
int32_t OpenInOutsideProgram(const ViewerOpenJob& job, const ViewerOpenItem& item, const std::string& path) {
    std::string work;
    if (!MakeWorkFolderIn(job.tempFolder, job.folder, &work)) return kViewerNoWorkFolder;
    const std::string copy = (fs::path(work) / item.file).string();
    std::error_code ec;
    // An existing copy is made writable so CopyFile can replace it, and the new copy is made
    // read-only afterwards.
    if (fs::exists(copy, ec)) plat::changeDosAttributes(copy, 0, plat::FileAttr::ReadOnly);
    const int32_t copied = job.access->CopyFile(path, copy);
    if (copied != 0) return copied;
    plat::changeDosAttributes(copy, plat::FileAttr::ReadOnly, 0);
    // Movies use DinamicSoft and still pictures StaticSoft; either way the program gets the copy,
    // not the source.
    if (item.movie) return LaunchMovieProgram(*job.host, job.settings.DinamicSoft, copy);
    return LaunchStillProgram(*job.host, job.settings.StaticSoft, copy);
}

int32_t OpenInBuiltInViewer(const ViewerOpenJob& job, const ViewerOpenItem& item, const std::string& path,
                            bool* stop) {
    const std::string title = ViewerTitle(job.folder, item.file);
    int32_t answer = 0;
    // An open viewer of this title is asked to show the picture with the item's turns, and an
    // answer of 0 continues the loop. Any other answer stops the loop, but only the two library
    // codes are returned as failures.
    if (job.host->ShowInOpenViewer(title, path, item.turns, &answer)) {
        if (answer == 0) return 0;
        *stop = true;
        return answer == kViewerNoLibrary || answer == kViewerLibraryFails ? answer : 0;
    }
    // With no viewer open for the title, a new one is loaded, and any failure stops the loop.
    const int32_t result = OpenPictureInNewViewer(*job.host, path, item.turns, title);
    if (result != 0) *stop = true;
    return result;
}

// One selected picture; *stop when the loop must end.
int32_t OpenOnePicture(const ViewerOpenJob& job, const ViewerOpenItem& item, int32_t* progress, bool* stop) {
    *stop = true;
    std::error_code ec;
    if (!fs::is_directory(job.tempFolder, ec)) return kViewerNoWorkFolder;
    if (!CheckMemory(*job.host)) return kViewerNoMemory;
    if (!job.access->IsFile(job.folder, item.file)) return kViewerNotFound;
    std::string path;
    const int32_t found = job.access->GetFullPath(job.folder, item.file, &path);
    if (found != 0) return found;
    *progress += 10;
    *stop = false;
    int32_t result = 0;
    // Movies always go to the outside program; still pictures go there when ViewerSoft is 1.
    if (item.movie || job.settings.ViewerSoft == 1) {
        result = OpenInOutsideProgram(job, item, path);
        if (result != 0) *stop = true;
    } else {
        result = OpenInBuiltInViewer(job, item, path, stop);
    }
    // Progress grows by 10 for each picture whose path was found. It is reported only while the
    // loop goes on.
    if (!*stop) job.host->StepDone(*progress);
    return result;
}

int32_t SelectedCount(const std::vector<ViewerOpenItem>& items) {
    int32_t n = 0;
    for (const ViewerOpenItem& i : items) n += i.selected ? 1 : 0;
    return n;
}

bool Cancelled(const ViewerOpenJob& job) { return job.cancelled && job.cancelled(); }

}  // namespace

// Loads through a buffer local to this call; the record comes back through out.
int32_t ViewerOpenHost::LoadPicture(const std::string& path, int32_t turns, std::unique_ptr<PictureRecord>& out) {
    CImageBuffer buffer;
    return LoadImageBuffer(buffer, path, out, turns);
}

int32_t ViewerOpenHost::StartProgram(const std::string& program, const std::string& argument) {
    // Starts the program detached with the file as its one argument. Any start failure becomes
    // kViewerCannotStart.
    return plat::startDetached(program, {argument}) == plat::ProcResult::Ok ? 0 : kViewerCannotStart;
}

double ViewerOpenHost::AvailableMemory() {
    std::ifstream in("/proc/meminfo");
    std::stringstream text;
    text << in.rdbuf();
    return MemoryAvailableFromMeminfo(text.str());
}

// The loader gives 6 only when the image-file library itself is missing; every
// other result of the library is about the one file (not a picture it reads,
// damaged, too large to hold) and must not end the program as a failing library
// would: the library's own code for a file it does not read is 7, the same
// number as "library failing".
// A picture too large or damaged says so: a valid panorama, or a damaged file
// whose thumbnail the browser shows, would otherwise be refused without a reason.
int32_t ViewerLoadResult(int32_t loadResult) {
    // The loader's and the viewer's own no-memory codes both become the viewer's.
    if (loadResult == kLoadNoMemory || loadResult == kViewerNoMemory) return kViewerNoMemory;
    if (loadResult == kViewerNoLibrary) return loadResult;
    if (loadResult == JQFL_TOO_LARGE) return kViewerTooLarge;
    if (loadResult == JQFL_CORRUPT) return kViewerDamaged;
    // Every code not matched above becomes kViewerCannotShow.
    return kViewerCannotShow;
}

int32_t OpenPictureInNewViewer(ViewerOpenHost& host, const std::string& path, int32_t turns,
                               const std::string& title) {
    std::unique_ptr<PictureRecord> record;
    const int32_t loaded = host.LoadPicture(path, turns, record);
    // A zero result with no record counts as out of memory. Whatever record came back is freed
    // before the code is mapped.
    if (loaded != 0 || !record) {
        FreePictureRecord(record, true);
        return ViewerLoadResult(loaded != 0 ? loaded : kLoadNoMemory);
    }
    record->rotation = turns;
    // A refused hand-over is reported as no memory.
    return host.HandOverPicture(std::move(record), title) ? 0 : kViewerNoMemory;
}

int32_t LaunchMovieProgram(ViewerOpenHost& host, const std::string& dinamicSoft, const std::string& picture) {
    // An existing movie program is used when set. Otherwise the movie file picks its program:
    // itself when executable, else the desktop opener.
    const std::string program = AssociatedProgram(IsPlainFile(dinamicSoft) ? dinamicSoft : picture);
    if (program.empty()) return kViewerNoProgram;
    return host.StartProgram(program, picture);
}

int32_t LaunchStillProgram(ViewerOpenHost& host, const std::string& staticSoft, const std::string& picture) {
    // Unlike movies, still pictures need a configured program; an unset or missing StaticSoft has
    // its own code.
    if (!IsPlainFile(staticSoft)) return kViewerNoStillProgram;
    const std::string program = AssociatedProgram(staticSoft);
    if (program.empty()) return kViewerCannotStart;
    return host.StartProgram(program, picture);
}

int32_t ViewerThreadProc(const ViewerOpenJob& job) {
    // An empty list returns 0 without touching device checking.
    if (job.items.empty()) return 0;
    if (!job.access->SuspendDeviceCheck()) return kViewerNoWorkFolder;
    const int32_t wanted = SelectedCount(job.items);
    int32_t opened = 0;
    int32_t progress = 0;
    int32_t result = 0;
    for (const ViewerOpenItem& item : job.items) {
        // The loop ends on a cancel, or when the host no longer requests opening. It also ends
        // once every selected item has been tried.
        if (Cancelled(job) || !job.host->OpeningRequested() || opened >= wanted) break;
        if (!item.selected) continue;
        ++opened;
        bool stop = false;
        result = OpenOnePicture(job, item, &progress, &stop);
        if (stop) break;
    }
    // A failure to resume device checking overrides the loop's result.
    if (job.access->ResumeDeviceCheck() != 0) result = kViewerNoWorkFolder;
    // A cancel while opening is still requested keeps the loop's result. Opening withdrawn by the
    // host reports kViewerNoWorkFolder.
    if (Cancelled(job) && job.host->OpeningRequested()) return result;
    if (!job.host->OpeningRequested()) result = kViewerNoWorkFolder;
    return result;
}

// The free share of memory and swap together. Example: MemTotal 8000000, MemAvailable 2000000,
// SwapTotal 2000000, SwapFree 1000000 gives 3000000 / 10000000 = 0.3. Without MemTotal or
// MemAvailable the answer is 1.0.
double MemoryAvailableFromMeminfo(const std::string& meminfo) {
    std::istringstream in(meminfo);
    std::string key;
    uint64_t value = 0;
    uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
    bool haveAvailable = false;
    while (in >> key >> value) {
        if (key == "MemTotal:") total = value;
        else if (key == "MemAvailable:") available = value, haveAvailable = true;
        else if (key == "SwapTotal:") swapTotal = value;
        else if (key == "SwapFree:") swapFree = value;
        // The rest of each line, such as its kB unit, is skipped.
        in.ignore(256, '\n');
    }
    if (total == 0 || !haveAvailable) return 1.0;
    return double(available + swapFree) / double(total + swapTotal);
}

// Reloads the picture behind a frame title with new turns. The device check wraps only the path
// lookup. Title, device and path problems all report kViewerNoWorkFolder. A given loader replaces
// the library loader.
int32_t RotateThreadProc(JobAccess& access, const std::string& title, int32_t turns,
                         std::unique_ptr<PictureRecord>& out, ViewerOpenHost* loader) {
    std::string folder, file;
    if (!SplitViewerTitle(title, &folder, &file)) return kViewerNoWorkFolder;
    if (!access.SuspendDeviceCheck()) return kViewerNoWorkFolder;
    std::string path;
    const int32_t found = access.GetFullPath(folder, file, &path);
    if (access.ResumeDeviceCheck() != 0) return kViewerNoWorkFolder;
    if (found != 0) return kViewerNoWorkFolder;
    std::unique_ptr<PictureRecord> record;
    CImageBuffer buffer;
    const int32_t loaded = loader ? loader->LoadPicture(path, turns, record) : LoadImageBuffer(buffer, path, record, turns);
    if (loaded != 0 || !record) return ViewerLoadResult(loaded != 0 ? loaded : kLoadNoMemory);
    record->rotation = turns;
    // out is set only on success, so a failure leaves the caller's record untouched.
    out = std::move(record);
    return 0;
}
