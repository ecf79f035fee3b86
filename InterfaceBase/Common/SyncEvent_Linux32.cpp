#include "SyncEvent_Linux32.h"

#include <sys/times.h>
#include <unistd.h>

#include "SingleLock.h"

namespace {

// times() counts in USER_HZ, which Linux fixes at 100 ticks a second, so a
// time limit is honoured to one 10 ms tick.
constexpr uint32_t kMsPerTick = 10;
constexpr useconds_t kPollStepUs = 10000;

clock_t Now()
{
    struct tms buf;
    return times(&buf);
}

}  // namespace

SyncEvent::SyncEvent(bool bManualReset, bool bInitialState)
    : m_bSignaled(bInitialState ? 1 : 0), m_bManualReset(bManualReset ? 1 : 0)
{
    pthread_mutex_init(&m_mutex, nullptr);
}

SyncEvent::~SyncEvent() { pthread_mutex_destroy(&m_mutex); }

void SyncEvent::Write(int32_t nValue)
{
    CSingleLock lock(&m_mutex);
    m_bSignaled.store(nValue);
}

void SyncEvent::Set() { Write(1); }

void SyncEvent::Reset() { Write(0); }

int SyncEvent::Wait(unsigned int nTimeoutMs)
{
    if (m_bSignaled.load() == 0) {
        if (nTimeoutMs == 0) return kWaitTimeout;
        const clock_t start = Now();
        while (m_bSignaled.load() == 0) {
            // Whole ticks only: Wait(25) gives up after three ticks, about 30 ms.
            const uint32_t elapsedMs = static_cast<uint32_t>(Now() - start) * kMsPerTick;
            if (nTimeoutMs != kWaitInfinite && elapsedMs >= nTimeoutMs) return kWaitTimeout;
            usleep(kPollStepUs);
        }
    }
    // Test and clear are two steps, so one Set could satisfy two waiters of an
    // auto-reset event; every event of the library has a single waiter.
    if (m_bManualReset == 0) Write(0);
    return kWaitSignaled;
}
