#include "viewer/transfer/CatalogLink.h"

#include "platform/com/ComClasses.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/RemoteObject.h"
#include "platform/desktop/Desktop.h"
#include "platform/fs/CardPath.h"
#include "platform/fs/FileOps.h"
#include "platform/proc/Process.h"
#include "platform/thread/Timing.h"
#include "viewer/shell/common/LangString.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

using plat::DispatchKind;
using plat::RemoteObject;
using plat::Variant;
namespace hr = plat::hr;

// Catalog results.
constexpr int32_t kAssetMax = -114;
constexpr int32_t kFolderApplication = -115;
constexpr int32_t kNotExecuted = -117;
constexpr int32_t kExecuteMemory = -118;
constexpr int32_t kNoSendFile = -121;
constexpr int32_t kExecuteError = -122;
constexpr int32_t kNoTitle = -123;
constexpr int32_t kNoConnection = -124;
constexpr int32_t kEmptyTarget = -125;
constexpr int32_t kNoTarget = -126;
constexpr int32_t kEmptyApplication = -127;
constexpr int32_t kNoApplication = -128;
// The catalog is held by another program (its own refusal); not one of the catalog results above.
constexpr int32_t kCatalogBusy = -129;

// A catalog program that leaves one wait unanswered this long is given up:
// reaching it (finding it running, starting it, its greeting: all of it), or
// one call. One that works answers within seconds; one that another program
// keeps from its file says so after a few. Given up, it is waited for no more
// on any connection, so that the run does not wait for it without end.
constexpr int kAnswerBoundMs = 30000;
// A program given up that is asked afresh has this long to answer at all;
// once it has, its calls have the usual bound.
constexpr int kAskAfreshMs = 10000;

// Tests give a stopped program up sooner with VOREL_CATALOG_ANSWER_MS.
int answerBound() {
    const char* text = std::getenv("VOREL_CATALOG_ANSWER_MS");
    const long ms = text ? std::strtol(text, nullptr, 10) : 0;
    return ms > 0 && ms < INT32_MAX ? static_cast<int>(ms) : kAnswerBoundMs;
}

int msUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The catalog application's class id (the program's own string 62070).
constexpr const char* kQuillbaseClassId = "{3E7C1A50-9B2D-4F61-8A47-5D0C9E2B7F18}";

// Dispatch ids of the application's automation.
constexpr int32_t kNewCatalog = 14;
constexpr int32_t kOpenCatalog = 15;
constexpr int32_t kActivate = 16;
constexpr int32_t kVisible = 4;
constexpr int32_t kCatalogs = 10;
constexpr int32_t kCount = 3;
constexpr int32_t kItem = 7;
constexpr int32_t kCatalog = 16;
constexpr int32_t kFullName = 8;
constexpr int32_t kAddFile = 30;
constexpr int32_t kAddFiles = 31;
constexpr int32_t kExpectFiles = 32;
constexpr int32_t kForgetExpected = 33;

struct Row {
    uint32_t nameId;
    int32_t kind;      // 0 a catalog file, 1 a folder
    uint32_t titleId;  // 0 none
    bool classId;
};
constexpr Row kRows[] = {
    {62203, 0, 0, true},
    {62204, 1, 0, false},
    {62205, 1, 62206, false},
};

std::string afterLast(const std::string& path, char separator) {
    const auto p = path.find_last_of(separator);
    return p == std::string::npos ? path : path.substr(p + 1);
}

bool isFile(const std::string& path) { return plat::fileExists(path) && !plat::folderExists(path); }

bool isWritableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR);
}

plat::HResult objectOf(plat::HResult r, const Variant& v, std::shared_ptr<RemoteObject>* out) {
    if (r < 0) return r;
    if (v.type != Variant::Type::Dispatch || !v.remote) return hr::TypeMismatch;
    *out = v.remote;
    return hr::Ok;
}

// A program that cannot be started: missing (as the system's "file not found"), or any other failure.
int32_t StartFailure(plat::ProcResult r) {
    return r == plat::ProcResult::NotFound ? kNoApplication : kExecuteError;
}

}  // namespace

CCatalogLink::CCatalogLink() : CCatalogLink([](uint32_t id) { return CLangString(id).Text(); }) {}

