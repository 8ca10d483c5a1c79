/*
 * Runs the browser's save, delete, folder-removal, print and index-sheet jobs, each under a modal
 * JobProgressDialog on the calling thread. The job or its parameters get the dialog's handle, the
 * worker is started, the dialog runs until it ends, and the worker is joined before the result is
 * read from the job and, on failure, reported to the caller's window. The print and index-sheet
 * paths stop the browser's reader threads first and give the worker a manual-reset event that the
 * dialog signals. The save and file-remove paths give it a fresh cancel event instead.
 */
#include "viewer/browser/PictureJobs.h"

#include "viewer/browser/IndexSheet.h"
#include "viewer/browser/JobProgress.h"
#include "viewer/browser/LangFormat.h"
#include "viewer/browser/PrintJob.h"
#include "viewer/browser/RemoveJobs.h"
#include "viewer/browser/SaveJob.h"
#include "viewer/browser/TargetGone.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/sources/JqIfMngResult.h"

#include "platform/msg/Messaging.h"
#include "platform/shell/FileChooser.h"

#include <QDir>

namespace {

// The result when a save or remove job could not be started or resumed.
constexpr int32_t kResultOutOfMemory = -118;

plat::Event CancelEvent() { return plat::Event::create(plat::Event::Reset::Auto, false, "CANCEL_EVENT"); }

}  // namespace

int32_t RunSaveJob(QWidget* parent, plat::WindowHandle view, BrowserItemList& items, JobAccess& access,
                   const std::string& sourceFolder, const std::string& destinationFolder) {
    // Declared before the job, which writes its exit code here through the pointer given to Setup,
    // so it outlives the job.
    int32_t exitCode = 0;
    CPreductSaveThread job(view, items, access);
    // The dialog is declared after the job, so it is destroyed first and its cancel callback never
    // outlives the job it refers to.
    JobProgressDialog dialog(ProgressKind::Save, SelectedCount(items), 0, [&job] { job.Cancel(); }, {}, parent);
    job.Setup(dialog.handle(), CancelEvent(), &exitCode);
    // A start that fails returns without posting anything, while a resume that fails also posts
    // UM_ERROR to view.
    if (job.Start(sourceFolder, destinationFolder) != 1) return kResultOutOfMemory;
    if (job.Resume() != 1) {
        plat::postMessage(view, UM_ERROR, uintptr_t(intptr_t(kResultOutOfMemory)), kResultOutOfMemory);
        return kResultOutOfMemory;
    }
    const int end = dialog.exec();
    job.Abandon();   // harmless after the end; stops a worker still waiting for the dialog
    job.Join();
    // A dialog that ended with kEndOk posts nothing, even when exitCode is non-zero; the code is
    // returned either way.
    if (end != kEndOk && exitCode != 0)
        plat::postMessage(view, UM_ERROR, uintptr_t(intptr_t(exitCode)), exitCode);
    return exitCode;
}

int32_t RunRemoveFilesJob(QWidget* parent, plat::WindowHandle owner, BrowserItemList& items,
                          std::list<std::string>& names, JobAccess& access, const std::string& folder) {
    CRemoveFileThread job(items, names, access);
    JobProgressDialog dialog(ProgressKind::Remove, SelectedCount(items), 0, [&job] { job.Cancel(); }, {}, parent);
    job.Setup(dialog.handle(), CancelEvent());
    if (job.Start(folder) != 1 || job.Resume() != 1) return kResultOutOfMemory;
    dialog.exec();
    job.Abandon();
    job.Join();
    // Read only after Join, when the worker can no longer write it.
    const int32_t failed = job.FailedResult();
    // A target that went is told by the main window, once, from the code.
    if (failed != 0 && !JobFoundTargetGone(access, failed))
        access.Ask(owner, RemoveFailureText(job.FailedName(), failed), {}, plat::MessageButtons::Ok,
                   plat::MessageIcon::Exclamation);
    return failed;
}

