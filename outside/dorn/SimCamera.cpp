// The simulated camera: a folder served through the camera-module interface.
// Asynchronous requests complete inside later entry calls (command 0), never
// from a thread of its own; a copy delivers one chunk per command 0.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "outside/dorn/DornModuleParts.h"
#include "outside/dorn/SimCam.h"
#include "outside/dorn/SimCamConfig.h"
#include "outside/dorn/SimCamPictures.h"

namespace fs = std::filesystem;

namespace {

// The four levels of the object tree: one module, its single source (id 1), items for pictures,
// and data objects under an item for the picture or its thumbnail.
enum class Kind { Module, Source, Item, Data };

// What the camera keeps for each open record, keyed in nodes_ by the caller's record pointer.
struct Node {
    Kind kind = Kind::Module;
    uint32_t id = 0;       // source 1; item id; data object: its data type
    uint32_t itemId = 0;   // data objects: the item they belong to
    // Callback records set through DORN_DT_PCALLBACK, keyed by capability. Events, prompts,
    // delivery and progress callbacks are all looked up here.
    std::map<uint32_t, DornCallbackRecord> callbacks;
};

// An asynchronous request waiting in pending_. The base holds the caller's arguments, the
// completion procedure and the result to report.
struct Pending : dornmod::Request {
    // Pumps still to wait before completion. Pump counts down while the value is above 1, so with
    // late 3 the request completes on the third pump that reaches it.
    uint32_t pumpsLeft = 1;
    // Set when the request's parameter matches the configured no-answer capability. Pump skips
    // such a request, so only Abort or closing its object ends it.
    bool never = false;
    // A delivery (command 5 on capability 20) in progress.
    bool delivery = false;
    std::string path;
    // Bytes delivered so far.
    uint64_t offset = 0;
    // The file size taken when the delivery started; it is not read again.
    uint64_t total = 0;
    // Chunks delivered so far, compared with unplugAfterChunks.
    uint32_t chunks = 0;
};

// Per-folder serials live as long as the module. A name keeps its serial after its file goes, so a
// picture that returns under the same name gets the same item id.
struct FolderState {
    std::map<std::string, uint32_t> serials;  // file name -> stable serial
    uint32_t nextSerial = 1;
};

// A file under the root that lists hidden pictures as folder/name, one per line.
const char kHiddenList[] = ".simcam-hidden";

using dornmod::CallbackCaps;
using dornmod::Cap;
using dornmod::PutEnum;
using dornmod::PutText;

// Set by SimCamSetConfigPath and passed to ModuleConfigPath each time a module opens.
std::string g_configPath;

// One camera per open module object. Every entry point takes mutex_. It is recursive because
// callbacks (events, completions, prompts, deliveries) are called while it is held and may call
// Entry again on the same thread.
class SimCamera {
public:
    int32_t Entry(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType, uintptr_t data,
                  DornCompletionProc proc, uintptr_t reference)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        switch (command) {
        // Pump, Go, code 15 and Abort work on any record and skip the open check. Go and code 15
        // are accepted and do nothing.
        case DORN_CMD_PUMP: Pump(object); return 0;
        case DORN_CMD_GO:
        case DORN_CMD_CODE15: return 0;
        case DORN_CMD_ABORT: Abort(object); return 0;
        // Open is the one command whose object is the parent (null for the module) and whose new
        // record comes in data.
        case DORN_CMD_OPEN: return Queue(object, command, parameter, dataType, data, proc, reference,
                                         Open(object, parameter, reinterpret_cast<DornObjectRecord*>(data)));
        default: break;
        }
        if (!nodes_.count(object)) return DORN_E_NOT_OPEN;
        // Delivery on a data object bypasses Do and Queue: StartDelivery queues its own request,
        // which Pump then advances chunk by chunk.
        if (command == DORN_CMD_START && parameter == DORN_CAP_DELIVER && nodes_[object].kind == Kind::Data)
            return StartDelivery(object, dataType, data, proc, reference);
        // Idle first announces the source to the module if it has become present.
        if (command == DORN_CMD_IDLE) ReportSource();
        const int32_t r = Do(object, command, parameter, dataType, data);
        return Queue(object, command, parameter, dataType, data, proc, reference, r);
    }

    // The result Elements gives for the folder list while the configured marker exists under the
    // root.
    static constexpr int32_t kFolderListFailure = -239;

    // True only while a marker name is configured and a file or folder of that name exists under
    // the root.
    bool FolderListFails() const
    {
        std::error_code ec;
        return !config_.folderListFailsWhile.empty() &&
               fs::exists(fs::path(config_.root) / config_.folderListFailsWhile, ec);
    }

    // Used by OpenModule to refuse a record that this camera already holds.
    bool Holds(DornObjectRecord* object)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return nodes_.count(object) != 0;
    }

    // The module object is closed (or never opened): nothing of this camera is left.
    bool Ended()
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return moduleRec_ == nullptr;
    }

