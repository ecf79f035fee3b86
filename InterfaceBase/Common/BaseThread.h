// One worker thread for a class: Start runs the virtual svc on a POSIX
// thread, Abort asks it to stop, Wait waits for it to end and joins it, Stop
// does both. Called from one host thread at a time.
#ifndef BASETHREAD_H
#define BASETHREAD_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <pthread.h>

#include "SyncEvent.h"

enum eThreadState {
    eThreadIdle = 0,
    eThreadRunning = 1,
    eThreadPaused = 2,
    eThreadFinished = 3,
};

class BaseThread {
public:
    BaseThread();
    // Last resort only: a derived class's members must outlive its worker,
    // so the owner calls Stop before destroying the object.
    virtual ~BaseThread();
    BaseThread(const BaseThread&) = delete;
    BaseThread& operator=(const BaseThread&) = delete;

    // 1 when a worker was launched (also when the thread could not be made:
    // the state then stays as it was); 0 when a worker is running or paused.
    int Start();
    // 1 when the stop request was set; 0 when no worker is running or paused.
    int Abort();
    // kWaitSignaled when the worker has ended and been joined, or when none is
    // running or paused; kWaitTimeout when nTimeoutMs passed first.
    int Wait(unsigned int nTimeoutMs);
    // 1 when the worker was asked to stop and has been joined; 0 when none
    // is running or paused.
    int Stop();

protected:
    // The worker's body. A derived loop begins each pass with
    // IsStopRequested() and returns when it answers true.
    virtual void svc();
    static void* thread_func(void* pArg);

    // Top of a worker-loop pass: sleeps in 10 ms steps while paused, then
    // tests the stop request without waiting.
    bool IsStopRequested();

    // True on this object's worker thread (inside svc).
    bool IsWorkerThread() const;
    // On the worker thread, for an owner that lets go of the object from
    // inside svc: asks the worker to stop, and once svc has returned the
    // worker frees the object itself (nobody joins it). The object must have
    // been made with new, and nothing else may use it from this call on.
    void ReleaseWhenDone();

    // Thread creation and joining go through these, so that a test can make
    // the creation fail or count the joins.
    static int (*s_pfnCreateThread)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static int (*s_pfnJoinThread)(pthread_t, void**);

    // Held from the creation of a worker until it has been joined.
    std::optional<pthread_t> m_hThread;
    std::unique_ptr<SyncEvent> m_pStopEvent;
    std::unique_ptr<SyncEvent> m_pDoneEvent;
    int32_t m_nSuspendCount;
    std::atomic<int32_t> m_nState;

private:
    bool IsActive() const;
    int WaitAndJoin(unsigned int nTimeoutMs);
    void JoinWorker();
    // The worker's last step: the end notice, or freeing the object.
    void Finish();

    std::atomic<bool> m_bReleaseWhenDone{false};
    // Start publishes m_hThread under it, so that a worker freeing its
    // object never races that write.
    std::mutex m_launchMutex;
};

#endif
