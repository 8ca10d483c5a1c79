/*
 * Serves a camera module's pictures as numbered folders and files: folder n is entry n of the
 * module's folder list, and file m is the m-th child item once that folder has been selected and
 * listed. Every query first rebuilds the folder table if a folder change was marked, then selects
 * the folder (SelectFolder) and lists its children (RefreshChildren) before an item is looked up
 * by position. Most reads go through Request, which submits a one-off wait task and blocks until
 * it is idle; picture copies and thumbnails run on the member tasks copyTask_ and thumbTask_.
 * connectionError_ is shared by all of it: once set, most calls return it instead of asking the
 * camera, and only OpenSource clears it.
 */
#include "viewer/sources/camera/CameraSource.h"

#include "platform/fs/CardPath.h"

#include <cstdio>
#include <ctime>

#include "viewer/sources/camera/AsyncScheduler.h"
#include "viewer/sources/camera/CameraClock.h"
#include "viewer/sources/camera/CameraDataObject.h"
#include "viewer/sources/camera/CameraItem.h"
#include "viewer/sources/camera/CameraModule.h"

namespace {

// How long a folder's change mark must stand, in CameraTickCount units, before
// IsStatusChangeComplete reports the change as complete and clears the mark.
constexpr uint32_t kChangeSettleMs = 180;
// How many more times CloseDataObject asks after the first close answered DORN_BUSY, with a
// CameraSleep(1) before each attempt.
constexpr int kCloseRetries = 10;

}  // namespace

// Converts a camera item date to seconds as mktime gives them for local time. A date mktime cannot
// represent (result -1) yields false and leaves *time untouched.
bool CameraCalendarTime(const DornItemDate& date, int64_t* time)
{
    struct tm t{};
    // struct tm counts years from 1900 and months from 0, so year Y and month M become Y - 1900
    // and M - 1; tm_isdst = -1 lets mktime decide daylight saving itself.
    t.tm_year = date.year - 1900;
    t.tm_mon = date.month - 1;
    t.tm_mday = date.day;
    t.tm_hour = date.hour;
    t.tm_min = date.minute;
    t.tm_sec = date.second;
    t.tm_isdst = -1;
    const time_t made = mktime(&t);
    if (made == static_cast<time_t>(-1)) return false;
    *time = static_cast<int64_t>(made);
    return true;
}

CCameraSource::CCameraSource(CCameraModule* module) : CDornSource(module), module_(module) {}

// Closes first, then handles each member task still busy: it is cancelled, any in-flight call for
// it is aborted through the scheduler, and one that is still not idle is removed outright.
CCameraSource::~CCameraSource()
{
    Close();
    // The member tasks must not stay queued once the source is gone.
    for (CAsyncWaitTask* task : {&copyTask_, &thumbTask_}) {
        if (!task->IsIdle()) {
            task->Cancel();
            if (CAsyncScheduler* scheduler = CAsyncScheduler::GetScheduler()) scheduler->AbortInFlight(task, nullptr);
            if (!task->IsIdle()) task->Remove();
        }
    }
}

CDornObject* CCameraSource::MakeChild(uint32_t)
{
    return new CCameraItem(this);
}

// A source that is not open returns DORN_E_NOT_OPEN without touching the module. Otherwise the
// copy pointers are forgotten, the module is told, and the base class closes.
int32_t CCameraSource::Close()
{
    if (!IsOpen()) return DORN_E_NOT_OPEN;
    copyItem_ = nullptr;
    copyData_ = nullptr;
    if (module_) module_->OnSourceClosed();
    return CDornSource::Close();
}

// ---- requests ---------------------------------------------------------------

int32_t CCameraSource::Request(CDornObject* target, uint32_t command, uint32_t parameter, uint32_t dataType,
                               uintptr_t data)
{
    // Runs one request synchronously: a stack task carries the single request, is submitted, and
    // WaitTaskIdle blocks until it finishes and returns its result. The task lives in this frame,
    // so the wait must complete before returning.
    CAsyncWaitTask task;
    task.AddRequest(target, command, parameter, dataType, data, nullptr, 0);
    task.Submit();
    return WaitTaskIdle(task);
}

// An operation that found the camera gone (the connection lost, or no answer):
// the session is over from now on, before the module's own report of it
// arrives, so that "is the picture still there?" is never answered from the
// names listed last.
int32_t CCameraSource::NoteGone(int32_t result)
{
    // Only the first loss is recorded, and both kinds are stored as DORN_R_NO_ANSWER; an error
    // recorded earlier, such as DORN_R_NO_MEDIUM, is kept. The result passes through unchanged so
    // that calls can be wrapped in NoteGone.
    if ((result == DORN_E_LOST || result == DORN_R_NO_ANSWER) && connectionError_ == 0)
        connectionError_ = DORN_R_NO_ANSWER;
    return result;
}

// Reads the state capability with Send rather than Request, so no wait task is made. The cell
// starts at all ones so that a read which writes nothing is not taken for state 0; only a
// successful read updates the module's present flag, true for raw 0 or 1.
int32_t CCameraSource::ReadState(uint32_t* raw)
{
    *raw = 0xFFFFFFFFu;
    const int32_t r = Send(DORN_CMD_GET, DORN_CAP_STATE, DORN_DT_PU32, reinterpret_cast<uintptr_t>(raw));
    if (r == 0 && module_) module_->SetCameraPresent(*raw == 0 || *raw == 1);
    return r;
}

int32_t CCameraSource::RefreshCapabilities()
{
    // After the base class reads the capabilities again, the state is read again when offered so
    // that the module's present flag follows; the state read's own result is ignored.
    const int32_t r = CDornSource::RefreshCapabilities();
    if (r == 0 && HasCapability(DORN_CAP_STATE)) {
        uint32_t raw = 0;
        ReadState(&raw);
    }
    return r;
}