private:
    // ---- bookkeeping -------------------------------------------------------

    int32_t Queue(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType, uintptr_t data,
                  DornCompletionProc proc, uintptr_t reference, int32_t result)
    {
        // Without a completion procedure the request is synchronous and its result is returned
        // directly.
        if (!proc) return result;
        Pending p;
        p.Request::operator=({object, command, parameter, dataType, data, proc, reference, result});
        // With a completion procedure the call returns 0 and the result arrives through the
        // procedure: at once when late is 0, otherwise after late pumps.
        p.pumpsLeft = config_.late;
        // Open is never held back by the no-answer setting, and a noAnswer of 0 disables it.
        p.never = config_.noAnswer != 0 && parameter == config_.noAnswer && command != DORN_CMD_OPEN;
        if (p.pumpsLeft == 0 && !p.never) {
            Complete(p, result);
            return 0;
        }
        pending_.push_back(p);
        return 0;
    }

    void Complete(const Pending& p, int32_t result)
    {
        p.Complete(result);
    }

    // Completes (and forgets) every pending request on the object, or on every
    // object when it is null.
    void Abort(DornObjectRecord* object, int32_t result = DORN_E_CANCELLED)
    {
        // Pending requests are taken out first and completed afterwards. This way a completion
        // procedure that calls back in and changes pending_ does not disturb the loop.
        std::vector<Pending> aborted;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (!object || it->object == object) {
                aborted.push_back(*it);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        for (const Pending& p : aborted) Complete(p, result);
    }

    // Events go only to an open object whose event callback is set; otherwise they are dropped.
    void SendEvent(DornObjectRecord* object, uint32_t event, uint32_t data)
    {
        auto it = nodes_.find(object);
        if (it == nodes_.end()) return;
        auto cb = it->second.callbacks.find(DORN_CAP_EVENT_CB);
        if (cb == it->second.callbacks.end() || !cb->second.procedure) return;
        reinterpret_cast<DornEventProc>(cb->second.procedure)(cb->second.reference, event, data);
    }

    // Asks the user through the request callback: 1 OK, 2 Cancel, 3 Yes, 4 No, 0 none.
    int32_t Ask(DornObjectRecord* object, uint32_t kind, const char* text, const char* text2)
    {
        // Returns 0 when no request callback is set, which Start treats like any answer other than
        // OK.
        const DornCallbackRecord cb = CallbackOf(object, DORN_CAP_REQUEST_CB);
        if (!cb.procedure) return 0;
        DornPromptRequest request{sizeof(DornPromptRequest), kind, 2, text, text2};
        return reinterpret_cast<DornRequestProc>(cb.procedure)(cb.reference, reinterpret_cast<uintptr_t>(&request));
    }

    DornCallbackRecord CallbackOf(DornObjectRecord* object, uint32_t capability)
    {
        const auto it = nodes_.find(object);
        // Gives an empty record for an object that is not open; otherwise it gives whatever
        // CallbackIn finds for the capability.
        return it == nodes_.end() ? DornCallbackRecord{} : dornmod::CallbackIn(it->second.callbacks, capability);
    }

    // ---- the served folder ------------------------------------------------

    fs::path Dcim() const { return fs::path(config_.root) / "DCIM"; }

    bool Present() const
    {
        std::error_code ec;
        // The source is present while a root is configured, the root is a directory and no unplug
        // has been simulated. unplugged_ clears only on Reset.
        return !config_.root.empty() && fs::is_directory(config_.root, ec) && !unplugged_;
    }

    std::vector<std::string> ScanFolders() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        // Symlinked folders are left out, because is_directory follows links. An unreadable DCIM
        // gives an empty list. Names are sorted, so folder numbers are 1-based positions in this
        // order.
        for (const auto& e : fs::directory_iterator(Dcim(), ec))
            if (e.is_directory(ec) && !e.is_symlink(ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> ScanFiles(uint32_t folder)
    {
        std::vector<std::string> names;
        // folder is 1-based, so 0 or a number past the list gives no names.
        if (folder == 0 || folder > folders_.size()) return names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Dcim() / folders_[folder - 1], ec)) {
            const std::string name = e.path().filename().string();
            // Only regular, non-symlinked files whose names do not start with a dot are listed.
            if (name.empty() || name[0] == '.' || !e.is_regular_file(ec) || e.is_symlink(ec)) continue;
            // A picture of 4 GiB or more cannot be described (sizes are 32 bits):
            // it is refused by leaving it out, as the libgphoto2 module does, so
            // the folder's other pictures still list.
            std::error_code sizeError;
            if (e.file_size(sizeError) > UINT32_MAX && !sizeError) continue;
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        // New names get the next serial in sorted order, and serials are never removed here.
        FolderState& state = folderState_[folders_[folder - 1]];
        for (const std::string& n : names)
            if (!state.serials.count(n)) state.serials[n] = state.nextSerial++;
        return names;
    }

    uint32_t ItemId(uint32_t folder, const std::string& name)
    {
        // Puts the folder number in the upper 16 bits and the serial's low 16 bits below it:
        // folder 2 with serial 5 gives 0x00020005. folder must be in range.
        return (folder << 16) | (folderState_[folders_[folder - 1]].serials[name] & 0xFFFF);
    }

    // The file of an item id, or empty.
    std::string ItemName(uint32_t id, uint32_t* folderOut = nullptr)
    {
        // Matches only the low 16 bits of the serial and requires the file to exist now, so a
        // picture removed from disk resolves to empty. When more than one name matches, the first
        // in sorted order wins.
        const uint32_t folder = id >> 16;
        if (folder == 0 || folder > folders_.size()) return {};
        if (folderOut) *folderOut = folder;
        for (const auto& [name, serial] : folderState_[folders_[folder - 1]].serials)
            if ((serial & 0xFFFF) == (id & 0xFFFF) && fs::exists(Dcim() / folders_[folder - 1] / name)) return name;
        return {};
    }

    // Gives an empty path when the id resolves to no existing file.
    fs::path ItemPath(uint32_t id)
    {
        uint32_t folder = 0;
        const std::string name = ItemName(id, &folder);
        return name.empty() ? fs::path() : Dcim() / folders_[folder - 1] / name;
    }

    std::set<std::string> ReadHidden() const
    {
        std::set<std::string> hidden;
        std::ifstream in(fs::path(config_.root) / kHiddenList);
        std::string line;
        // A missing list reads as empty, and blank lines are ignored.
        while (std::getline(in, line))
            if (!line.empty()) hidden.insert(line);
        return hidden;
    }

    bool WriteHidden(const std::set<std::string>& hidden) const
    {
        const fs::path path = fs::path(config_.root) / kHiddenList;
        // The list is written to a temporary file and renamed over the old one, so a reader never
        // sees it half written. A failed write returns false before the rename.
        const fs::path temp = path.string() + ".tmp";
        {
            std::ofstream out(temp, std::ios::trunc);
            for (const std::string& h : hidden) out << h << '\n';
            if (!out.flush()) return false;
        }
        std::error_code ec;
        fs::rename(temp, path, ec);
        return !ec;
    }

    std::string HiddenKey(uint32_t id)
    {
        uint32_t folder = 0;
        const std::string name = ItemName(id, &folder);
        // The key stored in the hidden list: folder name and file name joined by a slash.
        return name.empty() ? std::string() : folders_[folder - 1] + "/" + name;
    }

    // ---- object tree --------------------------------------------------------

    void Reset()
    {
        // Forgets the whole tree and every pending request without completing them. config_ and
        // the busy counters stay until the next LoadConfig.
        nodes_.clear();
        pending_.clear();
        moduleRec_ = sourceRec_ = nullptr;
        sourceReported_ = false;
        unplugged_ = false;
        folders_.clear();
        folderState_.clear();
        knownFiles_.clear();
        current_ = 0;
    }

    void LoadConfig()
    {
        // Defaults come first, so a setting absent from the file does not carry over from an
        // earlier open.
        config_ = SimCamConfig{};
        ReadSimCamConfig(dornmod::ModuleConfigPath(g_configPath, "VOREL_SIMCAM_CONFIG",
                                                    reinterpret_cast<void*>(&SimCamEntry)),
                         config_);
        // The busy counters restart from the config at each module open and count down as the
        // matching operations are refused.
        formatBusyLeft_ = config_.busyFormat;
        refreshBusyLeft_ = config_.busyRefresh;
        closeBusyLeft_ = config_.closeBusy;
    }

    int32_t Open(DornObjectRecord* parent, uint32_t id, DornObjectRecord* record)
    {
        if (!record) return DORN_E_BAD_VALUE;
        if (nodes_.count(record)) return DORN_E_ALREADY_OPEN;
        Node node;
        // A null parent opens the module. The config is loaded here, and a nonzero openResult
        // fails the open.
        if (!parent) {
            LoadConfig();
            if (config_.openResult != 0) return config_.openResult;
            node.kind = Kind::Module;
            moduleRec_ = record;
            record->objectType = DORN_TYPE_MODULE;
        } else {
            auto p = nodes_.find(parent);
            if (p == nodes_.end()) return DORN_E_NOT_OPEN;
            if (p->second.kind == Kind::Module) {
                // Only source id 1, only while the folder is present, and only one source at a
                // time.
                if (id != 1 || !Present() || sourceRec_) return DORN_E_NOT_FOUND;
                node.kind = Kind::Source;
                node.id = 1;
                sourceRec_ = record;
                record->objectType = DORN_TYPE_SOURCE;
                folders_ = ScanFolders();
                // Each folder's current files become the baseline, so Rescan reports only changes
                // made after the source opened.
                for (uint32_t folder = 1; folder <= folders_.size(); ++folder) Remember(folder);
            } else if (p->second.kind == Kind::Source) {
                // An item opens only for an id that names an existing file.
                if (ItemName(id).empty()) return DORN_E_NOT_FOUND;
                node.kind = Kind::Item;
                node.id = id;
                record->objectType = DORN_TYPE_ITEM;
            } else if (p->second.kind == Kind::Item) {
                // Data objects are the picture or its thumbnail, and nothing opens below a data
                // object.
                if (id != DORN_DATA_PICTURE && id != DORN_DATA_THUMBNAIL) return DORN_E_NO_SUCH;
                node.kind = Kind::Data;
                node.id = id;
                node.itemId = p->second.id;
                record->objectType = DORN_TYPE_DATA;
            } else {
                return DORN_E_NO_SUCH;
            }
        }
        record->objectId = node.id;
        // moduleReference lets CameraOf route later calls on this record to this camera.
        record->moduleReference = this;
        nodes_[record] = node;
        return 0;
    }

    int32_t CloseObject(DornObjectRecord* object)
    {
        Node& node = nodes_[object];
        // While closeBusy lasts, closing a data object is refused with BUSY, once per count, and
        // the object stays open.
        if (node.kind == Kind::Data && closeBusyLeft_ > 0) {
            --closeBusyLeft_;
            return DORN_BUSY;
        }
        // The object's pending requests complete as cancelled before it goes. Closing the module
        // resets the whole camera and drops every other object. Closing anything else leaves its
        // children open.
        Abort(object);
        if (object == sourceRec_) sourceRec_ = nullptr;
        if (object == moduleRec_) {
            Reset();
            return 0;
        }
        nodes_.erase(object);
        return 0;
    }

    void ReportSource()
    {
        // Announces the source to the module once, as an added event for id 1, and only while it
        // is present.
        if (!moduleRec_ || sourceReported_ || !Present()) return;
        sourceReported_ = true;
        SendEvent(moduleRec_, DORN_EVENT_ADDED, 1);
    }

    void Unplug()
    {
        // Set before the aborts, so calls made from their completions already see the camera as
        // gone.
        unplugged_ = true;
        // Requests on the source and below end first, then the source goes.
        std::vector<DornObjectRecord*> below;
        for (const auto& [rec, node] : nodes_)
            if (node.kind != Kind::Module) below.push_back(rec);
        // Every request below the module completes with LOST. The objects stay open, and Do
        // answers LOST for them until they are closed.
        for (DornObjectRecord* rec : below) Abort(rec, DORN_E_LOST);
        if (sourceReported_) {
            sourceReported_ = false;
            SendEvent(moduleRec_, DORN_EVENT_REMOVED, 1);
        }
    }

    void Rescan()
    {
        if (!moduleRec_) return;
        // An absent folder counts as an unplug only after the source was announced and a root is
        // configured.
        if (!Present()) {
            if (sourceReported_ && !config_.root.empty()) Unplug();
            return;
        }
        ReportSource();
        if (!sourceRec_) return;
        const std::vector<std::string> folders = ScanFolders();
        if (folders != folders_) {
            folders_ = folders;
            // A folder number beyond the new list clears the selection.
            if (current_ > folders_.size()) current_ = 0;
            SendEvent(sourceRec_, DORN_EVENT_VALUE, DORN_CAP_FOLDERS);
        }
        // Pictures: a new one is reported wherever it is; one that went is
        // reported as such in the current folder, elsewhere as a folder change.
        bool otherFolderLost = false;
        for (uint32_t folder = 1; folder <= folders_.size(); ++folder) {
            const std::string& folderName = folders_[folder - 1];
            const std::vector<std::string> files = ScanFiles(folder);
            auto known = knownFiles_.find(folderName);
            // A folder seen for the first time only becomes a baseline; its files are not
            // announced.
            if (known == knownFiles_.end()) {
                knownFiles_[folderName] = files;
                continue;
            }
            const std::vector<std::string> before = known->second;
            known->second = files;
            for (const std::string& name : before) {
                // Both lists come sorted from ScanFiles, which binary_search needs.
                if (std::binary_search(files.begin(), files.end(), name)) continue;
                // Serials outlive their files, so a removed picture still has the id it had.
                if (folder == current_ && sourceRec_)
                    SendEvent(sourceRec_, DORN_EVENT_REMOVED, ItemId(folder, name));
                else
                    otherFolderLost = true;
            }
            for (const std::string& name : files)
                if (!std::binary_search(before.begin(), before.end(), name) && sourceRec_)
                    SendEvent(sourceRec_, DORN_EVENT_ADDED, ItemId(folder, name));
            // An event callback may close the source, and the scan stops when it does.
            if (!sourceRec_) return;
        }
        // One folder-list event covers every loss outside the current folder.
        if (otherFolderLost && sourceRec_) SendEvent(sourceRec_, DORN_EVENT_VALUE, DORN_CAP_FOLDERS);
    }

    // Drops a file deleted on request from the baseline, so Rescan does not report its removal.
    void Forget(uint32_t folder, const std::string& name)
    {
        if (folder == 0 || folder > folders_.size()) return;
        auto known = knownFiles_.find(folders_[folder - 1]);
        if (known == knownFiles_.end()) return;
        known->second.erase(std::remove(known->second.begin(), known->second.end(), name), known->second.end());
    }

    void Remember(uint32_t folder)
    {
        if (folder == 0 || folder > folders_.size()) return;
        // Resets the folder's baseline to the files it holds now.
        knownFiles_[folders_[folder - 1]] = ScanFiles(folder);
    }

    // ---- commands ---------------------------------------------------------

    int32_t Do(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType, uintptr_t data)
    {
        Node& node = nodes_[object];
        // After an unplug every object but the module answers LOST to everything except Close.
        if (unplugged_ && node.kind != Kind::Module && command != DORN_CMD_CLOSE) return DORN_E_LOST;
        switch (command) {
        case DORN_CMD_CLOSE: return CloseObject(object);
        case DORN_CMD_CAPCOUNT: return dornmod::PutCapCount(Caps(node), data);
        case DORN_CMD_CAPRECORDS: return dornmod::PutCapRecords(Caps(node), parameter, data);
        case DORN_CMD_SET: return Set(object, node, parameter, dataType, data);
        case DORN_CMD_GET: return Get(node, parameter, dataType, data);
        case DORN_CMD_GETELEMENTS: return Elements(node, parameter, dataType, data);
        case DORN_CMD_START: return Start(node, parameter);
        case DORN_CMD_IDLE: return 0;
        default: return DORN_E_NOT_OFFERED;
        }
    }

    std::vector<DornCapRecord> Caps(const Node& node) const
    {
        std::vector<DornCapRecord> caps;
        // Each kind lists the capabilities that Get, Set, Start and Elements answer for it;
        // picture data alone adds the header.
        const uint32_t G = DORN_OP_GET, S = DORN_OP_SET, St = DORN_OP_START;
        switch (node.kind) {
        case Kind::Module:
            caps = CallbackCaps(false);
            caps.push_back(Cap(DORN_CAP_IDLE_PERIOD, 0, G, "idle period"));
            caps.push_back(Cap(DORN_CAP_CHILDREN, DORN_CAPTYPE_ENUM, G, "sources"));
            break;
        case Kind::Source:
            caps = CallbackCaps(false);
            caps.push_back(Cap(DORN_CAP_CHILDREN, DORN_CAPTYPE_ENUM, G, "pictures of the current folder"));
            caps.push_back(Cap(DORN_CAP_NAME, 0, G, "model"));
            caps.push_back(Cap(DORN_CAP_KINDS, 0, G, "data kinds"));
            caps.push_back(Cap(DORN_CAP_STATUS, 0, G, "status"));
            caps.push_back(Cap(DORN_CAP_FOLDERS, DORN_CAPTYPE_ENUM, G | S, "folders"));
            caps.push_back(Cap(DORN_CAP_FORMAT, 0, St, "format"));
            caps.push_back(Cap(DORN_CAP_STATE, 0, G, "state"));
            caps.push_back(Cap(DORN_CAP_DELETE_FOLDER, 0, St, "delete folder"));
            break;
        case Kind::Item:
            caps = CallbackCaps(false);
            caps.push_back(Cap(DORN_CAP_NAME, 0, G, "file name"));
            caps.push_back(Cap(DORN_CAP_KINDS, 0, G, "data kinds"));
            caps.push_back(Cap(DORN_CAP_DATE, 0, G, "date"));
            caps.push_back(Cap(DORN_CAP_SIZE, 0, G, "size"));
            caps.push_back(Cap(DORN_CAP_START52, 0, St, "delete"));
            caps.push_back(Cap(DORN_CAP_PROTECT, 0, G | S, "protected"));
            caps.push_back(Cap(DORN_CAP_HIDE, 0, G | S, "hidden"));
            break;
        case Kind::Data:
            caps = CallbackCaps(true);
            caps.push_back(Cap(DORN_CAP_SIZE, 0, G, "size"));
            caps.push_back(Cap(DORN_CAP_DELIVER, 0, St, "deliver"));
            if (node.id == DORN_DATA_PICTURE) caps.push_back(Cap(DORN_CAP_HEADER, 0, G, "header"));
            break;
        }
        dornmod::SortCaps(caps);
        return caps;
    }

    int32_t Set(DornObjectRecord*, Node& node, uint32_t parameter, uint32_t dataType, uintptr_t data)
    {
        // Any object accepts a callback for any capability.
        if (dataType == DORN_DT_PCALLBACK) {
            dornmod::SetCallback(node.callbacks, parameter, data);
            return 0;
        }
        // Selecting a folder rescans the list first. The value is 1-based, and 0 or a number past
        // the end is refused. ScanFiles then gives the folder's pictures their serials.
        if (node.kind == Kind::Source && parameter == DORN_CAP_FOLDERS && dataType == DORN_DT_U32VALUE) {
            folders_ = ScanFolders();
            if (data == 0 || data > folders_.size()) return DORN_E_NOT_FOUND;
            current_ = static_cast<uint32_t>(data);
            ScanFiles(current_);
            return 0;
        }
        if (node.kind == Kind::Item && (parameter == DORN_CAP_PROTECT || parameter == DORN_CAP_HIDE)) {
            // A configured protectResult fails both settings without touching the file.
            if (config_.protectResult != 0) return config_.protectResult;
            // The value is a single byte: nonzero sets the flag, zero clears it.
            const bool on = (*reinterpret_cast<const uint8_t*>(data)) != 0;
            return parameter == DORN_CAP_PROTECT ? SetProtect(node.id, on) : SetHidden(node.id, on);
        }
        // Delivery options are accepted and ignored.
        if (node.kind == Kind::Data && parameter == DORN_CAP_DELIVER_OPTION) return 0;
        return DORN_E_NOT_OFFERED;
    }

    int32_t SetProtect(uint32_t id, bool on)
    {
        const fs::path path = ItemPath(id);
        if (path.empty()) return DORN_E_NOT_FOUND;
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) return DORN_E_NOT_FOUND;
        // Protecting clears every write bit, and unprotecting restores only the owner's: 0664
        // becomes 0444, then 0644.
        const mode_t mode = on ? (st.st_mode & ~static_cast<mode_t>(0222)) : (st.st_mode | 0200);
        return ::chmod(path.c_str(), mode) == 0 ? 0 : DORN_E_IO_FIRST;
    }

    int32_t SetHidden(uint32_t id, bool on)
    {
        const std::string key = HiddenKey(id);
        if (key.empty()) return DORN_E_NOT_FOUND;
        // The whole list is read, changed and written back. A key that is already present, or
        // already absent, is not an error.
        std::set<std::string> hidden = ReadHidden();
        if (on) hidden.insert(key); else hidden.erase(key);
        return WriteHidden(hidden) ? 0 : DORN_E_IO_FIRST;
    }

    bool IsProtected(uint32_t id)
    {
        struct stat st{};
        const fs::path path = ItemPath(id);
        // Protected means no write bit is set at all, so a file writable only by its group is not
        // protected.
        return !path.empty() && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
    }

    std::vector<uint32_t> ChildIds(const Node& node)
    {
        std::vector<uint32_t> ids;
        if (node.kind == Kind::Module) {
            // The module's one child, the source, is listed only after it has been announced.
            if (sourceReported_) ids.push_back(1);
        } else if (node.kind == Kind::Source && current_ != 0) {
            // With no folder selected there are no children. Listing rescans the folder, so new
            // files get serials first.
            for (const std::string& name : ScanFiles(current_)) ids.push_back(ItemId(current_, name));
        }
        return ids;
    }

    int32_t Get(Node& node, uint32_t parameter, uint32_t dataType, uintptr_t data)
    {
        auto* u32 = reinterpret_cast<uint32_t*>(data);
        if (parameter == DORN_CAP_CHILDREN && (node.kind == Kind::Module || node.kind == Kind::Source)) {
            // While refreshBusy lasts, listing the source's children answers CHANGED, once per
            // count.
            if (node.kind == Kind::Source && refreshBusyLeft_ > 0) {
                --refreshBusyLeft_;
                return DORN_E_CHANGED;
            }
            // Get gives only the count, in elements of 4 bytes; the ids themselves come from
            // GetElements.
            PutEnum(data, DORN_ELEM_U32A, static_cast<uint32_t>(ChildIds(node).size()), 0, 4);
            return 0;
        }
        switch (node.kind) {
        case Kind::Module:
            if (parameter == DORN_CAP_IDLE_PERIOD) { *u32 = config_.idleMs; return 0; }
            break;
        case Kind::Source:
            if (parameter == DORN_CAP_NAME) { PutText(data, config_.model); return 0; }
            if (parameter == DORN_CAP_KINDS) { *u32 = 0x09; return 0; }
            if (parameter == DORN_CAP_STATUS) {
                if (config_.statusResult != 0) return config_.statusResult;
                *u32 = (*u32 & 0xFFFF0000u) | (config_.status & 0xFFFF);
                return 0;
            }
            if (parameter == DORN_CAP_STATE) { *u32 = config_.state; return 0; }
            if (parameter == DORN_CAP_FOLDERS && dataType == DORN_DT_PENUM) {
                folders_ = ScanFolders();
                if (current_ > folders_.size()) current_ = 0;
                // Rescans, then describes a text list with one more entry than there are folders
                // and the current selection as its index.
                PutEnum(data, DORN_ELEM_TEXT256, static_cast<uint32_t>(folders_.size() + 1), current_, 256);
                return 0;
            }
            break;
        case Kind::Item: {
            const fs::path path = ItemPath(node.id);
            // Every item parameter first needs the item's file to exist.
            if (path.empty()) return DORN_E_NOT_FOUND;
            if (parameter == DORN_CAP_NAME) { PutText(data, path.filename().string()); return 0; }
            if (parameter == DORN_CAP_KINDS) { *u32 = 0x09; return 0; }
            if (parameter == DORN_CAP_SIZE) return FileSize(path, u32);
            if (parameter == DORN_CAP_DATE) return PutDate(path, reinterpret_cast<DornItemDate*>(data));
            if (parameter == DORN_CAP_PROTECT) { *reinterpret_cast<uint8_t*>(data) = IsProtected(node.id) ? 1 : 0; return 0; }
            if (parameter == DORN_CAP_HIDE) {
                *reinterpret_cast<uint8_t*>(data) = ReadHidden().count(HiddenKey(node.id)) ? 1 : 0;
                return 0;
            }
            break;
        }
        case Kind::Data: {
            const fs::path path = ItemPath(node.itemId);
            if (path.empty()) return DORN_E_NOT_FOUND;
            if (parameter == DORN_CAP_SIZE) return FileSize(path, u32);
            if (parameter == DORN_CAP_HEADER && node.id == DORN_DATA_PICTURE) {
                // The header is kept in header_, which all data objects share, and its bytes are
                // handed out by a later GetElements. A second header Get in between replaces it.
                // An empty header, from a failed read, is an IO error.
                header_ = ReadHeader(path.string());
                if (header_.empty()) return DORN_E_IO_FIRST;
                auto* a = reinterpret_cast<DornArray*>(data);
                a->elementType = DORN_ELEM_U8;
                a->elementCount = static_cast<uint32_t>(header_.size());
                a->dimension1 = a->elementCount;
                a->dimension2 = a->dimension3 = 0;
                a->bytesPerElement = 1;
                a->significantBits = 8;
                return 0;
            }
            break;
        }
        }
        return DORN_E_NOT_OFFERED;
    }

    int32_t Elements(Node& node, uint32_t parameter, uint32_t, uintptr_t data)
    {
        if (parameter == DORN_CAP_CHILDREN && (node.kind == Kind::Module || node.kind == Kind::Source))
            return dornmod::PutChildIds(data, ChildIds(node));
        if (node.kind == Kind::Source && parameter == DORN_CAP_FOLDERS) {
            // The folder names are those of the last scan and are not rescanned here.
            if (FolderListFails()) return kFolderListFailure;
            return dornmod::PutFolderNames(data, folders_);
        }
        if (node.kind == Kind::Data && parameter == DORN_CAP_HEADER)
            return dornmod::PutHeaderBytes(data, header_);
        return DORN_E_NOT_OFFERED;
    }

    int32_t Start(Node& node, uint32_t parameter)
    {
        if (node.kind == Kind::Item && parameter == DORN_CAP_START52) {
            const fs::path path = ItemPath(node.id);
            if (path.empty()) return DORN_E_NOT_FOUND;
            // A protected picture is refused before any removal is tried.
            if (IsProtected(node.id)) return DORN_R_PROTECTED;
            std::error_code ec;
            // A failed removal is an IO error.
            if (!fs::remove(path, ec)) return DORN_E_IO_FIRST;
            // Deleted on request: no removal event for it.
            Forget(node.id >> 16, path.filename().string());
            return 0;
        }
        if (node.kind == Kind::Source && parameter == DORN_CAP_FORMAT) {
            if (formatBusyLeft_ > 0) {
                --formatBusyLeft_;
                // While formatBusy lasts, format answers busy, once per count.
                return DORN_R_FORMAT_BUSY;
            }
            // With prompting on, only an OK answer (1) goes on. Cancel, Yes, No or a missing
            // callback all cancel.
            if (config_.promptOnFormat && Ask(sourceRec_, 1, "Format the card in the camera?",
                                              " Every picture on it will be deleted.") != 1)
                return DORN_E_CANCELLED;
            std::error_code ec;
            // Everything inside DCIM goes, but DCIM itself stays. Removal errors are ignored and
            // the result is still 0.
            for (const auto& e : fs::directory_iterator(Dcim(), ec)) fs::remove_all(e.path(), ec);
            fs::remove(fs::path(config_.root) / kHiddenList, ec);
            folders_.clear();
            current_ = 0;
            // Baselines are cleared, so the next Rescan treats every folder as new and announces
            // nothing.
            knownFiles_.clear();
            return 0;
        }
        if (node.kind == Kind::Source && parameter == DORN_CAP_DELETE_FOLDER) {
            // Deletes the selected folder; with none selected the result is NOT_FOUND.
            if (current_ == 0 || current_ > folders_.size()) return DORN_E_NOT_FOUND;
            std::error_code ec;
            fs::remove_all(Dcim() / folders_[current_ - 1], ec);
            if (ec) return DORN_E_IO_FIRST;
            folders_ = ScanFolders();
            current_ = 0;
            knownFiles_.clear();
            return 0;
        }
        return DORN_E_NOT_OFFERED;
    }

    // A picture's size as the interface carries it (32 bits). A file of 4 GiB or
    // more cannot be described, so it is refused rather than cut short.
    static int32_t FileSize(const fs::path& path, uint32_t* out)
    {
        std::error_code ec;
        // A missing or unreadable file is NOT_FOUND.
        const auto size = fs::file_size(path, ec);
        if (ec) return DORN_E_NOT_FOUND;
        if (size > UINT32_MAX) return DORN_E_BAD_VALUE;
        *out = static_cast<uint32_t>(size);
        return 0;
    }

    // The picture's EXIF time when it has one, else the file's modification time.
    static int32_t PutDate(const fs::path& path, DornItemDate* date)
    {
        uint16_t exif[6];
        // A header that cannot be read comes back empty, which ExifDateOf rejects, so the
        // modification time is used instead.
        if (ExifDateOf(ReadHeader(path.string()), exif)) {
            *date = DornItemDate{exif[0], exif[1], exif[2], exif[3], exif[4], exif[5]};
            return 0;
        }
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) return DORN_E_NOT_FOUND;
        // The modification time goes through PutLocalDate.
        dornmod::PutLocalDate(st.st_mtime, date);
        return 0;
    }

    // ---- delivery ---------------------------------------------------------

    int32_t StartDelivery(DornObjectRecord* object, uint32_t dataType, uintptr_t data, DornCompletionProc proc,
                          uintptr_t reference)
    {
        // Refused when unplugged or when the item's file is gone, and nothing is queued then.
        if (!proc) return DORN_E_NOT_OFFERED;  // delivery is asynchronous only
        if (unplugged_) return DORN_E_LOST;
        const Node& node = nodes_[object];
        const fs::path path = ItemPath(node.itemId);
        if (path.empty()) return DORN_E_NOT_FOUND;
        Pending p;
        p.Request::operator=({object, DORN_CMD_START, DORN_CAP_DELIVER, dataType, data, proc, reference, 0});
        p.delivery = true;
        p.path = path.string();
        uint32_t total = 0;
        // The size is fixed here; FileSize refuses a file of 4 GiB or more.
        if (const int32_t r = FileSize(path, &total); r != 0) return r;
        p.total = total;
        // Unlike Queue, this never completes in the call itself: late 0 or 1 both make the first
        // pump deliver the first chunk.
        p.pumpsLeft = config_.late;
        p.never = config_.noAnswer == DORN_CAP_DELIVER;
        pending_.push_back(p);
        return 0;
    }

    // One step of a delivery; true when it has ended (and was completed).
    bool DeliverStep(Pending& p)
    {
        // The node is copied because the callbacks below may close the object and erase it from
        // nodes_.
        const Node node = nodes_[p.object];
        const DornCallbackRecord delivery = CallbackOf(p.object, DORN_CAP_DELIVERY_CB);
        const DornCallbackRecord progress = CallbackOf(p.object, DORN_CAP_PROGRESS_CB);
        int32_t r = 0;
        // A thumbnail is decoded and delivered whole in one step. It completes with the delivery
        // callback's result, or 0 without a callback.
        if (node.id == DORN_DATA_THUMBNAIL) {
            const SimThumbnail t = MakeThumbnail(p.path);
            DornDeliveryInfo info = dornmod::ThumbnailDelivery(t);
            if (delivery.procedure)
                r = reinterpret_cast<DornDeliveryProc>(delivery.procedure)(delivery.reference, &info, t.pixels.data());
            Complete(p, r);
            return true;
        }
        DornDeliveryInfo info{};
        info.size = sizeof(info);
        info.dataType = node.id;
        // Each step reopens the file and reads at most chunkSize bytes from the current offset.
        // With total 10000 and chunkSize 4096 the chunks are 4096, 4096 and 1808, and the last is
        // flagged LAST.
        std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(config_.chunkSize, p.total - p.offset)));
        std::ifstream in(p.path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(p.offset));
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        // A short read fails the delivery. An empty chunk, as for an empty file, is not a failure.
        if (!in && !chunk.empty()) {
            Complete(p, DORN_E_IO_FIRST);
            return true;
        }
        // These 32-bit casts hold because FileSize refused anything of 4 GiB or more.
        info.offset = static_cast<uint32_t>(p.offset);
        info.length = static_cast<uint32_t>(chunk.size());
        info.total = static_cast<uint32_t>(p.total);
        p.offset += chunk.size();
        ++p.chunks;
        if (p.offset >= p.total) info.flags = DORN_DELIVERY_LAST;
        // An empty chunk is not passed to the delivery callback, though the request still
        // completes with 0.
        if (delivery.procedure && !chunk.empty())
            r = reinterpret_cast<DornDeliveryProc>(delivery.procedure)(delivery.reference, &info, chunk.data());
        // Progress is reported only after a chunk the callback accepted, and only while the object
        // is still open.
        if (r == 0 && progress.procedure && nodes_.count(p.object))
            reinterpret_cast<DornProgressProc>(progress.procedure)(DORN_CMD_START, DORN_CAP_DELIVER, progress.reference,
                                                                   static_cast<uint32_t>(p.offset),
                                                                   static_cast<uint32_t>(p.total));
        // A nonzero return from the delivery callback ends the delivery with that result.
        if (r != 0) {
            Complete(p, r);
            return true;
        }
        // Simulates pulling the camera mid-transfer. After the configured number of chunks, if
        // bytes remain, the delivery completes with LOST and the camera unplugs.
        if (config_.unplugAfterChunks && p.chunks >= config_.unplugAfterChunks && p.offset < p.total) {
            Complete(p, DORN_E_LOST);
            Unplug();
            return true;
        }
        if (p.offset >= p.total) {
            Complete(p, 0);
            return true;
        }
        return false;
    }

    // ---- pumping ------------------------------------------------------------

    void Pump(DornObjectRecord* object)
    {
        // Pumping the module, or pumping with no object, also rescans the folder and sends its
        // events. Pumping any other object only advances that object's requests.
        if (object == moduleRec_ || !object) Rescan();
        std::vector<Pending> due;
        for (auto it = pending_.begin(); it != pending_.end();) {
            // Requests marked never stay until aborted, and late ones count down one per pump.
            if (it->never || (object && it->object != object)) {
                ++it;
                continue;
            }
            if (it->pumpsLeft > 1) {
                --it->pumpsLeft;
                ++it;
                continue;
            }
            // Due requests are taken out before any completion, so callbacks may re-enter and
            // change pending_.
            due.push_back(*it);
            it = pending_.erase(it);
        }
        for (Pending& p : due) {
            // A request whose object closed in the meantime is dropped without completion.
            if (!nodes_.count(p.object)) continue;  // closed meanwhile
            if (!p.delivery) {
                Complete(p, p.result);
            } else if (!DeliverStep(p)) {
                // An unfinished delivery goes back to the end of the queue and is due again on the
                // next pump, so it sends one chunk per pump.
                p.pumpsLeft = 1;
                pending_.push_back(p);
            }
        }
    }

    std::recursive_mutex mutex_;
    SimCamConfig config_;
    // Keyed by caller-owned records; Reset clears it when the module closes.
    std::map<DornObjectRecord*, Node> nodes_;
    DornObjectRecord* moduleRec_ = nullptr;
    DornObjectRecord* sourceRec_ = nullptr;
    bool sourceReported_ = false;
    bool unplugged_ = false;
    // Folder names, sorted. Folder numbers are 1-based positions in this list, so adding or
    // removing a folder can shift the numbers.
    std::vector<std::string> folders_;
    std::map<std::string, FolderState> folderState_;
    std::map<std::string, std::vector<std::string>> knownFiles_;  // by folder name
    // The 1-based index into folders_ of the selected folder; 0 means none is selected.
    uint32_t current_ = 0;
    std::deque<Pending> pending_;
    // Bytes of the last header read through Get, served by GetElements.
    std::vector<uint8_t> header_;
    // How many refusals are still to give for format, source child listing and data-object close;
    // each is set at every module open.
    uint32_t formatBusyLeft_ = 0;
    uint32_t refreshBusyLeft_ = 0;
    uint32_t closeBusyLeft_ = 0;
};

