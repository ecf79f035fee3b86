#include "SubconvCueWalk.h"

#include <cstdint>

namespace subconv {

int WalkGroup(long lSlot, long lTime, const CueFn& fn, long& lStart)
{
    stSubTitle* pCue = nullptr;
    long lDelta = 0;
    int r = JSTGetNearbySubTitle(lSlot, lTime, &pCue, &lDelta);
    if (r != 0) return r;
    if (pCue == nullptr) return eJSTErrNoSubTitle;
    lStart = pCue->lStart;
    fn(*pCue);
    while (JSTGetRemainSubTitle(lSlot, &pCue) == 0 && pCue != nullptr) fn(*pCue);
    return 0;
}

// The nearby query finds the first cue starting at or after a time, so
// after the group at start S the walk goes on at S + 1; the cursor is then
// just past that group, and the next group is found without a search from
// the first cue.
int WalkAll(long lSlot, const CueFn& fn, long lFrom)
{
    long lTime = lFrom;
    for (;;) {
        long lStart = 0;
        int r = WalkGroup(lSlot, lTime, fn, lStart);
        if (r == eJSTErrNoSubTitle) return 0;
        if (r != 0) return r;
        // A start before the asked time would make the walk go round again;
        // a start at the top of the 32-bit range has nothing after it.
        if (lStart < lTime || lStart >= INT32_MAX) return 0;
        lTime = lStart + 1;
    }
}

}  // namespace subconv
