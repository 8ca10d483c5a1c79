// The camera module's answers: which requests become a job of the worker, and
// what the caller reads (capabilities, values, listings of folders and pictures).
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

using dornmod::Cap;
using dornmod::PutEnum;
using dornmod::PutText;

}  // namespace

// The work a request needs from the camera, or null when it is answered
// from what is known. *early is set when it fails before any work.
std::shared_ptr<GPhotoJob> GPhotoModule::JobFor(Node& node, uint32_t command, uint32_t parameter, uint32_t dataType,
                                  uintptr_t data, int32_t* early)
{
    using K = GPhotoJob::Kind;
    // Only the idle request on the module becomes work, a Settle job with camera 0 that re-detects
    // cameras; every other module request is answered from what is already known.
    if (node.kind == Kind::Module && command == DORN_CMD_IDLE) return std::make_shared<GPhotoJob>(K::Settle, 0);
    if (node.kind == Kind::Module) return nullptr;
    // Once the camera is gone, only requests that need nothing from it pass: capability counts and
    // records, setting a callback, and reading the state (which reports the loss). Anything else
    // fails with DORN_E_LOST before a job is made.
    if (!Present(node.camera) && command != DORN_CMD_CAPCOUNT && command != DORN_CMD_CAPRECORDS &&
        !(command == DORN_CMD_SET && dataType == DORN_DT_PCALLBACK) &&
        !(command == DORN_CMD_GET && parameter == DORN_CAP_STATE)) {
        *early = DORN_E_LOST;
        return nullptr;
    }
    if (node.kind == Kind::Source) {
        // The folder list as an enumeration needs a fresh listing from the camera.
        if (command == DORN_CMD_GET && parameter == DORN_CAP_FOLDERS && dataType == DORN_DT_PENUM)
            return std::make_shared<GPhotoJob>(K::ListFolders, node.camera);
        if (command == DORN_CMD_SET && parameter == DORN_CAP_FOLDERS && dataType == DORN_DT_U32VALUE) {
            // Folder numbers start at 1, and 0 names no folder (the worker's FolderPath refuses it
            // too), so selecting 0 fails here rather than in the worker.
            if (data == 0) {
                *early = DORN_E_NOT_FOUND;
                return nullptr;
            }
            auto job = std::make_shared<GPhotoJob>(K::ListFolder, node.camera);
            job->folder = static_cast<uint32_t>(data);
            return job;
        }
        // The folder removed is the one selected on this source; with none selected the worker's
        // FolderPath finishes the job with DORN_E_NOT_FOUND.
        if (command == DORN_CMD_START && parameter == DORN_CAP_DELETE_FOLDER) {
            auto job = std::make_shared<GPhotoJob>(K::RemoveFolder, node.camera);
            job->folder = node.current;
            return job;
        }
        return nullptr;
    }
    // An item node carries its own id; a data object carries the id of its item in itemId.
    const uint32_t itemId = node.kind == Kind::Item ? node.id : node.itemId;
    std::shared_ptr<GPhotoJob> job;
    // Looks the item up under the worker's mutex, because the worker thread rewrites the listings.
    // The job gets a copy of the folder number, name and size, so the worker does not look the
    // item up again. For a delete, a protected picture gives DORN_R_PROTECTED, and a camera that
    // cannot delete gives DORN_E_NOT_OFFERED, which wins when both hold.
    auto forItem = [&](K kind) {
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        uint32_t folder = 0;
        const CamItem* item = FindItem(node.camera, itemId, &folder);
        if (!item) {
            *early = DORN_E_NOT_FOUND;
            return std::shared_ptr<GPhotoJob>();
        }
        auto j = std::make_shared<GPhotoJob>(kind, node.camera);
        j->folder = folder;
        j->name = item->file.name;
        j->total = item->file.size;
        if (kind == K::Delete && item->file.isProtected) *early = DORN_R_PROTECTED;
        if (kind == K::Delete && !worker_->Cameras()[node.camera].canDelete) *early = DORN_E_NOT_OFFERED;
        return *early ? std::shared_ptr<GPhotoJob>() : j;
    };
    if (node.kind == Kind::Item && command == DORN_CMD_SET && parameter == DORN_CAP_PROTECT) {
        job = forItem(K::Protect);
        // The new value is the byte at data, where nonzero means protected; the job applies it,
        // and Set only accepts it afterwards.
        if (job) job->flag = *reinterpret_cast<const uint8_t*>(data) != 0;
        return job;
    }
    // DORN_CAP_START52 is the delete capability (see Caps).
    if (node.kind == Kind::Item && command == DORN_CMD_START && parameter == DORN_CAP_START52) return forItem(K::Delete);
    // Only picture data objects have a header to read.
    if (node.kind == Kind::Data && command == DORN_CMD_GET && parameter == DORN_CAP_HEADER &&
        node.id == DORN_DATA_PICTURE)
        return forItem(K::Header);
    return nullptr;
}

