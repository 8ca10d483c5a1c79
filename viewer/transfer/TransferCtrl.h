#pragma once
// CTransferCtrl: the thread that carries out one transfer. It lists the pictures
// to take from the current source, checks the destination, makes a dated folder,
// and for each picture fetches it, makes its processed work copy when the
// settings ask for one, names it, copies it to the destination and the web-upload
// folder and registers it with the catalog; at the end it hands the web copies to
// the upload server and removes what it made and no longer needs. It reports to
// the progress dialog that started it only through window messages.
//
// Its parts, by role: TransferCtrl.cpp, the run and each picture's steps;
// TransferCtrlReadAhead.cpp, the reading ahead of a card's next pictures;
// TransferCtrlCommits.cpp, the copies handed to the commit queue;
// TransferCtrlCatalog.cpp, the catalog steps (with CatalogHerald).
#include "platform/fs/CommitBehind.h"
#include "platform/msg/MessageBox.h"
#include "platform/msg/WindowHandle.h"
#include "platform/thread/Event.h"
#include "platform/thread/WorkerThread.h"
#include "viewer/shell/settings/ViewSettings.h"
#include "viewer/sources/PictureRecords.h"
#include "viewer/transfer/PictureProcessing.h"
#include "viewer/transfer/PreviewsAhead.h"
#include "viewer/transfer/TransFileList.h"
#include "viewer/transfer/TransNaming.h"
#include "viewer/transfer/TransTypes.h"
#include "viewer/transfer/TransferCatalog.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <vector>

class CImageFileIf;
class CatalogHerald;
class CatalogWatch;

// What the worker takes from the application and the main frame.
class TransferHost {
public:
    virtual ~TransferHost() = default;
    virtual CViewSettings* Settings() = 0;
    virtual CImageFileIf* PictureAccess() = 0;
    virtual std::string TempFolder() = 0;
    virtual std::string ImagesFolder() = 0;
    virtual std::string WebUploadFolder() = 0;
    virtual bool WebUploadAvailable() = 0;
    virtual plat::WindowHandle MainFrame() = 0;
    // The main frame has put up its message that closes the source.
    virtual bool IsClosingTarget() = 0;
    // The drive source's state (its periodic check); 0 when the card is fine.
    virtual int32_t TargetStatus() = 0;
    // The four-choice question about JPEG files without Exif data: 1170-1173.
    virtual int AskNoExifQuestion(plat::WindowHandle owner) = 0;
    // Hands the web copies to the upload server (false: not started, *result why;
    // *notQueued the copies that are not part of a started upload). By default
    // through the upload client to the system's upload server.
    virtual bool UploadFiles(const std::vector<std::string>& paths, int32_t* result,
                             std::vector<std::string>* notQueued);
    // A new catalog client, or null when none is available.
    virtual std::unique_ptr<TransferCatalog> MakeCatalogLink() = 0;
    // A language text (messages, the catalog programs' names); by default from
    // the language library.
    virtual std::string LangText(uint32_t id);
    // The shooting-information text written as a picture's caption. Asked on
    // the threads that read a card's pictures ahead, several at once and in any
    // order, as well as on the worker's; what it throws fails the run in that
    // picture's turn.
    virtual std::string CaptionText(const PictureRecord& record) = 0;
};

// What UM_TRANSFER_FILE points to, posted with the message: the worker goes on
// to the picture at once, and the report lives until the dialog has handled it
// (or has gone). The thumbnail's ownership passes to the dialog: it moves the
// grid out.
struct TransferFileReport {
    int32_t remaining = 0;        // pictures left including this one
    std::string path;             // work folder + "/" + name, or the name alone
    std::vector<BitmapRecord> thumbnail;
    int32_t thumbnailSetting = 0; // the Transfer Thumbnail setting
    uint32_t across = 0;          // grid columns
    uint32_t down = 0;            // grid rows
};

class CTransferCtrl : public plat::WorkerThread {
public:
    CTransferCtrl(plat::WindowHandle ownerDialog, TransferHost* host);
    ~CTransferCtrl() override;

    // Set by the dialog before it resumes the thread: a TransferMode.
    void SetMode(int32_t mode) { mode_ = mode; }
    void SetSelection(const TransSelection& selection) { selection_ = selection; }
    // Set by the dialog's Cancel button and its close.
    void Cancel() { cancel_.set(); }
    // The dialog has gone before the run's end (the program is ending): the run
    // stops at the next picture and asks nothing more; what it would have told
    // the user goes to the standard error, and each question takes its answer
    // that stops.
    void Abandon() {
        abandoned_.store(true);
        cancel_.set();
    }

