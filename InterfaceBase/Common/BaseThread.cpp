#include "BaseThread.h"

#include <cxxabi.h>
#include <unistd.h>

#include "FailureReport.h"

int (*BaseThread::s_pfnCreateThread)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = pthread_create;
int (*BaseThread::s_pfnJoinThread)(pthread_t, void**) = pthread_join;

namespace {

constexpr useconds_t kPauseStepUs = 10000;
constexpr useconds_t kStartGraceUs = 1000;

// The object whose svc runs on this thread.
thread_local const BaseThread* t_pWorkerOf = nullptr;

}  // namespace

BaseThread::BaseThread()
    : m_pStopEvent(std::make_unique<SyncEvent>()), m_pDoneEvent(std::make_unique<SyncEvent>()), m_nSuspendCount(0),
      m_nState(eThreadIdle)
{
}

BaseThread::~BaseThread()
{
    Abort();
    Wait(kWaitInfinite);
    // A worker that had finished before was not joined by Wait.
    JoinWorker();
    m_nSuspendCount = 0;
    m_nState.store(eThreadIdle);
}

bool BaseThread::IsActive() const
{
    const int32_t nState = m_nState.load();
    return nState == eThreadRunning || nState == eThreadPaused;
}

void BaseThread::JoinWorker()
{
    if (!m_hThread) return;
    s_pfnJoinThread(*m_hThread, nullptr);
    m_hThread.reset();
}

int BaseThread::Start()
{
    if (IsActive()) return 0;
    m_pStopEvent->Reset();
    m_pDoneEvent->Reset();
    // The previous worker has finished but nobody waited for it.
    JoinWorker();

    const int32_t nPrevState = m_nState.load();
    m_nSuspendCount = 0;
    // Published before the thread exists, so the finished state the worker
    // writes last can never be overwritten here.
    m_nState.store(eThreadRunning);

    {
        std::lock_guard<std::mutex> lock(m_launchMutex);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_t hThread;
        const int nErr = s_pfnCreateThread(&hThread, &attr, thread_func, this);
        pthread_attr_destroy(&attr);
        if (nErr == 0) {
            m_hThread = hThread;
        } else {
            // No worker will ever set the done event: reading active now
            // would make Stop and the destructor wait forever.
            m_nState.store(nPrevState);
        }
    }

    usleep(kStartGraceUs);
    return 1;
}

int BaseThread::Abort()
{
    if (!IsActive()) return 0;
    m_pStopEvent->Set();
    if (m_nSuspendCount > 0) {
        m_nSuspendCount = 0;
        // Release a paused worker so that it sees the request, but never undo
        // the finished state a worker may have written meanwhile.
        int32_t nExpected = eThreadPaused;
        m_nState.compare_exchange_strong(nExpected, eThreadRunning);
    }
    return 1;
}

int BaseThread::WaitAndJoin(unsigned int nTimeoutMs)
{
    const int nResult = m_pDoneEvent->Wait(nTimeoutMs);
    // On a timeout the worker goes on and stays joinable.
    if (nResult != kWaitSignaled) return nResult;
    JoinWorker();
    return kWaitSignaled;
}

int BaseThread::Wait(unsigned int nTimeoutMs)
{
    // A worker that has already finished is left for the destructor or the
    // next Start to join.
    if (!IsActive()) return kWaitSignaled;
    return WaitAndJoin(nTimeoutMs);
}

int BaseThread::Stop()
{
    if (!IsActive()) return 0;
    Abort();
    // Not Wait(): a worker that ends between the test above and here would
    // be left unjoined.
    WaitAndJoin(kWaitInfinite);
    return 1;
}

bool BaseThread::IsStopRequested()
{
    while (m_nState.load() == eThreadPaused) usleep(kPauseStepUs);
    return m_pStopEvent->Wait(0) == kWaitSignaled;
}

void BaseThread::svc()
{
    // No work: a running worker tests the request again at once.
    while (!IsStopRequested()) {
    }
}

bool BaseThread::IsWorkerThread() const { return t_pWorkerOf == this; }

void BaseThread::ReleaseWhenDone()
{
    m_bReleaseWhenDone.store(true);
    m_pStopEvent->Set();
}

void BaseThread::Finish()
{
    if (!m_bReleaseWhenDone.load()) {
        m_pDoneEvent->Set();
        // Last of all: from here on the host may join and restart.
        m_nState.store(eThreadFinished);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_launchMutex);
        if (m_hThread) pthread_detach(*m_hThread);
        m_hThread.reset();
    }
    m_pDoneEvent->Set();
    m_nState.store(eThreadFinished);
    // Finished and detached, the destructor neither waits nor joins.
    delete this;
}

void* BaseThread::thread_func(void* pArg)
{
    if (pArg == nullptr) return nullptr;
    BaseThread* pThis = static_cast<BaseThread*>(pArg);
    t_pWorkerOf = pThis;
    // Nothing thrown on the worker may end the host's process; a thread the
    // host cancels from its callback still ends as a worker.
    try {
        pThis->svc();
    } catch (abi::__forced_unwind&) {
        t_pWorkerOf = nullptr;
        pThis->Finish();
        throw;
    } catch (...) {
        ReportCaughtFailure("BaseThread::thread_func");
    }
    t_pWorkerOf = nullptr;
    pThis->Finish();
    return nullptr;
}
