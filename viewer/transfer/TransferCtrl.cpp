#include "viewer/transfer/TransferCtrl.h"

#include "platform/fs/CardPath.h"
#include "platform/fs/DosAttributes.h"
#include "platform/fs/DriveMap.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/Leftovers.h"
#include "platform/msg/MessageBox.h"
#include "platform/msg/Messaging.h"
#include "platform/thread/Event.h"
#include "viewer/shell/common/FolderTools.h"
#include "viewer/shell/common/LangString.h"
#include "viewer/shell/common/ViewTables.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/JqFileLib.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/transfer/CatalogHerald.h"
#include "viewer/transfer/CatalogWatch.h"
#include "viewer/transfer/PictureProcessing.h"
#include "viewer/transfer/TransferCtrlParts.h"
#include "viewer/transfer/UploadClient.h"

#include <algorithm>
#include <cstdio>
#include <exception>

using namespace transfer_parts;

namespace transfer_parts {

std::string afterLastSeparator(const std::string& path) {
    const auto p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

void showProgress(plat::WindowHandle owner, int32_t position) {
    plat::postMessage(owner, UM_TRANSFER_PROGRESS, static_cast<plat::WParam>(position), 0);
}

int32_t copyProgress(uint64_t done, uint64_t total, void* reference) {
    auto* p = static_cast<CTransferCtrl::Progress*>(reference);
    const int32_t pos = CTransferCtrl::ProgressPosition(done, total, p->position, p->weight);
    if (pos != p->shown) {
        p->shown = pos;
        showProgress(p->owner, pos);
    }
    return 0;
}

}  // namespace transfer_parts

namespace {

constexpr int kNoExifGoOn = 1170;
constexpr int kNoExifGoOnAll = 1171;
constexpr int kNoExifSkip = 1172;

// At most this many names are listed in a message's text; the rest are counted
// there, and the message lists them all in its scrolling field.
constexpr size_t kNamesShown = 20;

// Whether a folder holds a file anywhere below it. A folder that cannot be
// searched counts as holding files, so it is never removed by mistake.
bool holdsFiles(const std::string& folder) {
    std::vector<plat::DirEntry> entries;
    if (!plat::listFolder(folder, &entries).ok()) return true;
    for (const auto& e : entries) {
        if (e.isLink || !e.attributes.isDirectory()) return true;
        if (holdsFiles(folder + "/" + e.name)) return true;
    }
    return false;
}

void removeIfEmpty(const std::string& folder) {
    if (!folder.empty() && plat::folderExists(folder) && !holdsFiles(folder)) plat::deleteTree(folder);
}

// The card check's statuses that say the medium is no longer there (powered
// off, taken out, or another one that holds no pictures of a camera).
bool MediumGone(int32_t status) {
    return status == JqIfMngResult_StatusNoPower || status == JqIfMngResult_StatusNoCard ||
           status == JqIfMngResult_StatusNotOurs;
}

// What the user is told of a card gone during the run. The run began on a card
// of ours, so one that now holds no pictures of this system lost its medium
// under a mount folder that stays (read as an empty card of another kind): it
// was removed, told as a device that no longer answers.
uint32_t CardGoneText(int32_t status) {
    const int32_t told = status == JqIfMngResult_StatusNotOurs ? JqIfMngResult_NoAnswer : status;
    return static_cast<uint32_t>(GetErrorStringID(told, 0));
}

// A failure that belongs to the picture's own bytes (they cannot be read, or
// make no picture), as opposed to the source, the computer or the user: the
// picture is left out and named at the end, and the others still come over.
bool pictureUnreadable(int32_t code) {
    if (code > 0 && code < 100) return code != 1 && code != 2;   // 1 and 2: out of memory
    return code == JqIfMngResult_Failed || code == JqIfMngResult_ModuleMinus235;
}

std::string pictureName(const TransFileRecord& rec) {
    return rec.sourceFolder.empty() ? rec.fileName : rec.sourceFolder + "/" + rec.fileName;
}

// Serials run from 0 to 999999 and then start again at 0.
constexpr int32_t kSerialSpace = 1000000;
// Serials taken in the registry at a time, ahead of the names that use them.
constexpr int32_t kSerialsReserved = 32;

int32_t serialOf(const std::string& text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), digit)) return 0;
    return static_cast<int32_t>(std::stol(text));
}

}  // namespace

std::string TransferHost::LangText(uint32_t id) { return CLangString(id).Text(); }

bool TransferHost::UploadFiles(const std::vector<std::string>& paths, int32_t* result,
                               std::vector<std::string>* notQueued) {
    UploadClient client;
    return client.UploadFiles(paths, result, notQueued);
}

