#pragma once
// The libgphoto2 camera module's object tree: what the caller opens (module,
// one source per camera, its pictures, their data), the requests in flight,
// and their completions. Library work runs on the worker (GPhotoWorker);
// completions and callbacks are made here, only inside entry calls.
//
// GPhotoModule.cpp: the entry call, the requests, the object tree, camera
// changes and pumping; GPhotoModuleAnswers.cpp: the jobs for requests and the
// answers (capabilities, values, listings); GPhotoModuleDelivery.cpp: picture
// data and thumbnails delivered to the caller.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "outside/dorn/DornModuleParts.h"
#include "outside/dorn/GPhotoWorker.h"

namespace gphotocam {

enum class Kind { Module, Source, Item, Data };

struct Node {
    Kind kind = Kind::Module;
    uint32_t id = 0;       // source: camera id; item id; data object: its data type
    uint32_t camera = 0;
    uint32_t itemId = 0;   // data objects: their item
    uint32_t current = 0;  // source: the selected folder
    std::map<uint32_t, DornCallbackRecord> callbacks;
    std::vector<uint8_t> header;  // picture data object: the last header read
};

struct Pending : dornmod::Request {
    std::shared_ptr<GPhotoJob> job;
    uint64_t delivered = 0;
};

// The ABI carries sizes in 32 bits: a larger file cannot be described, so it
// is shown as empty (which the viewer leaves out) rather than cut short.
inline uint32_t SizeOf(const GpFile& file)
{
    return file.size > UINT32_MAX ? 0 : static_cast<uint32_t>(file.size);
}

// The configuration file named by the module's host (empty: the default).
void SetConfigPath(const char* path);

class GPhotoModule {
public:
    std::recursive_mutex mutex;
    int depth = 0;       // entry calls in progress (under the registry lock)
    bool closed = false;

    int32_t OpenModule(DornObjectRecord* record);
    int32_t Entry(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType, uintptr_t data,
                  DornCompletionProc proc, uintptr_t reference);
    void Shutdown();

private:
    // The requests in flight (GPhotoModule.cpp).
    int32_t Queue(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType, uintptr_t data,
                  DornCompletionProc proc, uintptr_t reference, std::shared_ptr<GPhotoJob> job, int32_t result);
    static void Complete(const Pending& p, int32_t result);
    void Abort(DornObjectRecord* object, int32_t result);
    DornCallbackRecord CallbackOf(DornObjectRecord* object, uint32_t capability);
    void SendEvent(DornObjectRecord* object, uint32_t event, uint32_t data);
    DornObjectRecord* SourceOf(uint32_t camera);

    // The object tree.
    int32_t OpenChild(DornObjectRecord* parent, uint32_t id, DornObjectRecord* record);
    int32_t CloseObject(DornObjectRecord* object);
    const CamItem* FindItem(uint32_t camera, uint32_t itemId, uint32_t* folderOut = nullptr);
    bool Present(uint32_t camera);
    bool StillAttached(uint32_t camera);
    int32_t GoneWith(uint32_t camera);

    // Camera changes and pumping.
    void LookForChanges();
    void Unplug(uint32_t camera);
    void Pump(DornObjectRecord* object);
    void PumpObject(DornObjectRecord* object);

    // The answers (GPhotoModuleAnswers.cpp).
    std::shared_ptr<GPhotoJob> JobFor(Node& node, uint32_t command, uint32_t parameter, uint32_t dataType,
                                      uintptr_t data, int32_t* early);
    int32_t Answer(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType, uintptr_t data,
                   GPhotoJob* job);
    std::vector<DornCapRecord> Caps(const Node& node);
    int32_t Set(Node& node, uint32_t parameter, uint32_t dataType, uintptr_t data);
    std::vector<uint32_t> ChildIds(const Node& node);
    std::vector<std::string> FolderNames(const Node& node);
    int32_t Get(Node& node, uint32_t parameter, uint32_t dataType, uintptr_t data, GPhotoJob* job);
    int32_t Elements(Node& node, uint32_t parameter, uintptr_t data);
    static int32_t PutDate(int64_t mtime, DornItemDate* date);

    // Delivery (GPhotoModuleDelivery.cpp).
    int32_t StartDelivery(DornObjectRecord* object, uint32_t dataType, uintptr_t data, DornCompletionProc proc,
                          uintptr_t reference);
    int32_t DeliverThumbnail(const Pending& p);
    bool DeliverStep(size_t index);

    std::unique_ptr<GPhotoWorker> worker_;
    std::map<DornObjectRecord*, Node> nodes_;
    DornObjectRecord* moduleRec_ = nullptr;
    std::set<uint32_t> reported_;  // cameras reported to the caller (event 0)
    std::vector<Pending> pending_;
    uint32_t lastLook_ = 0;
};

}  // namespace gphotocam
