/*
 * Runs camera-module tasks without a thread of its own. Each Poll, under the camera lock, sorts
 * the queue and serves the task at the end: it sends one fresh request to its target module with
 * CompletionProc and the task's reference key, or pumps the request already in flight. Completions
 * find their request by target, command, parameter, data type and data, and complete it on the
 * task. With an empty queue, a poll instead lets a registered object release itself or pumps the
 * most overdue idle timer. WaitTaskIdle and DrainScheduler drive polls for synchronous callers,
 * bounded by CameraWaitLimit.
 */
#include "viewer/sources/camera/AsyncScheduler.h"

#include <algorithm>
#include <set>
#include <thread>
#include <tuple>

#include "viewer/sources/camera/AsyncWaitTask.h"
#include "viewer/sources/camera/CameraClock.h"
#include "viewer/sources/camera/DornObject.h"

namespace {

// Set by the constructor and cleared only by the destructor of the same instance; g_theScheduler
// below makes it point at that static scheduler.
CAsyncScheduler* g_scheduler = nullptr;

// Counts nested polls and ModuleCallScopes on this thread; it is per thread because the camera
// lock may be held by a worker rather than the main thread.
thread_local int t_pollDepth = 0;

// Function-local static so the list exists before first use; every access shown is made under
// CameraMutex.
std::vector<IdleTimerEntry>& IdleTimers()
{
    static std::vector<IdleTimerEntry> timers;
    return timers;
}

CAsyncScheduler g_theScheduler;

// Sort key: unsubmitted tasks first, then wait tasks, then ordinary tasks by
// effective priority; the task at the end is served. Within a class the task
// submitted first sorts last. A consistent key instead of the pairwise rule,
// which is not a strict weak ordering when two wait tasks are queued.
std::tuple<int, uint32_t, int64_t> SortKey(const CAsyncTask* task, uint32_t now)
{
    const int32_t state = task->GetState();
    const bool submitted = state == 2 || state == 3;
    // Example: an unsubmitted task A (seq 5), a wait task B (seq 7), and ordinary tasks C
    // (priority 3, seq 2) and D (priority 3, seq 9) get the keys (0,0,-5), (1,0,-7), (2,3,-2) and
    // (2,3,-9). Ascending order is A, B, D, C, so C, the earlier of the equal pair, is served.
    const int64_t order = -static_cast<int64_t>(task->GetSequence());
    if (!submitted) return {0, 0, order};
    if (task->IsWaitTask()) return {1, 0, order};
    return {2, task->EffectivePriority(now), order};
}

int32_t SendSimple(CDornObject* target, uint32_t command)
{
    // A target that is no longer live gives DORN_E_NOT_OPEN without any call; no completion
    // procedure is passed.
    if (!CDornObject::IsLive(target)) return DORN_E_NOT_OPEN;
    return target->CallEntry(target, command, 0, 0, 0, nullptr, 0);
}

}  // namespace

CAsyncScheduler::CAsyncScheduler()
{
    g_scheduler = this;
}

CAsyncScheduler::~CAsyncScheduler()
{
    if (g_scheduler == this) g_scheduler = nullptr;
}

CAsyncScheduler* CAsyncScheduler::GetScheduler()
{
    return g_scheduler;
}

int32_t CAsyncScheduler::PollScheduler()
{
    return g_scheduler ? g_scheduler->Poll() : 0;
}

void CAsyncScheduler::AddIdleTimer(CDornObject* object, uint32_t interval)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    IdleTimers().push_back({object, interval, CameraTickCount()});
}

void CAsyncScheduler::RemoveIdleTimer(CDornObject* object)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    auto& timers = IdleTimers();
    auto it = std::find_if(timers.begin(), timers.end(), [&](const IdleTimerEntry& e) { return e.object == object; });
    if (it != timers.end()) timers.erase(it);
}

void CAsyncScheduler::Enqueue(CAsyncTask* task)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    // Only tasks in state 1 are added, and a task already queued under the same id is not added
    // twice.
    if (task->GetState() != 1) return;
    if (IsQueued(task->GetId())) return;
    queue_.emplace_back(task);
}

void CAsyncScheduler::Dequeue(CAsyncTask* task)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    const uint32_t id = task->GetId();
    // Removes every entry carrying the task's id, matched by id rather than by pointer.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const CAsyncTaskRef& r) { return r.Get()->GetId() == id; }),
                 queue_.end());
}

bool CAsyncScheduler::IsQueued(uint32_t taskId) const
{
    return std::any_of(queue_.begin(), queue_.end(), [&](const CAsyncTaskRef& r) { return r.Get()->GetId() == taskId; });
}