CTransferCtrl::CTransferCtrl(plat::WindowHandle ownerDialog, TransferHost* host)
    : owner_(ownerDialog),
      host_(host),
      settings_(host ? host->Settings() : nullptr),
      access_(host ? host->PictureAccess() : nullptr),
      cancel_(plat::Event::create(plat::Event::Reset::Manual, false)) {
    progress_.owner = owner_;
}

CTransferCtrl::~CTransferCtrl() {
    waitUntilEnded();
    // Commits a failed run left under way tell the catalog nothing more.
    if (herald_) herald_->Close();
}

int32_t CTransferCtrl::ProgressPosition(uint64_t done, uint64_t total, int32_t position, int32_t weight) {
    // An empty file counts as done at once (no division by a zero size).
    if (total == 0) return position + weight;
    const uint64_t part = std::min(done, total) * static_cast<uint64_t>(weight) / total;
    return position + static_cast<int32_t>(part);
}

bool CTransferCtrl::Cancelled() const { return plat::isSignalled(&cancel_); }

int CTransferCtrl::ShowMessage(uint32_t id, int icon, bool okCancel, const std::string& arg) {
    std::string text = host_->LangText(id);
    if (text.empty()) text = std::to_string(id);
    // A text with no place for the name has it on a line of its own.
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
    else if (!arg.empty()) text += "\n\n" + arg;
    plat::MessageBoxRequest request;
    request.owner = owner_;
    request.text = text;
    request.icon = static_cast<plat::MessageIcon>(icon);
    request.buttons = okCancel ? plat::MessageButtons::OkCancel : plat::MessageButtons::Ok;
    return Ask(request);
}

// A box on the UI thread. Once the dialog has gone nobody is there to answer:
// the text is left on the standard error and the answer is the one that stops
// (the UI thread may be waiting for this run, and a box then never comes).
int CTransferCtrl::Ask(const plat::MessageBoxRequest& request) {
    if (abandoned_.load()) {
        std::string line = request.text;
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fprintf(stderr, "Lumora: transfer: %s\n", line.c_str());
        return request.buttons == plat::MessageButtons::Ok ? plat::kAnswerOk : plat::kAnswerCancel;
    }
    return plat::showMessageBox(request);
}

// ------------------------------------------------------------------ the run

int32_t CTransferCtrl::InitInstance() {
    int32_t result = TransResult_Failed;
    try {
        plat::sendMessage(owner_, UM_TRANSFER_BUSY, 0, 0);
        result = Run();
    } catch (...) {
        // The readers stop first: none makes a copy ahead in a folder about to go.
        previews_.reset();
        ShowMessage(kMsgFailed, kIconExclamation);
        result = TransResult_Failed;
        // What this run made is removed even so, the serial numbers it used stay
        // used, and the user still learns which pictures did not come over.
        try {
            Finish(result);
        } catch (...) {
        }
        try {
            if (settings_) settings_->WriteSerialNumber(settings_->GetTransferSettings().SerialNumber);
            ReportLeftOut();
        } catch (...) {
        }
    }
    list_.reset();
    picture_.reset();
    plat::postMessage(owner_, UM_TRANSFER_END, static_cast<plat::WParam>(result), 0);
    return result;
}

int32_t CTransferCtrl::Run() {
    if (!settings_ || !access_) {
        ShowMessage(kMsgFailed, kIconExclamation);
        return TransResult_Failed;
    }
    transfer_ = settings_->GetTransferSettings();
    database_ = settings_->GetDatabaseSettings();
    fileInfo_ = settings_->GetFileInfoSettings();
    buildThumbFromPicture_ = settings_->GetViewerSettings().CreateThumbnail != 0;
    imageSize_ = settings_->ImageSize;
    selectTransfer_ = settings_->SelectTransfer;
    checkLocal_ = settings_->CheckLocal != 0;
    checkWeb_ = settings_->CheckWeb != 0;
    firstSerial_ = reservedSerial_ = serialOf(transfer_.SerialNumber);

    int32_t result = WebFolderCleanUp();
    if (result == 0) result = TransFolderCheck();
    if (result == 0) result = DatabaseCheck();
    if (result == 0) result = GetFileList();
    if (result == 0) result = WebTransFileCheck();
    if (result == 0) result = DriveCheck();
    if (result == 0) RemoveLeftovers();
    if (result == 0) result = MakeFolder();
    if (result == 0) {
        plat::sendMessage(owner_, UM_TRANSFER_BUSY, 1, 0);
        plat::sendMessage(owner_, UM_TRANSFER_TOTAL, static_cast<plat::WParam>(list_->size()), 0);
        result = CatalogReached();
        if (result == 0) result = PictureLoop();
    }
    result = CloseDatabaseAtEnd(result);
    if ((result == 0 || result == 2) && CheckWeb()) {
        const int32_t upload = JqWebUpload();
        if (upload != 0) result = upload;
    }
    Finish(result);
    ReportLeftOut();
    // The next transfer goes on counting, whatever this one's outcome.
    settings_->WriteSerialNumber(settings_->GetTransferSettings().SerialNumber);
    return result;
}

