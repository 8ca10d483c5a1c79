/*
 * Wraps one object of a loaded module's tree: the record the module is handed, the wrapper's
 * children, the capability records read from the module and the callbacks the wrapper installed.
 * Each wrapper and its record are entered in process-wide live tables when built, so callbacks and
 * completions that arrive with a raw pointer are checked with IsLive or FromRecord before use.
 * Requests climb through parent_ to the module's own CallEntry. Open asks the parent to open the
 * object, then RefreshCapabilities reads the capability list and installs the progress, event and
 * request trampolines. Module events add or remove children, and Close takes apart children,
 * callbacks and idle timer before sending the close.
 */
#include "viewer/sources/camera/DornObject.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "viewer/sources/camera/AsyncScheduler.h"
#include "viewer/sources/camera/AsyncWaitTask.h"
#include "viewer/sources/camera/CameraClock.h"
#include "viewer/sources/camera/DornDataObj.h"

namespace {

// One mutex guards both live tables; every insert, erase and lookup below holds it.
std::mutex& LiveMutex()
{
    static std::mutex m;
    return m;
}

std::unordered_set<const CDornObject*>& LiveObjects()
{
    static std::unordered_set<const CDornObject*> objects;
    return objects;
}

// Records of live objects: a record the module passes back is looked up here,
// never read, since it may lie in an object that is gone.
std::unordered_map<const DornObjectRecord*, CDornObject*>& LiveRecords()
{
    static std::unordered_map<const DornObjectRecord*, CDornObject*> records;
    return records;
}

// Erases every registry reference to the object; the registry is where a locked child whose
// removal was reported is parked.
void EraseFromRegistry(CDornObject* object)
{
    auto& registry = GetObjectRegistry();
    registry.erase(std::remove(registry.begin(), registry.end(), CDornObjectRef(object)), registry.end());
}

// Trampolines from the module's callbacks to the wrapper named by the reference.
void ProgressCallback(uint32_t a, uint32_t b, void* reference, uint32_t c, uint32_t d)
{
    // Each trampoline takes the camera lock, then acts only if the reference is still a live
    // wrapper; for a deleted wrapper a request answers 0 and the others do nothing.
    std::lock_guard<CameraLock> lock(CameraMutex());
    auto* object = static_cast<CDornObject*>(reference);
    if (CDornObject::IsLive(object)) object->OnProgress(a, b, c, d);
}

void EventCallback(void* reference, uint32_t event, uint32_t data)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    auto* object = static_cast<CDornObject*>(reference);
    if (CDornObject::IsLive(object)) object->OnModuleEvent(event, data);
}

int32_t RequestCallback(void* reference, uintptr_t value)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    auto* object = static_cast<CDornObject*>(reference);
    return CDornObject::IsLive(object) ? object->OnModuleRequest(value) : 0;
}

}  // namespace

std::vector<CDornObjectRef>& GetObjectRegistry()
{
    static std::vector<CDornObjectRef> registry;
    return registry;
}

CDornObject::CDornObject(CDornObject* parent) : parent_(parent)
{
    // The record carries the wrapper's address and is entered in LiveRecords, so FromRecord can
    // map a record the module passes back to its wrapper.
    record_.clientReference = this;
    record_.moduleReference = nullptr;
    std::lock_guard<std::mutex> lock(LiveMutex());
    LiveObjects().insert(this);
    LiveRecords()[&record_] = this;
}

CDornObject::~CDornObject()
{
    // The wrapper leaves the registry and the idle timers before the live tables, so no lookup
    // finds it after this point.
    EraseFromRegistry(this);
    if (idleRegistered_) CAsyncScheduler::RemoveIdleTimer(this);
    std::lock_guard<std::mutex> lock(LiveMutex());
    LiveObjects().erase(this);
    LiveRecords().erase(&record_);
}

bool CDornObject::IsLive(const CDornObject* object)
{
    if (!object) return false;
    std::lock_guard<std::mutex> lock(LiveMutex());
    return LiveObjects().count(object) != 0;
}

CDornObject* CDornObject::FromRecord(const DornObjectRecord* record)
{
    if (!record) return nullptr;
    std::lock_guard<std::mutex> lock(LiveMutex());
    auto it = LiveRecords().find(record);
    return it == LiveRecords().end() ? nullptr : it->second;
}

bool CDornObject::IsDescendantOf(const CDornObject* ancestor) const
{
    // Starts at the parent, so an object is never its own descendant.
    for (const CDornObject* p = parent_; p; p = p->parent_)
        if (p == ancestor) return true;
    return false;
}

