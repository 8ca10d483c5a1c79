#pragma once
// The pictures handed over by the upload server: reading the queue file, which pictures are
// accepted, the work folder and the names of converted copies, and the files deleted at exit.
#include "Caravel/src/UploadBatch.h"
#include "Caravel/src/UploaderView.h"

#include <list>
#include <string>

namespace caravel {

class UploadQueue {
public:
    // workFolder: where converted copies are written (no trailing '/').
    UploadQueue(UploaderView* view, std::string workFolder);

    // The user's work folder: the temp path followed by "VorelImages".
    static std::string DefaultWorkFolder();

    // Reads the queue file into the batch (made when there is none), writes the kept queue
    // and only then deletes the file; when the kept queue cannot be written, the file stays
    // until a later save succeeds (HandOverPending). A missing file adds nothing.
    void ReadUploadQueue(const std::string& queueFile);
    // Whether a handed-over queue file still waits for the kept queue to hold its pictures.
    bool HandOverPending() const { return !m_handedOver.empty(); }
    // The pictures an earlier run kept because the album service had not confirmed
    // them; read first at every start. Those the service confirmed before the run ended
    // (the kept queue's note of them) and those whose file is gone are left out, silently.
    void ReadKeptQueue();
    // Writes the queue as it now stands to the kept queue file (removed when empty),
    // so the pictures outlive the program and nothing prunes them meanwhile; false when it
    // could not be written, or the queue was closed at exit. Once written, a handed-over queue
    // file still waiting is removed.
    bool SaveKeptQueue();
    // Notes at once, in a file beside the kept queue, that a record has left the queue (its
    // upload confirmed, or refused for good): a run ended by a kill, a crash or a logout
    // does not send it again at the next start.
    void NoteRecordGone(const UploadFileRecord& record) const;
    static std::string KeptQueueFile();
    static std::string GoneNotesFile();
    // Type check, record and files-list row; false when refused or nameless.
    bool AddQueuedFile(const std::string& path, int16_t owner, UploadBatch* batch);
    // Creates the work folder; false when it could not be made (it may exist already).
    bool CreateWorkDir() const;
    // "%d file(s) waiting to upload" for the first batch, shown on the status line.
    void UpdateWaitingCount() const;
    std::string WaitingCountText() const;
    // Deletes the work copies made (they are made again when needed), keeps every
    // picture not yet uploaded in the kept queue, and drops every record. A picture
    // the album service has not confirmed is never deleted: it may be the only copy.
    // The lists on disk are final then: no later save touches them.
    void CleanUpAtExit();
    // Every picture is converted again at the next run (the picture size changed).
    void ClearProcessedMarks();
    // A work-folder path for a converted copy of `name`, distinct from every other record's
    // (also from those of `pending`, a batch not yet in the list).
    std::string MakeWorkPath(const std::string& name, const UploadBatch* pending = nullptr) const;
    // Makes the numbered folder a work path may lie in; false when it cannot be made.
    bool MakeFolderFor(const std::string& workPath) const;
    // Removes a work copy, and its numbered folder once empty.
    void RemoveWorkCopy(const std::string& workPath) const;

    std::list<UploadBatch>& Batches() { return m_batches; }
    const std::list<UploadBatch>& Batches() const { return m_batches; }
    const std::string& WorkFolder() const { return m_workFolder; }

private:
    bool WorkPathTaken(const std::string& path, const UploadBatch* pending) const;

    UploaderView* m_view;
    std::string m_workFolder;
    std::string m_keptGeneration;  // names the kept queue as last written or read
    std::string m_handedOver;      // a read queue file not yet replaced by the kept queue
    bool m_closed = false;         // cleaned up at exit: the records are gone, not uploaded
    std::list<UploadBatch> m_batches;
};

}  // namespace caravel