// ---- open, status, events ---------------------------------------------------

int32_t CCameraSource::OpenSource()
{
    uint32_t raw = 0xFFFFFFFFu;
    int32_t r = Request(this, DORN_CMD_GET, DORN_CAP_STATE, DORN_DT_PU32, reinterpret_cast<uintptr_t>(&raw));
    if (r != 0) return r;
    if (module_) module_->SetCameraPresent(raw == 0 || raw == 1);
    // A connection error recorded while the request ran, for instance by OnCapabilityChanged
    // seeing raw state 3, wins over the state just read.
    if (connectionError_ != 0) return connectionError_;
    // raw becomes raw + 1 for 0..3 and 0 otherwise: raw 0 or 1 (reading 1 or 2) opens by building
    // the folder table, raw 3 (reading 4) is DORN_E_LOST, and raw 2 or anything above 3 is
    // DORN_R_NO_SOURCE.
    const uint32_t reading = raw <= 3 ? raw + 1 : 0;
    if (reading == 1 || reading == 2) {
        r = BuildFolderTable();
        if (r != 0) return r;
        // The only place a recorded connection error is cleared, and only once the folder names
        // were read again.
        connectionError_ = 0;
        return 0;
    }
    return reading == 4 ? DORN_E_LOST : DORN_R_NO_SOURCE;
}

int32_t CCameraSource::GetStatus()
{
    return ReadStatus(false);
}

int32_t CCameraSource::ReadStatus(bool direct)
{
    // Without the status capability, or after a connection error, the camera is not asked: the
    // stored error, or 0, is returned.
    if (connectionError_ != 0 || !HasCapability49()) return connectionError_ ? connectionError_ : 0;
    uint32_t cell = 0xFFFFFFFFu;
    // From inside a module callback the read goes straight to the module: a
    // wait there would poll the scheduler from within its own poll.
    const int32_t r = direct ? Send(DORN_CMD_GET, DORN_CAP_STATUS, DORN_DT_PU16, reinterpret_cast<uintptr_t>(&cell))
                             : Request(this, DORN_CMD_GET, DORN_CAP_STATUS, DORN_DT_PU16,
                                       reinterpret_cast<uintptr_t>(&cell));
    // No answer becomes a lasting connection error, and the caller gets 101.
    if (r == DORN_R_NO_ANSWER) {
        connectionError_ = DORN_R_NO_ANSWER;
        return 101;
    }
    // Only the low 16 bits count, the read being a PU16 into a cell preset to all ones: 0xFFFF,
    // also what an unwritten cell gives, returns 0. A value of 0 records DORN_R_STATUS_ERROR and
    // returns 1; any other value is returned as it is.
    const uint16_t value = static_cast<uint16_t>(cell & 0xFFFF);
    if (value == 0) {
        connectionError_ = DORN_R_STATUS_ERROR;
        return 1;
    }
    if (value == 0xFFFF) return 0;
    return value;
}

void CCameraSource::OnCapabilityChanged(uint32_t id, int32_t valueOnly)
{
    if (id == DORN_CAP_STATUS) {
        // Runs inside a module callback, hence the direct read.
        ReadStatus(true);
    } else if (id == DORN_CAP_FOLDERS) {
        // A folder-list change marks the table to be rebuilt on the next query, except while
        // DORN_R_NO_MEDIUM is recorded (after a format or an empty single folder), when the mark
        // is not set.
        if (connectionError_ != DORN_R_NO_MEDIUM) changeMark_ = 1;
    } else if (id == DORN_CAP_STATE) {
        uint32_t raw = 0;
        // Raw state 3 is the one OpenSource turns into DORN_E_LOST; it is recorded the same way
        // here.
        if (ReadState(&raw) == 0 && raw == 3) connectionError_ = DORN_E_LOST;
    }
    CDornSource::OnCapabilityChanged(id, valueOnly);
}

void CCameraSource::RemoveFromParent()
{
    // The error is set before the module is told and before the base class deletes the object;
    // nothing may touch members after the base call.
    connectionError_ = DORN_R_NO_ANSWER;
    if (module_) module_->OnSourceGone();
    CDornSource::RemoveFromParent();  // deletes this object
}

void CCameraSource::OnChildAdded(CDornObject* child)
{
    const uint32_t id = child->GetId();
    // A new item marks its folder changed and bumps a known picture count; an unknown count (all
    // ones) stays unknown, so CountFolder lists the folder afresh.
    if (CameraFolderRecord* record = FolderByKey(id)) {
        record->changePending = 1;
        record->changeTime = CameraTickCount();
        if (record->pictureCount != 0xFFFFFFFFu) ++record->pictureCount;
    }
    CDornSource::OnChildAdded(child);
    forceSelect_ = 1;  // the next lookup lists the folder again, in the camera's order
    // Item ids carry the folder number in their upper 16 bits, so id 0x00030005 belongs to folder
    // 3. A child arriving for any folder but the current one is removed again, keeping the
    // children those of currentFolder_; with no folder table yet it is kept.
    const bool inCurrent = currentFolder_ > 0 && static_cast<uint32_t>(currentFolder_) == (id >> 16);
    if (!folders_.empty() && !inCurrent) RemoveChild(child);
}

// A removal the program asked for (DeleteItem marks the item) only lowers the count; one the
// camera reported on its own also marks the folder changed and forces the next select to list
// again. The count never drops below zero and an unknown count stays unknown.
void CCameraSource::OnItemRemoved(CCameraItem* item, bool deletedByProgram)
{
    CameraFolderRecord* record = FolderByKey(item->GetId());
    if (!record) return;
    if (record->pictureCount != 0xFFFFFFFFu && record->pictureCount > 0) --record->pictureCount;
    if (!deletedByProgram) {
        record->changePending = 1;
        record->changeTime = CameraTickCount();
        forceSelect_ = 1;
    }
}