int32_t GPhotoModule::Answer(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType, uintptr_t data,
               GPhotoJob* job)
{
    // A job that failed gives its result in place of the answer; the result is read under the
    // worker's mutex, because Finish writes it there.
    if (job) {
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        if (job->result != 0) return job->result;
    }
    // operator[] makes a default node for an object not in the tree.
    Node& node = nodes_[object];
    switch (command) {
    case DORN_CMD_CAPCOUNT: return dornmod::PutCapCount(Caps(node), data);
    case DORN_CMD_CAPRECORDS: return dornmod::PutCapRecords(Caps(node), parameter, data);
    case DORN_CMD_SET: return Set(node, parameter, dataType, data);
    case DORN_CMD_GET: return Get(node, parameter, dataType, data, job);
    case DORN_CMD_GETELEMENTS: return Elements(node, parameter, data);
    case DORN_CMD_START:
    // Start and idle have no answer of their own: they succeed exactly when their job was made and
    // has finished without error.
    case DORN_CMD_IDLE: return job ? 0 : DORN_E_NOT_OFFERED;
    default: return DORN_E_NOT_OFFERED;
    }
}

std::vector<DornCapRecord> GPhotoModule::Caps(const Node& node)
{
    // Callback capabilities come first, and the list is sorted at the end, so the order of the
    // pushes below does not matter.
    std::vector<DornCapRecord> caps = dornmod::CallbackCaps(node.kind == Kind::Data);
    const uint32_t G = DORN_OP_GET, S = DORN_OP_SET, St = DORN_OP_START;
    switch (node.kind) {
    case Kind::Module:
        caps.push_back(Cap(DORN_CAP_IDLE_PERIOD, 0, G, "idle period"));
        caps.push_back(Cap(DORN_CAP_CHILDREN, DORN_CAPTYPE_ENUM, G, "cameras"));
        break;
    case Kind::Source:
        caps.push_back(Cap(DORN_CAP_CHILDREN, DORN_CAPTYPE_ENUM, G, "pictures of the current folder"));
        caps.push_back(Cap(DORN_CAP_NAME, 0, G, "model"));
        caps.push_back(Cap(DORN_CAP_KINDS, 0, G, "data kinds"));
        caps.push_back(Cap(DORN_CAP_STATUS, 0, G, "status"));
        caps.push_back(Cap(DORN_CAP_FOLDERS, DORN_CAPTYPE_ENUM, G | S, "folders"));
        caps.push_back(Cap(DORN_CAP_STATE, 0, G, "state"));
        caps.push_back(Cap(DORN_CAP_DELETE_FOLDER, 0, St, "delete folder"));
        // No format: cameras seldom let a program format their cards.
        break;
    case Kind::Item: {
        caps.push_back(Cap(DORN_CAP_NAME, 0, G, "file name"));
        caps.push_back(Cap(DORN_CAP_KINDS, 0, G, "data kinds"));
        caps.push_back(Cap(DORN_CAP_DATE, 0, G, "date"));
        caps.push_back(Cap(DORN_CAP_SIZE, 0, G, "size"));
        bool canDelete = true;
        {
            // canDelete is set by the worker when it lists folders, so it is read under its mutex;
            // delete is offered only when it holds.
            std::lock_guard<std::mutex> lock(worker_->Mutex());
            canDelete = worker_->Cameras()[node.camera].canDelete;
        }
        if (canDelete) caps.push_back(Cap(DORN_CAP_START52, 0, St, "delete"));
        caps.push_back(Cap(DORN_CAP_PROTECT, 0, G | S, "protected"));
        // No hide: cameras have no hidden pictures a program can set.
        break;
    }
    case Kind::Data:
        caps.push_back(Cap(DORN_CAP_SIZE, 0, G, "size"));
        caps.push_back(Cap(DORN_CAP_DELIVER, 0, St, "deliver"));
        if (node.id == DORN_DATA_PICTURE) caps.push_back(Cap(DORN_CAP_HEADER, 0, G, "header"));
        break;
    }
    dornmod::SortCaps(caps);
    return caps;
}