CCatalogLink::CCatalogLink(TextLookup texts) : texts_(std::move(texts)), answerBoundMs_(answerBound()) { Reset(); }

CCatalogLink::~CCatalogLink() = default;

void CCatalogLink::Reset() {
    row_ = kind_ = titleId_ = -1;
    classIdValid_ = false;
    classId_.clear();
    application_.clear();
    target_.clear();
    expecting_.reset();
}

bool CCatalogLink::MatchApplication(const std::string& application) {
    application_ = application;
    for (int32_t i = 0; i < 3; ++i) {
        const std::string name = texts_(kRows[i].nameId);
        if (name.empty()) continue;
        if (plat::equalsIgnoreAsciiCase(afterLast(application, '/'), name) ||
            plat::equalsIgnoreAsciiCase(afterLast(application, '\\'), name)) {
            row_ = i;
            kind_ = kRows[i].kind;
            titleId_ = static_cast<int32_t>(kRows[i].titleId);
            return true;
        }
    }
    return false;
}

bool CCatalogLink::MakeClassId() {
    if (!kRows[row_].classId) return true;
    classIdValid_ = plat::normaliseClassId(kQuillbaseClassId, &classId_);
    return classIdValid_;
}

bool CCatalogLink::TargetIsRowKind() const {
    if (kind_ == 1) return plat::folderExists(target_);
    return isWritableFile(target_);
}

std::shared_ptr<plat::CallBreaker> CCatalogLink::Breaker() const {
    std::lock_guard lock(breakerMutex_);
    return breaker_;
}

plat::HResult CCatalogLink::ConnectRunning(std::shared_ptr<RemoteObject>* app, Clock::time_point deadline) const {
    plat::ActivationOptions options;
    options.startTimeoutMs = msUntil(deadline);
    options.callTimeoutMs = answerBoundMs_;
    options.breaker = Breaker();
    return RemoteObject::connectRunning(classId_, app, options);
}

// Leaves `app` empty when the program this link started still runs (it is
// attached to afterwards).
int32_t CCatalogLink::StartApplication(std::shared_ptr<RemoteObject>* app, Clock::time_point deadline) {
    if (Breaker()->pulled()) return kNoConnection;
    if (started_ != 0 && plat::isProcessAlive(started_)) return 0;
    const plat::HResult running = ConnectRunning(app, deadline);
    if (running >= 0) return 0;   // served already
    // One that is there but does not answer holds the class: another would leave at once.
    if (running == hr::CallTimedOut || Breaker()->pulled()) return kNoConnection;
    if (!isFile(application_)) return kNoApplication;
    pid_t pid = 0;
    if (const plat::ProcResult r = plat::startDetached(application_, {}, &pid); r != plat::ProcResult::Ok)
        return StartFailure(r);
    started_ = pid;
    // Wait until the application serves its automation class, bounded in real
    // time (each look may itself wait for a greeting).
    const Clock::time_point startedBy = std::min(deadline, Clock::now() + std::chrono::milliseconds(startTimeoutMs_));
    while (Clock::now() < startedBy) {
        if (ConnectRunning(app, startedBy) >= 0) return 0;
        if (Breaker()->pulled()) return kNoConnection;
        plat::sleepMs(50);
    }
    return kExecuteError;
}

// The application object, the program started when needed: every look, start
// and greeting of it ends by one deadline, `boundMs` from now.
int32_t CCatalogLink::ReachApplication(std::shared_ptr<RemoteObject>* app, int boundMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    if (const int32_t r = StartApplication(app, deadline); r != 0) return r;
    if (*app) return 0;
    plat::ActivationOptions options;
    options.startTimeoutMs = msUntil(deadline);
    options.callTimeoutMs = answerBoundMs_;
    options.breaker = Breaker();
    return RemoteObject::create(classId_, app, options) < 0 ? kNoConnection : 0;
}

int32_t CCatalogLink::StartFolderApplication() {
    if (!isFile(application_)) return kNoApplication;
    const plat::ProcResult r = plat::startDetached(application_, {target_});
    return r == plat::ProcResult::Ok ? 0 : StartFailure(r);
}