int32_t CDornObject::Send(uint32_t command, uint32_t parameter, uint32_t dataType, uintptr_t data)
{
    // A module may take long over a request it answers synchronously (up to a
    // minute on a camera that stops answering), and the caller's thread waits
    // inside it. A thread that must stay responsive asks through a wait task
    // instead, whose wait does its duties; inside a poll (a completion or
    // callback) a wait would poll within the poll, so it asks directly there.
    // Only reads go this way (a read answered later fills the same record); a
    // change or a start keeps its direct call, and what the module answers from
    // its own bookkeeping (open, close, the capability list, the module object's
    // own values) is asked directly too.
    const bool readsTheCamera =
        parent_ != nullptr && (command == DORN_CMD_GET || command == DORN_CMD_GETDEFAULT || command == DORN_CMD_GETELEMENTS);
    if (readsTheCamera && CameraWaitsStepped() && !InsideSchedulerPoll()) {
        CAsyncWaitTask task;
        task.AddRequest(this, command, parameter, dataType, data, nullptr, 0);
        task.Submit();
        return WaitTaskIdle(task);
    }
    // Writes, starts and every request of the root go straight to the entry.
    return CallEntry(this, command, parameter, dataType, data, nullptr, 0);
}

int32_t CDornObject::CallEntry(CDornObject* object, uint32_t command, uint32_t parameter, uint32_t dataType,
                               uintptr_t data, DornCompletionProc proc, uintptr_t reference)
{
    // An object with no parent has no path to a module; the module class supplies its own
    // CallEntry that reaches the entry.
    if (!parent_) return DORN_E_NOT_OPEN;
    return parent_->CallEntry(object, command, parameter, dataType, data, proc, reference);
}

int32_t CDornObject::Open(uint32_t id, CAsyncTask* task)
{
    // capabilitiesRead_ marks a completed open; a failed capability read clears it, so Open may be
    // called again.
    if (capabilitiesRead_) return DORN_E_ALREADY_OPEN;
    // With a task, the open is only queued: LayerCompletion with kind 4 later sets open_ and reads
    // capabilities, and the context is freed there.
    if (task) {
        if (open_) return 0;
        auto* context = new DornCompletionContext{this, &open_, 4};
        task->AddRequest(parent_, DORN_CMD_OPEN, id, DORN_DT_POBJECT, reinterpret_cast<uintptr_t>(&record_),
                         &CDornObject::LayerCompletion, reinterpret_cast<uintptr_t>(context));
        return 0;
    }
    Lock();
    // When an earlier Open got the module's open but failed its capability read, open_ is already
    // 1 and only the capability read is repeated.
    if (!open_) {
        // A child asks its parent to open it by id, passing its record; an object without a parent
        // opens itself through its own CallEntry with id 0.
        const int32_t r = parent_ ? parent_->CallEntry(parent_, DORN_CMD_OPEN, id, DORN_DT_POBJECT,
                                                        reinterpret_cast<uintptr_t>(&record_), nullptr, 0)
                                  : CallEntry(nullptr, DORN_CMD_OPEN, 0, DORN_DT_POBJECT,
                                              reinterpret_cast<uintptr_t>(&record_), nullptr, 0);
        if (r != 0) {
            Unlock();
            return r;
        }
    }
    open_ = 1;
    const int32_t r = RefreshCapabilities();
    Unlock();
    return r;
}

int32_t CDornObject::ReadCapabilityRecords()
{
    // Count and records are read as a pair; when the list changed between them, both are read
    // again, at most kDornChangedRetries times.
    for (int attempt = 0; attempt < kDornChangedRetries; ++attempt) {
        uint32_t count = 0;
        int32_t r = Send(DORN_CMD_CAPCOUNT, 0, DORN_DT_PU32, reinterpret_cast<uintptr_t>(&count));
        if (r != 0) return r;
        // A count above 4096 is refused before a buffer is sized from it.
        if (count > 4096) return DORN_E_BAD_TYPE;
        std::vector<DornCapRecord> records(count);
        r = Send(DORN_CMD_CAPRECORDS, count, DORN_DT_PCAPRECORDS, reinterpret_cast<uintptr_t>(records.data()));
        if (r == DORN_E_CHANGED) continue;
        if (r != 0) return r;
        for (DornCapRecord& record : records) {
            // The last byte is forced to NUL, so each description is a terminated string whatever
            // the module wrote.
            record.description[DORN_DESCRIPTION_SIZE - 1] = '\0';
            // Records are keyed by id; for a duplicate id the later record wins.
            capabilities_[record.id] = record;
        }
        return 0;
    }
    return DORN_E_CHANGED;
}