int32_t CTransferCtrl::WebFolderCleanUp() {
    if (!host_->WebUploadAvailable()) return 0;
    const std::string web = host_->WebUploadFolder();
    if (!plat::folderExists(web) && !plat::createFolders(web).ok()) {
        ShowMessage(kMsgFailed, kIconExclamation);
        return TransResult_Failed;
    }
    PruneWebUploadFolder(web, 24, true);
    return 0;
}

int32_t CTransferCtrl::TransFolderCheck() {
    tempFolder_ = host_->TempFolder();
    workFolder_ = tempFolder_;
    // the card-to-temp copies are work copies: the copies made from them are synced
    if (access_) access_->SetScratchFolder(tempFolder_);
    if (CheckLocal()) {
        destBase_ = transfer_.TransferFile;
        if (destBase_.empty() || !plat::folderExists(destBase_) || !PathLengthCheck(transfer_)) {
            ShowMessage(kMsgNoDestination, kIconExclamation, false, "Images");
            ResetDestination();
            return TransResult_Failed;
        }
    }
    if (CheckWeb()) {
        webRoot_ = host_->WebUploadFolder();
        webFolder_ = webRoot_;
        if (!CheckLocal()) destBase_ = webRoot_;
    }
    return 0;
}

void CTransferCtrl::ResetDestination() {
    const std::string images = host_->ImagesFolder();
    TransferSettings t = settings_->GetTransferSettings();
    DatabaseSettings d = settings_->GetDatabaseSettings();
    if (plat::equalsIgnoreAsciiCase(d.FolderReg, t.TransferFile)) d.FolderReg = images;
    t.TransferFile = images;
    t.PrvTransferFile = images;
    settings_->SetTransferSettings(t);
    settings_->SetDatabaseSettings(d);
    settings_->SaveSettings();
}

int32_t CTransferCtrl::GetFileList() {
    CTransFileList builder(access_);
    const int32_t r = builder.Build(mode_, selectTransfer_, transfer_.SaveImage, &selection_, &list_, &totalSize_,
                                    &largestSize_);
    if (r != 0) return ErrorIFManager(r == JqIfMngResult_NotFound ? JqIfMngResult_Failed : r, 0);
    return 0;
}

// The picture's quality and file-type value, read from its thumbnail file; -1 when unknown.
int32_t CTransferCtrl::ThumbMaker80004(const TransFileRecord& rec) const {
    std::string path;
    if (access_->Ifl_GetThumbFilePath(rec.sourceFolder, rec.fileName, &path) != 0) return -1;
    int32_t r = 0;
    std::unique_ptr<CJqFileLib> lib = CImageFileIf::OpenImageFile(path, &r);
    if (!lib) return -1;
    ShotInfo info;
    const bool read = lib->BuildShotInfo(&info, -1) == 1;
    lib->CloseFile();
    lib->Terminate();
    return read ? info.maker80004 : -1;
}

bool CTransferCtrl::WebAccepts(const TransFileRecord& rec) const {
    const std::string& name = rec.fileName;
    if (HasExtension(name, ".MOV")) return false;
    if (HasExtension(name, ".RWQ")) return imageSize_ != 0;
    if (HasExtension(name, ".TIF")) return imageSize_ != 0 || ThumbMaker80004(rec) == 17;
    return true;
}

int32_t CTransferCtrl::WebTransFileCheck() {
    if (!CheckWeb()) return 0;
    std::vector<size_t> refused;
    for (size_t i = 0; i < list_->size(); ++i)
        if (!WebAccepts(*(*list_)[i])) refused.push_back(i);
    if (refused.empty()) return 0;
    if (!CheckLocal() && refused.size() == list_->size()) {
        ShowMessage(kMsgNoneForWeb, kIconExclamation);
        return TransResult_Failed;
    }
    if (ShowMessage(kMsgSomeNotForWeb, kIconExclamation, true) != plat::kAnswerOk) return TransResult_Stopped;
    if (!CheckLocal())
        for (auto it = refused.rbegin(); it != refused.rend(); ++it) list_->erase(list_->begin() + *it);
    return 0;
}

int32_t CTransferCtrl::DriveCheck() {
    if (CheckLocal()) {
        std::string dosPath;
        char letter = 0;
        std::string rest;
        if (!plat::drivePathOf(destBase_, &dosPath).ok() || !plat::splitDrivePath(dosPath, &letter, &rest).ok()) {
            ShowMessage(kMsgFailed, kIconExclamation);
            return TransResult_Failed;
        }
        const plat::DriveType type = plat::DriveMap().driveType(letter);
        if (type == plat::DriveType::Unknown || type == plat::DriveType::NoRootDir) {
            ShowMessage(kMsgFailed, kIconExclamation);
            return TransResult_Failed;
        }
        if (type == plat::DriveType::CdRom) {
            ShowMessage(kMsgCdRom, kIconStop);
            return TransResult_Failed;
        }
    }
    if (!SpaceCheck({tempFolder_, destBase_, CheckLocal(), CheckWeb(), largestSize_, totalSize_})) {
        ShowMessage(kMsgNoSpace, kIconExclamation);
        return TransResult_Failed;
    }
    return 0;
}

