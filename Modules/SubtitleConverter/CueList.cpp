#include "CueList.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {
constexpr size_t kFirstChunk = 16;
constexpr size_t kLargestChunk = 4096;
constexpr size_t kHugePage = 2 * 1024 * 1024;

// Records are plain data, overwritten whole when stored, so a chunk is raw
// memory. Large chunks ask for huge pages: a long file holds a gigabyte of
// records, and faulting that in 4 KB at a time costs more than filling it.
stSubTitle* NewChunk(size_t count)
{
    const size_t bytes = count * sizeof(stSubTitle);
    void* p = nullptr;
    if (bytes < kHugePage) {
        p = malloc(bytes);
        if (p == nullptr) throw std::bad_alloc();
    } else {
        if (posix_memalign(&p, kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage) != 0)
            throw std::bad_alloc();
        madvise(p, bytes, MADV_HUGEPAGE);
    }
    return static_cast<stSubTitle*>(p);
}

bool StartsBefore(const stSubTitle* a, const stSubTitle* b) { return a->lStart < b->lStart; }
}  // namespace

void CCueList::ChunkFree::operator()(stSubTitle* p) const { free(p); }

void CCueList::Clear()
{
    m_order.clear();
    m_order.shrink_to_fit();
    m_chunks.clear();
    m_nChunkCap = 0;
    m_nChunkUsed = 0;
}

void CCueList::Append(const stSubTitle& cue)
{
    if (m_nChunkUsed == m_nChunkCap) {
        m_nChunkCap = m_nChunkCap == 0 ? kFirstChunk : std::min(m_nChunkCap * 2, kLargestChunk);
        m_chunks.emplace_back(NewChunk(m_nChunkCap));
        m_nChunkUsed = 0;
    }
    stSubTitle* slot = m_chunks.back().get() + m_nChunkUsed++;
    *slot = cue;
    m_order.push_back(slot);
}

void CCueList::SortByStart()
{
    if (std::is_sorted(m_order.begin(), m_order.end(), StartsBefore)) return;
    std::stable_sort(m_order.begin(), m_order.end(), StartsBefore);
}

size_t CCueList::LowerBound(long lTime) const
{
    auto it = std::lower_bound(m_order.begin(), m_order.end(), lTime,
                               [](const stSubTitle* c, long t) { return c->lStart < t; });
    return static_cast<size_t>(it - m_order.begin());
}

size_t CCueList::UpperBound(long lTime) const
{
    auto it = std::upper_bound(m_order.begin(), m_order.end(), lTime,
                               [](long t, const stSubTitle* c) { return t < c->lStart; });
    return static_cast<size_t>(it - m_order.begin());
}