// The same change mark a camera-reported change sets, without touching the count or forceSelect_.
void CCameraSource::MarkFolderChanged(uint32_t itemId)
{
    if (CameraFolderRecord* record = FolderByKey(itemId)) {
        record->changePending = 1;
        record->changeTime = CameraTickCount();
    }
}

// Matches the upper 16 bits of the item id against each record's key (number << 16); ids of folder
// 0 or of a folder not in the table give null, as no record has key 0.
CameraFolderRecord* CCameraSource::FolderByKey(uint32_t itemId)
{
    for (CameraFolderRecord& record : folders_)
        if (record.key == (itemId & 0xFFFF0000u)) return &record;
    return nullptr;
}

// ---- folder table -------------------------------------------------------------

int32_t CCameraSource::BuildFolderTable()
{
    // Entry 0 of the enum list is skipped, so names [first, A, B] give folder 1 named A with key
    // 0x10000 and folder 2 named B with key 0x20000.
    std::vector<std::string> names;
    const int32_t r = ReadEnumStrings(names, DORN_CAP_FOLDERS, nullptr, nullptr);
    if (r != 0) return r;
    std::vector<CameraFolderRecord> table;
    for (size_t i = 1; i < names.size(); ++i) {
        CameraFolderRecord record;
        record.number = static_cast<int32_t>(i);
        record.name = names[i];
        record.key = static_cast<uint32_t>(i) << 16;
        // Keep the change mark of a folder that is still there under the same
        // number; its picture count is taken again (pictures may have gone).
        if (i - 1 < folders_.size() && folders_[i - 1].name == names[i]) {
            record = folders_[i - 1];
            record.pictureCount = 0xFFFFFFFFu;
        }
        table.push_back(record);
    }
    // A table of another length leaves currentFolder_ meaningless, so no folder counts as
    // selected; forceSelect_ makes the next SelectFolder ask the camera even for the same number.
    if (table.size() != folders_.size()) currentFolder_ = 0;
    folders_ = std::move(table);
    forceSelect_ = 1;
    return 0;
}

int32_t CCameraSource::RefreshFolderTable()
{
    // Does nothing unless the folder list was marked changed, and then returns the stored
    // connection error, which is 0 while all is well.
    if (!changeMark_ || connectionError_ != 0) return connectionError_;
    int32_t r = BuildFolderTable();
    if (r != 0) return r;
    // With a single folder, an empty one means no medium: counting it selects and lists it, and a
    // count of zero records DORN_R_NO_MEDIUM, under which later folder-change events set no mark.
    if (folders_.size() == 1) {
        int32_t count = 0;
        r = CountFolder(folders_[0]);
        count = static_cast<int32_t>(folders_[0].pictureCount);
        if (r == 0 && count == 0) connectionError_ = DORN_R_NO_MEDIUM;
    }
    // The mark is cleared only after a successful rebuild; a failed one returns early and leaves
    // it for the next call.
    changeMark_ = 0;
    return connectionError_;
}

int32_t CCameraSource::RefreshChildren()
{
    int32_t r = 0;
    // Each attempt lists into an empty set of children. A listing that reports DORN_E_CHANGED is
    // tried once more, and the second result is returned whatever it is.
    for (int attempt = 0; attempt < 2; ++attempt) {
        RemoveAllChildren();
        CAsyncWaitTask task;
        r = EnumerateChildren(&task);
        if (r != 0) return r;
        task.Submit();
        bool cut = false;
        r = WaitTaskIdle(task, &cut);
        // A listing the camera's side cancelled is a listing; one the user cut short is not.
        if (r == DORN_E_CANCELLED) return cut ? r : 0;
        if (r != DORN_E_CHANGED) return r;
    }
    return r;
}

// Gives the camera's own current folder number, or 0 when its index lies outside 1..folder count,
// such as index 0 or one past the table; a failed read is returned and no answer is also recorded
// as a connection error.
int32_t CCameraSource::ReadModuleFolder(int32_t* folder)
{
    *folder = 0;
    DornEnum header{};
    int32_t valid = 0;
    const int32_t r = ReadEnumHeader(DORN_CAP_FOLDERS, &header, &valid);
    if (r == DORN_R_NO_ANSWER) connectionError_ = DORN_R_NO_ANSWER;
    if (r != 0) return r;
    // Entry 0 of the list is not a folder: folder n is entry n.
    if (header.currentIndex >= 1 && header.currentIndex <= folders_.size())
        *folder = static_cast<int32_t>(header.currentIndex);
    return 0;
}

// Selecting also lists the children; on failure currentFolder_ goes back to 0 so that no stale
// listing is taken for the folder. forceSelect_ is cleared after every attempt that reached the
// camera.
int32_t CCameraSource::SelectFolder(int32_t folder)
{
    if (currentFolder_ == 0 && connectionError_ == 0) {
        // With no folder current, the camera's own current folder counts: when
        // it is the one asked for, its pictures are listed without selecting it.
        int32_t own = 0;
        if (ReadModuleFolder(&own) == 0 && own != 0 && own == folder) {
            currentFolder_ = own;
            const int32_t listed = RefreshChildren();
            if (listed != 0) currentFolder_ = 0;
            forceSelect_ = 0;
            return listed != 0 ? listed : connectionError_;
        }
    }
    // Same folder and no forced select: the children are already that folder's.
    if (folder == currentFolder_ && !forceSelect_) return 0;
    if (connectionError_ != 0) return connectionError_;
    int32_t r = Request(this, DORN_CMD_SET, DORN_CAP_FOLDERS, DORN_DT_U32VALUE, static_cast<uintptr_t>(folder));
    if (r == 0) {
        currentFolder_ = folder;
        r = RefreshChildren();
        if (r != 0) currentFolder_ = 0;
    }
    forceSelect_ = 0;
    // A select that succeeded still reports a connection error recorded during the listing.
    return r != 0 ? r : connectionError_;
}