// A run that was killed left the file it was writing under its temporary name,
// in the base or in one of the dated folders under it (or under the web-upload
// folder). Each run goes into a new dated folder, so the next run clears those
// for it; nothing but our own temporary names is ever touched.
void CTransferCtrl::RemoveLeftovers() {
    const auto clear = [](const std::string& base) {
        if (base.empty()) return;
        plat::removeOwnLeftovers(base);
        std::vector<plat::DirEntry> entries;
        if (!plat::listFolder(base, &entries).ok()) return;
        for (const auto& e : entries)
            if (!e.isLink && e.attributes.isDirectory() && IsDatedFolderName(e.name))
                plat::removeOwnLeftovers(base + "/" + e.name);
    };
    if (CheckLocal()) clear(destBase_);
    if (CheckWeb()) clear(webRoot_);
}

int32_t CTransferCtrl::MakeFolder() {
    CTransNaming naming;
    TransferSettings base = transfer_;
    base.TransferFile = destBase_;
    std::string folder;
    if (naming.MakeDestinationFolderName(&folder, base) != 0) {
        ShowMessage(kMsgFailed, kIconExclamation);
        return TransResult_Failed;
    }
    const std::string namePart = "/" + afterLastSeparator(folder);
    destFolder_ = folder;
    if (CheckLocal() && catalogKind_ != 3) {
        const plat::FsResult r = plat::createFolder(destFolder_);
        if (!r.ok()) {
            const bool protectedMedium =
                r.code == plat::FsError::WriteProtected || r.code == plat::FsError::AccessDenied;
            const std::string first = list_->empty() || !protectedMedium ? std::string() : list_->front()->fileName;
            ShowMessage(protectedMedium ? kMsgWriteProtected : kMsgFailed, protectedMedium ? kIconStop : kIconExclamation,
                        false, first);
            return TransResult_Failed;
        }
        destMade_ = true;
    } else if (CheckLocal()) {
        destFolder_ = destBase_;   // this catalog takes the pictures in the base folder itself
    }
    if (CheckWeb()) {
        webFolder_ = webRoot_ + namePart;
        if (!plat::createFolder(webFolder_).ok()) {
            ShowMessage(kMsgFailed, kIconExclamation);
            if (destMade_) {
                plat::removeEmptyFolder(destFolder_);
                destMade_ = false;
            }
            return TransResult_Failed;
        }
        webMade_ = true;
        if (!CheckLocal()) destFolder_ = webFolder_;
    }
    workFolder_ = tempFolder_ + namePart;
    if (!plat::createFolder(workFolder_).ok()) {
        ShowMessage(kMsgFailed, kIconExclamation);
        if (destMade_) {
            plat::removeEmptyFolder(destFolder_);
            destMade_ = false;
        }
        if (webMade_) {
            plat::removeEmptyFolder(webFolder_);
            webMade_ = false;
        }
        return TransResult_Failed;
    }
    workMade_ = true;
    return 0;
}

int32_t CTransferCtrl::PictureLoop() {
    StartReadingAhead();
    const int32_t result = EachPicture();
    previews_.reset();
    prepared_.clear();
    // Whatever ended the loop, the local copies under way stand under their
    // names first, and the catalog lists every one of them.
    const int32_t settled = SettleLocalCopy();
    const int32_t catalogued = CatalogNamedCopies(true);
    if (settled != 0) return settled;
    return catalogued != 0 && (result == 0 || result == TransResult_Skipped) ? catalogued : result;
}

int32_t CTransferCtrl::EachPicture() {
    int32_t result = 0;
    for (size_t i = 0; i < list_->size(); ++i) {
        if (Cancelled()) return TransResult_Stopped;
        result = OnePicture(i);
        AfterPicture();
        if (result == TransResult_Skipped) {
            ++skipped_;
            continue;
        }
        if (result != 0) return result;
    }
    // A picture left out anywhere in the run keeps the run from reading as clean.
    return skipped_ > 0 ? TransResult_Skipped : result;
}

void CTransferCtrl::AfterPicture() {
    if (!currentName_.empty()) {
        const std::string work = WorkCopyPath();
        plat::changeDosAttributes(work, 0, plat::FileAttr::ReadOnly | plat::FileAttr::Hidden | plat::FileAttr::System);
        plat::removeFile(work);
    }
    // The temporary copy goes too, so the temp drive never holds more than one picture.
    if (!tempCopy_.empty()) plat::removeFile(tempCopy_);
    RemovePrepared(preparedNow_);
    tempCopy_.clear();
    sourceForCopy_.clear();
}

