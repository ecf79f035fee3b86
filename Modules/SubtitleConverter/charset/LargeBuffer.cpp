#include "LargeBuffer.h"

#include <sys/mman.h>

#include <new>

namespace {

// Below this, the allocator's own areas are as quick and a mapping would
// only add a system call.
constexpr size_t kMapFrom = 1u << 20;

// The address sanitizer only sees overruns of memory it handed out itself.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapAllowed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapAllowed = false;
#else
constexpr bool kMapAllowed = true;
#endif
#else
constexpr bool kMapAllowed = true;
#endif

}  // namespace

namespace sc {

char* CLargeBuffer::Allocate(size_t n, bool bPresent)
{
    Reset();
    if (kMapAllowed && n >= kMapFrom) {
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | (bPresent ? MAP_POPULATE : 0), -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        m_p = static_cast<char*>(p);
        m_bMapped = true;
    } else {
        m_p = new char[n];
    }
    m_n = n;
    return m_p;
}

void CLargeBuffer::Reset()
{
    if (m_p != nullptr) {
        if (m_bMapped)
            munmap(m_p, m_n);
        else
            delete[] m_p;
    }
    m_p = nullptr;
    m_n = 0;
    m_bMapped = false;
}

}  // namespace sc
