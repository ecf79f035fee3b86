/*
 * Packs the events' texts one after another into shared blocks and keeps for each an entry with
 * its times and a pointer to its text.
 */
#include "LiveCueCache.h"

#include "BoundedCopy.h"
#include "jdef.h"

using namespace sc;

void CLiveCueCache::Append(int32_t nIndex, int32_t lStart, int32_t lDuration, const char* pszText)
{
    // Room for the longest text a cue keeps and its terminator.
    if (kBlockBytes - m_nBlockUsed < kMaxCueText + 1) {
        m_blocks.emplace_back(new char[kBlockBytes]);
        m_nBlockUsed = 0;
    }
    // A block exists by now: the used count starts at a full block, so the first call allocates
    // one.
    char* pszStored = m_blocks.back().get() + m_nBlockUsed;
    m_nBlockUsed += CopyCueText(pszStored, pszText) + 1;
    m_entries.push_back({nIndex, lStart, lDuration, pszStored});
}

size_t CLiveCueCache::MemoryBytes() const
{
    return m_entries.capacity() * sizeof(Entry) + m_blocks.capacity() * sizeof(m_blocks[0]) +
           m_blocks.size() * kBlockBytes;
}