int32_t GPhotoModule::Set(Node& node, uint32_t parameter, uint32_t dataType, uintptr_t data)
{
    // A callback is stored for any node kind and parameter, before any other check.
    if (dataType == DORN_DT_PCALLBACK) {
        dornmod::SetCallback(node.callbacks, parameter, data);
        return 0;
    }
    if (node.kind == Kind::Source && parameter == DORN_CAP_FOLDERS && dataType == DORN_DT_U32VALUE) {
        // The selection is kept on the worker's camera state as well, because its rescans keep the
        // selection by path and report removed pictures only for the selected folder.
        node.current = static_cast<uint32_t>(data);
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        worker_->Cameras()[node.camera].current = node.current;
        return 0;
    }
    // The Protect job has already changed the picture before Answer runs.
    if (node.kind == Kind::Item && parameter == DORN_CAP_PROTECT) return 0;  // done by its job
    // The delivery option is accepted but nothing is kept.
    if (node.kind == Kind::Data && parameter == DORN_CAP_DELIVER_OPTION) return 0;
    return DORN_E_NOT_OFFERED;
}

std::vector<uint32_t> GPhotoModule::ChildIds(const Node& node)
{
    std::vector<uint32_t> ids;
    if (node.kind == Kind::Module) {
        // The module's children are the cameras already reported to the caller.
        ids.assign(reported_.begin(), reported_.end());
    } else if (node.kind == Kind::Source && node.current != 0) {
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        const CamState& state = worker_->Cameras()[node.camera];
        // The folder list may have shrunk since the selection. Each id puts the folder number in
        // the high 16 bits and the picture's serial in the low 16: folder 2, serial 5 gives
        // 0x20005.
        if (node.current <= state.folders.size())
            for (const CamItem& item : state.folders[node.current - 1].items)
                ids.push_back((node.current << 16) | item.serial);
    }
    return ids;
}

std::vector<std::string> GPhotoModule::FolderNames(const Node& node)
{
    std::lock_guard<std::mutex> lock(worker_->Mutex());
    std::vector<std::string> names;
    // Names come in folder order, so name i is folder i+1 as selected with SET on
    // DORN_CAP_FOLDERS.
    for (const CamFolder& f : worker_->Cameras()[node.camera].folders) names.push_back(f.folder.name);
    return names;
}

