// A POSIX mutex that lives exactly as long as its owner, and a scoped lock
// over one: held from construction to the end of the scope, so that no early
// return leaves the mutex locked.
#ifndef SINGLELOCK_H
#define SINGLELOCK_H

#include <pthread.h>

// A POSIX mutex with default attributes, alive exactly as long as its owner.
class CPthreadMutex {
public:
    CPthreadMutex() { pthread_mutex_init(&m_mutex, nullptr); }
    ~CPthreadMutex() { pthread_mutex_destroy(&m_mutex); }
    CPthreadMutex(const CPthreadMutex&) = delete;
    CPthreadMutex& operator=(const CPthreadMutex&) = delete;

    pthread_mutex_t* Get() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
};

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