// Every module open makes a camera of its own: one process may hold several
// module objects (the monitor opens one per device class, and two class files can
// be the same module), and each keeps its objects and requests. An object record
// names its camera in moduleReference; only cameras in this table are trusted.
std::mutex g_camerasMutex;
// Keyed by the camera's own address, which is the same value Open stores in each record's
// moduleReference.
std::map<void*, std::shared_ptr<SimCamera>> g_cameras;

// A record whose moduleReference is not a camera in the table gets null.
std::shared_ptr<SimCamera> CameraOf(DornObjectRecord* object)
{
    if (!object) return nullptr;
    std::lock_guard<std::mutex> lock(g_camerasMutex);
    const auto it = g_cameras.find(object->moduleReference);
    return it == g_cameras.end() ? nullptr : it->second;
}

// Copies the shared pointers so Entry runs without g_camerasMutex held, and a camera forgotten
// meanwhile stays alive until the call returns.
std::vector<std::shared_ptr<SimCamera>> AllCameras()
{
    std::vector<std::shared_ptr<SimCamera>> all;
    std::lock_guard<std::mutex> lock(g_camerasMutex);
    for (const auto& [key, camera] : g_cameras) all.push_back(camera);
    return all;
}

void Forget(const std::shared_ptr<SimCamera>& camera)
{
    std::lock_guard<std::mutex> lock(g_camerasMutex);
    g_cameras.erase(camera.get());
}