plat::HResult CCatalogLink::FindCatalog(RemoteObject& app, std::shared_ptr<RemoteObject>* catalog) {
    Variant v;
    std::shared_ptr<RemoteObject> catalogs;
    plat::HResult r = objectOf(plat::invokeDispatch(app, kCatalogs, DispatchKind::PropertyGet, {}, &v), v, &catalogs);
    if (r < 0) return r;
    Variant count;
    r = plat::invokeDispatch(*catalogs, kCount, DispatchKind::PropertyGet, {}, &count);
    if (r < 0) return r;
    for (int32_t i = 0; count.type == Variant::Type::I4 && i < count.i4; ++i) {
        std::shared_ptr<RemoteObject> entry, candidate;
        r = objectOf(plat::invokeDispatch(*catalogs, kItem, DispatchKind::PropertyGet, {Variant::fromInt(i)}, &v), v,
                     &entry);
        if (r < 0) return r;
        r = objectOf(plat::invokeDispatch(*entry, kCatalog, DispatchKind::PropertyGet, {}, &v), v, &candidate);
        if (r < 0) return r;
        Variant name;
        r = plat::invokeDispatch(*candidate, kFullName, DispatchKind::PropertyGet, {}, &name);
        if (r < 0) return r;
        if (name.bstr && plat::equalsIgnoreAsciiCase(*name.bstr, target_)) {
            *catalog = candidate;
            return hr::Ok;
        }
    }
    std::shared_ptr<RemoteObject> entry;
    r = objectOf(plat::invokeDispatch(app, kOpenCatalog, DispatchKind::Method,
                                      {Variant::fromString(target_), Variant::fromString(std::string())}, &v),
                 v, &entry);
    if (r < 0) return r;
    return objectOf(plat::invokeDispatch(*entry, kCatalog, DispatchKind::PropertyGet, {}, &v), v, catalog);
}

int32_t CCatalogLink::CreateCatalog(const std::string& application, const std::string& catalog) {
    Reset();
    if (!MatchApplication(application) || row_ != 0 || !isFile(application)) return kNoApplication;
    target_ = catalog;
    if (!MakeClassId()) return kNoConnection;
    if (plat::fileExists(catalog)) return kNotExecuted;
    std::shared_ptr<RemoteObject> app;
    if (const int32_t r = ReachApplication(&app, answerBoundMs_); r != 0) return r;
    Variant v;
    if (plat::invokeDispatch(*app, kNewCatalog, DispatchKind::Method,
                             {Variant::fromString(catalog), Variant::fromString(std::string())}, &v) < 0)
        return kNotExecuted;
    return 0;
}

int32_t CCatalogLink::OpenDatabase(const std::string& application, const std::string& target) {
    Reset();
    if (application.empty()) return kEmptyApplication;
    if (target.empty()) return kEmptyTarget;
    if (!MatchApplication(application) || !isFile(application)) return kNoApplication;
    target_ = target;
    if (!TargetIsRowKind()) return kNoTarget;
    if (!MakeClassId()) return kNoConnection;
    return 0;
}

int32_t CCatalogLink::ReachCatalog() {
    if (kind_ != 0) return 0;
    std::shared_ptr<RemoteObject> catalog;
    return ReachedCatalog(&catalog, answerBoundMs_);
}

int32_t CCatalogLink::ReachedCatalog(std::shared_ptr<RemoteObject>* catalog, int reachBoundMs) {
    if (!TargetIsRowKind()) return kNoTarget;
    if (!classIdValid_) return kNoConnection;
    std::shared_ptr<RemoteObject> app;
    if (const int32_t r = ReachApplication(&app, reachBoundMs); r != 0) return r;
    if (FindCatalog(*app, catalog) < 0) return kNoConnection;
    Variant name;
    if (plat::invokeDispatch(**catalog, kFullName, DispatchKind::PropertyGet, {}, &name) < 0 || !name.bstr ||
        !plat::equalsIgnoreAsciiCase(*name.bstr, target_))
        return kNoConnection;
    return 0;
}

int32_t CCatalogLink::_CatalogAsset(const std::string& picture) {
    if (kind_ == 1) return kFolderApplication;
    if (!isFile(picture)) return kNoSendFile;
    std::shared_ptr<RemoteObject> catalog;
    if (const int32_t r = ReachedCatalog(&catalog, answerBoundMs_); r != 0) return r;
    // A picture the catalog refused is a failure, not a quiet success.
    if (plat::invokeDispatch(*catalog, kAddFile, DispatchKind::Method, {Variant::fromString(picture)}) < 0)
        return kNoSendFile;
    return 0;
}

