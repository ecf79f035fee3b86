// The time queries of a loaded text file: the cursor, the searches by time
// and the walk through a group of cues that start together.
#include <climits>
#include <cstdint>

#include "DemuxCustom.h"

namespace {

// Start minus the asked time; a time far outside the 32-bit range the
// library works in would overflow, so the distance saturates.
long Distance(int32_t lStart, long lTime)
{
    long delta = 0;
    if (__builtin_sub_overflow(static_cast<long>(lStart), lTime, &delta)) return lTime < 0 ? LONG_MAX : LONG_MIN;
    return delta;
}

}  // namespace

int CDemuxCustom::HandOut(size_t nPos, stSubTitle** ppSubTitle)
{
    stSubTitle* cue = m_listSubTitle.At(nPos);
    *ppSubTitle = cue;
    m_lLastStart = cue->lStart;
    // The cursor never rests on the end while there are cues: after the
    // last one it wraps to the first, and the group ends there.
    if (nPos + 1 >= m_listSubTitle.Size()) {
        m_itCursor = 0;
        m_bWrapped = true;
    } else {
        m_itCursor = nPos + 1;
        m_bWrapped = false;
    }
    return 0;
}

// The searches below give the cue, cursor and last start that a walk from
// the cursor would; on the sorted list a binary search finds the same place.

int CDemuxCustom::GetSubTitleByTime(long lTime, stSubTitle** ppSubTitle)
{
    if (ppSubTitle == nullptr) return eJSTErrParam;
    m_bWrapped = false;
    const size_t count = m_listSubTitle.Size();
    if (m_itCursor >= count) return eJSTErrNoSubTitle;
    const long start = m_listSubTitle.StartAt(m_itCursor);
    if (start == lTime) return HandOut(m_itCursor, ppSubTitle);
    if (start < lTime) {
        // Forward: the first cue at or after lTime; the cursor stops there.
        const size_t pos = m_listSubTitle.LowerBound(lTime);
        if (pos >= count) return eJSTErrNoSubTitle;
        if (m_listSubTitle.StartAt(pos) == lTime) return HandOut(pos, ppSubTitle);
        m_itCursor = pos;
        return eJSTErrNoSubTitle;
    }
    // Backward: the last cue at or before lTime, so a group of equal starts
    // is met from its end.
    const size_t after = m_listSubTitle.UpperBound(lTime);
    if (after == 0) return eJSTErrNoSubTitle;
    const size_t pos = after - 1;
    if (m_listSubTitle.StartAt(pos) == lTime) return HandOut(pos, ppSubTitle);
    m_itCursor = pos;
    return eJSTErrNoSubTitle;
}

int CDemuxCustom::GetNearbySubTitle(long lTime, stSubTitle** ppSubTitle, long* plDelta)
{
    if (ppSubTitle == nullptr || plDelta == nullptr) return eJSTErrParam;
    m_bWrapped = false;
    const size_t count = m_listSubTitle.Size();
    if (m_itCursor >= count) return eJSTErrNoSubTitle;
    // A cue at the cursor that starts exactly then is taken without a
    // search, even if an earlier cue has the same start.
    size_t pos = m_itCursor;
    if (m_listSubTitle.StartAt(pos) != lTime) {
        pos = m_listSubTitle.LowerBoundNear(lTime, m_itCursor);
        if (pos >= count) return eJSTErrNoSubTitle;
    }
    *plDelta = Distance(m_listSubTitle.StartAt(pos), lTime);
    return HandOut(pos, ppSubTitle);
}

int CDemuxCustom::GetRemainSubTitle(stSubTitle** ppSubTitle)
{
    if (ppSubTitle == nullptr) return eJSTErrParam;
    if (m_itCursor >= m_listSubTitle.Size() || m_bWrapped) return eJSTErrNoSubTitle;
    if (m_listSubTitle.StartAt(m_itCursor) != m_lLastStart) return eJSTErrNoSubTitle;
    return HandOut(m_itCursor, ppSubTitle);
}
