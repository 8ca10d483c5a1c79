/*
 * Implements BrowserSource by forwarding each call to the CImageFileIf the object holds by
 * reference, mostly with arguments and result codes unchanged. A few members reshape results:
 * GetFileStatus reads the size again after the status call, several turn an integer result or out
 * flag into a bool, and suspending and resuming the device check go to static members of
 * CImageFileIf rather than to the held object.
 */
#include "viewer/browser/view/BrowserSource.h"

#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/JqIfMngResult.h"

bool ImageFileSource::IsCamera() { return files_.Kind() == CImageFileIf::kCamera; }

int32_t ImageFileSource::GetFolderList(std::vector<std::string>& folders) {
    return files_.Ifl_GetFolderList(folders);
}

int32_t ImageFileSource::SetFileInfo(const std::string& folder, const std::string& name, PictureRecord& record,
                                     int32_t index) {
    return files_.Ifl_SetFileInfo(folder, name, record, index);
}

int32_t ImageFileSource::GetFileStatus(const std::string& folder, const std::string& name, PictureRecord& record) {
    // Status comes first; on any non-zero code the size is never read and the code is returned as
    // is.
    if (const int32_t r = files_.If_GetFileStatus(folder, name, record); r != 0)
        return r;
    // a picture written again under its name (on a card, by another program) has a new size
    uint32_t size = 0;
    int64_t time = 0;
    // On a failure here the code is returned, but record already holds the flags If_GetFileStatus
    // wrote, with the old size.
    if (const int32_t r = files_.If_GetFileSizeTime(folder, name, &size, &time); r != 0)
        return r;
    record.size = size;
    return 0;
}

bool ImageFileSource::IsTransferMarked(const std::string& folder, const std::string& name) {
    int32_t flag = 0;
    // The call's result code is not looked at; flag starts at 0, so a call that leaves it unset
    // reads as not marked.
    files_.Ifl_IsInNameList(folder, name, &flag);
    return flag != 0;
}

int32_t ImageFileSource::GetFileList(const std::string& folder, std::vector<std::string>& names,
                                     const plat::Event* cancel) {
    return files_.If_GetFileList(folder, names, cancel);
}

int32_t ImageFileSource::GetFileNum(const std::string& folder) { return files_.If_GetFileNum(folder); }

int32_t ImageFileSource::IsFile(const std::string& folder, const std::string& name) {
    return files_.If_IsFile(folder, name);
}

int32_t ImageFileSource::GetThumbAndCaption(const std::string& folder, const std::string& name,
                                            std::unique_ptr<PictureRecord>& record, int32_t width,
                                            int32_t height, int32_t orientation, const plat::Event* cancel,
                                            bool buildFromPicture) {
    return files_.If_GetThumbAndCaption(folder, name, record, width, height, orientation, cancel, buildFromPicture);
}

int32_t ImageFileSource::CheckSource(const std::string& folder) { return files_.Ifl_CheckSource(folder); }

void ImageFileSource::SetCardAccessFlag(int32_t value) { files_.Ifl_SetCardAccessFlag(value); }

// Static call, so it does not go through files_ and acts the same whichever source object calls
// it.
bool ImageFileSource::SuspendDeviceCheck() { return CImageFileIf::SuspendDeviceCheck(); }

int32_t ImageFileSource::ResumeDeviceCheck() { return CImageFileIf::ResumeDeviceCheck(); }

bool ImageFileSource::CheckFolderName(const std::string& folder) { return files_.Ifl_CheckFolderName(folder) != 0; }

bool ImageFileSource::IsFolder(const std::string& folder, int32_t* code) {
    return files_.If_IsFolder(folder, code) != 0;
}

bool ImageFileSource::HasFiles(const std::string& folder) {
    int32_t flag = 0;
    // A failure code and a zero flag both give false, as the base class's default treats a failed
    // question.
    return files_.If_HasFiles(folder, &flag) == 0 && flag != 0;
}

bool ImageFileSource::IsCurrentFolder(const std::string& folder) { return files_.If_IsCurrentFolder(folder) != 0; }

int32_t ImageFileSource::IsSessionLost() { return files_.If_IsSessionLost(); }
