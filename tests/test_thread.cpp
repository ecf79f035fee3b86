// Worker thread and polled events: results, states, time limits and the rule
// that every worker is joined exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "BaseThread.h"
#include "SingleLock.h"
#include "SyncEvent.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::atomic<int> g_nJoins{0};

int CountingJoin(pthread_t hThread, void** ppResult)
{
    ++g_nJoins;
    return pthread_join(hThread, ppResult);
}

int FailingCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// Looks inside a worker object; the work itself is the default loop unless a
// derived probe overrides svc.
class CProbe : public BaseThread {
public:
    int32_t State() const { return m_nState.load(); }
    bool HoldsThread() const { return m_hThread.has_value(); }
    bool DoneSignalled() { return m_pDoneEvent->Wait(0) == kWaitSignaled; }
    bool StopSignalled() { return m_pStopEvent->Wait(0) == kWaitSignaled; }
    void Suspend()
    {
        m_nSuspendCount = 1;
        m_nState.store(eThreadPaused);
    }
    // Polls (without limit in practice) until the worker has ended by itself.
    bool WaitFinished()
    {
        for (int i = 0; i < 5000 && State() != eThreadFinished; ++i) usleep(1000);
        return State() == eThreadFinished;
    }

    static void Hook(decltype(s_pfnCreateThread) pfnCreate, decltype(s_pfnJoinThread) pfnJoin)
    {
        s_pfnCreateThread = pfnCreate;
        s_pfnJoinThread = pfnJoin;
    }
};

// A worker that ends at once, without a stop request.
class CQuickProbe : public CProbe {
protected:
    void svc() override {}
};

// The default loop, announcing that it runs: lets a test destroy the object
// only once the worker is surely inside svc.
class CAnnouncingProbe : public CProbe {
public:
    explicit CAnnouncingProbe(std::atomic<bool>* pEntered) : m_pEntered(pEntered) {}

protected:
    void svc() override
    {
        std::atomic<bool>* pEntered = m_pEntered;
        pEntered->store(true);
        BaseThread::svc();
    }

private:
    std::atomic<bool>* m_pEntered;
};

// Every test counts the joins; the real pthread functions come back after it.
class BaseThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nJoins = 0;
        CProbe::Hook(pthread_create, CountingJoin);
    }
    void TearDown() override { CProbe::Hook(pthread_create, pthread_join); }
};

TEST(SyncEventTest, TestOnlyWaitNeverSleeps)
{
    SyncEvent ev;
    ev.Reset();
    const auto start = Clock::now();
    // A wait that slept even one 10 ms step would take two seconds here.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(kWaitTimeout, ev.Wait(0));
    EXPECT_LT(MsSince(start), 1000);
}

TEST(SyncEventTest, ResetModes)
{
    struct Case {
        bool bManual;
        int nSecondWait;
    };
    for (const Case& c : {Case{true, kWaitSignaled}, Case{false, kWaitTimeout}}) {
        SCOPED_TRACE(c.bManual ? "manual" : "auto");
        SyncEvent ev(c.bManual, false);
        EXPECT_EQ(kWaitTimeout, ev.Wait(0));
        ev.Set();
        EXPECT_EQ(kWaitSignaled, ev.Wait(0));
        EXPECT_EQ(c.nSecondWait, ev.Wait(0));
        ev.Set();
        ev.Reset();
        EXPECT_EQ(kWaitTimeout, ev.Wait(0));
    }
    // The form the library makes: signalled and manual-reset.
    SyncEvent def;
    EXPECT_EQ(kWaitSignaled, def.Wait(0));
    EXPECT_EQ(kWaitSignaled, def.Wait(0));
}

TEST(SyncEventTest, LimitPassesInWholeTicks)
{
    SyncEvent ev;
    ev.Reset();
    const auto start = Clock::now();
    EXPECT_EQ(kWaitTimeout, ev.Wait(25));
    const long long ms = MsSince(start);
    EXPECT_GE(ms, 20);
    EXPECT_LT(ms, 1000);
}

TEST(SyncEventTest, SeesSetFromAnotherThread)
{
    SyncEvent ev;
    ev.Reset();
    std::thread setter([&ev] {
        usleep(30000);
        ev.Set();
    });
    EXPECT_EQ(kWaitSignaled, ev.Wait(kWaitInfinite));
    setter.join();
}

TEST(SingleLockTest, HoldsForTheScope)
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    {
        CSingleLock lock(&mutex);
        EXPECT_EQ(EBUSY, pthread_mutex_trylock(&mutex));
    }
    EXPECT_EQ(0, pthread_mutex_trylock(&mutex));
    pthread_mutex_unlock(&mutex);
    pthread_mutex_destroy(&mutex);
    CSingleLock none(nullptr);
}