void CAsyncScheduler::SortQueue()
{
    const uint32_t now = currentTick_;
    // All keys use the single tick in currentTick_, so effective priorities cannot shift during
    // the sort; stable_sort keeps equal keys in queue order.
    std::stable_sort(queue_.begin(), queue_.end(), [now](const CAsyncTaskRef& a, const CAsyncTaskRef& b) {
        return SortKey(a.Get(), now) < SortKey(b.Get(), now);
    });
}

int32_t CAsyncScheduler::Poll()
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    // Raised for the whole poll, including the module calls, so InsideSchedulerPoll is true inside
    // completions; the Leave guard lowers it on every return path.
    ++t_pollDepth;
    struct Leave {
        ~Leave() { --t_pollDepth; }
    } leave;
    if (queue_.empty()) return ServeIdle();
    // The tick is refreshed only when a task is served, so idle polls leave currentTick_
    // unchanged.
    currentTick_ = CameraTickCount();
    SortQueue();
    return ServeTask(queue_.back().Get());
}

int32_t CAsyncScheduler::ServeTask(CAsyncTask* task)
{
    auto& requests = task->Requests();
    // Requests are walked in list order. Completed ones (state 2 and up) are skipped. The first
    // one in flight (state 1) is pumped and ends the pass, so a task has at most one request out
    // at a time. A fresh one (state 0) is marked in flight and then sent.
    for (size_t i = 0; i < requests.size(); ++i) {
        const uint32_t state = requests[i].state;
        if (state >= 2) continue;
        if (state == 1) {
            SendSimple(requests[i].target, DORN_CMD_PUMP);
            return 1;
        }
        // Copied before the call, because the module call may complete requests or change the list
        // and invalidate references into it.
        const AsyncRequest sent = requests[i];
        requests[i].state = 1;
        const uint32_t taskId = task->GetId();
        task->OnRequestSent(sent.target, sent.command, sent.parameter, sent.dataType, sent.data);
        task->SetStartTick(CameraTickCount());
        int32_t result = DORN_E_NOT_OPEN;
        if (CDornObject::IsLive(sent.target))
            result = sent.target->CallEntry(sent.target, sent.command, sent.parameter, sent.dataType, sent.data,
                                            &CAsyncScheduler::CompletionProc, task->GetReferenceKey());
        // During the call the task may have been freed, or its object reused under another id;
        // then nothing more of it is touched.
        if (!CAsyncTask::IsLive(task) || task->GetId() != taskId) return 1;
        auto& now = task->Requests();
        // A request already completed during the call, or a list that no longer holds it at index
        // i, means its completion has been dealt with.
        if (i >= now.size() || !now[i].SameAs(sent) || now[i].state >= 2) return 1;
        if (result != 0) {
            // Refused at once without a completion: complete it here, or the wait never ends.
            task->CompleteRequest(i, CDornObject::IsLive(sent.target) ? sent.target->GetObjectRecord() : nullptr,
                                  result);
            return 1;
        }
        // GO is sent only while the task is still in the queue after the call.
        if (IsQueued(taskId)) SendSimple(sent.target, DORN_CMD_GO);
        return 1;
    }
    // 0 means nothing was sent or pumped, which is what ends DrainScheduler's loop.
    return 0;
}

int32_t CAsyncScheduler::ServeIdle()
{
    // Works on a copy, since releasing an object may change the registry; the first object whose
    // ReleaseWhenUnlocked answers true ends this poll as work done.
    const std::vector<CDornObjectRef> registry = GetObjectRegistry();
    for (const CDornObjectRef& ref : registry) {
        if (!CDornObject::IsLive(ref.Get())) continue;
        if (ref->ReleaseWhenUnlocked()) return 1;
    }
    auto& timers = IdleTimers();
    if (timers.empty()) return 0;
    const uint32_t tick = CameraTickCount();
    // Signed difference of wrapping ticks. For example, with lastTick 4294967000, interval 500 and
    // tick 200, tick - lastTick wraps to 496, and 496 - 500 gives -4, so the timer is due 4 ms
    // later.
    auto overdue = [tick](const IdleTimerEntry& e) { return static_cast<int32_t>(tick - e.lastTick - e.interval); };
    std::stable_sort(timers.begin(), timers.end(),
                     [&](const IdleTimerEntry& a, const IdleTimerEntry& b) { return overdue(a) < overdue(b); });
    // After the ascending sort the back entry is the most overdue; if even it is negative, no
    // timer is due.
    if (overdue(timers.back()) < 0) return 0;
    CDornObject* object = timers.back().object;
    SendSimple(object, DORN_CMD_PUMP);
    // Every entry for the pumped object is reset, covering an object that was added more than
    // once.
    for (IdleTimerEntry& e : timers)
        if (e.object == object) e.lastTick = CameraTickCount();
    return 1;
}