// A record already held by a live camera is refused. Otherwise a new camera is registered before
// its open runs, and forgotten again if the open left no module object.
int32_t OpenModule(DornObjectRecord* object, uint32_t parameter, uint32_t dataType, uintptr_t data,
                   DornCompletionProc proc, uintptr_t reference)
{
    auto* record = reinterpret_cast<DornObjectRecord*>(data);
    if (const auto owner = CameraOf(record); owner && owner->Holds(record)) return DORN_E_ALREADY_OPEN;
    auto camera = std::make_shared<SimCamera>();
    {
        std::lock_guard<std::mutex> lock(g_camerasMutex);
        g_cameras[camera.get()] = camera;
    }
    const int32_t r = camera->Entry(object, DORN_CMD_OPEN, parameter, dataType, data, proc, reference);
    if (camera->Ended()) Forget(camera);
    return r;
}

}  // namespace

extern "C" int32_t SimCamEntry(DornObjectRecord* object, uint32_t command, uint32_t parameter, uint32_t dataType,
                               uintptr_t data, DornCompletionProc proc, uintptr_t reference)
{
    // A null object with Open makes a new camera; with Pump or Abort the call goes to every camera
    // in turn.
    if (command == DORN_CMD_OPEN && !object) return OpenModule(object, parameter, dataType, data, proc, reference);
    if (!object && (command == DORN_CMD_PUMP || command == DORN_CMD_ABORT)) {
        for (const auto& camera : AllCameras()) camera->Entry(object, command, parameter, dataType, data, proc, reference);
        return 0;
    }
    const auto camera = CameraOf(object);
    // Pumping an unknown record is quietly accepted; any other command on it is NOT_OPEN.
    if (!camera) return command == DORN_CMD_PUMP ? 0 : DORN_E_NOT_OPEN;
    const int32_t r = camera->Entry(object, command, parameter, dataType, data, proc, reference);
    // Closing the module object removes the camera from the table, and the shared pointer held
    // here keeps it alive until this call returns.
    if (command == DORN_CMD_CLOSE && camera->Ended()) Forget(camera);
    return r;
}

extern "C" void SimCamSetConfigPath(const char* path)
{
    // A null path is stored as empty.
    g_configPath = path ? path : "";
}