    // The whole run; the run's TransResult.
    int32_t InitInstance();

    // The copy progress of a step: where the bar stands and what this step adds.
    struct Progress {
        int32_t position = 0;
        int32_t weight = 0;
        int32_t shown = -1;
        plat::WindowHandle owner;
    };
    static int32_t ProgressPosition(uint64_t done, uint64_t total, int32_t position, int32_t weight);

protected:
    uint32_t run() override { return static_cast<uint32_t>(InitInstance()); }

private:
    // What the run left out or changed, named to the user when it ends.
    struct LeftOut {
        std::vector<std::string> unreadable;      // could not be read: not transferred
        std::vector<std::string> unprocessed;     // could not be turned or scaled: not transferred
        std::vector<std::string> withoutCaption;  // transferred without their caption
    };

    // The run's steps, in order.
    int32_t Run();
    int32_t WebFolderCleanUp();
    int32_t TransFolderCheck();
    int32_t DatabaseCheck();
    int32_t GetFileList();
    int32_t WebTransFileCheck();
    int32_t DriveCheck();
    void RemoveLeftovers();
    int32_t MakeFolder();
    int32_t CatalogReached();
    int32_t PictureLoop();
    void StartReadingAhead();
    int32_t EachPicture();
    int32_t CloseDatabaseAtEnd(int32_t result);
    int32_t JqWebUpload();
    void Finish(int32_t result);
    void ResetDestination();

    // One picture and its steps.
    int32_t OnePicture(size_t index);
    int32_t ExistenceCheck(const TransFileRecord& rec);
    int32_t CardGone();
    int32_t SizeCheck(const TransFileRecord& rec);
    int32_t GetIndicateDataInfo(const TransFileRecord& rec, size_t index);
    int32_t ReadPreview(const TransFileRecord& rec, std::unique_ptr<PictureRecord>& record,
                        const plat::Event* abort) const;
    int32_t ReadAhead(const TransFileRecord& rec, std::unique_ptr<PictureRecord>& record,
                      const plat::Event* abort) const;
    bool CopyToTempAhead(const TransFileRecord& rec, const plat::Event* abort) const;
    int32_t ExifFileCheck(const TransFileRecord& rec);
    int32_t CpyTmpFromCamera(const TransFileRecord& rec);
    int32_t MakeFileData(const TransFileRecord& rec);
    int32_t MakeNewFileName(const TransFileRecord& rec);
    bool ReserveSerials(const std::string& next);
    int32_t LocalCopy(const TransFileRecord& rec);
    int32_t WebCopy(const TransFileRecord& rec);
    int32_t DatabaseCopy();
    // Adds to the catalog the copies handed over that stand under their names
    // by now (every one, once the copies are settled).
    int32_t CatalogNamedCopies(bool settled);
    // The outcome of the batch the catalog was taking (0 when none), waiting for it when `wait`.
    int32_t RegistrationOutcome(bool wait);
    int32_t CatalogRefused(int32_t code, bool settled);
    int32_t CatalogGivenUp(int32_t code, std::vector<std::string>* left);
    bool Cataloguing() const;
    int32_t CopyRoutine(const std::string& folder, std::string* target, bool commitBehind = false,
                        size_t heraldTicket = 0);
    // The catalog goes (its herald first).
    void DropCatalog();
    int32_t SettleLocalCopy();
    void ReportCopyFailure(const plat::FsResult& r, const std::string& name);
    void AfterPicture();
    int32_t SkipUnreadable(const TransFileRecord& rec);
    void ReportLeftOut();
    void ShowNamedMessage(uint32_t id, const std::vector<std::string>& names);
    void ShowNamedText(std::string text, const std::vector<std::string>& names);

