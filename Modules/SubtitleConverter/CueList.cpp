#include "CueList.h"

#include <algorithm>

namespace {
constexpr size_t kFirstChunk = 16;
constexpr size_t kLargestChunk = 4096;

bool StartsBefore(const stSubTitle* a, const stSubTitle* b) { return a->lStart < b->lStart; }
}  // namespace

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
        // Default-initialised: every record is overwritten whole when stored.
        m_chunks.emplace_back(new stSubTitle[m_nChunkCap]);
        m_nChunkUsed = 0;
    }
    stSubTitle* slot = &m_chunks.back()[m_nChunkUsed++];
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
