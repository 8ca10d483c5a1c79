/*
 * Holds the camera layer's replaceable clock, its wait limit, the wait hooks and the lock-wait
 * hook, each kept in a global that is read at the moment of use. CameraWaitScope decides at
 * construction whether the thread's waits are stepped, and brackets the scope with the open and
 * close hooks. Step either hands time to the step hook or sleeps or yields, ending early when the
 * leaving hook says so. CameraLock lets the lock-wait hook serve the thread between tries while
 * the mutex is taken, and blocks plainly once the hook is absent or answers false.
 */
#include "viewer/sources/camera/CameraClock.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/thread/Timing.h"

namespace {

uint32_t RealTick()
{
    return plat::tickCount();
}

void RealSleep(uint32_t ms)
{
    plat::sleepMs(ms);
}

std::atomic<CameraTickFn> g_tick{&RealTick};
std::atomic<CameraSleepFn> g_sleep{&RealSleep};
// Milliseconds; atomic, so any thread may read or change it.
std::atomic<uint32_t> g_waitLimit{30000};

}  // namespace

uint32_t CameraTickCount() { return g_tick.load()(); }
void CameraSleep(uint32_t ms) { g_sleep.load()(ms); }

void SetCameraClock(CameraTickFn tick, CameraSleepFn sleep)
{
    g_tick = tick ? tick : &RealTick;
    g_sleep = sleep ? sleep : &RealSleep;
}

uint32_t CameraWaitLimit() { return g_waitLimit; }
void SetCameraWaitLimit(uint32_t ms) { g_waitLimit = ms; }

namespace {

std::mutex g_hooksMutex;
CameraWaitHooks g_hooks;

// Returns a copy, so the hooks are called without holding g_hooksMutex.
CameraWaitHooks Hooks()
{
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    return g_hooks;
}

}  // namespace

void SetCameraWaitHooks(const CameraWaitHooks& hooks)
{
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_hooks = hooks;
}

bool CameraWaitsStepped()
{
    const CameraWaitHooks hooks = Hooks();
    // A thread is stepped only when serves, open, step and close are all set and serves answers
    // true for it.
    return hooks.serves && hooks.open && hooks.step && hooks.close && hooks.serves();
}

CameraWaitScope::CameraWaitScope() : stepped_(CameraWaitsStepped())
{
    if (stepped_) Hooks().open();
}

CameraWaitScope::~CameraWaitScope()
{
    if (stepped_) Hooks().close();
}

bool CameraWaitScope::Step(uint32_t ms)
{
    const CameraWaitHooks hooks = Hooks();
    // A stepped scope leaves the decision to the step hook alone; leaving is consulted only for
    // plain waits.
    if (stepped_) return hooks.step(ms);
    if (hooks.leaving && hooks.leaving()) return false;
    if (ms > 0)
        CameraSleep(ms);
    else
        std::this_thread::yield();
    return true;
}

namespace {

std::atomic<CameraLockWaitFn> g_lockWait{nullptr};

}  // namespace

void SetCameraLockWait(CameraLockWaitFn wait) { g_lockWait = wait; }

void CameraLock::lock()
{
    if (mutex_.try_lock()) return;
    // A thread that waits here while doing its duties keeps its windows alive
    // too (the lock cannot be given up, so an end asked for only ends the
    // holder's wait, which then lets the lock go).
    std::optional<CameraWaitScope> scope;
    while (!mutex_.try_lock()) {
        const CameraLockWaitFn wait = g_lockWait;
        // With no hook, or a hook answering false, the thread blocks on the mutex itself.
        if (!wait || !wait()) {
            mutex_.lock();
            return;
        }
        // The scope is opened only after the hook has waited once, and it is kept until the lock
        // is taken.
        if (!scope) scope.emplace();
        scope->Step(0);
    }
}

CameraLock& CameraMutex()
{
    static CameraLock lock;
    return lock;
}