// A known count is kept; an unknown one (all ones) is found by selecting the folder and counting
// its children, so counting can change the current folder.
int32_t CCameraSource::CountFolder(CameraFolderRecord& record)
{
    if (record.pictureCount != 0xFFFFFFFFu) return 0;
    const int32_t r = SelectFolder(record.number);
    if (r != 0) return r;
    record.pictureCount = static_cast<uint32_t>(GetChildren().size());
    return 0;
}

int32_t CCameraSource::GetFolderNum(int32_t* count)
{
    *count = 0;
    // The stored error is returned before any refresh, so a lost camera is not asked.
    if (connectionError_ != 0) return connectionError_;
    const int32_t r = RefreshFolderTable();
    if (r != 0) return r;
    *count = static_cast<int32_t>(folders_.size());
    return 0;
}

int32_t CCameraSource::GetFileNum(int32_t folder, int32_t* count)
{
    *count = 0;
    int32_t r = RefreshFolderTable();
    if (r != 0) return r;
    // Folder numbers are 1-based; 0 or a number past the table is DORN_E_NOT_FOUND.
    if (folder < 1 || static_cast<size_t>(folder) > folders_.size()) return DORN_E_NOT_FOUND;
    r = CountFolder(folders_[folder - 1]);
    if (r == 0) *count = static_cast<int32_t>(folders_[folder - 1].pictureCount);
    return r;
}

// Counts every folder in turn, which selects each; the first failure stops the walk and is
// returned, with the partial sum left in *count.
int32_t CCameraSource::GetTotalFileNum(int32_t* count)
{
    *count = 0;
    int32_t r = RefreshFolderTable();
    if (r != 0) return r;
    for (CameraFolderRecord& record : folders_) {
        r = CountFolder(record);
        if (r != 0) return r;
        *count += static_cast<int32_t>(record.pictureCount);
    }
    return 0;
}

int32_t CCameraSource::GetFolderName(int32_t folder, std::string& name)
{
    name.clear();
    const int32_t r = RefreshFolderTable();
    if (r != 0) return r;
    if (folder < 1 || static_cast<size_t>(folder) > folders_.size()) return DORN_E_NOT_FOUND;
    name = folders_[folder - 1].name;
    return 0;
}

// ---- items ------------------------------------------------------------------

int32_t CCameraSource::FindItem(int32_t* folder, int32_t* file, CCameraItem** item)
{
    // The pinned picture is searched for only when asked for at exactly the folder and file the
    // pin was taken at; any other place is looked up by position.
    if (pin_ && *folder == pin_->folder && *file == pin_->file) return FindPinned(folder, file, item);
    return FindItemAt(folder, file, item);
}

// Swaps in the new pin and hands back the previous one, so a caller can put it back.
std::optional<CameraPicturePin> CCameraSource::SetPin(std::optional<CameraPicturePin> pin)
{
    std::optional<CameraPicturePin> before = std::move(pin_);
    pin_ = std::move(pin);
    return before;
}

// Compares an item with a picture key: always by name with ASCII case ignored, then by size and
// date only where the key has them and the item offers them. A key with neither size nor time
// matches on the name alone; *failure gets any read error except DORN_E_NOT_FOUND, which only
// means no match.
bool CCameraSource::ItemIs(CCameraItem* item, const CameraPictureKey& key, int32_t* failure)
{
    *failure = 0;
    char buffer[DORN_TEXT_SIZE] = {};
    int32_t r = Request(item, DORN_CMD_GET, DORN_CAP_NAME, DORN_DT_PTEXT, reinterpret_cast<uintptr_t>(buffer));
    buffer[DORN_TEXT_SIZE - 1] = '\0';
    if (r != 0) {
        // An item the camera no longer knows is simply not this picture.
        if (r != DORN_E_NOT_FOUND) *failure = r;
        return false;
    }
    if (!plat::equalsIgnoreAsciiCase(buffer, key.name)) return false;
    if (key.size == 0 && key.time == 0) return true;
    uint32_t size = 0;
    DornItemDate date{};
    const bool hasSize = key.size != 0 && item->HasCapability14();
    const bool hasDate = key.time != 0 && item->HasCapability13();
    item->Lock();
    // Without the size capability the key's own size is used, so the size test passes.
    if (hasSize)
        r = Request(item, DORN_CMD_GET, DORN_CAP_SIZE, DORN_DT_PU32, reinterpret_cast<uintptr_t>(&size));
    else
        size = key.size;
    if (r == 0 && hasDate)
        r = Request(item, DORN_CMD_GET, DORN_CAP_DATE, DORN_DT_PRECORD12, reinterpret_cast<uintptr_t>(&date));
    // A picture removed meanwhile is not this one.
    if (!CDornObject::IsLive(item)) return false;
    item->Unlock();
    if (r != 0) {
        if (r != DORN_E_NOT_FOUND) *failure = r;
        return false;
    }
    if (size != key.size) return false;
    int64_t time = 0;
    // A date mktime cannot convert is not held against the item.
    if (hasDate && CameraCalendarTime(date, &time) && time != key.time) return false;
    return true;
}