int32_t RunRemoveFolderJob(QWidget* parent, plat::WindowHandle owner, JobAccess& access, const std::string& folder) {
    // Made after the dialog because its constructor needs the dialog's handle; the pointer is
    // declared first, so the job is destroyed after the dialog.
    std::unique_ptr<CRemoveFolderThread> job;
    JobProgressDialog dialog(ProgressKind::Wait, 0, 0, {}, {}, parent);
    job = std::make_unique<CRemoveFolderThread>(dialog.handle(), access);
    int end = 0;
    // end stays 0 when Start or Resume fails, so that case also shows the failure message below.
    if (job->Start(folder) == 1 && job->Resume() == 1) end = dialog.exec();
    job->Abandon();
    job->Join();
    if (end != 1) {
        access.Ask(owner, LangText(RemoveFolderFailureText(job->FailedResult())), {},
                   plat::MessageButtons::Ok, plat::MessageIcon::Exclamation);
        return 0;
    }
    return 1;
}

std::string RemoveFailureText(const std::string& picture, int32_t sourceCode) {
    // The reason may name the file too ("... is write-protected").
    return FormatLang(LangText(61688), {picture}) + "\n" +
           FormatLang(LangText(uint32_t(GetErrorStringID(sourceCode, 1))), {picture});
}

uint32_t RemoveFolderFailureText(int32_t sourceCode) {
    return sourceCode == JqIfMngResult_FolderNotFound ? 61637 : 61651;
}

int32_t RunPrintJob(QWidget* parent, int32_t mode, const BrowserItemList& items, JobAccess& access,
                    const std::string& folder, const std::string& singlePath, const plat::gdi::PrintTarget& target,
                    int32_t singleTurns) {
    // Opened before the readers are stopped, so a printer that cannot be opened leaves the
    // browser's readers running.
    auto document = plat::gdi::openPrintDocument(target);
    if (!document) return Err_Print_Failed;
    access.StopReaderThreads();   // here, on the user-interface thread
    // progress and ready are declared before the dialog and the job, so the cancel callback and
    // the worker's pointers stay valid until both are gone.
    CPrintProgressState progress;
    plat::Event ready = plat::Event::create(plat::Event::Reset::Manual, false);
    // Every print, the index print too, shows the dialog's print mode: it counts
    // printed pages; its index-sheet mode is the sheet files'.
    JobProgressDialog dialog(ProgressKind::Print, 0, 0, [&progress] { progress.Cancel(); },
                             ready, parent);
    CPrintThread::Params p;
    p.mode = mode;
    p.dialog = dialog.handle();
    p.ready = ready;
    p.progress = &progress;
    p.document = document.get();
    p.singlePath = singlePath;
    p.singleTurns = singleTurns;
    p.folder = folder;
    p.items = &items;
    p.access = &access;
    p.choices = target;
    CPrintThread job(std::move(p));
    if (job.Start() != 1) return Err_Print_Failed;
    dialog.exec();
    // Join waits for the worker to finish on its own, without abandoning it; only the destructor
    // abandons.
    job.Join();
    return job.Result();
}

std::string ChooseSheetFolder(QWidget* parent) {
    return plat::chooseFolder(parent, LangText(62214), QDir::homePath().toStdString()).value_or(std::string{});
}

int32_t RunIndexSheetJob(QWidget* parent, BrowserItemList& items, JobAccess& access, const std::string& sourceFolder,
                         const std::string& sheetFolder) {
    // An empty folder, which a cancelled chooser gives, returns 0 before the readers are stopped.
    if (sheetFolder.empty()) return 0;
    access.StopReaderThreads();   // here, on the user-interface thread
    std::atomic<int32_t> cancel{0};
    plat::Event ready = plat::Event::create(plat::Event::Reset::Manual, false);
    JobProgressDialog dialog(ProgressKind::Print, 0, 1, [&cancel] { cancel.store(1); }, ready, parent);
    CCreateThumbFileThread::Params p;
    p.dialog = dialog.handle();
    p.ready = ready;
    p.folder = sheetFolder;
    p.sourceFolder = sourceFolder;
    p.items = &items;
    p.access = &access;
    p.cancel = &cancel;
    CCreateThumbFileThread job(std::move(p));
    if (job.Start() != 1) return ThumbFile_Unusable;
    dialog.exec();
    job.Join();
    return job.Result();
}
