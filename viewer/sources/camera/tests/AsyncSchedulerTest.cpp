// The scheduler: ordering, sending, completion, cancellation and bounded waits.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "viewer/sources/camera/AsyncScheduler.h"
#include "viewer/sources/camera/AsyncWaitTask.h"
#include "viewer/sources/camera/CameraClock.h"
#include "viewer/sources/camera/DornModule.h"
#include "viewer/sources/camera/DornSource.h"
#include "viewer/sources/camera/tests/FakeModule.h"

using namespace camtest;

namespace {

// The fake clock starts at 1000 and each read moves it on by one, so a loop that only keeps
// looking at the clock still sees time pass; it is atomic because the clock is global.
std::atomic<uint32_t> g_tick{1000};
uint32_t TestTick() { return g_tick++; }  // time moves a little with every look
// A sleep does not block: it moves the fake clock by the requested milliseconds.
void TestSleep(uint32_t ms) { g_tick += ms; }

// Registers the fake module's entry under "fake" before opening it by that name, installs the fake
// clock, and clears the calls made while opening, so each test's call counts start at zero.
class AsyncSchedulerTest : public ::testing::Test {
protected:
    AsyncSchedulerTest()
    {
        CDornModule::RegisterBuiltin("fake", &FakeModule::Entry);
        SetCameraClock(&TestTick, &TestSleep);
        EXPECT_EQ(module_.OpenModule("fake"), 0);
        fake_.calls.clear();
    }
    // The clock, the wait limit and the scheduler are global and outlive a test, so the destructor
    // puts the clock and the 30000 ms limit back; the bounded-wait test lowers the limit to 500.
    ~AsyncSchedulerTest() override
    {
        module_.CloseModule();
        SetCameraClock(nullptr, nullptr);
        SetCameraWaitLimit(30000);
    }

    // The added event makes the module create a child, and the newest child is taken as the
    // source; dynamic_cast gives null if that child is not a CDornSource.
    CDornSource* AddSource(uint32_t id)
    {
        fake_.SendEvent(module_.GetObjectRecord(), DORN_EVENT_ADDED, id);
        return dynamic_cast<CDornSource*>(module_.GetChildren().back().Get());
    }