// Finds the pinned picture after folders or files moved: the folder by name, then the item the pin
// saw, else the item at the old place if it matches the key, else any other matching item of that
// folder. On success the place it has now is returned and the pin keeps the item found.
int32_t CCameraSource::FindPinned(int32_t* folder, int32_t* file, CCameraItem** item)
{
    *item = nullptr;
    CameraPicturePin& pin = *pin_;
    int32_t r = RefreshFolderTable();
    if (r != 0) return r;
    // The folder: by its name when the pin gives one (folders shift too).
    int32_t where = pin.folder;
    if (!pin.key.folder.empty()) {
        const auto named = [&](int32_t n) {
            return n >= 1 && static_cast<size_t>(n) <= folders_.size() &&
                   plat::equalsIgnoreAsciiCase(folders_[static_cast<size_t>(n - 1)].name, pin.key.folder);
        };
        // The pin's own folder number is tried first, otherwise the first folder of that name
        // counting from 1; no such folder is DORN_E_NOT_FOUND.
        if (!named(where)) {
            where = 0;
            for (size_t i = 0; i < folders_.size() && where == 0; ++i)
                if (named(static_cast<int32_t>(i + 1))) where = static_cast<int32_t>(i + 1);
        }
        if (where == 0) return DORN_E_NOT_FOUND;
    }
    // The place first: a camera that did not change costs one name read.
    int32_t at = pin.file;
    CCameraItem* candidate = nullptr;
    r = FindItemAt(&where, &at, &candidate);
    if (r != 0 && r != DORN_E_NOT_FOUND) return r;
    if (connectionError_ != 0) return connectionError_;
    // The folder could not be selected: the children are another folder's,
    // where a picture of the same name is another picture.
    if (currentFolder_ != where) return DORN_E_NOT_FOUND;
    // Reads may deliver the camera's events, which change the children: the
    // place is taken from the children as they are at that moment.
    const auto placeOf = [&](const CCameraItem* wanted) -> int32_t {
        const auto& children = GetChildren();
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].Get() == wanted) return static_cast<int32_t>(i + 1);
        return 0;
    };
    CCameraItem* found = nullptr;
    // The pin's item, still alive and still among the children, is taken without any read.
    if (pin.item && CDornObject::IsLive(pin.item) && placeOf(pin.item) != 0) {
        found = pin.item;
    } else {
        int32_t failure = 0;
        if (candidate && ItemIs(candidate, pin.key, &failure)) found = candidate;
        if (failure != 0) return failure;
        // Elsewhere in the folder: every other item, by its name.
        std::vector<CDornObjectRef> others = GetChildren();
        for (const CDornObjectRef& ref : others) {
            if (found) break;
            auto* other = dynamic_cast<CCameraItem*>(ref.Get());
            if (!other || other == candidate || !CDornObject::IsLive(other)) continue;
            if (ItemIs(other, pin.key, &failure)) found = other;
            if (failure != 0) return failure;
        }
    }
    if (!found || !CDornObject::IsLive(found)) return DORN_E_NOT_FOUND;
    const int32_t place = placeOf(found);
    if (place == 0) return DORN_E_NOT_FOUND;
    pin.item = found;
    *folder = where;
    *file = place;
    *item = found;
    return 0;
}

int32_t CCameraSource::FindItemAt(int32_t* folder, int32_t* file, CCameraItem** item)
{
    *item = nullptr;
    int32_t r = RefreshFolderTable();
    if (r != 0) return r;
    if (*folder == 0) {
        // Count through every folder until the running sum reaches the number.
        int32_t remaining = *file;
        for (CameraFolderRecord& record : folders_) {
            r = CountFolder(record);
            if (r != 0) return r;
            if (remaining <= static_cast<int32_t>(record.pictureCount)) {
                *folder = record.number;
                *file = remaining;
                break;
            }
            remaining -= static_cast<int32_t>(record.pictureCount);
        }
        if (*folder == 0) return DORN_E_NOT_FOUND;
    }
    if (*folder < 1 || static_cast<size_t>(*folder) > folders_.size()) return DORN_E_NOT_FOUND;
    r = SelectFolder(*folder);
    if (r != 0) {
        // Is the camera still there? Its name is asked (twice when it answers);
        // a camera that is gone or no longer answers is a lost connection,
        // anything else leaves the picture not found.
        NoteGone(r);
        std::string name;
        const int32_t asked = GetText9(name);
        if (asked == 0) GetText9(name);
        NoteGone(asked);
        return connectionError_ ? connectionError_ : DORN_E_NOT_FOUND;
    }
    const auto& children = GetChildren();
    // Files are 1-based positions among the children as the select listed them.
    if (*file < 1 || static_cast<size_t>(*file) > children.size()) return DORN_E_NOT_FOUND;
    *item = dynamic_cast<CCameraItem*>(children[static_cast<size_t>(*file - 1)].Get());
    return *item ? 0 : DORN_E_NOT_FOUND;
}

int32_t CCameraSource::GetFileName(int32_t folder, int32_t file, std::string& name)
{
    return GetFileName(folder, file, name, nullptr);
}

// The pin records the place as asked, possibly folder 0 with a running number, not the one
// resolved, because FindItem consults the pin only when that same place is asked again. Its key
// holds the name alone, so ItemIs later matches on name only.
int32_t CCameraSource::GetFileName(int32_t folder, int32_t file, std::string& name, CameraPicturePin* pin)
{
    name.clear();
    const int32_t askedFolder = folder;
    const int32_t askedFile = file;
    CCameraItem* item = nullptr;
    int32_t r = FindItem(&folder, &file, &item);
    if (r != 0) return r;
    char buffer[DORN_TEXT_SIZE] = {};
    r = Request(item, DORN_CMD_GET, DORN_CAP_NAME, DORN_DT_PTEXT, reinterpret_cast<uintptr_t>(buffer));
    buffer[DORN_TEXT_SIZE - 1] = '\0';
    if (r == 0) name = buffer;
    if (r == 0 && pin) {
        pin->folder = askedFolder;
        pin->file = askedFile;
        pin->key = CameraPictureKey{};
        pin->key.name = name;
        pin->item = CDornObject::IsLive(item) ? item : nullptr;
    }
    return r;
}

