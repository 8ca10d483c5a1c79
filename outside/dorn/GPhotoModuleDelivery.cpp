// The camera module's delivery of picture data and thumbnails to the caller.
#include "outside/dorn/GPhotoModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "outside/dorn/GPhotoCam.h"

namespace fs = std::filesystem;

namespace gphotocam {

int32_t GPhotoModule::StartDelivery(DornObjectRecord* object, uint32_t dataType, uintptr_t data, DornCompletionProc proc,
                      uintptr_t reference)
{
    // There is no synchronous delivery, so a request without a completion procedure is refused.
    if (!proc) return DORN_E_NOT_OFFERED;  // delivery is asynchronous only
    Node& node = nodes_[object];
    if (!Present(node.camera)) return DORN_E_LOST;
    const bool picture = node.id == DORN_DATA_PICTURE;
    std::shared_ptr<GPhotoJob> job;
    {
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        uint32_t folder = 0;
        const CamItem* item = FindItem(node.camera, node.itemId, &folder);
        if (!item) return DORN_E_NOT_FOUND;
        // A picture too large for 32-bit sizes is refused, since offsets and totals could not be
        // described; a truly empty file still passes.
        if (picture && SizeOf(item->file) == 0 && item->file.size != 0) return DORN_E_NOT_OFFERED;
        // Any data object other than the picture is delivered as a thumbnail.
        job = std::make_shared<GPhotoJob>(picture ? GPhotoJob::Kind::Deliver : GPhotoJob::Kind::Thumbnail, node.camera);
        job->folder = folder;
        job->name = item->file.name;
        job->total = item->file.size;
    }
    if (picture) {
        // Made here, before the worker sees the job: both sides use it.
        job->fd = GPhotoTempFile();
        if (job->fd < 0) return DORN_E_OPEN_FILE;
    }
    // The job is posted before it is queued; the pending entry holds the same job so that pumping
    // (DeliverStep) can follow it.
    worker_->Post(job);
    Queue(object, DORN_CMD_START, DORN_CAP_DELIVER, dataType, data, proc, reference, job, 0);
    return 0;
}

int32_t GPhotoModule::DeliverThumbnail(const Pending& p)
{
    // A thumbnail goes in one call of the delivery callback, whose result becomes the request's
    // result; with no callback set the request simply succeeds.
    const DornCallbackRecord delivery = CallbackOf(p.object, DORN_CAP_DELIVERY_CB);
    const SimThumbnail& t = p.job->thumbnail;
    DornDeliveryInfo info = dornmod::ThumbnailDelivery(t);
    if (!delivery.procedure) return 0;
    return reinterpret_cast<DornDeliveryProc>(delivery.procedure)(delivery.reference, &info, t.pixels.data());
}

// One chunk of a picture copy; true when the request has ended (and was
// taken out and completed).
bool GPhotoModule::DeliverStep(size_t index)
{
    Pending& p = pending_[index];
    const uint32_t camera = nodes_[p.object].camera;
    // The request is moved out before it is erased and completed from that copy, so the completion
    // does not depend on pending_ staying unchanged.
    auto end = [&](int32_t result) {
        Pending taken = std::move(pending_[index]);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
        Complete(taken, result);
        return true;
    };
    // If the camera has been detached, the request ends with the reason it went, and then the
    // camera is unplugged.
    if (!StillAttached(camera)) {
        end(GoneWith(camera));
        Unplug(camera);
        return true;
    }
    GPhotoJob& job = *p.job;
    bool done = false;
    int32_t result = 0;
    uint64_t available = 0;
    {
        // done, result and written are taken together under the worker's mutex, because the
        // worker's Finish and its reads change them.
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        done = job.done;
        result = job.result;
        available = job.written;
    }
    // When a whole file is downloaded, the library writes straight into the shared descriptor and
    // written is not updated until the end, so the file's current size tells what can be read.
    if (!done && !job.partial && job.fd >= 0) {
        // Reading a whole file: what the library has written so far.
        struct stat st{};
        if (::fstat(job.fd, &st) == 0) available = static_cast<uint64_t>(st.st_size);
    }
    // A failure ends the request at once, even with bytes still undelivered.
    if (done && result != 0) return end(result);
    if (p.delivered < available) {
        // A chunk is at most chunkSize: with chunkSize 65536, 100000 bytes available and 65536
        // delivered, it is 34464 bytes.
        std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(worker_->Config().chunkSize,
                                                                           available - p.delivered)));
        const ssize_t n = ::pread(job.fd, chunk.data(), chunk.size(), static_cast<off_t>(p.delivered));
        if (n <= 0) return end(DORN_E_IO_FIRST);
        DornDeliveryInfo info{};
        info.size = sizeof(info);
        info.dataType = DORN_DATA_PICTURE;
        info.offset = static_cast<uint32_t>(p.delivered);
        info.length = static_cast<uint32_t>(n);
        info.total = static_cast<uint32_t>(job.total);
        p.delivered += static_cast<uint64_t>(n);
        if (p.delivered >= job.total) info.flags = DORN_DELIVERY_LAST;
        // The callbacks and the object are taken before any call, because a callback may end the
        // request or close the object.
        const DornCallbackRecord delivery = CallbackOf(p.object, DORN_CAP_DELIVERY_CB);
        const DornCallbackRecord progress = CallbackOf(p.object, DORN_CAP_PROGRESS_CB);
        DornObjectRecord* object = p.object;
        const uint32_t done32 = static_cast<uint32_t>(p.delivered);
        int32_t r = 0;
        if (delivery.procedure)
            r = reinterpret_cast<DornDeliveryProc>(delivery.procedure)(delivery.reference, &info, chunk.data());
        // The callback may have ended the request (or closed the object).
        if (index >= pending_.size() || pending_[index].object != object || pending_[index].job.get() != &job)
            return true;
        // A nonzero result from the delivery callback ends the request with that result.
        if (r != 0) return end(r);
        if (progress.procedure)
            reinterpret_cast<DornProgressProc>(progress.procedure)(DORN_CMD_START, DORN_CAP_DELIVER, progress.reference,
                                                                   done32, static_cast<uint32_t>(job.total));
        // The progress callback may also have ended the request.
        if (index >= pending_.size() || pending_[index].job.get() != &job) return true;
    }
    // The callbacks may have changed pending_, so the entry is fetched again rather than used
    // through p.
    Pending& q = pending_[index];
    // The request ends once the worker is done and everything written has been delivered: it
    // succeeds only if all of the total came, so with a total of 1000 and 900 delivered it ends
    // with DORN_E_IO_FIRST.
    if (done && q.delivered >= available) return end(q.delivered == job.total ? 0 : DORN_E_IO_FIRST);
    // Still running: the next pump calls this again.
    return false;
}

}  // namespace gphotocam