TEST_F(BaseThreadTest, IdleObjectRefusesAbortWaitStop)
{
    {
        CProbe probe;
        EXPECT_EQ(0, probe.Stop());
        EXPECT_EQ(0, probe.Abort());
        EXPECT_EQ(kWaitSignaled, probe.Wait(kWaitInfinite));
        EXPECT_EQ(eThreadIdle, probe.State());
        // Abort on an idle object must not touch the events.
        EXPECT_TRUE(probe.StopSignalled());
    }
    EXPECT_EQ(0, g_nJoins);
}

TEST_F(BaseThreadTest, StopEndsAndJoinsTheWorker)
{
    {
        CProbe probe;
        ASSERT_EQ(1, probe.Start());
        EXPECT_EQ(eThreadRunning, probe.State());
        EXPECT_FALSE(probe.StopSignalled());
        EXPECT_EQ(0, probe.Start());

        EXPECT_EQ(1, probe.Stop());
        EXPECT_EQ(eThreadFinished, probe.State());
        EXPECT_TRUE(probe.DoneSignalled());
        EXPECT_TRUE(probe.StopSignalled());
        EXPECT_FALSE(probe.HoldsThread());
        EXPECT_EQ(1, g_nJoins);
        EXPECT_EQ(0, probe.Stop());
    }
    EXPECT_EQ(1, g_nJoins);
}

TEST_F(BaseThreadTest, TimedOutWaitLeavesTheWorkerRunning)
{
    CProbe probe;
    ASSERT_EQ(1, probe.Start());
    EXPECT_EQ(kWaitTimeout, probe.Wait(50));
    EXPECT_EQ(eThreadRunning, probe.State());
    EXPECT_TRUE(probe.HoldsThread());
    EXPECT_EQ(0, g_nJoins);
    EXPECT_EQ(1, probe.Stop());
    EXPECT_EQ(eThreadFinished, probe.State());
    EXPECT_EQ(1, g_nJoins);
}

TEST_F(BaseThreadTest, FinishedWorkerIsJoinedOnceByTheDestructor)
{
    {
        CQuickProbe probe;
        ASSERT_EQ(1, probe.Start());
        ASSERT_TRUE(probe.WaitFinished());
        EXPECT_TRUE(probe.DoneSignalled());
        // Neither of these joins a worker that has already finished.
        EXPECT_EQ(kWaitSignaled, probe.Wait(kWaitInfinite));
        EXPECT_EQ(0, probe.Stop());
        EXPECT_TRUE(probe.HoldsThread());
        EXPECT_EQ(0, g_nJoins);
    }
    EXPECT_EQ(1, g_nJoins);
}

TEST_F(BaseThreadTest, StartAfterFinishJoinsThePreviousWorker)
{
    {
        CQuickProbe probe;
        ASSERT_EQ(1, probe.Start());
        ASSERT_TRUE(probe.WaitFinished());
        ASSERT_EQ(1, probe.Start());
        EXPECT_EQ(1, g_nJoins);
        ASSERT_TRUE(probe.WaitFinished());
        EXPECT_TRUE(probe.DoneSignalled());
    }
    EXPECT_EQ(2, g_nJoins);
}

TEST_F(BaseThreadTest, DestructorStopsARunningWorker)
{
    std::atomic<bool> bEntered{false};
    {
        CAnnouncingProbe probe(&bEntered);
        ASSERT_EQ(1, probe.Start());
        while (!bEntered.load()) usleep(1000);
    }
    EXPECT_EQ(1, g_nJoins);
}

TEST_F(BaseThreadTest, AbortReleasesASuspendedWorker)
{
    CProbe probe;
    ASSERT_EQ(1, probe.Start());
    probe.Suspend();
    EXPECT_EQ(kWaitTimeout, probe.Wait(30));
    EXPECT_EQ(1, probe.Stop());
    EXPECT_EQ(eThreadFinished, probe.State());
    EXPECT_EQ(1, g_nJoins);
}

TEST_F(BaseThreadTest, FailedCreationLeavesTheObjectInactive)
{
    for (bool bAfterRun : {false, true}) {
        SCOPED_TRACE(bAfterRun ? "after a finished worker" : "new object");
        g_nJoins = 0;
        CProbe::Hook(pthread_create, CountingJoin);
        CQuickProbe probe;
        if (bAfterRun) {
            ASSERT_EQ(1, probe.Start());
            ASSERT_TRUE(probe.WaitFinished());
        }
        const int32_t nBefore = probe.State();
        CProbe::Hook(FailingCreate, CountingJoin);
        EXPECT_EQ(1, probe.Start());
        EXPECT_EQ(nBefore, probe.State());
        EXPECT_FALSE(probe.HoldsThread());
        // Neither may wait for a done event that no worker will set.
        EXPECT_EQ(0, probe.Stop());
        EXPECT_EQ(kWaitSignaled, probe.Wait(kWaitInfinite));
        EXPECT_EQ(bAfterRun ? 1 : 0, g_nJoins);
    }
}

}  // namespace