    // Helpers.
    bool NeedsWorkCopy(const TransFileRecord& rec, const PictureRecord& record) const;
    // The record's values the transfer takes from the card's list.
    static void CompleteRecord(const TransFileRecord& rec, PictureRecord& record);
    ProcessRequest WorkCopyRequest(const TransFileRecord& rec, const PictureRecord& record, const std::string& source,
                                   const std::string& folder) const;
    // A picture's work copy made on a reader ahead of the worker.
    struct PreparedCopy {
        ProcessOutcome outcome;        // made well, with its caption
        std::string name;              // the picture's name as processed
        std::string folder;            // the copy's own folder
        std::exception_ptr failure;    // the caption text's failure, thrown in the picture's turn
    };
    void PrepareWorkCopy(size_t index, PictureRecord& record);
    static void RemovePrepared(std::unique_ptr<PreparedCopy>& prepared);
    bool WebAccepts(const TransFileRecord& rec) const;
    int32_t ThumbMaker80004(const TransFileRecord& rec) const;
    std::string TempCopyFolder(const TransFileRecord& rec) const;
    std::string TempCopyPath(const TransFileRecord& rec) const;
    std::string WorkCopyPath() const;
    int32_t ErrorIFManager(int32_t code, uint32_t messageId);
    int ShowMessage(uint32_t id, int icon, bool okCancel = false, const std::string& arg = {});
    int Ask(const plat::MessageBoxRequest& request);
    void ReportName(const TransFileRecord& rec);
    void StepProgress(int32_t weight);
    bool Cancelled() const;
    bool CheckLocal() const { return checkLocal_; }
    bool CheckWeb() const { return checkWeb_; }

    plat::WindowHandle owner_;
    TransferHost* host_;
    CViewSettings* settings_;
    CImageFileIf* access_;
    std::unique_ptr<TransFileArray> list_;
    TransSelection selection_;
    int32_t mode_ = kTransferPanel;

    // Settings copied out at the start of the run.
    TransferSettings transfer_;
    DatabaseSettings database_;
    FileInfoSettings fileInfo_;
    bool buildThumbFromPicture_ = true;
    uint32_t imageSize_ = 0;
    uint32_t selectTransfer_ = 0;
    bool checkLocal_ = false;
    bool checkWeb_ = false;

    std::string tempFolder_;
    std::string workFolder_;      // the run's own folder under the temp folder
    std::string destBase_;
    std::string webRoot_;         // the application's web-upload folder
    std::string webFolder_;       // the run's own folder under it
    std::string destFolder_;
    bool workMade_ = false;
    bool destMade_ = false;
    bool webMade_ = false;

    std::string currentName_;
    std::string currentFolder_;
    std::string newName_;
    std::string sourceForCopy_;   // temporary or work copy of the picture now handled
    std::string tempCopy_;        // the picture's temporary copy, removed after the picture
    // The last local copies are written, synced and named, in order and
    // labelled with their new names, while the next pictures are read. Sixteen
    // under way keep the drive busy while some wait for their syncs (more gain
    // nothing measurable); the worker waits for them all only for the run's
    // first picture, which the catalog must take before a second is copied,
    // and at the run's end.
    plat::CommitBehind localCommits_{16};
    // The work copies the readers made ahead, by picture: each is its reader's
    // until the worker takes the picture's preview (or it is dropped with it).
    // Declared before the readers, which may drop them as they go.
    std::vector<std::unique_ptr<PreparedCopy>> prepared_;
    std::unique_ptr<PreparedCopy> preparedNow_;   // the picture now handled
    std::unique_ptr<PreviewsAhead> previews_;  // a card's next previews, read on other cores
    std::unique_ptr<PictureRecord> picture_;
    uint64_t totalSize_ = 0;
    uint64_t largestSize_ = 0;

    bool catalogOpen_ = false;
    std::unique_ptr<TransferCatalog> catalog_;
    // Told before the catalog goes; shared with the commits that tell through it.
    std::shared_ptr<CatalogHerald> herald_;
    // Gives the catalog up when the run is cancelled and it stops answering.
    // Declared after the link, before the batch under way: it still watches
    // while that batch is waited for, and goes before the link.
    std::unique_ptr<CatalogWatch> catalogWatch_;
    int32_t catalogKind_ = 0;
    // Copies handed over and not yet in the catalog (their paths and commit
    // labels), in the order handed over. They are added in batches, each in one
    // call: the first picture alone, so that a catalog refusing pictures stops
    // the run at once, then batches growing to kCatalogBatch.
    std::vector<std::pair<std::string, std::string>> uncatalogued_;
    size_t catalogBatch_ = 1;
    // The batch the catalog is taking meanwhile (its first `registering_`
    // entries of uncatalogued_), while the worker goes on copying. Declared
    // after the link, so that it is waited for before the link goes.
    std::future<int32_t> registration_;
    size_t registering_ = 0;
    std::vector<std::string> webList_;
    bool jpegAnswer_ = false;
    int32_t firstSerial_ = 0;      // the serial the run began with
    int32_t reservedSerial_ = 0;   // the next serial as the registry holds it
    int32_t skipped_ = 0;
    LeftOut leftOut_;
    Progress progress_;
    plat::Event cancel_;
    std::atomic<bool> abandoned_{false};
};
