// The camera module object: its entry call, the requests in flight, the object
// tree the caller opens, camera changes and pumping.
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

namespace {

// Shutdown waits this long in Stop; a worker that has not ended by then is handed to
// LeaveToProcessEnd instead of being joined.
constexpr uint32_t kStopLimitMs = 500;    // the worker's end waited for when the module closes
// Only synchronous calls (no completion procedure) wait on this; when it runs out, Entry marks the
// job cancelled and returns DORN_R_NO_ANSWER without calling Answer, so the caller's data is not
// written.
constexpr uint32_t kSyncLimitMs = 60000;  // a synchronous request that takes longer: the camera does not answer

// Empty when SetConfigPath was given null; read again by LoadConfig on each OpenModule.
std::string g_configPath;

uint32_t NowMs()
{
    using namespace std::chrono;
    // Truncated to 32 bits, so it wraps; callers compare by unsigned subtraction, e.g. lastLook_
    // 4294967000 and now 200 give a difference of 496 ms.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

GPhotoConfig LoadConfig()
{
    GPhotoConfig config;
    // The entry function's address is passed along with the path and the environment variable
    // name, and the result fills a default-built config.
    ReadGPhotoConfig(dornmod::ModuleConfigPath(g_configPath, "VOREL_GPHOTOCAM_CONFIG",
                                               reinterpret_cast<void*>(&GPhotoCamEntry)),
                     config);
    return config;
}

}  // namespace

void SetConfigPath(const char* path)
{
    g_configPath = path ? path : "";
}

// Each open builds a new worker from a fresh config and registers the record as the tree's root
// with id 0; moduleRec_ is what later events, Pump and CloseObject recognise as the module.
int32_t GPhotoModule::OpenModule(DornObjectRecord* record)
{
    if (!record) return DORN_E_BAD_VALUE;
    worker_ = std::make_unique<GPhotoWorker>(LoadConfig());
    Node node;
    node.kind = Kind::Module;
    record->objectType = DORN_TYPE_MODULE;
    record->objectId = 0;
    record->moduleReference = this;
    moduleRec_ = record;
    nodes_[record] = node;
    return 0;
}

int32_t GPhotoModule::Entry(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType, uintptr_t data,
              DornCompletionProc proc, uintptr_t reference)
{
    // These commands are handled before the object is looked up, so they work on any record; OPEN
    // gets its answer from OpenChild at once and only its delivery goes through Queue.
    switch (command) {
    case DORN_CMD_PUMP: Pump(object); return 0;
    case DORN_CMD_GO:
    case DORN_CMD_CODE15: return 0;
    case DORN_CMD_ABORT: Abort(object, DORN_E_CANCELLED); return 0;
    case DORN_CMD_OPEN:
        return Queue(object, command, parameter, dataType, data, proc, reference, nullptr,
                     OpenChild(object, parameter, reinterpret_cast<DornObjectRecord*>(data)));
    default: break;
    }
    auto it = nodes_.find(object);
    if (it == nodes_.end()) return DORN_E_NOT_OPEN;
    if (command == DORN_CMD_CLOSE) return Queue(object, command, parameter, dataType, data, proc, reference, nullptr,
                                                CloseObject(object));
    if (command == DORN_CMD_START && parameter == DORN_CAP_DELIVER && it->second.kind == Kind::Data)
        return StartDelivery(object, dataType, data, proc, reference);
    // JobFor chooses one of three paths: an early error, no job (answered from state already
    // held), or a job for the worker, completed later by Pump when proc is set and waited on here
    // otherwise.
    int32_t early = 0;
    std::shared_ptr<GPhotoJob> job = JobFor(it->second, command, parameter, dataType, data, &early);
    if (early != 0) return Queue(object, command, parameter, dataType, data, proc, reference, nullptr, early);
    if (!job) return Queue(object, command, parameter, dataType, data, proc, reference, nullptr,
                           Answer(object, command, parameter, dataType, data, nullptr));
    worker_->Post(job);
    if (proc) return Queue(object, command, parameter, dataType, data, proc, reference, job, 0);
    if (!worker_->Wait(job, kSyncLimitMs)) {
        job->cancelled = true;
        return DORN_R_NO_ANSWER;
    }
    return Answer(object, command, parameter, dataType, data, job.get());
}

void GPhotoModule::Shutdown()
{
    // Completes every request in flight as cancelled before the worker is stopped.
    Abort(nullptr, DORN_E_CANCELLED);
    // A slow camera's first listing is one long call of the library (it reads
    // every picture's information): the program's end does not wait for it.
    if (worker_ && !worker_->Stop(kStopLimitMs)) LeaveToProcessEnd(std::move(worker_));
    worker_.reset();
    nodes_.clear();
    moduleRec_ = nullptr;
    closed = true;
}

int32_t GPhotoModule::Queue(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType, uintptr_t data,
              DornCompletionProc proc, uintptr_t reference, std::shared_ptr<GPhotoJob> job, int32_t result)
{
    // Without a completion procedure the result goes straight back; with one, the request and its
    // result wait in pending_ and the call returns 0.
    if (!proc) return result;
    Pending p;
    p.Request::operator=({object, command, parameter, dataType, data, proc, reference, result});
    p.job = std::move(job);
    pending_.push_back(std::move(p));
    return 0;
}

void GPhotoModule::Complete(const Pending& p, int32_t result)
{
    p.Complete(result);
}

// Completes every request in flight on the object (every object when null);
// their jobs stop at their next step and never write into the caller's data.
void GPhotoModule::Abort(DornObjectRecord* object, int32_t result)
{
    // Requests are taken out first and completed afterwards, because a completion may send or
    // abort requests and so change pending_.
    std::vector<Pending> aborted;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (!object || it->object == object) {
            if (it->job) it->job->cancelled = true;
            aborted.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Pending& p : aborted) Complete(p, result);
}

DornCallbackRecord GPhotoModule::CallbackOf(DornObjectRecord* object, uint32_t capability)
{
    const auto it = nodes_.find(object);
    // An object that is not open gives an empty record, whose null procedure makes SendEvent drop
    // the event.
    return it == nodes_.end() ? DornCallbackRecord{} : dornmod::CallbackIn(it->second.callbacks, capability);
}

void GPhotoModule::SendEvent(DornObjectRecord* object, uint32_t event, uint32_t data)
{
    const DornCallbackRecord cb = CallbackOf(object, DORN_CAP_EVENT_CB);
    if (cb.procedure) reinterpret_cast<DornEventProc>(cb.procedure)(cb.reference, event, data);
}

DornObjectRecord* GPhotoModule::SourceOf(uint32_t camera)
{
    // A linear search; OpenChild refuses a second source for the same camera, so the first match
    // is the only one.
    for (auto& [rec, node] : nodes_)
        if (node.kind == Kind::Source && node.camera == camera) return rec;
    return nullptr;
}

// The tree is Module, then Source (a camera id that was reported), then Item (an id found in the
// worker's listing), then Data (picture or thumbnail); each child inherits its parent's camera,
// and the record is registered only once every check has passed.
int32_t GPhotoModule::OpenChild(DornObjectRecord* parent, uint32_t id, DornObjectRecord* record)
{
    if (!record) return DORN_E_BAD_VALUE;
    if (nodes_.count(record)) return DORN_E_ALREADY_OPEN;
    auto p = nodes_.find(parent);
    if (p == nodes_.end()) return DORN_E_NOT_OPEN;
    Node node;
    node.camera = p->second.camera;
    switch (p->second.kind) {
    case Kind::Module:
        if (!reported_.count(id) || SourceOf(id)) return DORN_E_NOT_FOUND;
        node.kind = Kind::Source;
        node.camera = id;
        record->objectType = DORN_TYPE_SOURCE;
        break;
    case Kind::Source: {
        // FindItem reads the worker's camera map and returns a pointer into it, so the mutex is
        // held for the lookup.
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        if (!FindItem(node.camera, id)) return DORN_E_NOT_FOUND;
        node.kind = Kind::Item;
        record->objectType = DORN_TYPE_ITEM;
        break;
    }
    case Kind::Item:
        if (id != DORN_DATA_PICTURE && id != DORN_DATA_THUMBNAIL) return DORN_E_NO_SUCH;
        node.kind = Kind::Data;
        node.itemId = p->second.id;
        record->objectType = DORN_TYPE_DATA;
        break;
    default: return DORN_E_NO_SUCH;
    }
    node.id = id;
    record->objectId = id;
    record->moduleReference = this;
    nodes_[record] = node;
    return 0;
}

int32_t GPhotoModule::CloseObject(DornObjectRecord* object)
{
    // Closing the module record ends the whole module, not one object.
    if (object == moduleRec_) {
        Shutdown();
        return 0;
    }
    Abort(object, DORN_E_CANCELLED);
    // A copy, because the node is needed after it is erased.
    const Node node = nodes_[object];
    nodes_.erase(object);
    if (node.kind == Kind::Source) {
        // Done with the camera: its session ends, so another program (or
        // the next connection) can have it.
        auto release = std::make_shared<GPhotoJob>(GPhotoJob::Kind::Release, node.camera);
        // The flag is set when the camera is no longer in reported_, as after Unplug.
        release->flag = !reported_.count(node.camera);
        worker_->Post(release);
    }
    return 0;
}

// Under the worker's mutex.
const CamItem* GPhotoModule::FindItem(uint32_t camera, uint32_t itemId, uint32_t* folderOut)
{
    auto& cameras = worker_->Cameras();
    auto it = cameras.find(camera);
    // An item id packs a 1-based folder index in its upper 16 bits and the item's serial in the
    // lower 16: 0x00030007 is serial 7 in folders[2]; folder 0 is never valid.
    const uint32_t folder = itemId >> 16;
    if (it == cameras.end() || folder == 0 || folder > it->second.folders.size()) return nullptr;
    for (const CamItem& item : it->second.folders[folder - 1].items)
        if (item.serial == (itemId & 0xFFFF)) {
            if (folderOut) *folderOut = folder;
            return &item;
        }
    return nullptr;
}

bool GPhotoModule::Present(uint32_t camera)
{
    std::lock_guard<std::mutex> lock(worker_->Mutex());
    auto it = worker_->Cameras().find(camera);
    return it != worker_->Cameras().end() && it->second.present;
}

// Whether the camera is still attached, looked at now: a served folder that
// is gone is a camera unplugged.
// Why a camera that is gone went: one that stopped answering is told as
// such, whichever of its requests or the look for changes notices it first.
int32_t GPhotoModule::GoneWith(uint32_t camera)
{
    std::lock_guard<std::mutex> lock(worker_->Mutex());
    auto it = worker_->Cameras().find(camera);
    // An unknown camera counts as lost.
    return it == worker_->Cameras().end() ? DORN_E_LOST : it->second.goneWith;
}

bool GPhotoModule::StillAttached(uint32_t camera)
{
    std::string port;
    {
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        auto it = worker_->Cameras().find(camera);
        if (it == worker_->Cameras().end() || !it->second.present) return false;
        port = it->second.found.port;
    }
    // Only a "disk:" camera is checked now, e.g. "disk:/media/card" checks "/media/card"; any
    // other camera that is present counts as attached.
    if (port.rfind("disk:", 0) != 0) return true;
    // The error_code form makes a failed check return false instead of throwing.
    std::error_code ec;
    return fs::is_directory(port.substr(5), ec);
}

void GPhotoModule::LookForChanges()
{
    const uint32_t now = NowMs();
    // A look is asked of the worker at most once per idleMs; the unsigned difference stays right
    // across the wrap of NowMs.
    if (now - lastLook_ >= worker_->Config().idleMs) {
        lastLook_ = now;
        worker_->RequestLook();
    }
    std::vector<uint32_t> arrived, gone;
    std::vector<CamEvent> events;
    {
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        for (const auto& [id, state] : worker_->Cameras()) {
            if (state.present && !reported_.count(id)) arrived.push_back(id);
            if (!state.present && reported_.count(id)) gone.push_back(id);
        }
        events = worker_->TakeEvents();
    }
    for (uint32_t id : gone) Unplug(id);
    for (uint32_t id : arrived) {
        // An event callback may close the module, which clears moduleRec_, so it is checked before
        // each event.
        if (!moduleRec_) return;
        reported_.insert(id);
        SendEvent(moduleRec_, DORN_EVENT_ADDED, id);
    }
    for (const CamEvent& e : events) {
        if (!moduleRec_) return;
        DornObjectRecord* source = SourceOf(e.camera);
        // Events for a camera whose source is not open are dropped.
        if (source) SendEvent(source, e.event, e.data);
    }
}

// The camera went: requests on it and below end first, then the source goes.
void GPhotoModule::Unplug(uint32_t camera)
{
    int32_t why = DORN_E_LOST;
    {
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        auto it = worker_->Cameras().find(camera);
        if (it != worker_->Cameras().end()) {
            it->second.present = false;
            // goneWith becomes the result of every request aborted below.
            why = it->second.goneWith;
        }
    }
    std::vector<DornObjectRecord*> below;
    for (const auto& [rec, node] : nodes_)
        if (node.kind != Kind::Module && node.camera == camera) below.push_back(rec);
    for (DornObjectRecord* rec : below) Abort(rec, why);
    // A camera that was never reported to the caller ends here, with no release and no REMOVED
    // event.
    if (!reported_.erase(camera)) return;
    auto release = std::make_shared<GPhotoJob>(GPhotoJob::Kind::Release, camera);
    release->flag = true;
    worker_->Post(release);
    if (moduleRec_) SendEvent(moduleRec_, DORN_EVENT_REMOVED, camera);
}

void GPhotoModule::Pump(DornObjectRecord* object)
{
    if (!worker_) return;
    if (!object || object == moduleRec_) LookForChanges();
    // The objects are collected before pumping, because PumpObject completes requests whose
    // callbacks can change pending_; sort and unique pump each object once.
    std::vector<DornObjectRecord*> targets;
    for (const Pending& p : pending_)
        if (!object || p.object == object) targets.push_back(p.object);
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    for (DornObjectRecord* target : targets) PumpObject(target);
}

void GPhotoModule::PumpObject(DornObjectRecord* object)
{
    // One request at a time, each taken out before it is completed: the
    // caller may send new requests (or close the object) from inside.
    for (size_t i = 0; worker_ && i < pending_.size();) {
        Pending& p = pending_[i];
        if (p.object != object) {
            ++i;
            continue;
        }
        if (p.job && p.job->kind == GPhotoJob::Kind::Deliver) {
            // DeliverStep returns true once it has taken the request out, so i already points at
            // the next one.
            if (DeliverStep(i)) continue;  // ended: taken out
            ++i;
            continue;
        }
        bool done = !p.job;
        if (p.job) {
            std::lock_guard<std::mutex> lock(worker_->Mutex());
            // done is written by the worker thread, so it is read under its mutex.
            done = p.job->done;
        }
        if (!done) {
            ++i;
            continue;
        }
        Pending taken = std::move(p);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        // For a request without a job this is the result given when it was queued.
        int32_t r = taken.result;
        // Every camera present is reported before the settle request ends.
        if (taken.job && taken.job->kind == GPhotoJob::Kind::Settle) LookForChanges();
        if (taken.job) {
            // An object closed from inside an earlier completion gets DORN_E_NOT_OPEN instead of
            // an answer.
            r = nodes_.count(taken.object) ? Answer(taken.object, taken.command, taken.parameter, taken.dataType,
                                                    taken.data, taken.job.get())
                                           : DORN_E_NOT_OPEN;
            // A thumbnail is delivered only when the answer succeeded, and its result replaces the
            // answer's.
            if (taken.job->kind == GPhotoJob::Kind::Thumbnail && r == 0) r = DeliverThumbnail(taken);
        }
        Complete(taken, r);
    }
}

}  // namespace gphotocam