int32_t CCatalogLink::CatalogAssets(const std::vector<std::string>& pictures) {
    return AddPictures(pictures, answerBoundMs_);
}

// A program given up may answer again: it was slow rather than stopped, or
// the system had stopped it for a while. It is asked on new connections.
int32_t CCatalogLink::CatalogAssetsAfresh(const std::vector<std::string>& pictures) {
    {
        std::lock_guard lock(breakerMutex_);
        breaker_ = std::make_shared<plat::CallBreaker>();
    }
    return AddPictures(pictures, std::min(kAskAfreshMs, answerBoundMs_));
}

int32_t CCatalogLink::AddPictures(const std::vector<std::string>& pictures, int reachBoundMs) {
    if (kind_ == 1) return kFolderApplication;
    if (pictures.empty()) return 0;
    std::vector<Variant> args;
    for (const std::string& p : pictures) {
        if (!isFile(p)) return kNoSendFile;
        args.push_back(Variant::fromString(p));
    }
    // Found again for every batch: a catalog made anew under its name since is the one written.
    std::shared_ptr<RemoteObject> catalog;
    if (const int32_t r = ReachedCatalog(&catalog, reachBoundMs); r != 0) return r;
    const plat::HResult added = plat::invokeDispatch(*catalog, kAddFiles, DispatchKind::Method, std::move(args));
    if (added == hr::RetryLater) return kCatalogBusy;
    // A program that stopped answering (or was given up) did not refuse the pictures: it was not reached.
    if (added == hr::CallTimedOut || added == hr::ServerUnavailable) return kNoConnection;
    return added < 0 ? kNoSendFile : 0;
}

void CCatalogLink::ExpectAsset(const std::string& picture) { ExpectAssets({picture}); }

void CCatalogLink::ExpectAssets(const std::vector<std::string>& pictures) {
    if (kind_ != 0 || pictures.empty()) return;
    if (!expecting_ && ReachedCatalog(&expecting_, answerBoundMs_) != 0) {
        expecting_.reset();
        return;
    }
    std::vector<Variant> args;
    for (const std::string& p : pictures) args.push_back(Variant::fromString(p));
    // Only a help for a run that ends before adding them; the add itself says whether the catalog is there.
    plat::invokeDispatch(*expecting_, kExpectFiles, DispatchKind::Method, std::move(args));
}

void CCatalogLink::ForgetExpected() {
    if (expecting_) plat::invokeDispatch(*expecting_, kForgetExpected, DispatchKind::Method, {});
}

int32_t CCatalogLink::CloseDatabase() {
    if (!isFile(application_)) return kNoApplication;
    if (!TargetIsRowKind()) return kNoTarget;
    if (titleId_ > 0) {
        const std::string title = texts_(static_cast<uint32_t>(titleId_));
        if (title.empty()) return kNoTitle;
        if (const auto window = plat::findTopLevelByTitle(title)) {
            plat::restoreAndRaise(*window);
            started_ = 0;
            Reset();
            return 0;
        }
    }
    if (kind_ == 1) return StartFolderApplication();
    std::shared_ptr<RemoteObject> app, catalog;
    if (const int32_t r = ReachApplication(&app, answerBoundMs_); r != 0) return r;
    if (plat::invokeDispatch(*app, kActivate, DispatchKind::Method, {}) < 0 ||
        plat::invokeDispatch(*app, kVisible, DispatchKind::PropertyPut, {Variant::fromBool(true)}) < 0 ||
        FindCatalog(*app, &catalog) < 0)
        return kNoConnection;
    return 0;
}

uint32_t CCatalogLink::ResultToMessageId(int32_t code) {
    switch (code) {
    case 0: return 0;
    case kNoApplication: return 61628;
    case kEmptyApplication: return 61671;
    case kNoTarget: return 61631;
    case kEmptyTarget: return 61672;
    case kNoConnection: return 61630;
    case kExecuteError: return 61629;
    case kExecuteMemory: return 61600;
    case kNotExecuted:
    case -116: return 61658;
    case kAssetMax: return 61632;
    case kCatalogBusy: return 61701;
    case -113: return 61666;
    default: return 61602;
    }
}