int32_t CTransferCtrl::SkipUnreadable(const TransFileRecord& rec) {
    ReportName(rec);
    leftOut_.unreadable.push_back(pictureName(rec));
    return TransResult_Skipped;
}

void CTransferCtrl::ShowNamedMessage(uint32_t id, const std::vector<std::string>& names) {
    std::string text = host_->LangText(id);
    if (text.empty()) text = std::to_string(id);
    ShowNamedText(text, names);
}

// The first names in the text; every one of them in the box's scrolling list
// when there are more (the box is the user's only record of them).
void CTransferCtrl::ShowNamedText(std::string text, const std::vector<std::string>& names) {
    text += "\n";
    for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += "\n" + names[i];
    plat::MessageBoxRequest request;
    if (names.size() > kNamesShown) {
        text += "\n... (+" + std::to_string(names.size() - kNamesShown) + ")";
        for (const std::string& name : names) request.details += name + "\n";
    }
    request.owner = owner_;
    request.text = text;
    request.icon = plat::MessageIcon::Exclamation;
    request.buttons = plat::MessageButtons::Ok;
    Ask(request);
}

// Before a user formats the card, they must know which pictures did not come
// over whole.
void CTransferCtrl::ReportLeftOut() {
    if (!leftOut_.unreadable.empty())
        ShowNamedMessage(transfer_.Thumbnail ? kMsgThumbFailed : kMsgPictureFailed, leftOut_.unreadable);
    if (!leftOut_.unprocessed.empty()) ShowNamedMessage(kMsgNotProcessed, leftOut_.unprocessed);
    if (!leftOut_.withoutCaption.empty()) ShowNamedMessage(kMsgNoCaption, leftOut_.withoutCaption);
}

int32_t CTransferCtrl::JqWebUpload() {
    if (webList_.empty()) {
        if (webMade_) {
            plat::deleteTree(webFolder_);
            webMade_ = false;
        }
        return 0;
    }
    int32_t code = JqIfMngResult_Failed;
    std::vector<std::string> notQueued;
    const bool started = host_->UploadFiles(webList_, &code, &notQueued);
    webList_.clear();
    if (!started) {
        if (webMade_) {
            plat::deleteTree(webFolder_);
            webMade_ = false;
        }
        return ErrorIFManager(code, 0);
    }
    webMade_ = false;   // the folder now belongs to the upload program
    if (!notQueued.empty()) {
        // Some copies were refused by the server: they will never be uploaded.
        for (const auto& p : notQueued) plat::removeFile(p);
        ShowMessage(kMsgFailed, kIconExclamation);
        return TransResult_Failed;
    }
    return 0;
}

void CTransferCtrl::Finish(int32_t result) {
    // Only folders this run made are ever removed.
    if (workMade_) {
        plat::deleteTree(workFolder_);
        workMade_ = false;
    }
    if (CheckLocal() && destMade_) removeIfEmpty(destFolder_);
    if (CheckWeb() && webMade_) {
        if (result == 0 || result == 2) removeIfEmpty(webFolder_);
        else plat::deleteTree(webFolder_);
    }
}

int32_t CTransferCtrl::ErrorIFManager(int32_t code, uint32_t messageId) {
    if (code == 0) return 0;
    uint32_t id = 0;
    if (code > 0 && code < 100) {
        if (messageId != 0) id = messageId;
        else if (code == 1 || code == 2) id = 61600;
        else if (code >= 5 && code <= 7) id = 61605;
        else id = kMsgFailed;
    } else {
        const int32_t m = GetErrorStringID(code, 1);
        id = m == 0 ? 0 : (m < 61600 ? kMsgFailed : static_cast<uint32_t>(m));
    }
    if (id == 0) return 0;
    switch (code) {
    case JqIfMngResult_ConnectionLost:
    case JqIfMngResult_NoAnswer:
    case JqIfMngResult_StatusNoPower:
    case JqIfMngResult_StatusNoCard:
    case JqIfMngResult_StatusNotOurs:
        ShowMessage(id, kIconExclamation);
        plat::postMessage(host_->MainFrame(), UM_CLOSE_TARGET, 0, 0);
        return TransResult_SourceGone;
    case JqIfMngResult_NotFound:
        return ShowMessage(id, kIconExclamation, true) == plat::kAnswerOk ? TransResult_Skipped : TransResult_Stopped;
    case 9:
        ShowMessage(id, kIconExclamation);
        return TransResult_Skipped;
    default:
        ShowMessage(id, kIconExclamation);
        return TransResult_Failed;
    }
}

