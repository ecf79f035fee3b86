#include "CueList.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <numeric>

namespace {

constexpr size_t kFirstChunk = 16;
constexpr size_t kHugePage = 2 * 1024 * 1024;
// The largest chunk fills two huge pages exactly, wasting none of them.
constexpr size_t kLargestChunk = 2 * kHugePage / sizeof(stSubTitle);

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
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (posix_memalign(&p, kHugePage, rounded) != 0) throw std::bad_alloc();
        madvise(p, rounded, MADV_HUGEPAGE);
    }
    return static_cast<stSubTitle*>(p);
}

}  // namespace

void CCueList::ChunkFree::operator()(stSubTitle* p) const { free(p); }

void CCueList::Clear()
{
    m_order.clear();
    m_order.shrink_to_fit();
    m_starts.clear();
    m_starts.shrink_to_fit();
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
    m_starts.push_back(cue.lStart);
}

void CCueList::SortByStart()
{
    if (std::is_sorted(m_starts.begin(), m_starts.end())) return;
    // Sort positions by their start, then lay out both arrays in that order.
    std::vector<uint32_t> order(m_starts.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [this](uint32_t a, uint32_t b) { return m_starts[a] < m_starts[b]; });
    std::vector<stSubTitle*> records(order.size());
    std::vector<int32_t> starts(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        records[i] = m_order[order[i]];
        starts[i] = m_starts[order[i]];
    }
    m_order.swap(records);
    m_starts.swap(starts);
}

size_t CCueList::LowerBound(long lTime) const
{
    auto it = std::lower_bound(m_starts.begin(), m_starts.end(), lTime,
                               [](int32_t start, long t) { return start < t; });
    return static_cast<size_t>(it - m_starts.begin());
}

size_t CCueList::UpperBound(long lTime) const
{
    auto it = std::upper_bound(m_starts.begin(), m_starts.end(), lTime,
                               [](long t, int32_t start) { return t < start; });
    return static_cast<size_t>(it - m_starts.begin());
}

size_t CCueList::LowerBoundNear(long lTime, size_t nHint) const
{
    const size_t count = m_starts.size();
    for (size_t pos : {nHint, nHint - 1}) {
        if (pos >= count) continue;  // also nHint - 1 of a hint of 0
        if (m_starts[pos] >= lTime && (pos == 0 || m_starts[pos - 1] < lTime)) return pos;
    }
    return LowerBound(lTime);
}
