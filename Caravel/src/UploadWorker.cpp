/*
 * Runs one upload pass on the worker thread, in a fixed order through Run: every record not yet
 * processed is converted first, and sending starts only when that pass was neither refused nor
 * cancelled. Both passes walk the queue's batches in place and erase records as they leave it.
 * Each leaving record is first noted gone through the queue, then has its files-list row removed.
 * The cancel flag, shared with the window, is read before each record, so a run stops between
 * pictures, not inside one.
 */
#include "Caravel/src/UploadWorker.h"

#include "Caravel/src/RunFlags.h"
#include "Caravel/src/UploadFiles.h"
#include "outside/kqapi/KqApi.h"

#include <sys/stat.h>

namespace caravel {

namespace {

// Any nonzero value set by the window, through Cancel or an exit, counts as a cancel.
bool Cancelled() { return CancelFlag().load() != 0; }

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// For example, ("Processing", 3, 10) gives "Processing 3 of 10".
std::string OfText(const char* what, int16_t index, int16_t total)
{
    return std::string(what) + " " + std::to_string(index) + " of " + std::to_string(total);
}

// Only the first batch is counted, and the size is cut to 16 bits.
int16_t FirstBatchCount(const UploadQueue& q)
{
    return q.Batches().empty() ? 0 : static_cast<int16_t>(q.Batches().front().records.size());
}

}  // namespace

UploadWorker::UploadWorker(UploadQueue* queue, PictureConverter* converter, UploadTarget* target,
                           UploaderView* view, int32_t imageSize)
    : m_queue(queue), m_converter(converter), m_target(target), m_view(view), m_imageSize(imageSize)
{
}

void UploadWorker::Run()
{
    if (ProcessAllFiles())
        UploadAllFiles();
}

// The record is noted gone before the erase, because the erase destroys it. `it` comes back at the
// next record, so the caller must not advance it. `index` is 1-based while rows count from 0, and
// it is not increased because the next record moves up into the freed row.
void UploadWorker::DropRecord(UploadBatch& batch, std::list<UploadFileRecord>::iterator& it, int16_t index,
                              int16_t* total)
{
    m_queue->NoteRecordGone(*it);
    it = batch.records.erase(it);
    m_view->RemoveFileRow(index - 1);
    --*total;
}

bool UploadWorker::ProcessAllFiles()
{
    bool uploadAllowed = m_converter->SetUpPipeline();
    if (!uploadAllowed) {
        m_view->ShowMessage("Unable to process images at this time");
        m_converter->TearDownPipeline();
        return false;
    }
    // `index` counts every record kept, processed or not, so it always matches the record's place
    // in the list.
    int16_t total = FirstBatchCount(*m_queue);
    int16_t index = 1;
    for (auto& batch : m_queue->Batches()) {
        for (auto it = batch.records.begin(); it != batch.records.end() && !Cancelled();) {
            UploadFileRecord& r = *it;
            if (r.processed) {
                ++index;
                ++it;
                continue;
            }
            const std::string name = GetFileNamePart(r.sourcePath);
            m_view->SetFileNameText(name);
            m_view->SetStatusText(OfText("Processing", index, total));
            bool needsNoConversion = false;
            // only a regular file is opened: a FIFO or a device would hold the worker for ever
            if (!IsRegularFile(r.sourcePath) || !m_converter->LoadImageFile(r.sourcePath, &needsNoConversion)) {
                // A cancel during loading keeps the record unprocessed for a later run and stops
                // the upload pass; the loop then ends at its own check.
                if (Cancelled()) {
                    uploadAllowed = false;
                    ++it;
                } else if (needsNoConversion) {
                    // a JPEG whatever its name: it goes up as it stands
                    r.workPath = r.sourcePath;
                    r.processed = true;
                    ++index;
                    ++it;
                } else {
                    m_view->ShowMessage("Error Loading File: " + r.sourcePath);
                    DropRecord(batch, it, index, &total);
                }
                m_view->SetFileNameText("");
                continue;
            }
            // a picture that needs converting is never written over its own source
            if (r.workPath == r.sourcePath)
                r.workPath = m_queue->MakeWorkPath(name);
            // A numbered folder that cannot be made is reported as a saving error.
            const ConversionResult converted = m_queue->MakeFolderFor(r.workPath)
                                                   ? m_converter->TransformAndSave(r.workPath, m_imageSize, r.orientation)
                                                   : ConversionResult::kNotSaved;
            if (converted != ConversionResult::kConverted) {
                if (Cancelled()) {
                    // The copy may be partly written, so it is marked made, and the clean-up at
                    // exit then deletes it.
                    r.workFileMade = true;
                    uploadAllowed = false;
                    ++it;
                } else {
                    // the pixels are decoded as the copy is written: a damaged picture fails here
                    m_view->ShowMessage((converted == ConversionResult::kNotLoaded ? "Error Loading File: "
                                                                                   : "Error Saving File: ") +
                                        r.sourcePath);
                    DropRecord(batch, it, index, &total);
                }
            } else if (GetFileSize64(r.workPath) > kMaxUploadSize) {
                m_view->ShowMessage("File over 2Mb in size, too big to Upload: " + r.workPath);
                // the converted copy is of no further use, and nothing would ever delete it
                const std::string refused = r.workPath;
                const bool ownCopy = refused != r.sourcePath;
                DropRecord(batch, it, index, &total);
                if (ownCopy)
                    m_queue->RemoveWorkCopy(refused);
            } else {
                r.processed = true;
                r.workFileMade = true;
                ++index;
                ++it;
            }
            m_view->SetFileNameText("");
        }
    }
    // This catches a cancel that came after the last record was handled.
    if (Cancelled())
        uploadAllowed = false;
    m_converter->TearDownPipeline();
    return uploadAllowed;
}

void UploadWorker::UploadAllFiles()
{
    const std::string album = m_target->TargetAlbumKey();
    const char* albumKey = album.empty() ? nullptr : album.c_str();
    for (auto& batch : m_queue->Batches()) {
        // Each batch restarts its count at 1, always against the first batch's size.
        const int16_t total = FirstBatchCount(*m_queue);
        int16_t index = 1;
        for (auto it = batch.records.begin(); it != batch.records.end() && !Cancelled();) {
            UploadFileRecord& r = *it;
            m_view->SetStatusText(OfText("Uploading", index, total));
            ++index;
            const int32_t space = m_target->GetSpaceLeft();
            // A negative room ends the pass, and every record left stays queued.
            if (space < 0)
                break;
            const int64_t size = GetFileSize64(r.workPath);
            m_view->SetFileNameText(GetFileNamePart(r.sourcePath));
            // the room is counted in thousands of bytes: compared in 64 bits
            if (static_cast<int64_t>(space) * 1000 < size) {
                m_view->ShowMessage("Not enough room available on web site, unable to upload file.");
                break;
            }
            const int32_t code = m_target->UploadPhoto(r.workPath, albumKey);
            if (code == KQ_ERR_REFUSED) {
                // the service will not take this picture, now or later: the rest go on
                m_view->ShowMessage("The web site refused this file, it is not uploaded: " + r.sourcePath);
                m_queue->NoteRecordGone(r);
                // Each record before this one in the batch was erased, so the current one is
                // always the first row.
                m_view->RemoveFileRow(0);
                if (r.workFileMade && r.workPath != r.sourcePath)
                    m_queue->RemoveWorkCopy(r.workPath);
                it = batch.records.erase(it);
                continue;
            }
            // Any other failure stops the pass, and this record and the rest stay queued for a
            // later run.
            if (code != 0)
                break;
            // noted before the source goes: a run ended here never sends the picture again
            m_queue->NoteRecordGone(r);
            m_view->RemoveFileRow(0);
            if (r.workPath != r.sourcePath)
                m_queue->RemoveWorkCopy(r.workPath);
            // Only a source the program owns is deleted, and only after the upload was confirmed.
            if (r.owner == 0)
                RemoveFile(r.sourcePath);
            it = batch.records.erase(it);
        }
    }
}

}  // namespace caravel