// ---------------------------------------------------------------- one picture

std::string CTransferCtrl::WorkCopyPath() const { return workFolder_ + "/" + SafeNameComponent(currentName_); }

void CTransferCtrl::ReportName(const TransFileRecord& rec) {
    auto report = std::make_shared<TransferFileReport>();
    report->remaining = static_cast<int32_t>(list_->size());
    for (size_t i = 0; i < list_->size(); ++i)
        if ((*list_)[i].get() == &rec) report->remaining = static_cast<int32_t>(list_->size() - i);
    report->path = rec.fileName;
    plat::postMessageWithPayload(owner_, UM_TRANSFER_FILE, 0, std::move(report));
}

// The bar stands where the previous weighted step ended; the step about to run
// (with the unweighted steps after it) may move it by `weight`.
void CTransferCtrl::StepProgress(int32_t weight) {
    progress_.position += progress_.weight;
    showProgress(owner_, progress_.position);
    progress_.shown = progress_.position;
    progress_.weight = weight;
}

int32_t CTransferCtrl::OnePicture(size_t index) {
    const TransFileRecord& rec = *(*list_)[index];
    currentName_ = rec.fileName;
    currentFolder_ = rec.sourceFolder;
    newName_.clear();
    progress_ = Progress{0, 0, -1, owner_};

    if (const int32_t r = ExistenceCheck(rec); r != 0) return r;
    if (const int32_t r = SizeCheck(rec); r != 0) return r;
    if (const int32_t r = GetIndicateDataInfo(rec, index); r != 0) return r;
    if (Cancelled()) {
        picture_.reset();
        return TransResult_Stopped;
    }
    auto report = std::make_shared<TransferFileReport>();
    report->remaining = static_cast<int32_t>(list_->size() - index);
    report->path = WorkCopyPath();
    report->thumbnailSetting = static_cast<int32_t>(transfer_.Thumbnail);
    report->across = picture_->tilesAcross;
    report->down = picture_->tilesDown;
    report->thumbnail = std::move(picture_->blocks);
    picture_->blocks.clear();
    picture_->tilesAcross = picture_->tilesDown = 0;
    plat::postMessageWithPayload(owner_, UM_TRANSFER_FILE, 0, std::move(report));

    struct Step {
        int32_t weight;
        int32_t (CTransferCtrl::*run)(const TransFileRecord&);
    };
    const Step steps[] = {
        {30, &CTransferCtrl::ExifFileCheck},  {0, &CTransferCtrl::CpyTmpFromCamera},
        {20, &CTransferCtrl::MakeFileData},   {0, &CTransferCtrl::MakeNewFileName},
        {20, &CTransferCtrl::LocalCopy},      {20, &CTransferCtrl::WebCopy},
    };
    for (const Step& s : steps) {
        if (s.weight) StepProgress(s.weight);
        if (const int32_t r = (this->*s.run)(rec); r != 0) return r;
    }
    StepProgress(10);
    if (const int32_t r = DatabaseCopy(); r != 0) return r;
    progress_.position = 100;
    showProgress(owner_, 100);
    return 0;
}

int32_t CTransferCtrl::ExistenceCheck(const TransFileRecord& rec) {
    const int32_t found = access_->If_IsExistFile(rec.sourceFolder, rec.fileName);
    if (found > 0) return 0;
    ReportName(rec);
    if (found < 0) return ErrorIFManager(found, 0);
    if (host_->IsClosingTarget()) return TransResult_SourceGone;
    // A card whose medium went is told as gone, not as a picture missing on it.
    if (const int32_t r = CardGone(); r != 0) return r;
    const int answer = ShowMessage(kMsgMissingPicture, kIconExclamation, true, pictureName(rec));
    if (const int32_t r = CardGone(); r != 0) return r;
    return answer == plat::kAnswerOk ? TransResult_Skipped : TransResult_Stopped;
}

// For a card: the source gone when its medium went (0 while it is there, also
// when its pictures changed). The main frame tells the user: it hears of a
// pulled card from the system too, perhaps at this very moment, and puts up
// its box once however many tell it, then closes the card. A box of the run's
// own beside it would say the same thing twice.
int32_t CTransferCtrl::CardGone() {
    if (access_->Kind() != CImageFileIf::kCard) return 0;
    const int32_t status = host_->TargetStatus();
    if (host_->IsClosingTarget()) return TransResult_SourceGone;
    if (!MediumGone(status)) return 0;
    plat::postMessage(host_->MainFrame(), UM_TARGET_MESSAGE, 0, CardGoneText(status));
    return TransResult_SourceGone;
}

int32_t CTransferCtrl::SizeCheck(const TransFileRecord& rec) {
    if (SpaceCheck({tempFolder_, destBase_, CheckLocal(), CheckWeb(), rec.size, rec.size})) return 0;
    ReportName(rec);
    ShowMessage(kMsgNoSpace, kIconExclamation);
    return TransResult_Failed;
}

