#pragma once
// The upload server object: one queue per object. AddFile appends pictures to
// the object's queue file; StartUpload completes the queue (taking in an earlier
// hand-over the upload program never took up), records it for the upload program
// and starts that program.
#include "Skylet/IJqUploadServer.h"
#include "Skylet/UploadQueueFile.h"
#include "platform/com/ComObject.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace skylet {

class CJqUploadServer : public plat::ComObject, public IJqUploadServer {
public:
    CJqUploadServer() = default;
    // A queue never handed over (no StartUpload, or the upload program not found) is of use
    // to nobody once its object goes: its file is removed rather than left in the temp folder.
    ~CJqUploadServer() override;
    CJqUploadServer(const CJqUploadServer&) = delete;
    CJqUploadServer& operator=(const CJqUploadServer&) = delete;

    plat::HResult call(uint32_t method, plat::WireReader& in, plat::WireWriter& out) override;

    plat::HResult AddFile(const std::optional<std::string>& strPathName, int32_t nOwner) override;
    plat::HResult StartUpload() override;

private:
    bool EnsureQueueFile();
    void ForgetQueue();
    // The pictures of a hand-over the upload program never took up join this queue, those it
    // already holds once; *earlier is that hand-over's file ("" when there is none). False
    // when they could not all be added.
    bool JoinEarlierHandOver(std::filesystem::path* earlier);

    std::optional<UploadQueueFile> queue_;  // none until the first AddFile of a queue
    int16_t itemCount_ = 0;
};

}  // namespace skylet