int32_t CCameraSource::FileInfo(int32_t folder, int32_t file, uint32_t* size, DornItemDate* date)
{
    *size = 0;
    *date = DornItemDate{};
    CCameraItem* item = nullptr;
    int32_t r = FindItem(&folder, &file, &item);
    if (r != 0) return r;
    // The item is locked around the reads; capabilities it does not offer leave size 0 and an
    // empty date, with result 0.
    item->Lock();
    if (item->HasCapability14())
        r = Request(item, DORN_CMD_GET, DORN_CAP_SIZE, DORN_DT_PU32, reinterpret_cast<uintptr_t>(size));
    if (r == 0 && item->HasCapability13())
        r = Request(item, DORN_CMD_GET, DORN_CAP_DATE, DORN_DT_PRECORD12, reinterpret_cast<uintptr_t>(date));
    item->Unlock();
    return r;
}

int32_t CCameraSource::ReadFlag(int32_t folder, int32_t file, uint32_t capability)
{
    // Answers 1 or 0, not an error code: a connection error counts as 1; an item not found without
    // one, a capability not offered, or a failed read count as 0. Only the low byte of the bool
    // cell is looked at.
    if (connectionError_ != 0) return 1;
    CCameraItem* item = nullptr;
    if (FindItem(&folder, &file, &item) != 0) return connectionError_ ? 1 : 0;
    if (!item->HasCapability(capability)) return 0;
    uint32_t cell = 0;
    if (Request(item, DORN_CMD_GET, capability, DORN_DT_PBOOL, reinterpret_cast<uintptr_t>(&cell)) != 0) return 0;
    return (cell & 0xFF) ? 1 : 0;
}

int32_t CCameraSource::WriteFlag(int32_t folder, int32_t file, uint32_t capability, uint8_t flag)
{
    CCameraItem* item = nullptr;
    int32_t r = FindItem(&folder, &file, &item);
    if (r != 0) return r;
    // Unlike ReadFlag, failures come back as error codes, and a capability not offered is
    // DORN_E_NOT_OFFERED.
    if (!item->HasCapability(capability)) return DORN_E_NOT_OFFERED;
    uint32_t cell = flag;
    return Request(item, DORN_CMD_SET, capability, DORN_DT_PBOOL, reinterpret_cast<uintptr_t>(&cell));
}

int32_t CCameraSource::IsReadOnly(int32_t folder, int32_t file) { return ReadFlag(folder, file, DORN_CAP_PROTECT); }
int32_t CCameraSource::IsInVisible(int32_t folder, int32_t file) { return ReadFlag(folder, file, DORN_CAP_HIDE); }

int32_t CCameraSource::SetReadOnlyStatus(int32_t folder, int32_t file, uint8_t flag)
{
    return WriteFlag(folder, file, DORN_CAP_PROTECT, flag);
}

int32_t CCameraSource::SetInVisibleStatus(int32_t folder, int32_t file, uint8_t flag)
{
    return WriteFlag(folder, file, DORN_CAP_HIDE, flag);
}

// ---- data objects -----------------------------------------------------------

CCameraDataObject* CCameraSource::OpenDataObject(CCameraItem* item, uint32_t dataType, int32_t* result)
{
    // Reuses a data object of that type already under the item, else creates one. *result is 0 on
    // reuse and the creation result otherwise; a created child that is not a camera data object
    // gives null with result 0, which callers turn into DORN_E_NO_WRAPPER.
    for (const CDornObjectRef& ref : item->GetChildren()) {
        auto* existing = dynamic_cast<CCameraDataObject*>(ref.Get());
        if (existing && existing->GetDataType() == dataType) {
            *result = 0;
            return existing;
        }
    }
    CDornObject* child = nullptr;
    *result = item->CreateChild(dataType, &child);
    return *result == 0 ? dynamic_cast<CCameraDataObject*>(child) : nullptr;
}

void CCameraSource::CloseDataObject(CCameraItem* item, CCameraDataObject* dataObject)
{
    // Nothing is done when either object is gone.
    if (!CDornObject::IsLive(item) || !CDornObject::IsLive(dataObject)) return;
    // A busy module is asked again, a bounded number of times.
    int32_t r = dataObject->Close();
    for (int attempt = 0; attempt < kCloseRetries && r == DORN_BUSY; ++attempt) {
        CameraSleep(1);
        // The retries call the entry point with DORN_CMD_CLOSE directly, and the data object is
        // removed from the item whatever the last answer was.
        r = dataObject->CallEntry(dataObject, DORN_CMD_CLOSE, 0, DORN_DT_NONE, 0, nullptr, 0);
    }
    item->RemoveChild(dataObject);
}

int32_t CCameraSource::StartSavingImage(int32_t folder, int32_t file, const std::string& destination)
{
    // Progress is reset and the asked place recorded before the lookup, so SavingImage reports
    // zeros for a copy that never started.
    copyDone_ = 0;
    copyTotal_ = 0;
    copyFolder_ = folder;
    copyFile_ = file;
    copyResult_ = 0;
    CCameraItem* item = nullptr;
    int32_t r = FindItem(&folder, &file, &item);
    if (r != 0) return r;
    CCameraDataObject* data = OpenDataObject(item, DORN_DATA_PICTURE, &r);
    if (!data) return r ? r : DORN_E_NO_WRAPPER;
    data->SetDestination(destination);
    // Opening for writing creates or truncates the destination and shows it can be written before
    // the copy starts; a failure closes the data object again.
    FILE* out = std::fopen(destination.c_str(), "w");
    if (!out || std::fclose(out) != 0) {
        CloseDataObject(item, data);
        return DORN_E_OPEN_FILE;
    }
    // The item stays locked for the whole copy; EndCopy unlocks it.
    item->Lock();
    copyItem_ = item;
    copyData_ = data;
    data->Start20(&copyTask_, 0);
    copyTask_.Submit();
    // The stall watch starts now, with no bytes seen yet.
    copyWatchDone_ = 0;
    copyWatchTick_ = CameraTickCount();
    return 0;
}