int32_t CDornObject::InstallCallback(uint32_t capability, DornProc procedure)
{
    // The wrapper itself is the reference the module hands back to the trampolines.
    DornCallbackRecord callback{procedure, this};
    const int32_t r = Send(DORN_CMD_SET, capability, DORN_DT_PCALLBACK, reinterpret_cast<uintptr_t>(&callback));
    // Only a successful install of a non-null procedure is remembered, once per capability, so
    // Close removes each installed callback exactly once.
    if (r == 0 && procedure &&
        std::find(installedCallbacks_.begin(), installedCallbacks_.end(), capability) == installedCallbacks_.end())
        installedCallbacks_.push_back(capability);
    return r;
}

int32_t CDornObject::RefreshCapabilities()
{
    // Set for the length of the refresh and settled at the end by its outcome.
    capabilitiesRead_ = 1;
    Lock();
    int32_t result = DORN_E_NOT_OPEN;
    if (open_) {
        capabilities_.clear();
        // The old idle timer goes before the list is re-read, since the new list may offer no idle
        // period.
        if (idleRegistered_) {
            CAsyncScheduler::RemoveIdleTimer(this);
            idleRegistered_ = 0;
        }
        result = ReadCapabilityRecords();
        const std::pair<uint32_t, DornProc> callbacks[] = {
            {DORN_CAP_PROGRESS_CB, reinterpret_cast<DornProc>(&ProgressCallback)},
            {DORN_CAP_EVENT_CB, reinterpret_cast<DornProc>(&EventCallback)},
            {DORN_CAP_REQUEST_CB, reinterpret_cast<DornProc>(&RequestCallback)},
        };
        for (const auto& [capability, procedure] : callbacks) {
            // Stops at the first failure, leaving the remaining callbacks uninstalled; each is
            // installed only when its capability is listed.
            if (result != 0) break;
            if (HasCapability(capability)) result = InstallCallback(capability, procedure);
        }
        if (result == 0 && HasCapability(DORN_CAP_IDLE_PERIOD)) {
            uint32_t period = 0;
            // A failed read or a period of 0 registers no timer and does not fail the refresh.
            if (Send(DORN_CMD_GET, DORN_CAP_IDLE_PERIOD, DORN_DT_PU32, reinterpret_cast<uintptr_t>(&period)) == 0 &&
                period > 0) {
                CAsyncScheduler::AddIdleTimer(this, period);
                idleRegistered_ = 1;
            }
        }
    }
    capabilitiesRead_ = result == 0 ? 1 : 0;
    Unlock();
    return result;
}

int32_t CDornObject::OnModuleRequest(uintptr_t value)
{
    Lock();
    // Requests bubble up to the root, whose base version answers 0.
    const int32_t r = parent_ ? parent_->OnModuleRequest(value) : 0;
    Unlock();
    return r;
}

void CDornObject::OnModuleEvent(uint32_t event, uint32_t data)
{
    switch (event) {
    case DORN_EVENT_ADDED: {
        CDornObject* child = nullptr;
        // The event's data is the new child's id; OnChildAdded hears only of a child that was made
        // and opened.
        if (CreateChild(data, &child) == 0 && child) OnChildAdded(child);
        break;
    }
    case DORN_EVENT_REMOVED: {
        std::vector<CDornObject*> gone;
        for (const CDornObjectRef& ref : children_) {
            CDornObject* child = ref.Get();
            // Under an item the children are data objects and the event's data is a data type, so
            // every not-yet-removed data object of that type goes; elsewhere the data is an id and
            // only the first match goes.
            if (record_.objectType == DORN_TYPE_ITEM) {
                auto* data_object = dynamic_cast<CDornDataObj*>(child);
                if (!child->IsRemoved() && data_object && data_object->GetDataType() == data) gone.push_back(child);
            } else if (child->GetId() == data) {
                gone.push_back(child);
                break;
            }
        }
        // Removal happens in a second pass because RemoveFromParent erases from children_, which
        // the first loop walks.
        for (CDornObject* child : gone) {
            // A child already deleted as a side effect of an earlier removal is skipped.
            if (!IsLive(child)) continue;
            // A locked child is in use, so it is parked in the registry once, for
            // ReleaseWhenUnlocked to remove later.
            if (child->GetLockCount() > 0) {
                auto& registry = GetObjectRegistry();
                if (std::find(registry.begin(), registry.end(), CDornObjectRef(child)) == registry.end())
                    registry.emplace_back(child);
            } else {
                child->MarkRemoved();
                child->RemoveFromParent();
            }
        }
        break;
    }
    case DORN_EVENT_CAPLIST:
        // The list is re-read before subscribers hear of the change; the second argument is 0 for
        // a list change and 1 for a value change.
        RefreshCapabilities();
        OnCapabilityChanged(data, 0);
        break;
    case DORN_EVENT_VALUE:
        OnCapabilityChanged(data, 1);
        break;
    default:
        break;
    }
}

