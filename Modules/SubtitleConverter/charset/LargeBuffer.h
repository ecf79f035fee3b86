// Memory for the whole text of a file. A large area is mapped with its
// pages present at once: on a virtual machine the first touch of every
// fresh page costs a fault of its own, and for a 100 MB subtitle file those
// faults took as long again as reading it.
#ifndef LARGEBUFFER_H
#define LARGEBUFFER_H

#include <cstddef>

namespace sc {

class CLargeBuffer {
public:
    CLargeBuffer() = default;
    ~CLargeBuffer() { Reset(); }
    CLargeBuffer(const CLargeBuffer&) = delete;
    CLargeBuffer& operator=(const CLargeBuffer&) = delete;
    CLargeBuffer(CLargeBuffer&& other) noexcept : m_p(other.m_p), m_n(other.m_n), m_bMapped(other.m_bMapped)
    {
        other.m_p = nullptr;
        other.m_n = 0;
        other.m_bMapped = false;
    }
    CLargeBuffer& operator=(CLargeBuffer&&) = delete;

    // Frees what was held and holds n bytes (n > 0) instead; throws
    // std::bad_alloc when they cannot be had. Their contents are unset.
    // Without bPresent, a large area's pages are left for their first
    // touch: threads that fill an area side by side share their faults.
    char* Allocate(size_t n, bool bPresent = true);
    void Reset();
    char* Get() const { return m_p; }
    size_t Size() const { return m_n; }

private:
    char* m_p = nullptr;
    size_t m_n = 0;
    bool m_bMapped = false;
};

}  // namespace sc

#endif
