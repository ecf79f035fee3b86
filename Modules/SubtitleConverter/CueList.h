// The sorted cue list of a text file: records stay at the address they were
// stored at for their whole life, and the order is kept as a separate array
// of pointers, so sorting never moves a record and lookups are binary
// searches over a compact array of start times.
#ifndef CUELIST_H
#define CUELIST_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "jdef.h"

class CCueList {
public:
    CCueList() = default;
    CCueList(const CCueList&) = delete;
    CCueList& operator=(const CCueList&) = delete;

    void Clear();
    // Stores a copy of the record at the end of the list.
    void Append(const stSubTitle& cue);
    size_t Size() const { return m_order.size(); }
    bool Empty() const { return m_order.empty(); }
    stSubTitle* At(size_t i) const { return m_order[i]; }
    int32_t StartAt(size_t i) const { return m_starts[i]; }

    // Stable sort by ascending lStart; a list already in order is left alone.
    void SortByStart();
    // First position whose lStart is lTime or later / later than lTime.
    size_t LowerBound(long lTime) const;
    size_t UpperBound(long lTime) const;
    // LowerBound, looked for first at nHint and just before it: a player
    // asking at steadily later times mostly finds its answer there.
    size_t LowerBoundNear(long lTime, size_t nHint) const;

private:
    struct ChunkFree {
        void operator()(stSubTitle* p) const;
    };
    // Records live in chunks that are never reallocated; chunk sizes grow so
    // that a short file does not pay for a long one.
    std::vector<std::unique_ptr<stSubTitle, ChunkFree>> m_chunks;
    size_t m_nChunkCap = 0;   // capacity of the last chunk
    size_t m_nChunkUsed = 0;  // records used in the last chunk
    std::vector<stSubTitle*> m_order;
    // lStart of m_order[i], side by side, so searches touch no record.
    std::vector<int32_t> m_starts;
};

#endif