// Progress reported while the copy runs; SavingImage uses done to tell a stalled copy from a
// moving one.
void CCameraSource::SetCopyProgress(uint32_t done, uint32_t total)
{
    copyDone_ = done;
    copyTotal_ = total;
}

void CCameraSource::EndCopy()
{
    // Only an item still alive is closed and unlocked; the pointers are cleared either way.
    if (copyItem_ && CDornObject::IsLive(copyItem_)) {
        CloseDataObject(copyItem_, copyData_);
        copyItem_->Unlock();
    }
    copyItem_ = nullptr;
    copyData_ = nullptr;
}

bool CCameraSource::SavingImage(uint32_t* done, uint32_t* total, int32_t* result)
{
    // Polled by the caller under the camera mutex: each call advances the scheduler once and
    // returns false while the copy runs. Once the task is idle it returns true with the stall
    // result, else the task's result, else the connection error, and ends the copy.
    std::lock_guard<CameraLock> lock(CameraMutex());
    if (!copyTask_.IsIdle()) {
        // Polling may run module callbacks, and those can delete this source.
        CAsyncScheduler::PollScheduler();
        if (!CDornObject::IsLive(this)) {
            // The module removed the camera during the step.
            *done = *total = 0;
            *result = DORN_E_LOST;
            return true;
        }
        // Any change in done restarts the stall clock; no change for longer than CameraWaitLimit()
        // cancels the copy and records it as unanswered.
        if (copyDone_ != copyWatchDone_) {
            copyWatchDone_ = copyDone_;
            copyWatchTick_ = CameraTickCount();
        } else if (CameraTickCount() - copyWatchTick_ > CameraWaitLimit()) {
            // No byte for too long: the camera does not answer.
            copyTask_.Cancel();
            if (CAsyncScheduler* scheduler = CAsyncScheduler::GetScheduler())
                scheduler->AbortInFlight(&copyTask_, nullptr);
            if (!copyTask_.IsIdle()) copyTask_.Remove();
            copyTask_.GetResult();
            copyResult_ = DORN_R_NO_ANSWER;
        }
    }
    *done = copyDone_;
    *total = copyTotal_;
    if (!copyTask_.IsIdle()) {
        *result = 0;
        return false;
    }
    const int32_t r = copyTask_.GetResult();
    // A stall result set earlier wins over the task's own result.
    if (copyResult_ == 0) copyResult_ = r;
    NoteGone(copyResult_);
    *result = copyResult_ ? copyResult_ : connectionError_;
    EndCopy();
    return true;
}

int32_t CCameraSource::ReadThumbnail(int32_t folder, int32_t file, CameraThumbnail& thumbnail)
{
    thumbnail = CameraThumbnail{};
    CCameraItem* item = nullptr;
    int32_t r = FindItem(&folder, &file, &item);
    if (r != 0) return r;
    CCameraDataObject* data = OpenDataObject(item, DORN_DATA_THUMBNAIL, &r);
    if (!data) return r ? r : DORN_E_NO_WRAPPER;
    // The transfer runs on thumbTask_ and is waited for; the thumbnail is copied out only after
    // success and from a data object still alive.
    item->Lock();
    data->Start20(&thumbTask_, 0);
    thumbTask_.Submit();
    r = NoteGone(WaitTaskIdle(thumbTask_));
    if (r == 0 && CDornObject::IsLive(data)) thumbnail = data->Thumbnail();
    if (CDornObject::IsLive(item)) {
        CloseDataObject(item, data);
        item->Unlock();
    }
    return r;
}

int32_t CCameraSource::ReadHeader(int32_t folder, int32_t file, std::vector<uint8_t>& header)
{
    header.clear();
    CCameraItem* item = nullptr;
    int32_t r = FindItem(&folder, &file, &item);
    if (r != 0) return r;
    CCameraDataObject* data = OpenDataObject(item, DORN_DATA_PICTURE, &r);
    if (!data) return r ? r : DORN_E_NO_WRAPPER;
    item->Lock();
    // Two reads: GET gives element size and count, then GETELEMENTS fills a buffer of that size.
    // 4-byte elements times 1000 make 4000 bytes; more than 16 MiB (16 << 20) is refused as
    // DORN_E_NO_MEMORY, and a failed allocation becomes the same code.
    DornArray array{};
    r = Request(data, DORN_CMD_GET, DORN_CAP_HEADER, DORN_DT_PARRAY, reinterpret_cast<uintptr_t>(&array));
    if (r == 0) {
        const uint64_t length = static_cast<uint64_t>(array.bytesPerElement) * array.elementCount;
        if (length > (16u << 20)) {
            r = DORN_E_NO_MEMORY;
        } else {
            try {
                header.assign(static_cast<size_t>(length), 0);
                array.data = header.data();
                r = Request(data, DORN_CMD_GETELEMENTS, DORN_CAP_HEADER, DORN_DT_PARRAY,
                            reinterpret_cast<uintptr_t>(&array));
            } catch (const std::bad_alloc&) {
                r = DORN_E_NO_MEMORY;
            }
        }
    }
    // On any failure the caller gets an empty header.
    if (NoteGone(r) != 0) header.clear();
    if (CDornObject::IsLive(item)) {
        CloseDataObject(item, data);
        item->Unlock();
    }
    return r;
}

