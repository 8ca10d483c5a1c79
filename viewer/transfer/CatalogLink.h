#pragma once
// CCatalogLink: the client of the picture-database application chosen in the
// settings. It matches the application against the three it knows, starts it
// or brings it up, and for the one with automation (Quillbase) creates or opens a
// catalog file and adds each new picture to it.
#include "platform/com/CallBreaker.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"
#include "viewer/transfer/TransferCtrl.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class RemoteObject;
}

class CCatalogLink : public TransferCatalog {
public:
    // Language texts by id (the applications' file names and window title).
    using TextLookup = std::function<std::string(uint32_t id)>;

    CCatalogLink();
    explicit CCatalogLink(TextLookup texts);
    ~CCatalogLink() override;

    int32_t CreateCatalog(const std::string& application, const std::string& catalog);
    int32_t OpenDatabase(const std::string& application, const std::string& target) override;
    // For the catalog file kind: the application is started when needed, and
    // the catalog is found (opened) in it. 0, or the code _CatalogAsset gives.
    int32_t ReachCatalog() override;
    int32_t _CatalogAsset(const std::string& picture);
    int32_t CatalogAsset(const std::string& picture) override { return _CatalogAsset(picture); }
    // Several pictures in one call, which the catalog takes in one transaction.
    int32_t CatalogAssets(const std::vector<std::string>& pictures) override;
    // Tells the catalog that the picture is about to stand under its path.
    void ExpectAsset(const std::string& picture) override;
    void ExpectAssets(const std::vector<std::string>& pictures) override;  // in one call
    void ForgetExpected() override;
    int32_t CloseDatabase() override;
    uint32_t ResultToMessageId(int32_t code) override;
    // Any thread: the calls under way end at once and no more are made.
    void Abandon() override { Breaker()->pull(); }
    std::optional<std::chrono::steady_clock::time_point> SilentSince() const override {
        return Breaker()->silentSince();
    }
    bool GivenUp() const override { return Breaker()->pulled(); }
    int32_t CatalogAssetsAfresh(const std::vector<std::string>& pictures) override;

    // How long a started application may take to serve its automation class.
    void SetStartTimeout(int ms) { startTimeoutMs_ = ms; }
    // How long the program may leave one wait unanswered before it is given
    // up: reaching it (in all), or one call.
    void SetAnswerBound(int ms) { answerBoundMs_ = ms; }

private:
    using Clock = std::chrono::steady_clock;

    void Reset();
    bool MatchApplication(const std::string& application);
    bool MakeClassId();
    bool TargetIsRowKind() const;
    int32_t ReachApplication(std::shared_ptr<plat::RemoteObject>* app, int boundMs);
    int32_t StartApplication(std::shared_ptr<plat::RemoteObject>* app, Clock::time_point deadline);
    int32_t StartFolderApplication();
    plat::HResult ConnectRunning(std::shared_ptr<plat::RemoteObject>* app, Clock::time_point deadline) const;
    plat::HResult FindCatalog(plat::RemoteObject& app, std::shared_ptr<plat::RemoteObject>* catalog);
    int32_t ReachedCatalog(std::shared_ptr<plat::RemoteObject>* catalog, int reachBoundMs);
    int32_t AddPictures(const std::vector<std::string>& pictures, int reachBoundMs);
    std::shared_ptr<plat::CallBreaker> Breaker() const;

    TextLookup texts_;
    int32_t row_ = -1;
    int32_t kind_ = -1;
    int32_t titleId_ = -1;
    bool classIdValid_ = false;
    std::string classId_;
    std::string application_;
    std::string target_;
    pid_t started_ = 0;
    // The catalog told of the pictures on their way, held until the link goes
    // (or the program with it), when the catalog takes those placed by then.
    std::shared_ptr<plat::RemoteObject> expecting_;
    int startTimeoutMs_ = 10000;
    int answerBoundMs_;
    // Cuts the connections to the catalog program when the run gives it up;
    // a new one when the program is asked afresh. Another thread may pull it.
    mutable std::mutex breakerMutex_;
    std::shared_ptr<plat::CallBreaker> breaker_ = std::make_shared<plat::CallBreaker>();
};