int32_t GPhotoModule::Get(Node& node, uint32_t parameter, uint32_t dataType, uintptr_t data, GPhotoJob* job)
{
    auto* u32 = reinterpret_cast<uint32_t*>(data);
    if (parameter == DORN_CAP_CHILDREN && (node.kind == Kind::Module || node.kind == Kind::Source)) {
        // Only the count and a 4-byte element size are given here; the ids themselves come through
        // GETELEMENTS (Elements).
        PutEnum(data, DORN_ELEM_U32A, static_cast<uint32_t>(ChildIds(node).size()), 0, 4);
        return 0;
    }
    switch (node.kind) {
    case Kind::Module:
        if (parameter == DORN_CAP_IDLE_PERIOD) {
            *u32 = worker_->Config().idleMs;
            return 0;
        }
        break;
    case Kind::Source: {
        // State is answered without the worker's mutex, and JobFor lets it through for a camera
        // that is gone.
        if (parameter == DORN_CAP_STATE) {
            *u32 = Present(node.camera) ? 0 : 3;
            return 0;
        }
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        CamState& state = worker_->Cameras()[node.camera];
        if (parameter == DORN_CAP_NAME) {
            PutText(data, state.found.model);
            return 0;
        }
        if (parameter == DORN_CAP_KINDS) {
            *u32 = 0x09;
            return 0;
        }
        if (parameter == DORN_CAP_STATUS) {
            *u32 = (*u32 & 0xFFFF0000u) | 2;
            return 0;
        }
        if (parameter == DORN_CAP_FOLDERS && dataType == DORN_DT_PENUM) {
            // A selection past the end of a shrunken list is reset to none on both sides. The
            // count is one more than the folders because numbering starts at 1 and 0 stands for no
            // selection.
            if (node.current > state.folders.size()) node.current = state.current = 0;
            PutEnum(data, DORN_ELEM_TEXT256, static_cast<uint32_t>(state.folders.size() + 1), node.current, 256);
            return 0;
        }
        break;
    }
    case Kind::Item: {
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        const CamItem* item = FindItem(node.camera, node.id);
        if (!item) return DORN_E_NOT_FOUND;
        if (parameter == DORN_CAP_NAME) {
            PutText(data, item->file.name);
            return 0;
        }
        if (parameter == DORN_CAP_KINDS) {
            *u32 = 0x09;
            return 0;
        }
        if (parameter == DORN_CAP_SIZE) {
            *u32 = SizeOf(item->file);
            return 0;
        }
        if (parameter == DORN_CAP_DATE) return PutDate(item->file.mtime, reinterpret_cast<DornItemDate*>(data));
        if (parameter == DORN_CAP_PROTECT) {
            *reinterpret_cast<uint8_t*>(data) = item->file.isProtected ? 1 : 0;
            return 0;
        }
        break;
    }
    case Kind::Data: {
        // The header bytes come from the finished Header job and are kept on the node, so that a
        // later GETELEMENTS (Elements) can copy them out. Here only the shape of the
        // one-dimensional byte array is described.
        if (parameter == DORN_CAP_HEADER && node.id == DORN_DATA_PICTURE && job) {
            node.header = job->bytes;
            auto* a = reinterpret_cast<DornArray*>(data);
            a->elementType = DORN_ELEM_U8;
            a->elementCount = static_cast<uint32_t>(node.header.size());
            a->dimension1 = a->elementCount;
            a->dimension2 = a->dimension3 = 0;
            a->bytesPerElement = 1;
            a->significantBits = 8;
            return 0;
        }
        std::lock_guard<std::mutex> lock(worker_->Mutex());
        // The size is that of the item the data object belongs to.
        const CamItem* item = FindItem(node.camera, node.itemId);
        if (!item) return DORN_E_NOT_FOUND;
        if (parameter == DORN_CAP_SIZE) {
            *u32 = SizeOf(item->file);
            return 0;
        }
        break;
    }
    }
    return DORN_E_NOT_OFFERED;
}

int32_t GPhotoModule::Elements(Node& node, uint32_t parameter, uintptr_t data)
{
    // Each list is filled from the same source as its count in Get, so the two agree unless a
    // rescan ran in between.
    if (parameter == DORN_CAP_CHILDREN && (node.kind == Kind::Module || node.kind == Kind::Source))
        return dornmod::PutChildIds(data, ChildIds(node));
    if (node.kind == Kind::Source && parameter == DORN_CAP_FOLDERS)
        return dornmod::PutFolderNames(data, FolderNames(node));
    if (node.kind == Kind::Data && parameter == DORN_CAP_HEADER)
        return dornmod::PutHeaderBytes(data, node.header);
    return DORN_E_NOT_OFFERED;
}

// The camera's file time, in local time as cameras keep it.
int32_t GPhotoModule::PutDate(int64_t mtime, DornItemDate* date)
{
    // A file time of 0 or less counts as unknown and is given as the current time.
    dornmod::PutLocalDate(mtime > 0 ? static_cast<time_t>(mtime) : std::time(nullptr), date);
    return 0;
}

}  // namespace gphotocam