int32_t CAsyncScheduler::HasWork()
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    // Only submitted tasks (state 2 or 3) count as work. Any registered object, or any timer that
    // is due, also counts, since ServeIdle might act on it.
    for (const CAsyncTaskRef& r : queue_) {
        const int32_t state = r.Get()->GetState();
        if (state == 2 || state == 3) return 1;
    }
    if (!GetObjectRegistry().empty()) return 1;
    const uint32_t tick = CameraTickCount();
    for (const IdleTimerEntry& e : IdleTimers())
        if (static_cast<int32_t>(tick - e.lastTick - e.interval) >= 0) return 1;
    return 0;
}

int32_t CAsyncScheduler::CompletionProc(DornObjectRecord* object, uint32_t command, uint32_t parameter,
                                        uint32_t dataType, uintptr_t data, uintptr_t reference, int32_t result)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    CAsyncTask* task = CAsyncTask::FromReferenceKey(reference);
    // FromReferenceKey resolves the key handed out in ServeTask.
    if (!task) return 0;  // late: the task is gone
    CDornObject* target = CDornObject::FromRecord(object);
    if (!target) return 0;
    auto& requests = task->Requests();
    for (size_t i = 0; i < requests.size(); ++i) {
        const AsyncRequest& r = requests[i];
        // Only the first matching request that is not yet done is completed. A completion for a
        // request already finished, for example by AbortInFlight, matches nothing and is ignored.
        if (r.target == target && r.command == command && r.parameter == parameter && r.dataType == dataType &&
            r.data == data && r.state < 2) {
            task->CompleteRequest(i, object, result);
            return 0;
        }
    }
    return 0;
}

void CAsyncScheduler::CancelTask(CAsyncTask* task)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    task->BeginHold();
    // Walk a snapshot: completing a request may finish the task and empty its list.
    std::vector<size_t> fresh;
    std::vector<CDornObject*> inFlight;
    auto& requests = task->Requests();
    for (size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].state == 0) fresh.push_back(i);
        if (requests[i].state == 1) inFlight.push_back(requests[i].target);
    }
    // Modules are told to abort first; the fresh requests, which were never sent, are then
    // completed here with DORN_E_CANCELLED.
    for (CDornObject* target : inFlight) SendSimple(target, DORN_CMD_ABORT);
    for (size_t i : fresh) {
        auto& now = task->Requests();
        // Index and state are checked again, since an abort or an earlier completion may have
        // changed the list.
        if (i < now.size() && now[i].state == 0) {
            CDornObject* target = now[i].target;
            task->CompleteRequest(i, CDornObject::IsLive(target) ? target->GetObjectRecord() : nullptr,
                                  DORN_E_CANCELLED);
        }
    }
    task->EndHold();
}

namespace {

bool InSubtree(const CDornObject* candidate, const CDornObject* root)
{
    return candidate && (candidate == root || candidate->IsDescendantOf(root));
}

// A request concerns an object when it is sent to it (or below it), or when it
// opens it: an open is sent to the parent with the child's record as data.
bool Concerns(const AsyncRequest& r, CDornObject* object)
{
    if (InSubtree(r.target, object)) return true;
    // For an open request, data holds the child's record.
    return r.command == DORN_CMD_OPEN &&
           InSubtree(CDornObject::FromRecord(reinterpret_cast<const DornObjectRecord*>(r.data)), object);
}

}  // namespace

bool CAsyncScheduler::TaskTargets(CAsyncTask* task, CDornObject* object)
{
    // Only requests not yet done (state below 2) count.
    for (const AsyncRequest& r : task->Requests())
        if (r.state < 2 && Concerns(r, object)) return true;
    return false;
}

void CAsyncScheduler::AbortInFlight(CAsyncTask* task, CDornObject* subtreeRoot)
{
    // A module that did not complete the aborted request: complete it here and
    // ignore its late completion (the request is no longer in state 0 or 1).
    auto& requests = task->Requests();
    for (size_t i = 0; i < task->Requests().size(); ++i) {
        AsyncRequest& r = requests[i];
        if (r.state != 1) continue;
        if (subtreeRoot && !Concerns(r, subtreeRoot)) continue;
        CDornObject* target = r.target;
        task->CompleteRequest(i, CDornObject::IsLive(target) ? target->GetObjectRecord() : nullptr, DORN_E_CANCELLED);
        return;  // one request in flight per task; the task may be gone now
    }
}

