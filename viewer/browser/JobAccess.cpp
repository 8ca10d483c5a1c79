/*
 * Gives the browser's jobs their file, thumbnail, free-space and question services:
 * ImageFileIfJobAccess forwards file work to its CImageFileIf source, passing most results through
 * Note, measures free space with statvfs, and asks the user through platform message boxes or, for
 * overwrites among several files, the overwrite dialog run on the interface thread. IsFile also
 * sets lastResult_ to tell a single missing picture from a vanished folder or source. The free
 * functions count selected items and release thumbnail records.
 */
#include "viewer/browser/JobAccess.h"

#include "viewer/browser/BrowserItem.h"
#include "viewer/browser/LangFormat.h"
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/JqIfMngResult.h"

#include "platform/msg/UiThread.h"

#include "viewer/shell/ui/OverwriteDlg.h"

#include <QLabel>

#include <sys/statvfs.h>

int32_t SelectedCount(const BrowserItemList& items) {
    int32_t n = 0;
    for (const auto& item : items) n += item.selected ? 1 : 0;
    return n;
}

bool ImageFileIfJobAccess::IsFile(const std::string& folder, const std::string& file) {
    if (source_->If_IsFile(folder, file) == 1) return true;
    // A picture is missing; when its whole folder went with it (a card pulled, a
    // camera gone, the folder deleted) every picture after it is missing too, so
    // the failure is kept for the job to report once instead of asking about each.
    lastResult_ = 0;
    int32_t code = 0;
    // A folder that still answers as one leaves lastResult_ at 0: only this picture is missing.
    if (source_->If_IsFolder(folder, &code) == 1) return false;
    // Only when If_IsFolder gave no code is the source itself checked; a source that answers
    // normally or only reports changes means the folder is gone, and any other code is kept as the
    // source's own failure.
    if (code == 0) code = source_->Ifl_CheckSource(folder);
    const bool sourceAnswers = code == 0 || code == JqIfMngResult_StatusFilesChanged ||
                               code == JqIfMngResult_StatusFoldersChanged || code == JqIfMngResult_StatusBothChanged;
    lastResult_ = sourceAnswers ? JqIfMngResult_FolderNotFound : code;
    return false;
}
int32_t ImageFileIfJobAccess::GetFullPath(const std::string& folder, const std::string& file, std::string* path) {
    return Note(source_->If_GetFullPathFileName(folder, file, path));
}
int32_t ImageFileIfJobAccess::CopyFile(const std::string& sourcePath, const std::string& destination) {
    return Note(source_->If_CopyImageFile(sourcePath, destination, false, nullptr, nullptr));
}
int32_t ImageFileIfJobAccess::DeleteFile(const std::string& folder, const std::string& file) {
    return Note(source_->If_DeleteFile(folder, file));
}
int32_t ImageFileIfJobAccess::DeleteFolder(const std::string& folder) { return Note(source_->If_DeleteFolder(folder)); }

// With no source, no lost session is reported.
int32_t ImageFileIfJobAccess::SessionLost() { return source_ ? source_->If_IsSessionLost() : 0; }
int32_t ImageFileIfJobAccess::GetThumbnail(const std::string& folder, const std::string& file,
                                           std::unique_ptr<PictureRecord>& record, int32_t side, int32_t orientation) {
    // side is passed as both width and height of the thumbnail.
    return Note(source_->If_GetThumbnail(folder, file, record, side, side, true, orientation));
}
int32_t ImageFileIfJobAccess::GetThumbAndCaption(const std::string& folder, const std::string& file,
                                                 std::unique_ptr<PictureRecord>& record, int32_t side,
                                                 int32_t orientation) {
    return Note(source_->If_GetThumbAndCaption(folder, file, record, side, side, orientation, nullptr));
}

bool ImageFileIfJobAccess::SuspendDeviceCheck() { return CImageFileIf::SuspendDeviceCheck(); }
int32_t ImageFileIfJobAccess::ResumeDeviceCheck() { return CImageFileIf::ResumeDeviceCheck(); }

// Counts only blocks available to unprivileged users; when statvfs fails the result is UINT64_MAX,
// so CheckSheetSpace lets the write proceed.
uint64_t ImageFileIfJobAccess::FreeSpace(const std::string& folder) {
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) return UINT64_MAX;
    return uint64_t(st.f_bavail) * st.f_frsize;
}

int ImageFileIfJobAccess::Ask(plat::WindowHandle owner, const std::string& text, const std::string& caption,
                              plat::MessageButtons buttons, plat::MessageIcon icon) {
    plat::MessageBoxRequest request;
    request.owner = owner;
    request.text = text;
    request.caption = caption;
    request.buttons = buttons;
    request.icon = icon;
    return plat::showMessageBox(request);
}

// With one file the question is a plain OK/Cancel box; with several, the dialog yields 0 for OK, 1
// for OK for all and 2 otherwise, which the table maps to answers. Skip is never returned here.
OverwriteAnswer ImageFileIfJobAccess::AskOverwrite(plat::WindowHandle owner, const std::string& file,
                                                   bool severalFiles) {
    const std::string text = FormatLang(LangText(61650), {file});
    if (!severalFiles) {
        return Ask(owner, text, LangText(62224), plat::MessageButtons::OkCancel, plat::MessageIcon::Question) ==
                       plat::kAnswerOk
                   ? OverwriteAnswer::Overwrite
                   : OverwriteAnswer::Cancel;
    }
    // The overwrite dialog (OK, OK for all, Cancel), shown by the interface thread.
    const int answer = plat::runModalOnUiThread([&] {
        COverwriteDlg dialog(0);
        if (QLabel* message = dialog.MessageLabel()) message->setText(QString::fromStdString(FormatLang(LangText(61653), {file})));
        const int end = dialog.DoModal();
        if (end != kEndOk) return 2;
        return dialog.ForAll() ? 1 : 0;
    }, 2);
    static constexpr OverwriteAnswer answers[3] = {OverwriteAnswer::Overwrite, OverwriteAnswer::OverwriteAll,
                                                   OverwriteAnswer::Cancel};
    // An answer outside 0 to 2 counts as Cancel.
    return answers[answer >= 0 && answer < 3 ? answer : 2];
}

// Stops at the first item without a record, so records are expected to be filled from the front of
// the list.
void FreeAllThumbnails(BrowserItemList& items) {
    for (BrowserItem& item : items) {
        if (!item.record) break;
        FreePictureRecord(item.record, true);
    }
}