// ---- delete and format --------------------------------------------------------

int32_t CCameraSource::DeleteItem(CCameraItem* item)
{
    // Locked and marked before the request, so that a removal the module reports
    // meanwhile is deferred instead of freeing the item under us.
    item->Lock();
    item->SetDeletedByProgram(true);
    const int32_t r = NoteGone(Request(item, DORN_CMD_START, DORN_CAP_START52, DORN_DT_NONE, 0));
    // An item no longer live is not touched again, not even to unlock it.
    if (!CDornObject::IsLive(item)) return r;
    item->Unlock();
    // A failed delete takes the mark back off, so a later removal the camera reports is counted as
    // the camera's own change.
    if (r != 0) {
        item->SetDeletedByProgram(false);
        return r;
    }
    // When ReleaseWhenUnlocked reports false, the mark is taken back off as well.
    if (!item->ReleaseWhenUnlocked()) item->SetDeletedByProgram(false);
    return 0;
}

int32_t CCameraSource::DeleteImage(int32_t folder, int32_t file)
{
    CCameraItem* item = nullptr;
    const int32_t r = FindItem(&folder, &file, &item);
    if (r != 0) return r;
    return DeleteItem(item);
}

int32_t CCameraSource::DeleteFolder(int32_t folder, bool includeProtected)
{
    // Selects the folder, deletes its items one by one (first clearing protection when
    // includeProtected is set), then asks the camera to delete the folder itself when it offers
    // that. The first failing delete stops the walk.
    int32_t r = RefreshFolderTable();
    if (r != 0) return r;
    if (folder < 1 || static_cast<size_t>(folder) > folders_.size()) return DORN_E_NOT_FOUND;
    r = SelectFolder(folder);
    if (r != 0) return r;
    // Walk a snapshot: each delete removes a child.
    std::vector<CDornObjectRef> items = GetChildren();
    for (const CDornObjectRef& ref : items) {
        auto* item = dynamic_cast<CCameraItem*>(ref.Get());
        if (!item || !CDornObject::IsLive(item)) continue;
        if (includeProtected && item->HasCapability(DORN_CAP_PROTECT)) {
            uint32_t cell = 0;
            if (Request(item, DORN_CMD_GET, DORN_CAP_PROTECT, DORN_DT_PBOOL, reinterpret_cast<uintptr_t>(&cell)) == 0 &&
                (cell & 0xFF)) {
                cell = 0;
                Request(item, DORN_CMD_SET, DORN_CAP_PROTECT, DORN_DT_PBOOL, reinterpret_cast<uintptr_t>(&cell));
            }
        }
        r = DeleteItem(item);
        if (r != 0) return r;
    }
    if (HasCapability(DORN_CAP_DELETE_FOLDER)) {
        r = Request(this, DORN_CMD_START, DORN_CAP_DELETE_FOLDER, DORN_DT_NONE, 0);
        if (r != 0) return r;
    }
    if (folders_.empty()) return connectionError_ ? connectionError_ : DORN_E_NOT_FOUND;
    // The record is dropped and the later folders renumbered: deleting folder 2 of 4 turns folders
    // 3 and 4 into 2 and 3.
    folders_.erase(folders_.begin() + (folder - 1));
    for (size_t i = 0; i < folders_.size(); ++i) folders_[i].number = static_cast<int32_t>(i + 1);
    // No folder counts as selected afterwards, so the next select asks the camera.
    currentFolder_ = 0;
    forceSelect_ = 1;
    return 0;
}

int32_t CCameraSource::FormatCFCard()
{
    if (connectionError_ != 0) return connectionError_;
    const int32_t r = Request(this, DORN_CMD_START, DORN_CAP_FORMAT, DORN_DT_NONE, 0);
    // A successful format records DORN_R_NO_MEDIUM, which later calls return until OpenSource
    // clears it.
    if (r == 0) connectionError_ = DORN_R_NO_MEDIUM;
    return r;
}

// ---- connection and change marks ----------------------------------------------

int32_t CCameraSource::IsConnectionError(int32_t* code) const
{
    *code = connectionError_;
    // 1 with the code whenever any error is recorded, DORN_R_NO_MEDIUM after a format included.
    return connectionError_ != 0 ? 1 : 0;
}

int32_t CCameraSource::IsChangePending(int32_t folder)
{
    // A refresh that failed without losing the camera is no pending change: the
    // caller would wait for a change that nobody marked. The table stays marked
    // for a refresh, so the next count reads the folders again and reports it.
    RefreshFolderTable();
    // A connection error or a folder outside the table counts as pending.
    if (connectionError_ != 0) return 1;
    if (folder < 1 || static_cast<size_t>(folder) > folders_.size()) return 1;
    return folders_[folder - 1].changePending ? 1 : 0;
}

// A folder outside the table counts as complete, an unmarked one does not; a marked one completes
// once its mark has stood kChangeSettleMs, and the mark is cleared then.
int32_t CCameraSource::IsStatusChangeComplete(int32_t folder)
{
    if (folder < 1 || static_cast<size_t>(folder) > folders_.size()) return 1;
    CameraFolderRecord& record = folders_[folder - 1];
    if (!record.changePending) return 0;
    // Marked at tick 1000: at 1100 the answer is 0, at 1180 it is 1 and the mark is gone.
    if (CameraTickCount() - record.changeTime < kChangeSettleMs) return 0;
    record.changePending = 0;
    record.changeTime = 0;
    return 1;
}

void CCameraSource::ClearChangeMark(int32_t folder)
{
    // A folder number outside the table is ignored.
    if (folder < 1 || static_cast<size_t>(folder) > folders_.size()) return;
    folders_[folder - 1].changePending = 0;
    folders_[folder - 1].changeTime = 0;
}
