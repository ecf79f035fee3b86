// POSIX form of SyncEvent: a flag guarded by a mutex, waited for by polling
// in 10 ms steps (no condition variables, no timers).
#ifndef SYNCEVENT_LINUX32_H
#define SYNCEVENT_LINUX32_H

#include <atomic>
#include <cstdint>

#include <pthread.h>

#include "SyncEvent.h"

class SyncEvent {
public:
    // The library only makes signalled, manual-reset events; the other forms
    // exist for completeness.
    explicit SyncEvent(bool bManualReset = true, bool bInitialState = true);
    ~SyncEvent();
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set();
    void Reset();
    // kWaitSignaled when the event is or becomes signalled within nTimeoutMs
    // (0 tests only, kWaitInfinite waits without limit), else kWaitTimeout.
    // An auto-reset event is cleared by the wait that finds it signalled.
    int Wait(unsigned int nTimeoutMs);

private:
    void Write(int32_t nValue);

    // Held only around a write of the flag; the waiter reads the flag
    // without it, which is why the flag is atomic.
    pthread_mutex_t m_mutex;
    std::atomic<int32_t> m_bSignaled;
    const int32_t m_bManualReset;
};

#endif
