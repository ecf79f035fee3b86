// A scoped lock over a POSIX mutex: held from construction to the end of the
// scope, so that no early return leaves the mutex locked.
#ifndef SINGLELOCK_H
#define SINGLELOCK_H

#include <pthread.h>

class CSingleLock {
public:
    // A null mutex is tolerated and locks nothing.
    explicit CSingleLock(pthread_mutex_t* pMutex) : m_pMutex(pMutex)
    {
        if (m_pMutex != nullptr) pthread_mutex_lock(m_pMutex);
    }
    ~CSingleLock()
    {
        if (m_pMutex != nullptr) pthread_mutex_unlock(m_pMutex);
    }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

private:
    pthread_mutex_t* m_pMutex;
};

#endif