void CDornObject::OnProgress(uint32_t, uint32_t, uint32_t, uint32_t) {}

void CDornObject::OnChildAdded(CDornObject*) {}

void CDornObject::RemoveFromParent()
{
    if (parent_) parent_->RemoveChild(this);
}

void CDornObject::OnCapabilityChanged(uint32_t, int32_t) {}

int32_t CDornObject::Close()
{
    if (!open_) return DORN_E_NOT_OPEN;
    // Children are removed first, so the module sees their closes before this object's.
    RemoveAllChildren();
    // Remove exactly the callbacks this object installed, whatever the flags say.
    for (uint32_t capability : {DORN_CAP_PROGRESS_CB, DORN_CAP_EVENT_CB, DORN_CAP_REQUEST_CB, DORN_CAP_DELIVERY_CB}) {
        if (std::find(installedCallbacks_.begin(), installedCallbacks_.end(), capability) != installedCallbacks_.end())
            InstallCallback(capability, nullptr);
    }
    installedCallbacks_.clear();
    if (idleRegistered_) {
        CAsyncScheduler::RemoveIdleTimer(this);
        idleRegistered_ = 0;
    }
    // The state is cleared whatever the module answers, so the object can be opened again.
    const int32_t r = Send(DORN_CMD_CLOSE, 0, DORN_DT_NONE, 0);
    open_ = 0;
    capabilitiesRead_ = 0;
    capabilities_.clear();
    return r;
}

void CDornObject::RemoveChildInPlace(CDornObject* child)
{
    children_.erase(std::remove(children_.begin(), children_.end(), CDornObjectRef(child)), children_.end());
}

int32_t CDornObject::RemoveChild(CDornObject* child)
{
    // Marking the child first makes a second removal, reached while its Close runs, return at
    // once.
    if (child->beingRemoved_) return DORN_E_NO_SUCH;  // a removal already under way finishes it
    child->beingRemoved_ = true;
    // Queued requests of the child are cancelled before it is closed and deleted.
    if (CAsyncScheduler* scheduler = CAsyncScheduler::GetScheduler()) scheduler->CancelTasksOf(child);
    const int32_t r = child->Close();
    // A child that is not in this list is not deleted: its mark is cleared and NO_SUCH returned.
    if (std::find(children_.begin(), children_.end(), CDornObjectRef(child)) == children_.end()) {
        child->beingRemoved_ = false;
        return DORN_E_NO_SUCH;
    }
    EraseFromRegistry(child);
    RemoveChildInPlace(child);
    // A child whose close failed is still deleted; the close result is what the caller gets.
    delete child;
    return r;
}

int32_t CDornObject::RemoveChildById(uint32_t id)
{
    for (const CDornObjectRef& ref : children_)
        if (ref->GetId() == id) return RemoveChild(ref.Get());
    return DORN_E_NO_SUCH;
}

void CDornObject::RemoveAllChildren()
{
    while (!children_.empty()) RemoveChild(children_.back().Get());
}

int32_t CDornObject::SendCode15()
{
    return CallEntry(this, DORN_CMD_CODE15, 0, DORN_DT_NONE, 0, nullptr, 0);
}

int32_t CDornObject::ReleaseWhenUnlocked()
{
    // While locked it answers 0 and does nothing; otherwise it is removed from its parent, which
    // deletes it, and answers 1, after which the caller must not touch it.
    if (lockCount_ > 0) return 0;
    EraseFromRegistry(this);
    removed_ = 1;
    RemoveFromParent();
    return 1;
}

int32_t CDornObject::CreateChild(uint32_t id, CDornObject** child)
{
    Lock();
    // The id is given so the subclass can choose the wrapper by it.
    CDornObject* made = MakeChild(id);
    if (child) *child = made;
    if (!made) {
        Unlock();
        return DORN_E_NO_WRAPPER;
    }
    // The child is listed before its open; a failed open takes it out, deletes it and sets *child
    // back to null.
    children_.emplace_back(made);
    const int32_t r = made->Open(id, nullptr);
    if (r != 0) {
        RemoveChildInPlace(made);
        delete made;
        if (child) *child = nullptr;
    }
    Unlock();
    return r;
}