int32_t CTransferCtrl::GetIndicateDataInfo(const TransFileRecord& rec, size_t index) {
    picture_.reset();
    // The preview follows the user's thumbnail setting: a camera's own thumbnail
    // serves unless thumbnails are to be made from the pictures.
    int32_t code = 0;
    if (previews_ && previews_->take(index, &picture_)) preparedNow_ = std::move(prepared_[index]);
    else code = ReadPreview(rec, picture_, nullptr);
    // A picture the thumbnail reader cannot show (a movie) goes on without one.
    if (code == JqIfMngResult_StatusCannotShow && picture_) {
        FreeBitmapArray(*picture_);
        code = 0;
    }
    if (code == 0 && !picture_) code = 8;
    if (code != 0 && code != JqIfMngResult_NotFound && pictureUnreadable(code)) {
        picture_.reset();
        return SkipUnreadable(rec);
    }
    if (code != 0) {
        picture_.reset();
        ReportName(rec);
        const bool library = code > 0 && code < 100;
        return ErrorIFManager(code, library ? 0 : (transfer_.Thumbnail ? kMsgThumbFailed : kMsgPictureFailed));
    }
    if (picture_->blocks.empty() && transfer_.Thumbnail) plat::writeFileAtomic(WorkCopyPath(), std::string());
    CompleteRecord(rec, *picture_);
    return 0;
}

void CTransferCtrl::CompleteRecord(const TransFileRecord& rec, PictureRecord& record) {
    record.protect = rec.readOnly;
    record.hidden = rec.hidden;
    // The caption built from this record tells the picture's size.
    record.size = static_cast<uint32_t>(std::min<uint64_t>(rec.size, UINT32_MAX));
}

int32_t CTransferCtrl::ExifFileCheck(const TransFileRecord& rec) {
    if (!HasExtension(rec.fileName, ".JPG") || imageSize_ == 0 || picture_->exif != 0 || jpegAnswer_) return 0;
    if (abandoned_.load()) return TransResult_Stopped;
    switch (host_->AskNoExifQuestion(owner_)) {
    case kNoExifGoOn: return 0;
    case kNoExifGoOnAll: jpegAnswer_ = true; return 0;
    case kNoExifSkip: return TransResult_Skipped;
    default: return TransResult_Stopped;
    }
}

int32_t CTransferCtrl::CpyTmpFromCamera(const TransFileRecord& rec) {
    // A work copy made ahead needs no temporary copy any more (the reader removed it).
    if (preparedNow_ && !preparedNow_->failure) return 0;
    const std::string temp = TempCopyPath(rec);
    // The thumbnail reader may have left a whole local copy already; use it only when it is there.
    if (picture_->thumbValue == 2 && plat::fileExists(temp)) {
        sourceForCopy_ = tempCopy_ = temp;
        return 0;
    }
    if (!plat::createFolders(TempCopyFolder(rec)).ok()) {
        ReportName(rec);
        ShowMessage(kMsgFailed, kIconExclamation);
        return TransResult_Failed;
    }
    plat::removeFile(temp);  // never take a stale copy of another card's picture
    Progress copy{progress_.position, progress_.weight, progress_.shown, owner_};
    const int32_t r = access_->If_CopyImageFile(rec.sourceFolder, rec.fileName, temp, true, copyProgress, &copy);
    progress_.shown = copy.shown;
    if (r != 0) {
        plat::removeFile(temp);
        if (pictureUnreadable(r)) return SkipUnreadable(rec);
        ReportName(rec);
        return ErrorIFManager(r, 0);
    }
    sourceForCopy_ = tempCopy_ = temp;
    return 0;
}

bool CTransferCtrl::NeedsWorkCopy(const TransFileRecord& rec, const PictureRecord& record) const {
    if (HasExtension(rec.fileName, ".MOV")) return false;
    if (HasExtension(rec.fileName, ".JPG") && record.exif == 0) return false;
    if (imageSize_ != 0 || rec.rotation != 0) return true;
    // Raw pictures are never rewritten just to carry a caption.
    if (HasExtension(rec.fileName, ".RWQ")) return false;
    if (fileInfo_.CaptionCopy) return true;
    for (size_t i = 0; i < 10; ++i)
        if (fileInfo_.Check[i] && !fileInfo_.Keyword[i].empty()) return true;
    return false;
}