void CAsyncScheduler::CancelTasksOf(CDornObject* object)
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    // Ids already handled are remembered, because a cancelled task may stay queued and would
    // otherwise be found again on every round. The queue is rescanned from the start each round
    // because cancelling may change it.
    std::set<uint32_t> visited;
    for (;;) {
        CAsyncTask* found = nullptr;
        for (const CAsyncTaskRef& r : queue_) {
            CAsyncTask* task = r.Get();
            if (visited.count(task->GetId()) == 0 && TaskTargets(task, object)) {
                found = task;
                break;
            }
        }
        if (!found) return;
        visited.insert(found->GetId());
        found->BeginHold();
        CancelTask(found);
        // Cancelling may finish and free the task, so liveness is checked before each further use.
        if (CAsyncTask::IsLive(found)) AbortInFlight(found, object);
        if (CAsyncTask::IsLive(found)) found->EndHold();
    }
}

namespace {

uint32_t Progress(CAsyncTask& task)
{
    uint32_t done = 0;
    for (const AsyncRequest& r : task.Requests())
        if (r.state >= 2) ++done;
    // Folds the request count and the done count into one number, so either a new request or a
    // finished one changes it. For example, 3 requests with 1 done give 3001, and adding a fourth
    // request gives 4001.
    return done + static_cast<uint32_t>(task.Requests().size()) * 1000u;
}

}  // namespace

namespace {

// How often a wait whose polls keep doing something still steps its thread.
constexpr uint32_t kStepEveryMs = 10;

// Takes the task back from the camera: its requests are cancelled, one in
// flight is completed here when the module does not complete it at once.
void Withdraw(CAsyncWaitTask& task)
{
    CAsyncScheduler* scheduler = CAsyncScheduler::GetScheduler();
    task.BeginHold();
    scheduler->CancelTask(&task);
    scheduler->AbortInFlight(&task, nullptr);
    task.EndHold();
    if (!task.IsIdle()) task.Remove();
    task.GetResult();
}

}  // namespace

int32_t WaitTaskIdle(CAsyncWaitTask& task, bool* cut)
{
    if (cut) *cut = false;
    // The lock is held for the whole wait; it is recursive, so polls and completions on this
    // thread lock it again freely.
    std::lock_guard<CameraLock> lock(CameraMutex());
    CameraWaitScope scope;
    uint32_t since = CameraTickCount();
    uint32_t stepped = since;
    uint32_t progress = Progress(task);
    while (!task.IsIdle()) {
        const int32_t did = CAsyncScheduler::PollScheduler();
        if (task.IsIdle()) break;
        const uint32_t now = Progress(task);
        if (now != progress) {
            progress = now;
            // since is reset on every change in Progress, so the limit measures time without
            // progress, not total time.
            since = CameraTickCount();
        } else if (CameraTickCount() - since > CameraWaitLimit()) {
            Withdraw(task);
            return DORN_R_NO_ANSWER;
        }
        // A poll that did nothing steps at once with 1 ms. A busy poll steps with 0 only every
        // kStepEveryMs and otherwise yields, so a long run of work still leaves room for the
        // thread's duties.
        if (did == 0 || CameraTickCount() - stepped >= kStepEveryMs) {
            stepped = CameraTickCount();
            if (!scope.Step(did == 0 ? 1 : 0)) {
                // The user or the program ends the wait: the request is
                // withdrawn, and the caller hears that it did not happen.
                Withdraw(task);
                if (cut) *cut = true;
                return DORN_E_CANCELLED;
            }
        } else {
            std::this_thread::yield();
        }
    }
    return task.GetResult();
}

bool InsideSchedulerPoll()
{
    return t_pollDepth > 0;
}

ModuleCallScope::ModuleCallScope()
{
    ++t_pollDepth;
}

ModuleCallScope::~ModuleCallScope()
{
    --t_pollDepth;
}

void DrainScheduler()
{
    std::lock_guard<CameraLock> lock(CameraMutex());
    CameraWaitScope scope;
    const uint32_t start = CameraTickCount();
    uint32_t stepped = start;
    // Stops on the first poll that returns 0, when total time since start passes CameraWaitLimit,
    // or when a step asks to end; unlike WaitTaskIdle, this limit counts total time.
    while (CAsyncScheduler::PollScheduler() != 0) {
        if (CameraTickCount() - start > CameraWaitLimit()) return;
        if (CameraTickCount() - stepped >= kStepEveryMs) {
            stepped = CameraTickCount();
            if (!scope.Step(0)) return;
        }
    }
}