    // Members are destroyed in reverse order, so fake_ is declared first to outlive module_.
    FakeModule fake_;
    CDornModule module_;
};

// A task that records the order in which its requests are sent.
class RecordingTask : public CAsyncTask {
public:
    RecordingTask(std::vector<int>* log, int name, bool deleteWhenFinished = false)
        : CAsyncTask(deleteWhenFinished), log_(log), name_(name)
    {
    }
    // Appends the task's name each time one of its requests is sent, so several tasks sharing the
    // log show the send order.
    void OnRequestSent(CDornObject*, uint32_t, uint32_t, uint32_t, uintptr_t) override { log_->push_back(name_); }

private:
    std::vector<int>* log_;
    int name_;
};

class RecordingWaitTask : public CAsyncWaitTask {
public:
    RecordingWaitTask(std::vector<int>* log, int name) : log_(log), name_(name) {}
    void OnRequestSent(CDornObject*, uint32_t, uint32_t, uint32_t, uintptr_t) override { log_->push_back(name_); }

private:
    std::vector<int>* log_;
    int name_;
};

// Polls until the scheduler reports no work, or at most limit times: with the default 1000, the
// loop stops after the thousandth poll even if work remains.
void RunUntilIdle(int limit = 1000)
{
    while (CAsyncScheduler::PollScheduler() && --limit > 0) {
    }
}

// A second Submit of a queued task adds no second entry, and the entry leaves the queue once the
// wait ends with 0.
TEST_F(AsyncSchedulerTest, TaskSubmittedTwiceIsQueuedOnce)
{
    CAsyncWaitTask task;
    task.AddRequest(&module_, DORN_CMD_IDLE, 0, 0, 0, nullptr, 0);
    task.Submit();
    task.Submit();
    EXPECT_EQ(CAsyncScheduler::GetScheduler()->QueueSize(), 1u);
    EXPECT_EQ(WaitTaskIdle(task), 0);
    EXPECT_EQ(CAsyncScheduler::GetScheduler()->QueueSize(), 0u);
}

// When the module completes inside the send, a single poll finishes the task and no go command
// follows; when it completes only on a pump, one go and at least one pump are needed.
TEST_F(AsyncSchedulerTest, CompletionInsideTheSendMeansNoGoCommand)
{
    fake_.async = FakeModule::Async::Inside;
    CAsyncWaitTask task;
    task.AddRequest(&module_, DORN_CMD_IDLE, 0, 0, 0, nullptr, 0);
    task.Submit();
    EXPECT_EQ(CAsyncScheduler::PollScheduler(), 1);
    EXPECT_TRUE(task.IsIdle());
    EXPECT_EQ(fake_.Count(DORN_CMD_GO), 0u);

    fake_.async = FakeModule::Async::OnPump;
    CAsyncWaitTask later;
    later.AddRequest(&module_, DORN_CMD_IDLE, 0, 0, 0, nullptr, 0);
    later.Submit();
    EXPECT_EQ(WaitTaskIdle(later), 0);
    EXPECT_EQ(fake_.Count(DORN_CMD_GO), 1u);
    EXPECT_GE(fake_.Count(DORN_CMD_PUMP), 1u);
}

// Raising and lowering clamp the priority to 0 through 10, but the effective priority grows with
// waiting: set to 4, it is still 4 after 999 ms and 14 after 25000 ms. The start just below the
// 32-bit wrap still gives 14, so the elapsed time survives the wrap.
TEST_F(AsyncSchedulerTest, PriorityStaysWithinItsRangeAndGrowsWithWaiting)
{
    CAsyncTask task(false);
    for (int i = 0; i < 20; ++i) task.RaisePriority();
    EXPECT_EQ(task.GetPriority(), 10);
    for (int i = 0; i < 20; ++i) task.LowerPriority();
    EXPECT_EQ(task.GetPriority(), 0);
    task.SetPriority(4);
    task.SetStartTick(1000);
    EXPECT_EQ(task.EffectivePriority(1000 + 25000), 14u);
    EXPECT_EQ(task.EffectivePriority(1000 + 999), 4u);
    task.SetStartTick(0xFFFFFF00u);  // the tick wraps
    EXPECT_EQ(task.EffectivePriority(0xFFFFFF00u + 25000), 14u);
}

// The wait tasks are submitted first yet are sent last: high (8) goes before low (2), then wait1
// and wait2 in submission order.
TEST_F(AsyncSchedulerTest, OrdinaryTasksByPriorityThenWaitTasksInSubmissionOrder)
{
    std::vector<int> log;
    RecordingWaitTask wait1(&log, 1), wait2(&log, 2);
    RecordingTask low(&log, 3), high(&log, 4);
    low.SetPriority(2);
    high.SetPriority(8);
    for (CAsyncTask* t : std::initializer_list<CAsyncTask*>{&wait1, &wait2, &low, &high}) {
        t->AddRequest(&module_, DORN_CMD_IDLE, 0, 0, 0, nullptr, 0);
        t->Submit();
    }
    fake_.async = FakeModule::Async::Inside;
    RunUntilIdle();
    EXPECT_EQ(log, (std::vector<int>{4, 3, 1, 2}));
}

// Each poll pumps only one due source, the most overdue first: b at 150 ms, then a at 100 ms; a
// third poll finds nothing. The timers are removed so that later tests start with none.
TEST_F(AsyncSchedulerTest, IdleTimersServeTheMostOverdueOnePerPoll)
{
    CDornSource* a = AddSource(1);
    CDornSource* b = AddSource(2);
    CAsyncScheduler::AddIdleTimer(a, 100);
    CAsyncScheduler::AddIdleTimer(b, 50);
    g_tick += 200;  // a is 100 ms overdue, b 150 ms
    fake_.calls.clear();
    EXPECT_EQ(CAsyncScheduler::PollScheduler(), 1);
    ASSERT_EQ(fake_.Count(DORN_CMD_PUMP), 1u);
    EXPECT_EQ(fake_.calls.back().object, b->GetObjectRecord());
    EXPECT_EQ(CAsyncScheduler::PollScheduler(), 1);
    EXPECT_EQ(fake_.calls.back().object, a->GetObjectRecord());
    EXPECT_EQ(CAsyncScheduler::PollScheduler(), 0);
    CAsyncScheduler::RemoveIdleTimer(a);
    CAsyncScheduler::RemoveIdleTimer(b);
}

// The reference carries a pointer to the test's vector of results, and each completion appends its
// result there.
int32_t CountingCallback(DornObjectRecord*, uint32_t, uint32_t, uint32_t, uintptr_t, uintptr_t reference, int32_t result)
{
    auto* results = reinterpret_cast<std::vector<int32_t>*>(reference);
    results->push_back(result);
    return 0;
}

// The task deletes itself at the end of Cancel, so the test never deletes it; the request in
// flight and the two still queued each report cancellation exactly once.
TEST_F(AsyncSchedulerTest, CancellingATaskThatDeletesItselfCompletesEveryRequestOnce)
{
    std::vector<int32_t> results;
    std::vector<int> log;
    auto* task = new RecordingTask(&log, 1, true);
    for (int i = 0; i < 3; ++i)
        task->AddRequest(&module_, DORN_CMD_IDLE, static_cast<uint32_t>(i), 0, 0, &CountingCallback,
                         reinterpret_cast<uintptr_t>(&results));
    task->Submit();
    EXPECT_EQ(CAsyncScheduler::PollScheduler(), 1);  // the first one is in flight
    task->Cancel();                                  // deletes the task at the end
    EXPECT_EQ(results, (std::vector<int32_t>{DORN_E_CANCELLED, DORN_E_CANCELLED, DORN_E_CANCELLED}));
    EXPECT_EQ(CAsyncScheduler::GetScheduler()->QueueSize(), 0u);
}

// The hook fails only the first request, with 9. The second is cancelled first, and the task's
// result stays 9 rather than the cancellation code.
TEST_F(AsyncSchedulerTest, FailureCancelsTheRestAndIsNotHiddenByTheCancellation)
{
    fake_.hook = [](const FakeCall& c) -> std::optional<int32_t> {
        if (c.command == DORN_CMD_IDLE && c.parameter == 0) return 9;
        return std::nullopt;
    };
    std::vector<int32_t> results;
    CAsyncWaitTask task;
    task.AddRequest(&module_, DORN_CMD_IDLE, 0, 0, 0, &CountingCallback, reinterpret_cast<uintptr_t>(&results));
    task.AddRequest(&module_, DORN_CMD_IDLE, 1, 0, 0, &CountingCallback, reinterpret_cast<uintptr_t>(&results));
    task.Submit();
    EXPECT_EQ(WaitTaskIdle(task), 9);
    // The failure cancels the rest before its own callback runs.
    EXPECT_EQ(results, (std::vector<int32_t>{DORN_E_CANCELLED, 9}));
}

// The fake does not complete on abort, so removing the source must end the request itself; the
// later completion for that request adds no second result.
TEST_F(AsyncSchedulerTest, RemovingAnObjectWhoseModuleIgnoresTheAbortEnds)
{
    CDornSource* source = AddSource(1);
    fake_.completeOnAbort = false;
    std::vector<int32_t> results;
    CAsyncWaitTask task;
    task.AddRequest(source, DORN_CMD_GET, 49, 0, 0, &CountingCallback, reinterpret_cast<uintptr_t>(&results));
    task.Submit();
    EXPECT_EQ(CAsyncScheduler::PollScheduler(), 1);  // sent, in flight
    module_.RemoveChild(source);                     // cancels, and the module never completes
    EXPECT_TRUE(task.IsIdle());
    EXPECT_EQ(results, (std::vector<int32_t>{DORN_E_CANCELLED}));
    fake_.CompleteAll(0);  // a late completion for a request that is done: ignored
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(CAsyncScheduler::PollScheduler(), 0);
}

// The fake's refusal code, 77, becomes the task's result even though no completion arrives.
TEST_F(AsyncSchedulerTest, RefusalWithoutCompletionEndsTheRequest)
{
    fake_.async = FakeModule::Async::Refuse;
    CAsyncWaitTask task;
    task.AddRequest(&module_, DORN_CMD_IDLE, 0, 0, 0, nullptr, 0);
    task.Submit();
    EXPECT_EQ(WaitTaskIdle(task), 77);
}

// With the limit at 500 ms and the fake clock moving on each look, the wait gives up with
// DORN_R_NO_ANSWER, the callback sees cancellation, and the queue is emptied.
TEST_F(AsyncSchedulerTest, WaitForAModuleThatNeverAnswersIsBounded)
{
    fake_.async = FakeModule::Async::Never;
    SetCameraWaitLimit(500);
    std::vector<int32_t> results;
    CAsyncWaitTask task;
    task.AddRequest(&module_, DORN_CMD_IDLE, 0, 0, 0, &CountingCallback, reinterpret_cast<uintptr_t>(&results));
    task.Submit();
    EXPECT_EQ(WaitTaskIdle(task), DORN_R_NO_ANSWER);
    EXPECT_TRUE(task.IsIdle());
    EXPECT_EQ(results, (std::vector<int32_t>{DORN_E_CANCELLED}));
    EXPECT_EQ(CAsyncScheduler::GetScheduler()->QueueSize(), 0u);
}

namespace {

// Hooks of a thread that keeps its duties while it waits, played by the test.
struct StepHooks {
    // Kept static because the hook lambdas capture nothing and read this state directly.
    static inline bool serves = false;
    static inline bool leaving = false;
    static inline int endAfter = 0;  // the step that answers "end now" (0: never)
    static inline int steps = 0, opened = 0, closed = 0;
    // Resets the counters and installs hooks whose step answers "end now" on exactly the endAt-th
    // step; with endAt at 0 that never happens, since the count starts at 1.
    static void Install(bool uiThread, int endAt, bool programLeaving)
    {
        serves = uiThread;
        endAfter = endAt;
        leaving = programLeaving;
        steps = opened = closed = 0;
        CameraWaitHooks hooks;
        hooks.serves = [] { return serves; };
        hooks.open = [] { ++opened; };
        hooks.step = [](uint32_t) { return ++steps != endAfter; };
        hooks.close = [] { ++closed; };
        hooks.leaving = [] { return leaving; };
        SetCameraWaitHooks(hooks);
    }
    // Installs empty hooks again, so the next case or test does not inherit them.
    ~StepHooks() { SetCameraWaitHooks({}); }
};

}  // namespace

// A wait that the user ends (Exit while the UI thread waits) or that the
// program's end cuts short (a worker's wait) withdraws its request and says
// "cancelled", never the camera's success; a stepped wait that the camera
// answers gives the camera's answer.
TEST_F(AsyncSchedulerTest, AWaitCutShortIsWithdrawnAndSaysSo)
{
    struct Case {
        const char* name;
        FakeModule::Async async;
        bool uiThread;
        int endAt;
        bool leaving;
        int32_t result;
        bool cut;
    };
    const Case cases[] = {
        {"the user ends the UI thread's wait", FakeModule::Async::Never, true, 3, false, DORN_E_CANCELLED, true},
        {"the program leaves while a worker waits", FakeModule::Async::Never, false, 0, true, DORN_E_CANCELLED, true},
        {"the camera answers a stepped wait", FakeModule::Async::OnPump, true, 0, false, 0, false},
        {"a worker's wait the camera answers", FakeModule::Async::OnPump, false, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.async = c.async;
        // Created before Install so that its destructor removes the hooks at the end of each case.
        StepHooks hooks;
        StepHooks::Install(c.uiThread, c.endAt, c.leaving);
        std::vector<int32_t> results;
        CAsyncWaitTask task;
        task.AddRequest(&module_, DORN_CMD_IDLE, 0, 0, 0, &CountingCallback, reinterpret_cast<uintptr_t>(&results));
        task.Submit();
        // Set opposite to the expectation, so the check proves WaitTaskIdle wrote the flag.
        bool cut = !c.cut;
        EXPECT_EQ(WaitTaskIdle(task, &cut), c.result);
        EXPECT_EQ(cut, c.cut);
        EXPECT_TRUE(task.IsIdle());
        EXPECT_EQ(CAsyncScheduler::GetScheduler()->QueueSize(), 0u);
        EXPECT_EQ(results, (std::vector<int32_t>{c.result}));
        // The thread's duties are taken up for the wait and given back after it.
        EXPECT_EQ(StepHooks::opened, c.uiThread ? 1 : 0);
        EXPECT_EQ(StepHooks::closed, StepHooks::opened);
        // Checked only where the user ends the wait: it must end on exactly that step, not sooner
        // or later.
        if (c.endAt) {
            EXPECT_EQ(StepHooks::steps, c.endAt);
        }
        fake_.calls.clear();
    }
}

// The task is destroyed after its request was sent; destruction takes it off the queue and reports
// cancellation once, and the module's late completion is ignored.
TEST_F(AsyncSchedulerTest, TaskDestroyedWhileQueuedLeavesTheQueue)
{
    std::vector<int32_t> results;
    {
        CAsyncWaitTask task;
        task.AddRequest(&module_, DORN_CMD_IDLE, 0, 0, 0, &CountingCallback, reinterpret_cast<uintptr_t>(&results));
        task.Submit();
        CAsyncScheduler::PollScheduler();
    }
    EXPECT_EQ(CAsyncScheduler::GetScheduler()->QueueSize(), 0u);
    EXPECT_EQ(results, (std::vector<int32_t>{DORN_E_CANCELLED}));
    fake_.CompleteAll(0);  // the module completes for a task that is gone
    EXPECT_EQ(results.size(), 1u);
}

// The real clock is restored so both threads' waits use real time; 100 successes means each of the
// 50 waits per thread ended with 0.
TEST_F(AsyncSchedulerTest, TwoThreadsWaitingTakeTurns)
{
    SetCameraClock(nullptr, nullptr);
    std::atomic<int> done{0};
    auto work = [&] {
        for (int i = 0; i < 50; ++i) {
            CAsyncWaitTask task;
            task.AddRequest(&module_, DORN_CMD_IDLE, 0, 0, 0, nullptr, 0);
            task.Submit();
            if (WaitTaskIdle(task) == 0) ++done;
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(done.load(), 100);
}

}  // namespace
