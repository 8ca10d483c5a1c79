// The entry side of CImageFileIf: the host, the opening of the target now open and
// its state. Each operation picks its card or camera half (ImageFileIfCard.cpp,
// ImageFileIfCamera.cpp); the operations live by concern in ImageFileIfLists.cpp,
// ImageFileIfCopy.cpp, ImageFileIfStatus.cpp, ImageFileIfThumbnails.cpp and
// ImageFileIfChanges.cpp.
#include "viewer/sources/ImageFileIf.h"

#include <atomic>
#include <cctype>

#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/camera/RundleCtrl.h"

namespace {

// The host pointer is atomic so one thread can set it while others read it. Each caller copies it
// once into a local and uses only that copy.
std::atomic<ImageFileIfHost*> g_host{nullptr};

}  // namespace

void CImageFileIf::SetHost(ImageFileIfHost* host) { g_host = host; }
ImageFileIfHost* CImageFileIf::Host() { return g_host; }

bool CImageFileIf::SuspendDeviceCheck() {
    ImageFileIfHost* h = g_host;
    // With no host, suspending reports success and resuming reports 0, the value that means the
    // check runs again.
    return h ? h->SuspendDeviceCheck() : true;
}

int32_t CImageFileIf::ResumeDeviceCheck() {
    ImageFileIfHost* h = g_host;
    return h ? h->ResumeDeviceCheck() : 0;
}

CImageFileIf::~CImageFileIf() = default;

int32_t CImageFileIf::GetErrorStringID(int32_t code, int32_t secondForm) { return ::GetErrorStringID(code, secondForm); }
int32_t CImageFileIf::NormalizeErrorStringID(int32_t code) { return ::NormalizeErrorStringID(code); }

// ---------------------------------------------------------------- source

int32_t CImageFileIf::Open() {
    ImageFileIfHost* host = g_host;
    // Without a host, Open returns 0 and leaves every earlier binding in place.
    if (!host)
        return 0;
    // Bound afresh to the target now open: nothing of an earlier one stays.
    controller_ = nullptr;
    card_ = nullptr;
    cardRoot_.clear();
    pictureRoot_.clear();
    {
        // The maps are cleared under the lock because reader threads may be looking names up at
        // the same moment.
        std::lock_guard<std::mutex> lock(mapsLock_);
        folderMap_.clear();
        fileMaps_.clear();
    }
    localFolder_ = host->LocalFolder();
    // Backslashes become '/' so the local folder joins with forward-slash paths.
    for (char& c : localFolder_)
        if (c == '\\') c = '/';
    // Device indexes of 26 and above are cameras. A camera needs only the controller, so the card
    // root, picture root and card source stay empty.
    kind_ = host->CurrentDeviceIndex() >= 26 ? kCamera : kCard;
    if (kind_ == kCamera) {
        controller_ = host->CameraController();
        return 0;
    }
    cardRoot_ = host->CurrentCardRoot();
    CDCIMFolder probe;
    probe.SetRoot(cardRoot_);
    // Both flags are probed. The picture root wins when both are set, and pictureRoot_ stays empty
    // when neither is.
    probe.CheckRootFolder(true);
    probe.CheckRootFolder(false);
    if (probe.DcimFlag())
        pictureRoot_ = CDCIMFolder::kPictureRoot;
    else if (probe.OlderFlag())
        pictureRoot_ = CDCIMFolder::kOlderFolder;
    card_ = host->CardSource();
    return 0;
}

// ---------------------------------------------------------------- source state

int32_t CImageFileIf::If_IsSessionLost() {
    if (!isCamera())
        return 0;
    int32_t lost = 0;
    // A true result from IsSessionCheck gives 0; a false one gives the lost code it wrote.
    return controller_->IsSessionCheck(&lost) ? 0 : lost;
}

int32_t CImageFileIf::Ifl_CheckSource(const std::string& folder) {
    if (kind_ == kCamera)
        return If_IsSessionLost();
    // Without a card source the answer is the no-card status, not a failure.
    return card_ ? card_->IsTargetStatus(cardRoot_, folder) : JqIfMngResult_StatusNoCard;
}

void CImageFileIf::Ifl_SetCardAccessFlag(int32_t value) {
    if (kind_ == kCard && card_)
        card_->SetAccessFlag(value);
}

// ---------------------------------------------------------------- formatting

int32_t CImageFileIf::If_FormatCard() {
    ImageFileIfHost* host = g_host;
    if (!host)
        return JqIfMngResult_Failed;
    if (isCamera()) {
        if (!host->AskFormatCameraCard())
            return ResumeDeviceCheck() == 0 ? JqIfMngResult_Cancelled : JqIfMngResult_Failed;
        const int32_t r = host->RunCameraFormat(controller_);
        if (r != 0) {
            host->ShowFormatFailed();
            return ResumeDeviceCheck() == 0 ? JqIfMngResult_FormatFailed : JqIfMngResult_Failed;
        }
        return 0;
    }
    char letter = 0;
    const std::string root = host->CurrentCardRoot();
    // The drive index comes from the root's first character, upper-cased and counted from 'A':
    // "e:" gives 4.
    if (root.empty() || !std::isalpha(static_cast<unsigned char>(root[0])))
        return JqIfMngResult_FormatFailed;
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
    CMassStrage temporary;
    return temporary.FormatDrive(letter - 'A');
}