// What the work copy of a picture is made from and to, with its caption's text.
ProcessRequest CTransferCtrl::WorkCopyRequest(const TransFileRecord& rec, const PictureRecord& record,
                                              const std::string& source, const std::string& folder) const {
    ProcessRequest request;
    request.source = source;
    request.workFolder = folder;
    request.name = SafeNameComponent(rec.fileName);
    request.quarterTurns = rec.rotation;
    request.imageSize = imageSize_;
    request.maker80004 = record.shotInfo ? record.shotInfo->maker80004 : -1;
    request.writeCaption = fileInfo_.CaptionCopy != 0;
    if (request.writeCaption) request.caption = host_->CaptionText(record);
    for (size_t i = 0; i < 10; ++i)
        if (fileInfo_.Check[i] && !fileInfo_.Keyword[i].empty()) request.keywords.push_back(fileInfo_.Keyword[i]);
    request.readOnly = rec.readOnly;
    request.hidden = rec.hidden;
    return request;
}

int32_t CTransferCtrl::MakeFileData(const TransFileRecord& rec) {
    if (!NeedsWorkCopy(rec, *picture_)) return 0;
    if (preparedNow_) {
        if (preparedNow_->failure) std::rethrow_exception(preparedNow_->failure);
        currentName_ = preparedNow_->name;
        sourceForCopy_ = preparedNow_->outcome.workCopy;
        return 0;
    }
    ProcessRequest request = WorkCopyRequest(rec, *picture_, sourceForCopy_, workFolder_);
    Progress save{progress_.position, progress_.weight, progress_.shown, owner_};
    request.progress = copyProgress;
    request.reference = &save;
    const ProcessOutcome out = ProcessPicture(request);
    progress_.shown = save.shown;
    if (out.kind == ProcessOutcome::kSkip) {
        leftOut_.unprocessed.push_back(pictureName(rec));
        return TransResult_Skipped;
    }
    if (out.kind == ProcessOutcome::kLibraryError && out.code == JQFL_UNSUPPORTED) {
        // A valid picture whose samples the library cannot rewrite (made
        // smaller, say) comes over as it is: nothing of it is lost.
        if (request.writeCaption || !request.keywords.empty()) leftOut_.withoutCaption.push_back(pictureName(rec));
        return 0;
    }
    if (out.kind == ProcessOutcome::kLibraryError) {
        // The picture read for its thumbnail but not whole (a cut-off file).
        if (out.code == JQFL_READ_ERROR || out.code == JQFL_CORRUPT || out.code == JQFL_CANNOT_OPEN)
            return SkipUnreadable(rec);
        return ErrorIFManager(out.code, 0);
    }
    if ((request.writeCaption || !request.keywords.empty()) && !out.captionWritten)
        leftOut_.withoutCaption.push_back(pictureName(rec));
    currentName_ = request.name;
    sourceForCopy_ = out.workCopy;
    return 0;
}

int32_t CTransferCtrl::MakeNewFileName(const TransFileRecord& rec) {
    TransDate date;
    const ShotInfo* info = picture_->shotInfo.get();
    if (info && info->dateTime && info->dateTime->year > 0) {
        const JqCalendar& c = *info->dateTime;
        date = {c.year, c.month, c.day, c.hour, c.minute, c.second};
    } else {
        const std::time_t t = static_cast<std::time_t>(rec.time);
        std::tm local{};
        localtime_r(&t, &local);
        date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                static_cast<double>(local.tm_sec)};
    }
    const std::string folder = (!CheckLocal() && CheckWeb()) ? webFolder_ : destFolder_;
    TransferSettings t = settings_->GetTransferSettings();
    CTransNaming naming;
    std::string path;
    // The source path with the name as it now stands (a converted picture is a JPEG).
    // Earlier pictures may still be on their way to their names: those names are taken.
    std::function<bool(const std::string&)> coming;
    if (folder == destFolder_) coming = [this](const std::string& name) { return localCommits_.underWay(name); };
    const int32_t r = naming.MakeNewName(&path, rec.sourceFolder + "/" + currentName_, folder, t, date, coming);
    const bool reserved = r != 0 || ReserveSerials(t.SerialNumber);
    settings_->SetTransferSettings(t);
    if (r != 0 || !reserved) {
        ShowMessage(kMsgFailed, kIconExclamation);
        return TransResult_Failed;
    }
    newName_ = afterLastSeparator(path);
    return 0;
}

// A name with a serial is given only once the registry counts that serial as
// used: a run that is killed before its end leaves the registry past every
// name it gave, so the next run never gives one of them again. The registry is
// written a block of serials ahead, not at every picture; the run's end writes
// the exact next serial.
bool CTransferCtrl::ReserveSerials(const std::string& next) {
    const int32_t value = serialOf(next);
    const auto ahead = [this](int32_t serial) { return (serial - firstSerial_ + kSerialSpace) % kSerialSpace; };
    if (ahead(value) <= ahead(reservedSerial_)) return true;
    const int32_t reserve = (value + kSerialsReserved) % kSerialSpace;
    if (!settings_->WriteSerialNumber(std::to_string(reserve))) return false;
    reservedSerial_ = reserve;
    return true;
}
