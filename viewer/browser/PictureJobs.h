#pragma once
// Starting the picture jobs from the browser: each job runs under its modal
// progress dialog and is joined before the call returns.
#include "viewer/browser/BrowserItem.h"
#include "viewer/browser/JobAccess.h"

#include "platform/gdi/PrintDocument.h"

#include <list>
#include <string>

class QWidget;

// The save job's exit code; a non-zero code is also posted to view as UM_ERROR.
int32_t RunSaveJob(QWidget* parent, plat::WindowHandle view, BrowserItemList& items, JobAccess& access,
                   const std::string& sourceFolder, const std::string& destinationFolder);
// The remove jobs' failure boxes belong to `owner` (the browser's frame), so
// they stay over it once the progress dialog has gone.
// 0, or the code of the delete that failed: its message has been shown, unless
// the code says the target went (JobFoundTargetGone), which the caller hands on
// to the main window.
int32_t RunRemoveFilesJob(QWidget* parent, plat::WindowHandle owner, BrowserItemList& items,
                          std::list<std::string>& names, JobAccess& access, const std::string& folder);
// The message after a failed delete: the picture that would not go, and the
// source's reason.
std::string RemoveFailureText(const std::string& picture, int32_t sourceCode);
// 1 when the folder was deleted; else 0 after the message RemoveFolderFailureText
// chooses.
int32_t RunRemoveFolderJob(QWidget* parent, plat::WindowHandle owner, JobAccess& access, const std::string& folder);
// The message after a failed folder removal, by the source's code (0: the job
// never ran): "not found" (61637) only when the folder was gone; otherwise the
// deleting stopped part way and pictures may be left (61651).
uint32_t RemoveFolderFailureText(int32_t sourceCode);
// The print job's result (0, or the Err_Print value it reported).
int32_t RunPrintJob(QWidget* parent, int32_t mode, const BrowserItemList& items, JobAccess& access,
                    const std::string& folder, const std::string& singlePath, const plat::gdi::PrintTarget& target,
                    int32_t singleTurns = 0);
// The folder for index sheets (title 62214); empty when the user cancels.
std::string ChooseSheetFolder(QWidget* parent);
// The index-sheet job's result (0, or the ThumbFile_Result it reported).
int32_t RunIndexSheetJob(QWidget* parent, BrowserItemList& items, JobAccess& access, const std::string& sourceFolder,
                         const std::string& sheetFolder);