int32_t CDornObject::QueryChildCount(uint32_t* count, CAsyncTask* task)
{
    if (!HasCapability(DORN_CAP_CHILDREN)) return DORN_E_NOT_OFFERED;
    // Kind 1 copies the element count into *count when the read completes, so count must outlive
    // the task.
    auto* context = new DornCompletionContext{this, count, 1};
    task->AddRequest(this, DORN_CMD_GET, DORN_CAP_CHILDREN, DORN_DT_PENUM, reinterpret_cast<uintptr_t>(&childEnum_),
                     &CDornObject::LayerCompletion, reinterpret_cast<uintptr_t>(context));
    return 0;
}

int32_t CDornObject::EnumerateChildren(CAsyncTask* task)
{
    if (!HasCapability(DORN_CAP_CHILDREN)) return DORN_E_NOT_OFFERED;
    // Two steps share the enum: kind 2, after the first read, sizes childIds_ and points
    // childEnum_.data at it; the element read fills that buffer, and kind 3 turns it into children
    // opened on the same task.
    auto* first = new DornCompletionContext{this, &childIds_, 2};
    auto* second = new DornCompletionContext{this, task, 3};
    task->AddRequest(this, DORN_CMD_GET, DORN_CAP_CHILDREN, DORN_DT_PENUM, reinterpret_cast<uintptr_t>(&childEnum_),
                     &CDornObject::LayerCompletion, reinterpret_cast<uintptr_t>(first));
    task->AddRequest(this, DORN_CMD_GETELEMENTS, DORN_CAP_CHILDREN, DORN_DT_PENUM,
                     reinterpret_cast<uintptr_t>(&childEnum_), &CDornObject::LayerCompletion,
                     reinterpret_cast<uintptr_t>(second));
    return 0;
}

int32_t CDornObject::QueueIdle(CAsyncTask* task)
{
    task->AddRequest(this, DORN_CMD_IDLE, 0, DORN_DT_NONE, 0, nullptr, 0);
    return 0;
}

void CDornObject::MakeChildrenFromBuffer(CAsyncTask* task)
{
    std::vector<uint32_t> ids;
    // Only 4-byte elements are read as ids; other sizes make no children, and n is capped by the
    // buffer's length.
    if (childEnum_.bytesPerElement == 4) {
        const size_t n = std::min<size_t>(childEnum_.elementCount, childIds_.size());
        ids.assign(childIds_.begin(), childIds_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // The buffer is released and the enum's pointer cleared, so nothing points into freed memory.
    childIds_.clear();
    childIds_.shrink_to_fit();
    childEnum_.data = nullptr;
    for (uint32_t id : ids) {
        // Made with id 0 because the real id goes to Open, which queues an asynchronous open on
        // the task.
        CDornObject* child = MakeChild(0);
        if (!child) continue;
        children_.emplace_back(child);
        child->Open(id, task);
    }
}

int32_t CDornObject::LayerCompletion(DornObjectRecord*, uint32_t, uint32_t, uint32_t, uintptr_t, uintptr_t reference,
                                     int32_t result)
{
    // The context is owned here and freed on every path, including when the object is gone.
    std::unique_ptr<DornCompletionContext> context(reinterpret_cast<DornCompletionContext*>(reference));
    if (!context || !IsLive(context->object)) return 0;
    CDornObject* object = context->object;
    if (result != 0) {
        // A child whose asynchronous open failed leaves the children again.
        if (context->kind == 4 && object->parent_ && !object->open_ && !object->beingRemoved_)
            object->parent_->RemoveChild(object);
        return 0;
    }
    switch (context->kind) {
    case 1:
        *static_cast<uint32_t*>(context->target) = object->childEnum_.elementCount;
        break;
    case 2: {
        const uint32_t count = object->childEnum_.elementCount;
        // Elements are taken as at least 4 bytes, and the buffer is counted in 32-bit words
        // rounded up: 3 elements of 6 bytes are 18 bytes, (18 + 3) / 4 = 5 words.
        const uint32_t bpe = object->childEnum_.bytesPerElement > 4 ? object->childEnum_.bytesPerElement : 4;
        // Over 2^20 elements the count is zeroed and no buffer given, so kind 3 makes no children.
        if (count > (1u << 20)) {
            object->childEnum_.elementCount = 0;
            object->childEnum_.data = nullptr;
            break;
        }
        object->childIds_.assign((static_cast<size_t>(count) * bpe + 3) / 4, 0);
        object->childEnum_.data = object->childIds_.data();
        break;
    }
    case 3:
        object->MakeChildrenFromBuffer(static_cast<CAsyncTask*>(context->target));
        break;
    case 4:
        object->open_ = 1;
        object->RefreshCapabilities();
        break;
    default:
        break;
    }
    return 0;
}
